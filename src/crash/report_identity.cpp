// The build's identification texts of a report.
#include "crash/crash_config.h"
#include "crash/report_config.h"

namespace bv {

const char* ReportSender() { return BV_REPORT_SENDER; }
String ReportRecipient() { return FromUtf8(BV_REPORT_RECIPIENT); }
const char* BuildLabel() { return BV_BUILD_LABEL; }

}  // namespace bv
