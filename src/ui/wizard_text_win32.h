// The text view of the licence and readme pages: rich text in a rich-edit view, any other
// text as plain text, the scroll rule of the licence and the keys that scroll it from the
// buttons.
#pragma once
#include <windows.h>

#include "payload/master_record.h"

namespace bv {

constexpr UINT_PTR kHideCaretTimer = 0x4801;
constexpr UINT_PTR kScrollCheckTimer = 0x4802;

// Puts `text` into the page's text control (1005), replacing it by a rich-edit view for
// rich text. A rich text the view cannot take is shown as plain text.
void ShowTextInView(HWND dialog, const Bytes& text);
// Page Up, Page Down, Up and Down on the page's buttons scroll the text.
void ConnectButtonsToText(HWND dialog);
// Enables Next once the text has been scrolled to its end (and stops checking).
void CheckScrolledToEnd(HWND dialog);
// Links and the context menu of the rich-text view; TRUE when handled.
INT_PTR HandleTextViewNotify(HWND dialog, NMHDR* header);
// Frees what the view holds (call on WM_DESTROY).
void ReleaseTextView(HWND dialog);

}  // namespace bv
