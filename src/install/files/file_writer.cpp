/*
 * Builds the system-free parts of the file writer: temporary names, the key and clean-up plan for
 * the pending rename list, REG_MULTI_SZ conversion and the writer's messages. PlanPendingCleanup
 * reads the list as source/target pairs and drops each pair that would delete or overwrite a given
 * path. It returns the rest of the list, together with the stale sources and the log text.
 * SplitMultiString and JoinMultiString convert the list from and to its stored form.
 */
#include "install/files/file_writer.h"

#include <unordered_set>

namespace bv {

String TemporaryFileName(uint64_t number, StringView extension) {
  const char16_t* digits = u"0123456789ABCDEF";
  unsigned v = static_cast<unsigned>(number & 0xFFFF);
  String hex;
  do {
    hex.insert(hex.begin(), digits[v & 15]);
    v >>= 4;
  } while (v);
  const bool default_extension = extension.empty();
  // Number 0x1A gives "VAD001A.tmp" by default and "VAD  1A.log" with extension "log"; the 16-bit
  // mask keeps the hex at four digits or fewer.
  hex.insert(0, 4 - hex.size(), default_extension ? u'0' : u' ');
  return u"VAD" + hex + u"." + (default_extension ? String(u"tmp") : String(extension));
}

String PendingPathKey(StringView path) {
  size_t skip = 0;
  while (skip < path.size() && (path[skip] == u'\\' || path[skip] == u'?' || path[skip] == u'!')) ++skip;
  return ToUpperInvariant(path.substr(skip));
}

namespace {
String WithoutPrefix(StringView path) {
  size_t skip = 0;
  while (skip < path.size() && (path[skip] == u'\\' || path[skip] == u'?' || path[skip] == u'!')) ++skip;
  return String(path.substr(skip));
}
}  // namespace

PendingCleanup PlanPendingCleanup(const std::vector<String>& list, const std::vector<String>& paths,
                                  bool installation_run) {
  PendingCleanup plan;
  std::unordered_set<String> wanted;
  for (const String& p : paths) wanted.insert(PendingPathKey(p));
  if (installation_run && !list.empty()) plan.log_text = u"\r\n";
  // An odd last element has no partner and is dropped from the list written back.
  size_t pairs = list.size() / 2;
  for (size_t k = 0; k < pairs; ++k) {
    const String& source = list[2 * k];
    const String& target = list[2 * k + 1];
    // An empty target marks a pending deletion; a deletion of some other path falls through and is
    // kept.
    if (target.empty()) {
      if (wanted.count(PendingPathKey(source))) {
        plan.changed = true;
        if (installation_run)
          plan.log_text += u"File \"" + WithoutPrefix(source) + u"\" was removed from the list of pending deletions.\r\n";
        continue;
      }
    } else if (wanted.count(PendingPathKey(target))) {
      plan.changed = true;
      if (installation_run)
        plan.log_text += u"File \"" + WithoutPrefix(target) + u"\" was removed from the list of pending moves.\r\n";
      // The removed move's source will now never be moved, so it is returned for deletion.
      plan.stale_files.push_back(WithoutPrefix(source));
      continue;
    }
    plan.list.push_back(source);
    plan.list.push_back(target);
  }
  return plan;
}

std::vector<String> SplitMultiString(const char16_t* data, size_t units) {
  std::vector<String> out;
  size_t i = 0;
  while (i < units) {
    size_t start = i;
    while (i < units && data[i] != 0) ++i;
    out.emplace_back(data + start, i - start);
    if (i < units) ++i;  // the terminator of this string
  }
  // The list's own terminator reads as one last empty string.
  if (!out.empty() && out.back().empty() && units > 0 && data[units - 1] == 0) out.pop_back();
  return out;
}

String JoinMultiString(const std::vector<String>& strings) {
  String out;
  for (const String& s : strings) {
    out += s;
    out.push_back(u'\0');
  }
  // An empty list becomes a single terminator unit.
  out.push_back(u'\0');
  return out;
}

String ReplacementRegisteredMessage(StringView target, StringView temporary) {
  return u"\"" + String(target) + u"\" was successfully registered for replacement.\r\nTemporary file is \"" +
         String(temporary) + u"\"\r\nReboot will be required.\r\n\r\n";
}

String NoTemporaryFileMessage(StringView target, StringView system_text) {
  return u"Failed to register '" + String(target) +
         u"' for replacement because no temporary file could be created.\r\n" + String(system_text) + u"\r\n\r\n";
}

String ScheduleFailedMessage(StringView target, StringView temporary, StringView system_text) {
  return u"Failed to register '" + String(target) + u"' for replacement with temporary file '" + String(temporary) +
         u"'\r\n" + String(system_text) + u"\r\n\r\n";
}

String DriveNotPresentLine(char16_t drive_letter) {
  return u"Drive " + String(1, AsciiUpper(drive_letter)) + u": is not present.\r\n";
}

}  // namespace bv
