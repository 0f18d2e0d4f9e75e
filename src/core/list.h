// List of Bucket: the keyed list (hash map) used for string tables, folder sets and caches.
// A thin layer over the standard unordered map; a Bucket is one key and value pair.
#pragma once
#include <functional>
#include <unordered_map>

#include "core/string.h"

namespace bv {

template <typename K, typename V>
struct Bucket {
  K key;
  V value;
};

template <typename K, typename V, typename Hash = std::hash<K>>
class List {
 public:
  // Returns the value stored under `key`, or nullptr.
  V* Find(const K& key) {
    auto it = map_.find(key);
    return it == map_.end() ? nullptr : &it->second;
  }
  const V* Find(const K& key) const {
    auto it = map_.find(key);
    return it == map_.end() ? nullptr : &it->second;
  }
  bool Contains(const K& key) const { return map_.count(key) != 0; }
  // Inserts or replaces; returns true when the key was new.
  bool Set(const K& key, V value) { return map_.insert_or_assign(key, std::move(value)).second; }
  bool Remove(const K& key) { return map_.erase(key) != 0; }
  size_t size() const { return map_.size(); }
  bool empty() const { return map_.empty(); }
  void clear() { map_.clear(); }
  auto begin() const { return map_.begin(); }
  auto end() const { return map_.end(); }

 private:
  std::unordered_map<K, V, Hash> map_;
};

}  // namespace bv
