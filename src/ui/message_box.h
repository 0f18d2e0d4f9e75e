// Messages and questions to the user. In silent runs nothing is shown: ShowMessage returns
// at once, the questions answer with their default.
#pragma once
#include <cstdint>

#include "core/string.h"

namespace bv {

enum class MessageIcon { kNone, kInformation, kWarning, kError, kQuestion };

void ShowMessage(const String& text, const String& caption, MessageIcon icon);

// Flags beyond the system's message-box flags (MB_* bits keep their meaning).
constexpr uint32_t kBoxNarrow = 0x02000000;       // text at most a third of the work area wide
constexpr uint32_t kBoxEscapeCloses = 0x04000000; // Escape answers 2
constexpr uint32_t kBoxYesToAll = 0x08000000;     // Yes/No sets: "Yes to all" after Yes
constexpr uint32_t kBoxNoToAll = 0x10000000;      // Yes/No sets: "No to all" after No
// Answers beyond the system's IDOK..IDCONTINUE.
constexpr int kAnswerYesToAll = 19;
constexpr int kAnswerNoToAll = 20;

// The general notice or question: `flags` are message-box flags with the additions above;
// `owner` is a window handle (null: the progress window when open, else the background
// window). Returns the id of the pressed button; silent runs answer 1 at once.
int ShowMessage(const String& text, const String& caption, uint32_t flags, void* owner = nullptr);
// True for Yes; silent runs answer `default_yes`.
bool AskYesNo(const String& text, const String& caption, bool default_yes = true);
// True for OK; silent runs answer `default_ok`.
bool AskOkCancel(const String& text, const String& caption, bool default_ok = true);

// The message of a fatal error, with the error caption and icon; nothing in silent runs.
void ShowFatalMessage(const String& text);

// The caption of error messages: localised string 21, else "Error".
String ErrorCaption();

}  // namespace bv
