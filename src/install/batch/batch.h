// Batch files: the scripts of the installation data that run before, during and after an
// installation and an uninstallation.
//
// A run writes "SETUPBAT.BAT" (and, for a titled batch, its capture file "qz_batch.log")
// into the installation folder when that folder exists, else into the temporary folder,
// runs it through the command interpreter and deletes both files again. The file is:
//   "@chcp 65001 >nul" or "@chcp 1252 >nul"   the code page of what follows
//   "@echo off"
//   one SET line for each installer variable (BatchVariableLines, in that order)
//   the body
// with CR LF line ends throughout.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/string.h"

namespace bv {

// Runs the batch `text` (code page 1252). `title` names it in the install log and asks for
// its output there (null: no log line, no capture); `hidden` starts the interpreter without
// a window (a silent run always does). True when there was nothing to run or the
// interpreter was started; false when the interpreter is missing, the batch file cannot be
// written or the interpreter cannot be started (each logged). Never stops the run.
bool RunBatch(const std::string& text, const char* title, bool hidden);

// A batch body with the command line's additions for it: a line break is put between a
// body that does not end in one and the addition.
std::string WithBatchAddition(std::string body, std::string_view addition);

// ---- The batch file, as data (portable) ---------------------------------------------------

// One environment line: the variable's name and whether the line is written in the quoted
// form SET "Name=value" (paths, names) or plain SET Name=value (drives, versions, numbers).
struct BatchVariableLine {
  const char16_t* name;
  bool quoted;
};
// The 54 lines in their order (%Temp% and %WinDir% have none: the interpreter has them).
const std::vector<BatchVariableLine>& BatchVariableLines();

// "@echo off" and the SET lines; `values` holds one value for each BatchVariableLines()
// entry, in that order (missing values are empty).
String BatchEnvironment(const std::vector<String>& values);

// The body without the lines that are only "pause" (any letter case, blanks, tabs and one
// leading "@" around it); every kept line, unchanged, ends in CR LF.
std::string StripPauseLines(std::string_view body);

// The text in 8 bits with its code-page line in front: UTF-8 after "@chcp 65001 >nul" when
// `utf8_console` and the text has a character above 127, else code page 1252 ("?" for what
// it lacks) after "@chcp 1252 >nul".
std::string EncodeBatchText(StringView text, bool utf8_console);

// Every CR LF, LF and CR as CR LF, and a final CR LF when the text does not end in one.
std::string WithCrLfLineEnds(std::string_view text);

// The whole file: the environment, the body (code page 1252; pause lines removed when
// `strip_pause`), encoded and with CR LF line ends.
std::string ComposeBatchFile(StringView environment, std::string_view body, bool strip_pause, bool utf8_console);

// Whether the system's console takes a UTF-8 batch: the NT family from version 6.1 on.
bool BatchConsoleTakesUtf8(uint32_t platform_id, uint32_t major, uint32_t minor);

}  // namespace bv
