/*
 * Encodes shared-file entries for the shared-files record. A suffix character, chosen by kind and
 * permanence, marks each entry, and SharedEntryPath strips it off again. The record is a
 * ';'-joined list of quoted entries.
 */
#include "install/files/shared_files.h"

namespace bv {

char SharedFileSuffix(unsigned kind, bool permanent) {
  if (permanent || kind == 6) return kSharedKeep;
  if (kind == 7) return kSharedComServer;
  if (kind == 8) return kSharedTypeLib;
  return 0;
}

std::string SharedEntryPath(std::string entry) {
  if (!entry.empty() && entry.back() == kSharedComServer) entry.pop_back();
  if (!entry.empty() && entry.back() == kSharedKeep) entry.pop_back();
  if (!entry.empty() && entry.back() == kSharedTypeLib) entry.pop_back();
  return entry;
}

bool SharedRecordContains(const std::string& record, const std::string& entry) {
  // Quotes on both ends match whole entries only: "a.dll" is not found inside "\"xa.dll\"".
  return record.find("\"" + entry + "\"") != std::string::npos;
}

void SharedRecordAppend(std::string& record, const std::string& entry) {
  if (!record.empty()) record += ";";
  record += "\"" + entry + "\"";
}

}  // namespace bv
