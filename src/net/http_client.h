// The engine's small HTTP client (WinInet): one request at a time, answer read and dropped.
//
// A request runs on a worker thread of its own; the caller waits for it at most `limit_ms`
// milliseconds, dispatching window messages meanwhile so that the engine's windows stay
// alive. When the limit passes, the request's connection is closed and the caller goes on:
// a dead, unreachable or slow server never holds the run up for longer than the limit.
// No cookies are sent or stored, nothing is cached, no redirect is followed and no
// credentials are offered.
#pragma once
#include <cstdint>
#include <string>

#include "core/string.h"

namespace bv {

// The user agent of every request.
inline constexpr char16_t kUserAgent[] = u"Brevandor Setup Installer";

// How long a notification request may take, in milliseconds.
inline constexpr uint32_t kNotificationLimitMs = 5000;
// How long the post of an exception report may take (the user asked for it and waits).
inline constexpr uint32_t kReportLimitMs = 15000;

struct HttpRequest {
  String url;                 // http:// or https://
  bool post = false;          // GET otherwise
  std::string content_type;   // for a post
  std::string body;           // for a post
};

// Sends `request`; true when the server answered with a status line within the limit
// (whatever the status). False for an address that is not HTTP(S), a failed connection,
// or a request that did not finish within `limit_ms`.
bool SendHttpRequest(const HttpRequest& request, uint32_t limit_ms);

}  // namespace bv
