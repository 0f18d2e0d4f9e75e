// A tiny HTTP server on the loopback address, run by a test on a thread of its own: it
// records every request it receives (request line, headers, body) and either answers each
// with "200 OK" or, as a slow server, never answers (the connection stays open until the
// server is destroyed).
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/string.h"

namespace bvtest {

struct ReceivedRequest {
  std::string request_line;  // "GET /path HTTP/1.1"; "<not http>" for other bytes (in `body`)
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The value of the header `name` (any letter case); "<none>" when absent.
  std::string Header(const std::string& name) const;
  int HeaderCount(const std::string& name) const;
};

class LoopbackHttpServer {
 public:
  explicit LoopbackHttpServer(bool answer = true);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  bv::String Url(const std::string& path) const;
  // The requests received so far, in order.
  std::vector<ReceivedRequest> Requests();
  // Waits (bounded) until at least `count` requests have come.
  bool WaitForRequests(size_t count, DWORD timeout_ms = 10000);

 private:
  static DWORD WINAPI Serve(void* self);
  void ServeLoop();
  bool ReadRequest(SOCKET s, ReceivedRequest& out);

  bool answer_;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  HANDLE thread_ = nullptr;
  volatile LONG stop_ = 0;
  CRITICAL_SECTION lock_;
  std::vector<ReceivedRequest> requests_;
  std::vector<SOCKET> held_;  // connections a slow server never answers
};

// A loopback port on which nothing listens (bound a moment ago, then released).
int DeadLoopbackPort();

// Decodes one application/x-www-form-urlencoded body into its fields.
std::vector<std::pair<std::string, std::string>> DecodeForm(const std::string& body);

}  // namespace bvtest
