// The firewall text: splitting into lines and fields, and the line kept for the uninstaller.
#include "install/system/firewall_list.h"

#include "core/text_forms.h"

namespace bv {
namespace {

// Every ";" starts a new field and empty fields are kept: "a;;b;" gives four fields, "a", "", "b"
// and "". The result always holds at least one view, each pointing into `line`.
std::vector<StringView> SplitFields(StringView line) {
  std::vector<StringView> fields;
  size_t start = 0;
  for (;;) {
    size_t cut = line.find(u';', start);
    if (cut == StringView::npos) {
      fields.push_back(line.substr(start));
      return fields;
    }
    fields.push_back(line.substr(start, cut - start));
    start = cut + 1;
  }
}

// Leading decimal digits as a number (saturating); anything else reads as 0.
uint32_t LeadingNumber(StringView field) {
  size_t i = 0;
  while (i < field.size() && field[i] == u' ') ++i;
  uint64_t value = 0;
  for (; i < field.size() && field[i] >= u'0' && field[i] <= u'9'; ++i) {
    value = value * 10 + static_cast<uint64_t>(field[i] - u'0');
    // Clamping at every digit keeps the 64-bit sum from overflowing on long digit runs; only
    // leading spaces are skipped, so " 3x" reads 3 and "x3" reads 0.
    if (value > 0xFFFFFFFFull) value = 0xFFFFFFFFull;
  }
  return static_cast<uint32_t>(value);
}

// An empty line is blank too.
bool IsBlank(StringView line) {
  for (char16_t c : line)
    if (c != u' ' && c != u'\t') return false;
  return true;
}

}  // namespace

bool FirewallPortField(StringView field, uint16_t& port) {
  // At most five digits keep the sum below 100000, so it cannot overflow; leading zeros pass
  // ("080" is 80), and `port` is left unchanged when the answer is false.
  if (field.empty() || field.size() > 5) return false;
  uint32_t value = 0;
  for (char16_t c : field) {
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + static_cast<uint32_t>(c - u'0');
  }
  if (value > 65535) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

bool ParseFirewallList(StringView text, std::vector<FirewallEntry>& entries, size_t* bad_line) {
  size_t pos = 0, number = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of(u"\r\n", pos);
    if (end == StringView::npos) end = text.size();
    StringView line = text.substr(pos, end - pos);
    ++number;
    // CR LF and LF CR are one line end; a lone CR or LF is one too.
    pos = end;
    if (pos < text.size()) {
      char16_t first = text[pos++];
      // The second character joins the line end only when it differs from the first: "\r\n" is one
      // end, "\n\n" is two, so the empty line between them is still counted in `number`.
      if (pos < text.size() && (text[pos] == u'\r' || text[pos] == u'\n') && text[pos] != first) ++pos;
    }
    if (IsBlank(line)) continue;
    std::vector<StringView> fields = SplitFields(line);
    if (fields.size() != 4) {
      if (bad_line) *bad_line = number;
      return false;
    }
    FirewallEntry e;
    e.line = String(line);
    e.is_port = FirewallPortField(fields[0], e.port);
    if (!e.is_port) e.program = String(fields[0]);
    e.name = String(fields[1]);
    e.protocols = LeadingNumber(fields[2]);
    // Any "1" in the field counts, so "10" also keeps the exception.
    e.stays = fields[3].find(u'1') != StringView::npos;
    entries.push_back(std::move(e));
  }
  return true;
}

std::string FirewallRecordLine(const FirewallEntry& e) {
  // Re-splits the stored line rather than using the parsed fields, so field 1 is written as in the
  // text, before any variable expansion.
  std::vector<StringView> fields = SplitFields(e.line);
  std::string line = EncodePath(fields[0]);
  for (size_t i = 1; i < fields.size(); ++i) {
    line += ';';
    line += ToUtf8(fields[i]);
  }
  return line;
}

}  // namespace bv
