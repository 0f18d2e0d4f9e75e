// The exception dialog (template "ExceptionDlg", caption "Illegal Operation"): the apology,
// the user's e-mail address and comments, the report itself, and "Inform Us" when the build
// has a report endpoint.
#pragma once
#include <string>

#include "core/string.h"

namespace bv {

struct ExceptionDialogAnswer {
  bool inform = false;   // the user chose "Inform Us"
  std::string email;     // UTF-8, as typed
  std::string comments;  // UTF-8, lines ending with CR LF
};

// Shows the dialog (no owner: it may come up on any thread) and waits for the user.
// `recipient` is whom the apology asks the user to report to; `can_inform` offers the post.
ExceptionDialogAnswer ShowExceptionDialog(const std::string& report, const String& recipient, bool can_inform);

// The apology with the recipient filled in; without a post to offer, its first sentence.
String ExceptionDialogText(const String& recipient, bool can_inform);

}  // namespace bv
