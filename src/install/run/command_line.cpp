/*
 * Parses the installer's command line into the process-wide RunOptions that Options() returns.
 * NextAtom is the one tokenizer: SplitCommandLine collects all its atoms, and ParseCommandLine
 * drops the first one and reads the rest. Each of those atoms must be a switch starting with / or
 * -, matched without letter case, and fills in the options. A bad atom ends parsing with a message
 * for UsageText, which builds the usage screen.
 */
#include "install/run/command_line.h"

#include "core/codepage.h"

namespace bv {

// One instance for the whole process, built on first use.
RunOptions& Options() {
  static RunOptions options;
  return options;
}

namespace {
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Reads one atom starting at `pos` (blanks before it are skipped); returns false at the end.
bool NextAtom(StringView line, size_t& pos, String& atom) {
  atom.clear();
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  // A quoted piece may sit inside an atom: a"b c"d is one atom, with its quotes kept.
  while (pos < line.size()) {
    char16_t c = line[pos];
    if (IsBlank(c)) {
      ++pos;
      break;
    }
    if (c == u'"') {
      atom.push_back(u'"');
      ++pos;
      while (pos < line.size()) {
        if (line[pos] == u'"') {
          // A doubled quote adds one quote and stays inside the piece: "a""b" gives the atom
          // "a"b".
          if (pos + 1 < line.size() && line[pos + 1] == u'"') {
            atom.push_back(u'"');
            pos += 2;
            continue;
          }
          atom.push_back(u'"');
          ++pos;
          break;
        }
        atom.push_back(line[pos++]);
      }
      continue;
    }
    atom.push_back(c);
    ++pos;
  }
  // True is returned only for a non-empty atom, so callers may read atom[0].
  return !atom.empty();
}

String StripEnclosingQuotes(String v) {
  if (v.size() >= 2 && v.front() == u'"' && v.back() == u'"') return v.substr(1, v.size() - 2);
  return v;
}

// "B1:\"..." and friends: narrow text, trailing quote off, backquotes to quotes, "~~" to CR LF.
std::string BatchAddition(StringView value) {
  std::string narrow = ToCodePage(value, AnsiCodePage());
  // Only the closing quote is cut here, because the caller's offset of 4 already skips the opening
  // one. For example, /b1:"echo `hi`~~pause" gives echo "hi", then CR LF, then pause.
  if (!narrow.empty() && narrow.back() == '"') narrow.pop_back();
  for (char& c : narrow)
    if (c == '`') c = '"';
  std::string out;
  for (size_t i = 0; i < narrow.size(); ++i) {
    if (narrow[i] == '~' && i + 1 < narrow.size() && narrow[i + 1] == '~') {
      out += "\r\n";
      ++i;
    } else {
      out.push_back(narrow[i]);
    }
  }
  return out;
}
}  // namespace

std::vector<String> SplitCommandLine(StringView line) {
  std::vector<String> atoms;
  size_t pos = 0;
  String atom;
  while (NextAtom(line, pos, atom)) atoms.push_back(atom);
  return atoms;
}

ParseOutcome ParseCommandLine(StringView full_line, RunOptions& o) {
  size_t pos = 0;
  String atom;
  NextAtom(full_line, pos, atom);  // the program's own path
  // At most 19 switches are examined; any atoms after them are ignored without an error.
  for (int examined = 0; examined < 19; ++examined) {
    if (!NextAtom(full_line, pos, atom)) break;
    if (atom[0] != u'/' && atom[0] != u'-') return {false, u"Unexpected command line parameter:\r\n" + atom};
    String a = atom.substr(1);
    if (EqualsIgnoreCaseInvariant(a, u"A")) {
      o.automatic = true;
    } else if (StartsWithIgnoreAsciiCase(a, u"D:")) {
      String v = StripEnclosingQuotes(a.substr(2));
      // One trailing backslash is dropped: /d:"C:\App\" gives C:\App.
      if (!v.empty() && v.back() == u'\\') v.pop_back();
      o.install_folder = v;
    } else if (StartsWithIgnoreAsciiCase(a, u"N:")) {
      o.product_name = StripEnclosingQuotes(a.substr(2));
    } else if (StartsWithIgnoreAsciiCase(a, u"U")) {
      String v = a.substr(1);
      if (!v.empty() && v.front() == u':') v.erase(0, 1);
      o.uninstall = true;
      o.uninstall_name = StripEnclosingQuotes(v);
    } else if (StartsWithIgnoreAsciiCase(a, u"R:\"")) {
      String v = a.substr(3);
      if (!v.empty() && v.back() == u'"') v.pop_back();
      for (auto& c : v)
        if (c == u'`') c = u'"';
      o.launch_command = v;
    } else if (StartsWithIgnoreAsciiCase(a, u"B1:\"") || StartsWithIgnoreAsciiCase(a, u"B2:\"") ||
               StartsWithIgnoreAsciiCase(a, u"B3:\"")) {
      // a[1] is the digit, so B1 to B3 fill slots 0 to 2.
      o.batch_additions[a[1] - u'1'] = BatchAddition(StringView(a).substr(4));
    } else if (EqualsIgnoreCaseInvariant(a, u"Silent")) {
      o.automatic = true;
      o.silent = true;
    } else if (EqualsIgnoreCaseInvariant(a, u"MIN")) {
      o.minimised = true;
    } else {
      return {false, u"Illegal command line atom:\r\n" + a};
    }
  }
  return {};
}

String UsageText(StringView message, StringView exe_name) {
  String text =
      u"%s\r\n\r\nUsage:\r\n%s [/a] [/b1:\"commands\"] [/b2:\"commands\"] [/b3:\"commands\"] [/d:\"dir\"] "
      u"[/n:\"name\"] [/u:\"name\"] [/r:\"program\"] [/silent]\r\n\r\n"
      u"/a                  \tAutomatic mode.\r\n"
      u"/d:\"dir\"        \tOverride installation path.\r\n"
      u"/b1:\"commands\"\tAdd commands to the end of the Pre-Installation Batch.\r\n"
      u"/b2:\"commands\"\tAdd commands to the end of the Post-Installation Batch.\r\n"
      u"/b3:\"commands\"\tAdd commands to the end of the Installation-Exit Batch.\r\n"
      u"/n:\"name\"\tOverride product name.\r\n"
      u"/u:\"name\"\tUninstall product by name.\r\n"
      u"/r:\"program\"\tRun the specified program after a successful installation.\r\n"
      u"/silent\tDisplay no user interface.";
  // First %s takes the message, the second the file name; neither is rescanned.
  size_t first = text.find(u"%s");
  // The second search starts after the inserted message, so a %s inside the message is left as it
  // is.
  text.replace(first, 2, message);
  size_t second = text.find(u"%s", first + message.size());
  text.replace(second, 2, exe_name);
  return text;
}

}  // namespace bv
