// The report endpoint of the build's configuration.
#include "crash/crash_config.h"
#include "crash/report_config.h"

namespace bv {

String ReportEndpoint() { return FromUtf8(BV_REPORT_ENDPOINT); }

}  // namespace bv
