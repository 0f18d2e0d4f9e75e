// Array: a growable array whose indexing is bounds-checked. An index outside the array
// is a fatal error "Vector<type>[index]\r\nmax_index = highest".
#pragma once
#include <cstddef>
#include <initializer_list>
#include <vector>

#include "core/string.h"

namespace bv {

// Never returns, because it passes its message to Fatal, which ends the process.
[[noreturn]] void ArrayIndexFatal(const char* type_name, long long index, long long max_index);
String ArrayIndexMessage(const char* type_name, long long index, long long max_index);

// A type with no BV_ARRAY_TYPE_NAME specialization shows as "T" in the fatal message.
template <typename T>
struct ArrayTypeName {
  static const char* Get() { return "T"; }
};
// The type is stringized as written, so BV_ARRAY_TYPE_NAME(unsigned char) names it "unsigned
// char".
#define BV_ARRAY_TYPE_NAME(type)                          \
  template <>                                            \
  struct ArrayTypeName<type> {                           \
    static const char* Get() { return #type; }           \
  }
BV_ARRAY_TYPE_NAME(int);
BV_ARRAY_TYPE_NAME(unsigned char);
BV_ARRAY_TYPE_NAME(String);

template <typename T>
class Array {
 public:
  Array() = default;
  Array(std::initializer_list<T> items) : items_(items) {}

  // The index is signed so that a negative index reaches Check as negative instead of wrapping to
  // a huge size_t.
  T& operator[](long long i) {
    Check(i);
    return items_[static_cast<size_t>(i)];
  }
  const T& operator[](long long i) const {
    Check(i);
    return items_[static_cast<size_t>(i)];
  }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void push_back(const T& v) { items_.push_back(v); }
  void push_back(T&& v) { items_.push_back(std::move(v)); }
  template <typename... A>
  T& emplace_back(A&&... args) {
    return items_.emplace_back(std::forward<A>(args)...);
  }
  void clear() { items_.clear(); }
  void reserve(size_t n) { items_.reserve(n); }
  void resize(size_t n) { items_.resize(n); }
  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  // Access through raw() skips the bounds check.
  std::vector<T>& raw() { return items_; }
  const std::vector<T>& raw() const { return items_; }

 private:
  // Example: index 3 on a three-item Array<int> reports "Vector<int>[3]\r\nmax_index = 2"; on an
  // empty array max_index is -1. The unsigned comparison is reached only after a negative index
  // has already been caught.
  void Check(long long i) const {
    if (i < 0 || static_cast<unsigned long long>(i) >= items_.size())
      ArrayIndexFatal(ArrayTypeName<T>::Get(), i, static_cast<long long>(items_.size()) - 1);
  }
  std::vector<T> items_;
};

}  // namespace bv
