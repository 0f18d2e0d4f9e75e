// Notification requests: an HTTP GET to an address of the installation data at fixed
// points of a run, whose answer is not used. Nothing is sent for an empty address.
// Placeholders in the address (net/notification_address.h) are filled in first; the
// request is bounded in time (net/http_client.h) and failures are not reported.
#pragma once
#include <cstdint>

#include "core/string.h"

namespace bv {

// Sends the notification request to `url` (placeholders replaced first).
void SendNotification(const String& url);
// The request that the install log's closing step sends after a failed run: the address of
// the run's outcome (installed, upgraded, downgraded or reinstalled, chosen as at the end
// of the run) with %Failed% set; not sent again when the run already sent that address.
void SendFailureNotification();

// The product that an uninstall run removes: its version and the Session number that its
// installation stored, for the placeholders of the uninstall notification. An installation
// run takes both from its own settings and Session instead.
void SetNotificationProduct(const String& version, uint64_t session);

}  // namespace bv
