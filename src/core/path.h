// Path joining shared by every module.
#pragma once
#include "core/string.h"

namespace bv {

// Joins two path parts with one separator: a backslash, or a slash when `first` is written
// with slashes only (a path of the native build). When either part is empty the other is
// taken alone; separators already at the joint are not doubled.
String JoinPath(StringView first, StringView second);

}  // namespace bv
