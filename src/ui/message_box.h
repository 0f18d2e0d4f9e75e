// Messages and questions to the user. In silent runs nothing is shown: ShowMessage returns
// at once, the questions answer with their default.
#pragma once
#include "core/string.h"

namespace bv {

enum class MessageIcon { kNone, kInformation, kWarning, kError, kQuestion };

void ShowMessage(const String& text, const String& caption, MessageIcon icon);
// True for Yes; silent runs answer `default_yes`.
bool AskYesNo(const String& text, const String& caption, bool default_yes = true);
// True for OK; silent runs answer `default_ok`.
bool AskOkCancel(const String& text, const String& caption, bool default_ok = true);

// The message of a fatal error, with the error caption and icon; nothing in silent runs.
void ShowFatalMessage(const String& text);

// The caption of error messages: localised string 21, else "Error".
String ErrorCaption();

}  // namespace bv
