/*
 * Joins two path parts with exactly one separator between them. It uses '/' only when the first
 * part has slashes and no backslashes, and it drops the second part's leading separators.
 */
#include "core/path.h"

namespace bv {

String JoinPath(StringView first, StringView second) {
  if (first.empty()) return String(second);
  if (second.empty()) return String(first);
  String out(first);
  const bool slashes = first.find(u'/') != StringView::npos && first.find(u'\\') == StringView::npos;
  if (out.back() != u'\\' && out.back() != u'/') out.push_back(slashes ? u'/' : u'\\');
  size_t skip = 0;
  while (skip < second.size() && (second[skip] == u'\\' || second[skip] == u'/')) ++skip;
  out.append(second.substr(skip));
  return out;
}

}  // namespace bv
