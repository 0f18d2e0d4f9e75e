/*
 * Gives typed, checked access to one toml++ table of a project file. Every getter goes through
 * Node, which records the key in read_ before looking it up, so Finish can later throw for a key
 * that is present in the table but was never asked for. The caller therefore calls Finish after
 * its last getter. Every problem is thrown as ProjectError by Fail, prefixed with "file:line:
 * full.key". Table and Tables hand out sections over nested tables, each with its own prefix and
 * its own read_ set.
 */
#include "builder/project_reader.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include "core/codepage.h"

namespace bv {

namespace {

// A key absent from the table has no node, so the message points at the table's own start line
// instead.
std::string Where(const std::string& file, const toml::node* node, const toml::table& table) {
  const toml::source_region& src = node ? node->source() : table.source();
  return file + ":" + std::to_string(src.begin.line);
}

}  // namespace

void ProjectSection::Fail(const std::string& key, const std::string& what) const {
  const toml::node* node = table_.get(key);
  throw ProjectError(Where(file_, node, table_) + ": " + FullKey(key) + ": " + what);
}

std::string ProjectSection::Located(const std::string& key) const {
  return Where(file_, table_.get(key), table_) + ": " + FullKey(key);
}

// Even an absent key is marked as read, so asking for an optional key is enough to keep Finish
// quiet about it. The set holds the plain key, not the prefixed full key.
const toml::node* ProjectSection::Node(const std::string& key) {
  read_.insert(key);
  return table_.get(key);
}

bool ProjectSection::Text(const std::string& key, String& out) {
  const toml::node* n = Node(key);
  if (!n) return false;
  if (!n->is_string()) Fail(key, "expected a text");
  out = FromUtf8(n->as_string()->get());
  return true;
}

// The text is converted to the code page and back again. A character that is lost or replaced on
// the way makes the two texts differ, so the key fails rather than storing a changed text.
bool ProjectSection::Narrow(const std::string& key, std::string& out, unsigned code_page) {
  String wide;
  if (!Text(key, wide)) return false;
  out = ToCodePage(wide, code_page);
  if (FromCodePage(out, code_page) != wide)
    Fail(key, code_page == kCodePageWestern ? "holds characters outside the Western (1252) code page"
                                            : "holds characters the code page cannot hold");
  return true;
}

bool ProjectSection::Bool(const std::string& key, bool& out) {
  const toml::node* n = Node(key);
  if (!n) return false;
  if (!n->is_boolean()) Fail(key, "expected true or false");
  out = n->as_boolean()->get();
  return true;
}

bool ProjectSection::Int(const std::string& key, int64_t& out, int64_t min, int64_t max) {
  const toml::node* n = Node(key);
  if (!n) return false;
  if (!n->is_integer()) Fail(key, "expected a whole number");
  int64_t v = n->as_integer()->get();
  if (v < min || v > max) Fail(key, std::to_string(v) + " is outside " + std::to_string(min) + " to " + std::to_string(max));
  out = v;
  return true;
}

// An integer is accepted and widened to double. The negated range test also refuses NaN, since
// every comparison with NaN is false.
bool ProjectSection::Float(const std::string& key, double& out, double min, double max) {
  const toml::node* n = Node(key);
  if (!n) return false;
  double v;
  if (n->is_integer())
    v = static_cast<double>(n->as_integer()->get());
  else if (n->is_floating_point())
    v = n->as_floating_point()->get();
  else
    Fail(key, "expected a number");
  if (!(v >= min && v <= max)) Fail(key, "is outside " + std::to_string(min) + " to " + std::to_string(max));
  out = v;
  return true;
}

// "#RRGGBB" is reordered to 0x00BBGGRR. For example, "#FF8000" reads as rgb 0xFF8000 and gives out
// 0x0080FF. An integer from 0 to 0xFFFFFFFF is stored unchanged.
bool ProjectSection::Color(const std::string& key, uint32_t& out) {
  const toml::node* n = Node(key);
  if (!n) return false;
  if (n->is_string()) {
    const std::string& s = n->as_string()->get();
    if (s.size() == 7 && s[0] == '#' && s.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos) {
      uint32_t rgb = static_cast<uint32_t>(std::stoul(s.substr(1), nullptr, 16));
      out = ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
      return true;
    }
  } else if (n->is_integer()) {
    // A raw 0x00BBGGRR value (values above 0xFFFFFF have meanings of their own).
    int64_t v = n->as_integer()->get();
    if (v >= 0 && v <= 0xFFFFFFFF) {
      out = static_cast<uint32_t>(v);
      return true;
    }
  }
  Fail(key, "expected a colour \"#RRGGBB\" (or a raw 0x00BBGGRR number)");
}

std::string ProjectSection::ReadFileRelative(const std::string& key, const std::string& name) const {
  std::string path = name;
  // A name is absolute when it starts with '/' or has a drive letter such as "C:". Any other name
  // is joined to the project's folder, unless that folder is empty.
  bool absolute = !path.empty() && (path[0] == '/' || (path.size() > 1 && path[1] == ':'));
  if (!absolute && !base_dir_.empty()) path = base_dir_ + "/" + path;
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(key, "cannot read the file \"" + path + "\"");
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

bool ProjectSection::File(const std::string& key, Bytes& out) {
  const toml::node* n = Node(key);
  if (!n) return false;
  if (!n->is_string()) Fail(key, "expected a file name");
  std::string data = ReadFileRelative(key, n->as_string()->get());
  out.assign(data.begin(), data.end());
  return true;
}

// The quoted list of allowed names is built before the type check, so both error messages can show
// it, as in "section", "file".
bool ProjectSection::Choice(const std::string& key, const std::vector<std::string>& names, size_t& index) {
  const toml::node* n = Node(key);
  if (!n) return false;
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "\"" : ", \"") + name + "\"";
  if (!n->is_string()) Fail(key, "expected one of " + list);
  const std::string& s = n->as_string()->get();
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == s) {
      index = i;
      return true;
    }
  Fail(key, "\"" + s + "\" is not one of " + list);
}

