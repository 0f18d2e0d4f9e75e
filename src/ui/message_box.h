// Messages and questions to the user, all shown in the engine's own message box. In silent
// runs nothing is shown: ShowMessage returns at once, the questions answer with their default.
#pragma once
#include <cstdint>
#include <vector>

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

// The message of a fatal error in the system's own box (it needs nothing of the engine to
// work): no owner, titled "FATAL ERROR - " and the installer's default title, stop icon,
// topmost. Nothing in silent runs. The caller ends the process afterwards.
void ShowFatalMessage(const String& text);
void ShowFatalMessage(const char* text);

// The caption of error messages: localised string 21, else "Error".
String ErrorCaption();
// The installer's default title: the wizard caption, else the product name, else
// "Brevandor Setup".
String DefaultTitle();

// The window that owns boxes shown without an owner. The progress window registers itself
// while it is open (and passes null when it closes); without it the background window owns
// them.
void SetMessageOwner(void* window);

// ---- The message box itself, for callers that need more than the calls above.

// One button of a custom list: the id it returns, its label ('&' marks the access key) and
// the picture index drawn on it (0: none).
struct MB_Button {
  int id = 0;
  String label;
  int picture = 0;
};
using MessageBox2_Button = MB_Button;

struct MessageBox2Options {
  // A custom icon replacing the standard one: module handle (null: the executable) and id.
  void* icon_module = nullptr;
  int icon_id = 0;
  // A font instead of the system's message font (empty face: the message font).
  String font_face;
  int font_points = 0;
  // The buttons, in order; empty: the button set of the flags.
  std::vector<MB_Button> buttons;
};

// The standard buttons of `flags` (button set, "Yes to all"/"No to all", Help).
std::vector<MB_Button> StandardButtons(uint32_t flags);

// Shows the box (owner may be null) and returns the id of the pressed button. Shows it even
// in silent runs: the calls above answer for those. When the box cannot be built, the
// system's message box stands in with the nearest standard button set.
int MessageBox2(void* owner, const String& text, const String& title, uint32_t flags,
                const MessageBox2Options& options = {});

// The system's box in place of MessageBox2 (also called when MessageBox2 cannot be built):
// a custom list becomes the standard set its ids suggest; Continue/Abort is shown as
// OK/Cancel and answers 11 or 3.
int SystemMessageBoxFallback(void* owner, const String& text, const String& title, uint32_t flags,
                             const std::vector<MB_Button>& buttons);

}  // namespace bv
