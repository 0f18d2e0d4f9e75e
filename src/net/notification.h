// Notification requests: an HTTP request to an address of the installation data at fixed
// points of a run, whose answer is not used. Nothing is sent for an empty address.
#pragma once
#include "core/string.h"

namespace bv {

// Sends the notification request to `url` (placeholders replaced first).
void SendNotification(const String& url);
// The request that the install log's closing step sends after a failed run.
void SendFailureNotification();

}  // namespace bv