bool ProjectSection::Flags(const std::string& key, uint64_t& out, uint64_t max) {
  const toml::node* n = Node(key);
  if (!n) return false;
  uint64_t v = 0;
  // A negative integer falls through to the error branch. A text must be 0x or 0X followed by 1 to
  // 16 hex digits (3 to 18 characters in all), so stoull always fits 64 bits. "0x" alone is
  // refused.
  if (n->is_integer() && n->as_integer()->get() >= 0) {
    v = static_cast<uint64_t>(n->as_integer()->get());
  } else if (n->is_string()) {
    const std::string& s = n->as_string()->get();
    if (s.size() < 3 || s.size() > 18 || (s.compare(0, 2, "0x") != 0 && s.compare(0, 2, "0X") != 0) ||
        s.find_first_not_of("0123456789abcdefABCDEF", 2) != std::string::npos)
      Fail(key, "expected a number or a \"0x...\" text");
    v = std::stoull(s.substr(2), nullptr, 16);
  } else {
    Fail(key, "expected a number or a \"0x...\" text");
  }
  if (v > max) Fail(key, "too large a flag word");
  out = v;
  return true;
}

std::optional<ProjectSection> ProjectSection::Table(const std::string& key) {
  const toml::node* n = Node(key);
  if (!n) return std::nullopt;
  if (!n->is_table()) Fail(key, "expected a table");
  return ProjectSection(*n->as_table(), file_, base_dir_, FullKey(key));
}

// Elements are named key[1], key[2] and so on, counting from one, and that name becomes each
// section's prefix in messages.
std::vector<ProjectSection> ProjectSection::Tables(const std::string& key) {
  std::vector<ProjectSection> out;
  const toml::node* n = Node(key);
  if (!n) return out;
  if (!n->is_array_of_tables()) Fail(key, "expected a list of tables ([[" + FullKey(key) + "]])");
  const toml::array& array = *n->as_array();
  for (size_t i = 0; i < array.size(); ++i)
    out.emplace_back(*array.get(i)->as_table(), file_, base_dir_, FullKey(key) + "[" + std::to_string(i + 1) + "]");
  return out;
}

std::vector<std::string> ProjectSection::Keys() const {
  std::vector<std::string> keys;
  for (auto&& [k, v] : table_) keys.emplace_back(k.str());
  return keys;
}

// Throws for the first unread key in the table's iteration order, giving that key's own line.
void ProjectSection::Finish() const {
  for (auto&& [k, v] : table_) {
    std::string key(k.str());
    if (!read_.count(key)) throw ProjectError(file_ + ":" + std::to_string(k.source().begin.line) + ": " + FullKey(key) + ": unknown key");
  }
}

}  // namespace bv
