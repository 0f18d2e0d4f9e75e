/*
 * Pure text rules for shortcuts, kept apart from the file system. CheckLinkName cuts a
 * backslash-separated name into parts, and CheckPart tests each one in a fixed order: empty, dot
 * part, forbidden character, trailing dot or blank, device name, length. The first problem found
 * is returned. The other functions take apart or build shortcut texts: command lines, icon
 * locations, default names, and the root and pinned link paths. Apart from JoinPath and
 * letter-case helpers they call nothing outside this file.
 */
#include "install/system/shortcut_names.h"

#include "core/path.h"

namespace bv {
namespace {

// The longest single file-name part allowed; for the last part ".lnk" counts toward it.
constexpr size_t kMaxNamePart = 255;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

bool IsForbiddenCharacter(char16_t c) {
  // Codes 0 through 31 are control characters. The backslash is not forbidden here because
  // CheckLinkName has already split the name on it.
  if (c < 32) return true;
  switch (c) {
    case u'<': case u'>': case u':': case u'"': case u'/': case u'|': case u'?': case u'*':
      return true;
    default:
      return false;
  }
}

// Device names stay devices whatever extension follows them ("con.txt") and whatever
// blanks stand before the extension ("CON .lnk").
bool IsReservedName(StringView part) {
  // Only the text before the first dot counts, and trailing spaces are cut: "con.txt" and "CON
  // .lnk" both become "CON".
  StringView base = part.substr(0, part.find(u'.'));
  while (!base.empty() && base.back() == u' ') base.remove_suffix(1);
  String upper = ToUpperInvariant(base);
  if (upper == u"CON" || upper == u"PRN" || upper == u"AUX" || upper == u"NUL" || upper == u"CONIN$" ||
      upper == u"CONOUT$")
    return true;
  // Only four-character names match, so "COM10" and "LPT" pass. The fourth character must be a
  // digit from 1 to 9 or a superscript 1, 2 or 3, so "COM0" passes.
  if (upper.size() == 4 && (upper.compare(0, 3, u"COM") == 0 || upper.compare(0, 3, u"LPT") == 0)) {
    char16_t d = upper[3];
    return (d >= u'1' && d <= u'9') || d == u'\u00B9' || d == u'\u00B2' || d == u'\u00B3';
  }
  return false;
}

LinkNameProblem CheckPart(StringView part, size_t extra_length) {
  if (part.empty()) return LinkNameProblem::kEmpty;
  if (part == u"." || part == u"..") return LinkNameProblem::kDotPart;
  // The character test comes before the other checks, so "a:" reports kBadCharacter rather than
  // anything else.
  for (char16_t c : part)
    if (IsForbiddenCharacter(c)) return LinkNameProblem::kBadCharacter;
  if (part.back() == u'.' || part.back() == u' ') return LinkNameProblem::kTrailingDotOrBlank;
  if (IsReservedName(part)) return LinkNameProblem::kReservedName;
  // Length is checked last, so an overlong reserved name reports kReservedName. With extra_length
  // 4, a 251-character last part fits and a 252-character one does not.
  if (part.size() + extra_length > kMaxNamePart) return LinkNameProblem::kTooLong;
  return LinkNameProblem::kNone;
}

bool EndsWithIgnoreCase(StringView text, StringView tail) {
  // Only ASCII letters are compared without case, which is all ".lnk" needs.
  return text.size() >= tail.size() && EqualsIgnoreAsciiCase(text.substr(text.size() - tail.size()), tail);
}

}  // namespace

LinkNameProblem CheckLinkName(StringView name, bool with_extension) {
  if (name.empty()) return LinkNameProblem::kEmpty;
  size_t start = 0;
  for (;;) {
    size_t end = name.find(u'\\', start);
    bool last = end == StringView::npos;
    StringView part = name.substr(start, last ? StringView::npos : end - start);
    // The four characters of ".lnk" count only for the last part, and only when it does not
    // already end so. "a\\Editor.lnk" gets no extra.
    size_t extra = last && with_extension && !EndsWithIgnoreCase(part, u".lnk") ? 4 : 0;
    LinkNameProblem problem = CheckPart(part, extra);
    // A leading backslash, a doubled one or a trailing one yields an empty part and so kEmpty.
    if (problem != LinkNameProblem::kNone) return problem;
    if (last) return LinkNameProblem::kNone;
    start = end + 1;
  }
}

uint32_t LinkNameErrorCode(LinkNameProblem problem) {
  switch (problem) {
    case LinkNameProblem::kNone: return 0;
    case LinkNameProblem::kTooLong: return 206;  // ERROR_FILENAME_EXCED_RANGE
    default: return 123;                         // ERROR_INVALID_NAME
  }
}

String WithLinkExtension(StringView path) {
  String out(path);
  if (!EndsWithIgnoreCase(path, u".lnk")) out += u".lnk";
  return out;
}

// Every part before a backslash is a folder; the last part is the link file itself. A name without
// a backslash, such as "Editor", gives an empty list.
std::vector<String> LinkSubfolders(StringView base, StringView name) {
  std::vector<String> out;
  String folder(base);
  size_t start = 0;
  for (size_t end; (end = name.find(u'\\', start)) != StringView::npos; start = end + 1) {
    folder = JoinPath(folder, name.substr(start, end - start));
    out.push_back(folder);
  }
  return out;
}

int ShowCommandOf(uint8_t window_state) {
  switch (window_state) {
    case 1: return 7;  // minimised, not activated
    case 2: return 3;  // maximised
    default: return 1;
  }
}

String TrimBlanks(StringView text) {
  size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  return String(text.substr(b, e - b));
}

void TakeTargetFromArguments(String& target, String& arguments) {
  // Only arguments that begin with exactly a tilde and a quote qualify: "~\"C:\\App\\a.exe\" -x"
  // gives the target C:\App\a.exe and the arguments "-x".
  if (arguments.size() < 2 || arguments[0] != u'~' || arguments[1] != u'"') return;
  size_t close = arguments.find(u'"', 2);
  if (close == String::npos) {
    // Without a closing quote, all the text after the opening quote is the target and no arguments
    // remain.
    target = arguments.substr(2);
    arguments.clear();
    return;
  }
  target = arguments.substr(2, close - 2);
  arguments = TrimBlanks(StringView(arguments).substr(close + 1));
}

String AbsoluteAgainst(StringView path, StringView folder) {
  // A colon anywhere, or a leading backslash as in "\\server\\x" or "\\x", leaves the path as it
  // is. Only other non-empty text is joined to `folder`.
  if (path.empty() || path.find(u':') != StringView::npos || path[0] == u'\\') return String(path);
  return JoinPath(folder, path);
}

void SplitCommand(StringView command, String& program, String& arguments) {
  String text = TrimBlanks(command);
  size_t end;
  if (!text.empty() && text[0] == u'"') {
    end = text.find(u'"', 1);
    // An unclosed quote makes the whole rest of the text the program and leaves no arguments.
    program = text.substr(1, end == String::npos ? String::npos : end - 1);
    end = end == String::npos ? text.size() : end + 1;
  } else {
    // Only a space ends an unquoted program; a tab stays inside it.
    end = text.find(u' ');
    if (end == String::npos) end = text.size();
    program = text.substr(0, end);
  }
  arguments = TrimBlanks(StringView(text).substr(end));
}

void SplitIconLocation(StringView location, String& file, int& index) {
  // `file` and `index` are set first to the whole text and 0. Any text after the comma that is not
  // a number keeps them, so "a,b" stays the file "a,b".
  file = String(location);
  index = 0;
  size_t comma = location.rfind(u',');
  if (comma == StringView::npos) return;
  StringView number = location.substr(comma + 1);
  while (!number.empty() && number[0] == u' ') number.remove_prefix(1);
  bool negative = !number.empty() && number[0] == u'-';
  if (negative) number.remove_prefix(1);
  // At most nine digits, so the value stays at or below 999,999,999 and cannot overflow an int.
  if (number.empty() || number.size() > 9) return;
  int value = 0;
  for (char16_t c : number) {
    if (c < u'0' || c > u'9') return;
    value = value * 10 + (c - u'0');
  }
  // The number is accepted: "shell32.dll, -3" gives the file "shell32.dll" and the index -3.
  file = TrimBlanks(location.substr(0, comma));
  index = negative ? -value : value;
}

void DefaultLinkNames(StringView format, StringView target, String& description, String& link_name) {
  // With no separator, find_last_of returns npos and npos + 1 wraps to 0, so the whole target is
  // the name.
  StringView name = target.substr(target.find_last_of(u"\\/") + 1);
  StringView stem = name.substr(0, name.rfind(u'.'));
  // A name such as ".profile" has an empty stem and so uses the whole name.
  if (stem.empty()) stem = name;
  String pattern = format.empty() ? String(u"%s") : String(format);
  auto fill = [&pattern](StringView value) {
    String out = pattern;
    size_t at = out.find(u"%s");
    // Only the first "%s" is filled. With the format "%s" and the target "C:\\App\\Tool.exe" the
    // description is "Tool.exe" and the link name "Tool".
    if (at != String::npos) out.replace(at, 2, value);
    return out;
  };
  description = fill(name);
  link_name = fill(stem);
}

String RootLinkPath(StringView install_folder, StringView name) {
  // The folder must begin with a letter and a colon: "D:\\Apps\\X" and "Foo" give "D:\\Foo.lnk",
  // and a network path gives an empty result.
  if (install_folder.size() < 2 || install_folder[1] != u':') return {};
  char16_t drive = install_folder[0];
  if (!((drive >= u'A' && drive <= u'Z') || (drive >= u'a' && drive <= u'z'))) return {};
  return String(1, drive) + u":\\" + String(name) + u".lnk";
}

String PinnedLinkPath(StringView roaming_app_data, StringView name) {
  // ".lnk" is always appended here, even when `name` already ends with it.
  return JoinPath(roaming_app_data, u"Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\TaskBar\\" +
                                        String(name) + u".lnk");
}

// Only major version 6 with minor 1 or higher passes: 6.3 does, while 6.0 and 10.0 do not.
bool TaskbarPinSupported(uint32_t major, uint32_t minor) { return major == 6 && minor >= 1; }

}  // namespace bv
