// The end-of-run messages, with the texts of the installation data.
#include <windows.h>

#include "core/text_format.h"
#include "core/win32/wide.h"
#include "install/run/settings.h"
#include "ui/final_messages.h"
#include "ui/message_box.h"

namespace bv {

bool AskToViewLogAfterFailure(const String& log_path) {
  // When the formatted localised string 40 is empty, a fixed English question with the log path
  // appended stands in.
  String text = FormatOneString(LocalizedString(40), log_path);
  if (text.empty()) text = u"The installation did not complete. View the log file?\r\n\r\n" + log_path;
  // An empty title is passed on as it is, and ShowMessage then uses the default title.
  String title = LocalizedString(41);
  return ShowMessage(text, title, MB_YESNO | MB_ICONWARNING | MB_SETFOREGROUND) == IDYES;
}

void ShowSuccessMessage() {
  // As above: an empty localised string 42 falls back to fixed English, and an empty title to the
  // default title.
  String text = LocalizedString(42);
  if (text.empty()) text = u"The installation is complete.";
  String title = LocalizedString(43);
  ShowMessage(text, title, MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
}

}  // namespace bv
