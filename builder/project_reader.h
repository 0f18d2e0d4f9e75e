// Typed, checked access to one table of a project file. Every getter marks its key as read;
// Finish() reports the keys nobody read. Problems are thrown as ProjectError with the file,
// line and full key, and turned into a message at LoadProject's boundary.
#pragma once
#include <toml++/toml.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/string.h"
#include "payload/master_record.h"

namespace bv {

struct ProjectError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class ProjectSection {
 public:
  ProjectSection(const toml::table& table, std::string file, std::string base_dir, std::string prefix)
      : table_(table), file_(std::move(file)), base_dir_(std::move(base_dir)), prefix_(std::move(prefix)) {}

  bool Has(const std::string& key) const { return table_.contains(key); }
  const toml::node* Node(const std::string& key);  // marks read; null when absent

  // Each leaves `out` alone when the key is absent and returns whether it was present.
  bool Text(const std::string& key, String& out);       // UTF-16
  bool Narrow(const std::string& key, std::string& out, unsigned code_page);  // 8-bit
  bool Bool(const std::string& key, bool& out);
  bool Int(const std::string& key, int64_t& out, int64_t min, int64_t max);
  template <typename T>
  bool Uint(const std::string& key, T& out, uint64_t max) {
    int64_t v;
    if (!Int(key, v, 0, static_cast<int64_t>(max))) return false;
    out = static_cast<T>(v);
    return true;
  }
  bool Float(const std::string& key, double& out, double min, double max);
  bool Color(const std::string& key, uint32_t& out);  // "#RRGGBB" -> 0x00BBGGRR
  bool File(const std::string& key, Bytes& out);      // contents of a file named relative to the project
  // One of `names`; its index.
  bool Choice(const std::string& key, const std::vector<std::string>& names, size_t& index);
  // A flag word: a number or a "0x..." text.
  bool Flags(const std::string& key, uint64_t& out, uint64_t max);

  std::optional<ProjectSection> Table(const std::string& key);
  // An array of tables ([[key]]); each element as a section.
  std::vector<ProjectSection> Tables(const std::string& key);
  // Every key of this table, for tables whose keys are names (languages, strings).
  std::vector<std::string> Keys() const;

  [[noreturn]] void Fail(const std::string& key, const std::string& what) const;
  // "file:line: full.key" of a key (the table's line when the key is absent).
  std::string Located(const std::string& key) const;
  // Throws for the first key that was not read.
  void Finish() const;

  const std::string& base_dir() const { return base_dir_; }
  std::string FullKey(const std::string& key) const { return prefix_.empty() ? key : prefix_ + "." + key; }
  std::string ReadFileRelative(const std::string& key, const std::string& name) const;

 private:
  const toml::table& table_;
  std::string file_, base_dir_, prefix_;
  std::set<std::string> read_;
};

}  // namespace bv
