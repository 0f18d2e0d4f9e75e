// Notification requests of a run: placeholders filled from the run's facts, then a bounded
// GET through the HTTP client.
#include "net/notification.h"

#include "core/error_text.h"
#include "install/places/os_version.h"
#include "install/places/variables.h"
#include "install/run/run_state.h"
#include "install/run/session.h"
#include "install/run/settings.h"
#include "net/http_client.h"
#include "net/notification_address.h"

namespace bv {
namespace {

// Set by SetNotificationProduct; while set, its version and session replace the settings' display
// version and the current Session in every later request.
struct ProductOverride {
  bool set = false;
  String version;
  uint64_t session = 0;
};
ProductOverride g_product;
// Whether the outcome address was already requested this run, so that SendFailureNotification
// sends it at most once and never after a normal send of it.
bool g_outcome_sent = false;

// The address of the run's outcome, chosen as the end of the installation run chooses it.
const String& OutcomeAddress() {
  const InstallSettings& s = Settings();
  const RunState& run = CurrentRun();
  // Checked in this order: an upgrade or downgrade wins over an existing old folder, which
  // otherwise marks a reinstall.
  if (run.install_type == kUpgrade) return s.upgraded_notify_url;
  if (run.install_type == kDowngrade) return s.downgraded_notify_url;
  if (run.old_folder_exists) return s.reinstalled_notify_url;
  return s.installed_notify_url;
}

NotificationFacts CurrentFacts() {
  NotificationFacts f;
  f.version = g_product.set ? g_product.version : Settings().display_version;
  f.session = g_product.set ? g_product.session : Session();
  const OsVersionInfo& os = CurrentOsVersion();
  f.os_code = SystemCode();
  f.os_major = os.major;
  f.os_minor = os.minor;
  f.os_name = SystemShortName();
  f.os_description = SystemDescription();
  // Product types 2 and 3 both count as a server.
  f.os_server = os.product_type == 2 || os.product_type == 3;
  // Any recorded error text marks the run as failed, for normal notifications too.
  f.failed = !ErrorText().empty();
  return f;
}

void Send(const String& url, bool failed) {
  NotificationFacts facts = CurrentFacts();
  facts.failed = facts.failed || failed;
  HttpRequest request;
  request.url = FillNotificationAddress(url, facts);
  SendHttpRequest(request, kNotificationLimitMs);
}

}  // namespace

void SetNotificationProduct(const String& version, uint64_t session) {
  g_product.set = true;
  g_product.version = version;
  g_product.session = session;
}

void SendNotification(const String& url) {
  if (url.empty()) return;
  // Compared by text: a send of the same address from any step counts as the outcome having been
  // sent.
  if (url == OutcomeAddress()) g_outcome_sent = true;
  Send(url, false);
}

void SendFailureNotification() {
  const String& url = OutcomeAddress();
  if (url.empty() || g_outcome_sent) return;
  g_outcome_sent = true;
  Send(url, true);
}

}  // namespace bv
