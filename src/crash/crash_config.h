// What the build's configuration says about exception reports (CMake cache values), and the
// places where a test build of the engine provokes crashes.
#pragma once
#include "core/string.h"

namespace bv {

// The address the report post goes to; empty: the dialog offers no post.
String ReportEndpoint();
// The "from" field of the post, the name the dialog asks the user to report to, and the
// build's label (the third identification text of a report).
const char* ReportSender();
String ReportRecipient();
const char* BuildLabel();

// Places where the crash-test build of the engine may crash on purpose. The shipped engine
// links the empty version (crash/crash_points.cpp); only the test build links another.
enum class CrashPlace { kRun, kReportBuilder };
void CrashPoint(CrashPlace place);

}  // namespace bv
