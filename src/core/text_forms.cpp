/*
 * Converts paths to and from the 8-bit form used in the engine's records, writes and splits CSV
 * lines, fills a date pattern, maps file status codes to texts and system error values, and
 * detects rich text. EncodePath and DecodePath form a pair through the leading '|' marker.
 * WriteCsvLine quotes the fields that ReadCsvLine, through TrimCsvField, would otherwise split or
 * trim.
 */
#include "core/text_forms.h"

#include <cstring>

#include "core/codepage.h"

namespace bv {

std::string EncodePath(StringView path, unsigned code_page) {
  bool ascii = true;
  for (char16_t c : path) {
    if (c >= 128) {
      ascii = false;
      break;
    }
  }
  // Pure ASCII is kept as it is, with no marker.
  if (ascii) return ToAscii(path);
  if (code_page != 0) {
    // The code page is used only when converting back gives the same text; a letter the page lacks
    // gets substituted and fails this check, so the path falls through to UTF-8.
    std::string bytes = ToCodePage(path, code_page);
    if (FromCodePage(bytes, code_page) == path) return bytes;
  }
  return "|" + ToUtf8(path);
}

String DecodePath(std::string_view bytes) {
  // Only a leading '|' selects UTF-8; any other text is decoded with the system ANSI code page.
  if (!bytes.empty() && bytes[0] == '|') return FromUtf8(bytes.substr(1));
  return FromCodePage(bytes, AnsiCodePage());
}

namespace {
// The reader trims unquoted leading and trailing whitespace and splits at commas, so a field with
// a leading or trailing space, a separator, a quote or a line break is quoted to keep it whole.
bool NeedsQuotes(const std::string& f) {
  if (f.find_first_of(",\"\t\r\n;|") != std::string::npos) return true;
  if (!f.empty() && (f.front() == ' ' || f.front() == '\'' || f.front() == '#')) return true;
  if (!f.empty() && f.back() == ' ') return true;
  return false;
}

// Trims outer whitespace, drops one pair of enclosing quotes, then turns each doubled quote into
// one: `"a ""b"""` gives `a "b"`. A trailing CR LF left on the last field is trimmed here too.
std::string TrimCsvField(std::string_view f) {
  size_t b = 0, e = f.size();
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (b < e && ws(f[b])) ++b;
  while (e > b && ws(f[e - 1])) --e;
  std::string t(f.substr(b, e - b));
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
  std::string out;
  out.reserve(t.size());
  for (size_t i = 0; i < t.size(); ++i) {
    out.push_back(t[i]);
    if (t[i] == '"' && i + 1 < t.size() && t[i + 1] == '"') ++i;
  }
  return out;
}
}  // namespace

// The CR LF is appended to every line, including one with no fields.
std::string WriteCsvLine(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) line.push_back(',');
    const std::string& f = fields[i];
    if (!NeedsQuotes(f)) {
      line += f;
      continue;
    }
    line.push_back('"');
    for (char c : f) {
      if (c == '"') line.push_back('"');
      line.push_back(c);
    }
    line.push_back('"');
  }
  line += "\r\n";
  return line;
}

