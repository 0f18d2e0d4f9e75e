/*
 * Lays out the gathered crash facts as the CRLF-separated report text, and builds the subject,
 * body and headers of the report post. ExceptionReportText writes a fixed order: the headline,
 * product and crash lines, system lines, then registers, modules and call stack. A fatal error
 * skips the code, address and module lines. Every hexadecimal number goes through Hex8, every
 * duration through DurationText, and every code's wording through a table lookup that ends at a
 * sentinel entry.
 */
#include "crash/report_text.h"

#include "core/text_format.h"

namespace bv {
namespace {

struct Description {
  uint32_t code;
  const char* text;
};

// Searched in order; the last entry ends the table.
const Description kDescriptions[] = {
    {0xC0000005, "Illegal memory access."},
    {0xC000008C, "Array element is out of bounds."},
    {0x80000003, "Breakpoint encountered."},
    {0x80000002, "Misaligned memory access."},
    {0xC000008D, "One of the operands in a floating-point operation is denormal (too small to represent)."},
    {0xC000008E, "Floating-point division by zero."},
    {0xC000008F, "Floating-point operation cannot be represented exactly as a decimal fraction."},
    {0xC0000090, "Invalid floating point operation."},
    {0xC0000091,
     "The exponent of a floating-point operation is greater than the magnitude allowed by the corresponding type."},
    {0xC0000092, "The stack overflowed or underflowed as the result of a floating-point operation."},
    {0xC0000093,
     "The exponent of a floating-point operation is less than the magnitude allowed by the corresponding type."},
    {0xC000001D, "Invalid instruction executed."},
    {0xC0000006, "Failed to load page into physical memory."},
    {0xC0000094, "Integer divide by zero."},
    {0xC0000095, "Integer overflow."},
    {0xC0000026, "An exception handler returned an invalid disposition."},
    {0xC0000025, "Cannot continue after a noncontinuable exception occurred."},
    {0xC0000096, "Attempt to execute a privileged instruction."},
    {0x80000004, "Single step."},
    {0xC00000FD, "Stack overflow."},
    {0xC000013A, "Ctrl+C pressed."},
    {0x80000001, "Memory Allocated as PAGE_GUARD by VirtualAlloc() was accessed."},
    {0xC0000017,
     "Called by HeapAlloc() if you specify HEAP_GENERATE_EXCEPTIONS and there is no memory or heap corruption."},
    {0xC015000F, "The activation context being deactivated is not the most recently activated one."},
    {0xE06D7363, "Visual C++ structured exception handling."},
    {0x8007000E, "Out of memory."},
    {0xFFFFFFFF, ""},
};

// Only the tens and ones digits: Two(7) gives "07" and Two(123) gives "23". Callers pass values
// below 100.
std::string Two(uint64_t n) {
  std::string s;
  s += static_cast<char>('0' + n / 10 % 10);
  s += static_cast<char>('0' + n % 10);
  return s;
}

}  // namespace

// Scans until the code matches or the 0xFFFFFFFF sentinel is reached. Any unlisted code gets the
// sentinel's text, and so does the code 0xFFFFFFFF itself.
const char* ExceptionDescription(uint32_t code) {
  const Description* d = kDescriptions;
  while (d->code != 0xFFFFFFFF && d->code != code) ++d;
  return d->text;
}

// Zero-padded to eight upper-case digits: 255 gives "000000FF".
std::string Hex8(uint32_t value) { return Format8("%08X", value); }

std::string DurationText(uint64_t units) {
  // Worked example: 37,234,560,000 units is 3,723,456 ms. That gives hours 1, minutes 62 % 60 = 2
  // and seconds 3723 % 60 = 3, so the result is "1:02:03.456". Hours are not padded.
  uint64_t ms = units / 10000;
  std::string s = Format8("%llu", static_cast<unsigned long long>(ms / 3600000)) + ":" + Two(ms / 60000 % 60) + ":" + Two(ms / 1000 % 60) + ".";
  // The tenths digit followed by Two of the remainder gives exactly three millisecond digits.
  s += static_cast<char>('0' + ms / 100 % 10);
  s += Two(ms % 100);
  return s;
}

std::string ExceptionReportText(const ExceptionFacts& f) {
  std::string r;
  // The headline is the fatal text for the engine's own errors, else the code's description.
  if (f.fatal)
    r += "Fatal error: " + f.fatal_text + "\r\n";
  else
    r += std::string("Exception: ") + ExceptionDescription(f.code) + "\r\n";
  r += "\r\nProduct: " + f.product[0] + " " + f.product[1] + " " + f.product[2] + "\r\n";
  // Code, address and module mean nothing for a raised fatal error, so only real exceptions get
  // them.
  if (!f.fatal) {
    r += "Exception code: " + Hex8(f.code) + "\r\nAddress: " + Hex8(f.address) + "\r\n";
    r += "Module: " + f.module + "\r\n";
    if (f.access_violation)
      r += std::string("Read/write: ") + (f.write ? "write" : "read") + "\r\nMemory address: " + Hex8(f.accessed) +
           "\r\n";
  }
  r += "Thread ID: " + Hex8(f.thread_id) + "  Main Thread: " + Hex8(f.main_thread_id) + "\r\n";
  r += "Process/kernel/user time: " + f.process_time + " / " + f.kernel_time + " / " + f.user_time + "\r\n";
  r += "OS: " + f.os + "\r\n";
  r += "IE: " + f.ie + "\r\n";
  r += "Office: " + f.office + " (" + f.office_detail + ")\r\n";
  r += "Language: " + f.language + "\r\n";
  // The locale is shown as hexadecimal, and the code page in decimal.
  r += "Locale: 0x" + Hex8(f.locale) + "  Codepage: " + Format8("%u", f.codepage) + "\r\n";
  if (f.out_of_memory) r += "A previous out-of-memory condition occurred.\r\n";
  r += "Command line: " + f.command_line + "\r\n";

  const ReportRegisters& g = f.registers;
  r += "\r\nCPU Registers:\r\nFlags: " + Hex8(g.flags);
  const struct {
    const char* label;
    uint32_t value;
  } registers[] = {{"\r\n  EAX: ", g.eax}, {"\r\n  EBX: ", g.ebx}, {"\r\n  ECX: ", g.ecx}, {"\r\n  EDX: ", g.edx},
                   {"\r\n  EDI: ", g.edi}, {"\r\n  ESI: ", g.esi}, {"\r\n  EIP: ", g.eip}, {"\r\n  EBP: ", g.ebp},
                   {"\r\n  ESP: ", g.esp}, {"\r\n   CS: ", g.cs},  {"\r\n   DS: ", g.ds},  {"\r\n   ES: ", g.es},
                   {"\r\n   FS: ", g.fs},  {"\r\n   GS: ", g.gs},  {"\r\n   SS: ", g.ss}};
  // Each label starts with its own line break, so the register block ends without one. The next
  // line adds it.
  for (const auto& reg : registers) r += reg.label + Hex8(reg.value);

  r += "\r\n\r\nModules:\r\n";
  for (const ReportModule& m : f.modules)
    r += Hex8(m.base) + " " + Hex8(m.base + (m.size ? m.size - 1 : 0)) + " " + m.path + "\r\n";
  r += "\r\nCall Stack:\r\n";
  for (const ReportFrame& fr : f.frames) r += Hex8(fr.frame) + " " + Hex8(fr.pc) + " " + fr.where + "\r\n";
  return r;
}

std::string ReportSubject(const ExceptionFacts& f) {
  // The fatal text for the engine's own errors, else the code's description.
  return "Exception - Installer 45.0: " + (f.fatal ? f.fatal_text : std::string(ExceptionDescription(f.code)));
}

std::string ReportBody(const std::string& report, const std::string& email, const std::string& comments) {
  std::string body = report;
  // Each of the user's texts is added only when it was typed.
  if (!email.empty()) body += "\r\nEmail: " + email + "\r\n";
  if (!comments.empty()) body += "\r\nComments:\r\n" + comments;
  return body;
}

std::string ReportHeaders(const std::string& typed) {
  // One line each: a pasted line break must not add header lines of its own.
  std::string email;
  for (char c : typed)
    if (c != '\r' && c != '\n') email += c;
  // An address that is empty once line breaks are removed adds no headers at all.
  if (email.empty()) return {};
  // Example: typed "a@b\r\nBcc: x" becomes the single value "a@bBcc: x".
  return "X-Exception-Email: " + email + "\r\nReply-To: " + email + "\r\n";
}

}  // namespace bv
