// The text of an exception report, built from facts gathered at the crash: the layout the
// install log and the report post carry. Narrow text (UTF-8); every hexadecimal number is
// eight upper-case digits. Gathering the facts is the Windows side's work
// (exception_report_win32.cpp); this file only lays them out.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace bv {

// The exception code with which the engine raises its own fatal errors; the first
// exception parameter points to the error text (UTF-16, null-terminated).
inline constexpr uint32_t kFatalErrorException = 0xD1EB17CC;
inline constexpr uint32_t kAccessViolation = 0xC0000005;
inline constexpr uint32_t kStackOverflow = 0xC00000FD;
inline constexpr uint32_t kOutOfMemoryException = 0x8007000E;

// The description of an exception code; empty for a code outside the table.
const char* ExceptionDescription(uint32_t code);

struct ReportModule {
  uint32_t base = 0;
  uint32_t size = 0;
  std::string path;
};

struct ReportFrame {
  uint32_t frame = 0;
  uint32_t pc = 0;
  std::string where;  // module and symbol of the program counter
};

struct ReportRegisters {
  uint32_t flags = 0, eax = 0, ebx = 0, ecx = 0, edx = 0, edi = 0, esi = 0, eip = 0, ebp = 0, esp = 0;
  uint32_t cs = 0, ds = 0, es = 0, fs = 0, gs = 0, ss = 0;
};

struct ExceptionFacts {
  bool fatal = false;         // the engine's own fatal error: `fatal_text` instead of a code
  std::string fatal_text;
  uint32_t code = 0;
  uint32_t address = 0;
  std::string module;         // path of the module holding `address`
  bool access_violation = false;
  bool write = false;         // the access violation wrote (else read)
  uint32_t accessed = 0;      // the address it tried to reach
  std::string product[3];     // the engine's identification texts
  uint32_t thread_id = 0;
  uint32_t main_thread_id = 0;
  std::string process_time, kernel_time, user_time;
  std::string os, ie, office, office_detail;
  std::string language;
  uint32_t locale = 0;
  uint32_t codepage = 0;
  bool out_of_memory = false;
  std::string command_line;
  ReportRegisters registers;
  std::vector<ReportModule> modules;
  std::vector<ReportFrame> frames;
};

std::string Hex8(uint32_t value);
// A duration in 100-nanosecond units as "H:MM:SS.mmm".
std::string DurationText(uint64_t units);

std::string ExceptionReportText(const ExceptionFacts& facts);

// What the report post carries beside the report: the subject and the two texts that the
// user's e-mail address and comments add.
std::string ReportSubject(const ExceptionFacts& facts);
std::string ReportBody(const std::string& report, const std::string& email, const std::string& comments);
std::string ReportHeaders(const std::string& email);

}  // namespace bv