std::vector<std::string> ReadCsvLine(std::string_view line) {
  std::vector<std::string> fields;
  size_t i = 0;
  const size_t n = line.size();
  for (;;) {
    while (i < n && line[i] == ' ') ++i;
    size_t start = i;
    // Inside quotes a comma does not end the field; a doubled quote is skipped as a pair and the
    // first single quote closes the field. Any text after the closing quote, up to the comma,
    // stays in the field.
    if (i < n && line[i] == '"') {
      ++i;
      while (i < n) {
        if (line[i] == '"') {
          if (i + 1 < n && line[i + 1] == '"') {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
    }
    while (i < n && line[i] != ',') ++i;
    // Example: `a, "x,y" ,` gives "a", "x,y" and a last empty field; an empty line gives one empty
    // field.
    fields.push_back(TrimCsvField(line.substr(start, i - start)));
    if (i >= n) break;
    ++i;  // the comma; a comma at the very end gives one more, empty field
  }
  return fields;
}

// Only a doubled letter is a code; a single or unknown letter is copied, so "m" alone stays "m".
// Each two-digit value keeps its last two digits, zero-padded: minute 5 gives "05".
std::string FormatDate(std::string_view format, const DateTime& when) {
  std::string out;
  auto two = [&out](int v) {
    out.push_back(static_cast<char>('0' + (v / 10) % 10));
    out.push_back(static_cast<char>('0' + v % 10));
  };
  for (size_t i = 0; i < format.size(); ++i) {
    if (i + 1 < format.size() && format[i] == format[i + 1]) {
      char c = format[i];
      bool matched = true;
      switch (c) {
        case 'y': {
          char buf[8];
          int y = when.year;
          // The year keeps its last four digits, zero-padded on the left.
          for (int k = 3; k >= 0; --k) {
            buf[k] = static_cast<char>('0' + y % 10);
            y /= 10;
          }
          out.append(buf, 4);
          break;
        }
        case 'm': two(when.month); break;
        case 'd': two(when.day); break;
        case 'H': two(when.hour); break;
        case 'i': two(when.minute); break;
        case 's': two(when.second); break;
        default: matched = false;
      }
      if (matched) {
        ++i;
        continue;
      }
    }
    out.push_back(format[i]);
  }
  return out;
}

namespace {
struct StatusRow {
  const char* text;
  uint32_t system_error;
};
// Rows are indexed by FileStatus code, so their order must follow the enum: row 28 is
// kFileAlreadyOpen. The second value is what StatusSystemError returns, and several statuses share
// one.
constexpr StatusRow kStatus[] = {
    {"Success.", 0},
    {"An unknown error occurred.", 0x80004005},
    {"The filename is invalid.", 123},
    {"The file was not found.", 2},
    {"The directory does not exist.", 3},
    {"The file is locked by another application.", 32},
    {"Failed to read the file into memory.", 30},
    {"Failed to write data to the file.", 29},
    {"Too many files are already open.", 4},
    {"An invalid parameter was used.", 87},
    {"The file already exists.", 80},
    {"Too many indexed files exist.", 4},
    {"Access denied.", 5},
    {"The file's Read-Only attribute is set.", 5},
    {"The file's contents are corrupted.", 1392},
    {"Deletion failed.", 8398},
    {"The file is too large to load into memory.", 8},
    {"Aborted by the user.", 1235},
    {"Failed to create the directory.", 267},
    {"The network path is not valid.", 1203},
    {"The device is not ready (usually because no disk is inserted).", 21},
    {"The drive does not exist.", 15},
    {"Erasure verification failed.", 13915},
    {"The filepath points to a folder, not a file.", 0x80004005},
    {"Too many tabs are open.", 4},
    {"No change was necessary.", 1252},
    {"The file is not open.", 6},
    {"The file has changed.", 0x80004005},
    {"The file is already open.", 0x80004005},
};
constexpr int kStatusCount = static_cast<int>(sizeof(kStatus) / sizeof(kStatus[0]));
}  // namespace

// A code outside the table gives the same text as row 1.
const char* StatusText(int code) {
  return (code >= 0 && code < kStatusCount) ? kStatus[code].text : "An unknown error occurred.";
}

// A code outside the table gives the same value as row 1.
uint32_t StatusSystemError(int code) {
  return (code >= 0 && code < kStatusCount) ? kStatus[code].system_error : 0x80004005u;
}

bool IsRichText(const std::vector<uint8_t>& text) {
  // Skips a UTF-8 byte order mark (EF BB BF) before looking for the five bytes "{\rtf"; a text
  // shorter than the mark plus five bytes is not rich text.
  size_t at = text.size() >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF ? 3 : 0;
  return text.size() >= at + 5 && std::memcmp(text.data() + at, "{\\rtf", 5) == 0;
}

}  // namespace bv
