// The small text conventions that cross every record the engine writes or reads:
// the 8-bit path form, the CSV line rule, the date format and the file status codes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/string.h"

namespace bv {

// 8-bit path form. ASCII stays as it is; otherwise the code page's bytes when
// `code_page` is non-zero and converts back to exactly `path`; otherwise "|" + UTF-8.
std::string EncodePath(StringView path, unsigned code_page = 0);
// A leading "|" means UTF-8; anything else is decoded with the system ANSI code page.
String DecodePath(std::string_view bytes);

// CSV line rule: WriteCsvLine joins and quotes, ending with CR LF; ReadCsvLine splits.
std::string WriteCsvLine(const std::vector<std::string>& fields);
std::vector<std::string> ReadCsvLine(std::string_view line);

// A readme or licence text in rich text form: "{\\rtf" at its start, after a UTF-8 mark if
// it has one.
bool IsRichText(const std::vector<uint8_t>& text);

struct DateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
// Copies `format`, replacing "yy" (four-digit year), "mm", "dd", "HH", "ii", "ss".
std::string FormatDate(std::string_view format, const DateTime& when);

// File status codes of the core file layer (0..28); anything else is "unknown".
enum FileStatus : int {
  kFileOk = 0,
  kFileUnknownError = 1,
  kFileBadName = 2,
  kFileNotFound = 3,
  kFileNoFolder = 4,
  kFileLocked = 5,
  kFileReadFailed = 6,
  kFileWriteFailed = 7,
  kFileTooManyOpen = 8,
  kFileBadParameter = 9,
  kFileExists = 10,
  kFileTooManyIndexed = 11,
  kFileAccessDenied = 12,
  kFileReadOnly = 13,
  kFileCorrupted = 14,
  kFileDeleteFailed = 15,
  kFileTooLarge = 16,
  kFileAborted = 17,
  kFileFolderCreateFailed = 18,
  kFileBadNetworkPath = 19,
  kFileDeviceNotReady = 20,
  kFileNoDrive = 21,
  kFileEraseVerifyFailed = 22,
  kFileIsFolder = 23,
  kFileTooManyTabs = 24,
  kFileNoChange = 25,
  kFileNotOpen = 26,
  kFileChanged = 27,
  kFileAlreadyOpen = 28,
};
const char* StatusText(int code);
uint32_t StatusSystemError(int code);
// The record writers treat 0 and 28 (already open) as success.
inline bool StatusIsSuccess(int code) { return code == kFileOk || code == kFileAlreadyOpen; }

}  // namespace bv
