// Stand-in until the network client exists: nothing is sent.
#include "net/notification.h"

namespace bv {

void SendNotification(const String&) {}
void SendFailureNotification() {}

}  // namespace bv
