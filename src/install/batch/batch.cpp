/*
 * Builds the text of a Windows batch file. The file starts with a preamble of SET lines for the
 * ordered variable list. The script body is added to it, optionally without its PAUSE lines.
 * ComposeBatchFile chains the steps: it joins the preamble and the decoded body, then
 * EncodeBatchText puts a chcp line in front and encodes the whole text, and last every line end
 * becomes CRLF. BatchConsoleTakesUtf8 decides from the system version whether the UTF-8 form may
 * be chosen, and WithBatchAddition appends extra text to a body.
 */
#include "install/batch/batch.h"

#include "core/codepage.h"

namespace bv {

// Built once on first call. The order matters, because BatchEnvironment pairs each entry with the
// value at the same index.
const std::vector<BatchVariableLine>& BatchVariableLines() {
  static const std::vector<BatchVariableLine> lines = {
      {u"Automatic", false},       {u"InstallDir", true},        {u"Bits", true},
      {u"UninstallDir", true},     {u"SharedDir", true},         {u"InstallerFilepath", true},
      {u"InstallerDir", true},     {u"InstallerFilename", true}, {u"InstallerDrive", true},
      {u"SystemDir", true},        {u"DeviceDir", true},         {u"MediaDir", true},
      {u"FavoritesDir", true},     {u"FavoritesAllDir", true},   {u"FontDir", true},
      {u"DesktopDir", true},       {u"DesktopAllDir", true},     {u"DesktopShortcuts", true},
      {u"DocumentDir", true},      {u"DocumentAllDir", true},    {u"ProductName", true},
      {u"CompanyName", true},      {u"ProgramsDir", true},       {u"ProgramsDir32", true},
      {u"ProgramsDir64", true},    {u"StartMenuAllDir", true},   {u"StartMenuChosen", true},
      {u"StartMenuDir", true},     {u"SMProgramsDir", true},     {u"SMProgramsAllDir", true},
      {u"StartupDir", true},       {u"StartupAllDir", true},     {u"CommonDir", true},
      {u"CommonDir32", true},      {u"CommonDir64", true},       {u"Inetpub", true},
      {u"AppDataDir", true},       {u"AppDataAllDir", true},     {u"InstallDrive", false},
      {u"BootDrive", false},       {u"Version", false},          {u"OldVersion", false},
      {u"Portable", false},        {u"Existing", false},         {u"NetworkInstall", false},
      {u"Language", false},        {u"OldVersionMajor", false},  {u"OldVersionMinor", false},
      {u"OS", false},              {u"OSMajor", false},          {u"OSMinor", false},
      {u"OSName", false},          {u"OSDescription", false},    {u"OSServer", false},
  };
  return lines;
}

String BatchEnvironment(const std::vector<String>& values) {
  String text = u"@echo off\r\n";
  const std::vector<BatchVariableLine>& lines = BatchVariableLines();
  for (size_t i = 0; i < lines.size(); ++i) {
    // Values beyond the list are ignored, and a missing value gives an empty SET.
    const String value = i < values.size() ? values[i] : String();
    // The quoted form wraps the whole assignment in quotes, so the quotes are not part of the
    // value.
    if (lines[i].quoted)
      text += u"SET \"" + String(lines[i].name) + u"=" + value + u"\"\r\n";
    else
      text += u"SET " + String(lines[i].name) + u"=" + value + u"\r\n";
  }
  return text;
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// True for a line that is only PAUSE in any letter case, optionally after "@" and spaces, with
// blanks around it. " @ Pause\t" matches, but "pause >nul" does not.
bool IsPauseLine(std::string_view line) {
  size_t begin = 0, end = line.size();
  while (begin < end && IsBlank(line[begin])) ++begin;
  while (end > begin && IsBlank(line[end - 1])) --end;
  if (begin < end && line[begin] == '@') {
    ++begin;
    while (begin < end && line[begin] == ' ') ++begin;
  }
  // Exactly five characters must remain after trimming.
  if (end - begin != 5) return false;
  static const char kPause[] = "PAUSE";
  for (size_t i = 0; i < 5; ++i) {
    char c = line[begin + i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kPause[i]) return false;
  }
  return true;
}

}  // namespace

// Splits on CR, LF or CRLF and rewrites every kept line, the last one included, with CRLF. A
// trailing line end adds no empty line, and an empty body gives an empty result.
std::string StripPauseLines(std::string_view body) {
  std::string out;
  size_t i = 0;
  while (i < body.size()) {
    size_t end = body.find_first_of("\r\n", i);
    std::string_view line = body.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
    if (end == std::string_view::npos) {
      i = body.size();
    } else {
      i = end + 1;
      // A CR directly followed by LF counts as one line end.
      if (body[end] == '\r' && i < body.size() && body[i] == '\n') ++i;
    }
    if (IsPauseLine(line)) continue;
    out.append(line);
    out += "\r\n";
  }
  return out;
}

// The chcp line puts the console on the code page the rest of the text is written in. UTF-8 is
// used only when the console takes it and some character lies beyond ASCII. Otherwise the text
// goes to the Western code page.
std::string EncodeBatchText(StringView text, bool utf8_console) {
  bool beyond_ascii = false;
  for (char16_t c : text)
    if (c > 127) {
      beyond_ascii = true;
      break;
    }
  if (utf8_console && beyond_ascii) return "@chcp 65001 >nul\r\n" + ToUtf8(text);
  return "@chcp 1252 >nul\r\n" + ToCodePage(text, kCodePageWestern);
}

std::string WithCrLfLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16 + 2);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      // A CRLF stays one line end, and a lone CR or LF becomes CRLF.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\r\n";
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  // Makes sure the text ends with a line end; empty input becomes "\r\n".
  if (out.empty() || out.back() != '\n') out += "\r\n";
  return out;
}

std::string ComposeBatchFile(StringView environment, std::string_view body, bool strip_pause, bool utf8_console) {
  String text(environment);
  // The body's bytes are read as the Western code page before being joined to the preamble.
  text += strip_pause ? FromCodePage(StripPauseLines(body), kCodePageWestern) : FromCodePage(body, kCodePageWestern);
  return WithCrLfLineEnds(EncodeBatchText(text, utf8_console));
}

bool BatchConsoleTakesUtf8(uint32_t platform_id, uint32_t major, uint32_t minor) {
  // Example: (2, 6, 0) gives false, while (2, 6, 1) and (2, 10, 0) give true. Any other platform
  // value gives false.
  return platform_id == 2 && (major > 6 || (major == 6 && minor >= 1));
}

std::string WithBatchAddition(std::string body, std::string_view addition) {
  // With no addition, the body is returned unchanged.
  if (addition.empty()) return body;
  // A separating CRLF is added only when a non-empty body does not already end with a line end. An
  // empty body gets the addition alone.
  if (!body.empty() && body.back() != '\n' && body.back() != '\r') body += "\r\n";
  body.append(addition);
  return body;
}

}  // namespace bv
