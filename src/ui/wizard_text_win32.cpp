/*
 * Shows a licence or readme text in the page's text control and enforces the rule that Next stays
 * disabled until that text has been scrolled to its end. ShowTextInView swaps the plain edit
 * control for a RichEdit20W window with the same id when the text is rich text that loads;
 * otherwise it shows the text decoded as plain text. ConnectButtonsToText subclasses Next and
 * Cancel so that the scroll keys scroll the text and send the dialog an EN_VSCROLL command, which
 * the dialog can answer with CheckScrolledToEnd. HandleTextViewNotify opens clicked links and
 * offers Copy, Print and Save in a context menu. ReleaseTextView stops both page timers.
 */
#include "ui/wizard_text_win32.h"

#include <windows.h>

#include <commdlg.h>
#include <richedit.h>
#include <shellapi.h>

#include <string>

#include "core/win32/wide.h"
#include "install/run/settings.h"
#include "ui/wizard_dialog_win32.h"
#include "ui/wizard_rules.h"

namespace bv {
namespace {

// Window property that holds a button's previous window procedure. While it is present, it also
// marks the button as already subclassed.
constexpr wchar_t kButtonProcProperty[] = L"BvTextButtonProc";
// Non-zero command ids, because TrackPopupMenu with TPM_RETURNCMD returns 0 when the menu is
// dismissed.
constexpr UINT kMenuCopy = 1, kMenuPrint = 2, kMenuSave = 3;

// The rich-edit library from the system folder only.
bool LoadRichEdit() {
  // Static, so the library is loaded once and kept for the process; a failed load leaves it null
  // and is tried again on the next call.
  static HMODULE module = nullptr;
  if (!module) {
    wchar_t path[MAX_PATH] = {};
    UINT n = GetSystemDirectoryW(path, MAX_PATH);
    // Zero means failure and a value above MAX_PATH means the buffer was too small; the 20 spare
    // characters leave room for the appended file name and its terminator.
    if (n == 0 || n > MAX_PATH - 20) return false;
    lstrcatW(path, L"\\riched20.dll");
    // A full path is passed, so the DLL is not searched for in other folders.
    module = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  return module != nullptr;
}

// Read cursor for EM_STREAMIN: `at` is the offset of the next byte to hand to the control.
struct StreamSource {
  const std::string* text;
  size_t at;
};

// Hands over at most `size` bytes per call; once `at` reaches the end it reports 0 bytes, which
// ends the stream. For example, 5000 bytes read in chunks of 4096 arrive as 4096, then 904, then
// 0.
DWORD CALLBACK ReadStream(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* done) {
  auto* source = reinterpret_cast<StreamSource*>(cookie);
  size_t left = source->text->size() - source->at;
  size_t n = left < static_cast<size_t>(size) ? left : static_cast<size_t>(size);
  memcpy(buffer, source->text->data() + source->at, n);
  source->at += n;
  *done = static_cast<LONG>(n);
  return 0;
}

// Appends every chunk EM_STREAMOUT offers and always reports it all taken, so saving never stops
// early.
DWORD CALLBACK WriteStream(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* done) {
  auto* out = reinterpret_cast<std::string*>(cookie);
  out->append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(size));
  *done = size;
  return 0;
}

// MapDialogRect turns 4 by 8 dialog units into pixels, which gives the dialog font's average
// character width and height.
POINT BaseUnits(HWND dialog) {
  RECT r{0, 0, 4, 8};
  MapDialogRect(dialog, &r);
  return {r.right, r.bottom};
}

// After setting the text, insets the formatting rectangle by 35% of a character width on each side
// and 30% of a character height at top and bottom. With base units of 8 by 16 that is 2 and 4
// pixels, because the integer division truncates.
void ShowPlain(HWND dialog, HWND edit, const String& text) {
  SetWindowTextW(edit, W(text));
  POINT base = BaseUnits(dialog);
  RECT r;
  GetClientRect(edit, &r);
  int dx = base.x * 35 / 100, dy = base.y * 3 / 10;
  r.left += dx;
  r.right -= dx;
  r.top += dy;
  r.bottom -= dy;
  SendMessageW(edit, EM_SETRECT, 0, reinterpret_cast<LPARAM>(&r));
}

// A rich-edit view in place of the plain control; null when it cannot be made or the text
// does not load.
HWND ShowRich(HWND dialog, HWND edit, const std::string& rtf) {
  if (!LoadRichEdit()) return nullptr;
  RECT r;
  GetWindowRect(edit, &r);
  // GetWindowRect gives screen coordinates; the rich view is a child of the dialog, so it needs
  // dialog client coordinates to cover the edit control exactly.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  HWND rich = CreateWindowExW(WS_EX_CLIENTEDGE, L"RichEdit20W", L"",
                              WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | WS_GROUP | ES_MULTILINE | ES_READONLY |
                                  ES_AUTOVSCROLL,
                              r.left, r.top, r.right - r.left, r.bottom - r.top, dialog, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  if (!rich) return nullptr;
  SendMessageW(rich, WM_SETFONT, SendMessageW(dialog, WM_GETFONT, 0, 0), FALSE);
  // Raises the control's text limit so that a long licence is not cut off while streaming in.
  SendMessageW(rich, EM_EXLIMITTEXT, 0, 0x7FFFFFFE);
  // URL detection turns addresses into links, which raise EN_LINK once ENM_LINK is in the event
  // mask.
  SendMessageW(rich, EM_AUTOURLDETECT, TRUE, 0);
  SendMessageW(rich, EM_SETBKGNDCOLOR, 0, RGB(255, 255, 255));
  int margin = BaseUnits(dialog).y / 2;
  SendMessageW(rich, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(margin, margin));
  StreamSource source{&rtf, 0};
  EDITSTREAM stream{reinterpret_cast<DWORD_PTR>(&source), 0, ReadStream};
  LRESULT read = SendMessageW(rich, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&stream));
  // Nothing read, a stream error or an empty result all count as refusal; the window is destroyed
  // so that the caller falls back to the plain control.
  if (stream.dwError != 0 || read <= 0 || GetWindowTextLengthW(rich) == 0) {
    DestroyWindow(rich);
    return nullptr;
  }
  // Set after loading. ENM_MOUSEEVENTS produces the EN_MSGFILTER notifications used for the
  // context menu.
  SendMessageW(rich, EM_SETEVENTMASK, 0, ENM_LINK | ENM_SCROLL | ENM_MOUSEEVENTS);
  // Caret and view start at the top, so the scroll check begins from the start of the text.
  SendMessageW(rich, EM_SETSEL, 0, 0);
  SendMessageW(rich, WM_VSCROLL, SB_TOP, 0);
  return rich;
}

HWND TextControl(HWND dialog) { return GetDlgItem(dialog, kIdText); }

// Procedure of the subclassed Next and Cancel buttons. Every message not used here goes on to the
// original procedure stored in the property.
LRESULT CALLBACK ButtonProc(HWND button, UINT message, WPARAM wparam, LPARAM lparam) {
  auto original = reinterpret_cast<WNDPROC>(GetPropW(button, kButtonProcProperty));
  auto scroll_key = [](WPARAM key) -> int {
    switch (key) {
      case VK_PRIOR: return SB_PAGEUP;
      case VK_NEXT: return SB_PAGEDOWN;
      case VK_UP: return SB_LINEUP;
      case VK_DOWN: return SB_LINEDOWN;
      default: return -1;
    }
  };
  // The dialog manager asks with WM_GETDLGCODE whether a control wants a key. Adding
  // DLGC_WANTMESSAGE for the four scroll keys keeps them from moving focus, so their WM_KEYDOWN
  // reaches this procedure.
  if (message == WM_GETDLGCODE && lparam) {
    auto* msg = reinterpret_cast<MSG*>(lparam);
    if (msg->message == WM_KEYDOWN && scroll_key(msg->wParam) >= 0)
      return CallWindowProcW(original, button, message, wparam, lparam) | DLGC_WANTMESSAGE;
  }
  if (message == WM_KEYDOWN && scroll_key(wparam) >= 0) {
    HWND dialog = GetParent(button);
    // Scrolls the text, then sends the dialog the same command the text control sends when it
    // scrolls, so the scroll-to-end check also runs for keys pressed on a button.
    SendMessageW(TextControl(dialog), WM_VSCROLL, static_cast<WPARAM>(scroll_key(wparam)), 0);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(kIdText, EN_VSCROLL), reinterpret_cast<LPARAM>(TextControl(dialog)));
    return 0;
  }
  // On the last message, the original procedure and the property are removed before forwarding, so
  // the button does not keep pointing at this procedure.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
    RemovePropW(button, kButtonProcProperty);
  }
  return CallWindowProcW(original, button, message, wparam, lparam);
}

// With no selection, copies the whole text and then puts back the empty selection; otherwise
// copies only the selection.
void CopyText(HWND rich) {
  CHARRANGE selection{};
  SendMessageW(rich, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&selection));
  if (selection.cpMin == selection.cpMax) {
    SendMessageW(rich, EM_SETSEL, 0, -1);
    SendMessageW(rich, WM_COPY, 0, 0);
    SendMessageW(rich, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&selection));
  } else {
    SendMessageW(rich, WM_COPY, 0, 0);
  }
}

void PrintText(HWND dialog, HWND rich) {
  PRINTDLGW pd{};
  pd.lStructSize = sizeof pd;
  pd.hwndOwner = dialog;
  pd.Flags = PD_RETURNDC | PD_NOPAGENUMS | PD_NOSELECTION | PD_HIDEPRINTTOFILE;
  // A cancelled print dialog returns here without any message.
  if (!PrintDlgW(&pd)) return;
  HDC dc = pd.hDC;
  bool ok = dc != nullptr;
  if (ok) {
    DOCINFOW doc{sizeof(DOCINFOW), L"Document", nullptr, nullptr, 0};
    int dpi_x = GetDeviceCaps(dc, LOGPIXELSX), dpi_y = GetDeviceCaps(dc, LOGPIXELSY);
    int width = GetDeviceCaps(dc, PHYSICALWIDTH), height = GetDeviceCaps(dc, PHYSICALHEIGHT);
    int off_x = GetDeviceCaps(dc, PHYSICALOFFSETX), off_y = GetDeviceCaps(dc, PHYSICALOFFSETY);
    int printable_w = GetDeviceCaps(dc, HORZRES), printable_h = GetDeviceCaps(dc, VERTRES);
    (void)width;
    (void)height;
    // Half an inch inside the printable area, in twips.
    RECT area{MulDiv(off_x + dpi_x / 2, 1440, dpi_x), MulDiv(off_y + dpi_y / 2, 1440, dpi_y),
              MulDiv(off_x + printable_w - dpi_x / 2, 1440, dpi_x), MulDiv(off_y + printable_h - dpi_y / 2, 1440, dpi_y)};
    // EM_FORMATRANGE measures from the printable area's origin, so the physical offset is taken
    // off again. For example, at 600 dpi with an offset of 100 pixels, the left edge is
    // MulDiv(400,1440,600)=960 minus MulDiv(100,1440,600)=240, which gives 720 twips, half an
    // inch.
    OffsetRect(&area, -MulDiv(off_x, 1440, dpi_x), -MulDiv(off_y, 1440, dpi_y));
    ok = StartDocW(dc, &doc) > 0;
    LONG total = GetWindowTextLengthW(rich);
    FORMATRANGE range{};
    range.hdc = range.hdcTarget = dc;
    range.chrg.cpMin = 0;
    range.chrg.cpMax = -1;
    // Each EM_FORMATRANGE call prints one page and returns the first character that did not fit.
    // The loop ends at the text's length, on any GDI failure, or when a page makes no progress, so
    // it cannot loop forever.
    while (ok && range.chrg.cpMin < total) {
      range.rc = range.rcPage = area;
      ok = StartPage(dc) > 0;
      if (!ok) break;
      LONG next = static_cast<LONG>(SendMessageW(rich, EM_FORMATRANGE, TRUE, reinterpret_cast<LPARAM>(&range)));
      ok = EndPage(dc) > 0;
      if (next <= range.chrg.cpMin) break;
      range.chrg.cpMin = next;
    }
    // A null range tells the control to free the formatting data it cached for the device.
    SendMessageW(rich, EM_FORMATRANGE, FALSE, 0);
    if (ok) EndDoc(dc);
    else AbortDoc(dc);
  }
  // Reached for a missing device context or a failed StartDoc, StartPage or EndPage; the message
  // adds the system text for the last error.
  if (!ok) {
    String text = u"Failed to print.  " + SystemErrorText(GetLastError());
    MessageBoxW(dialog, W(text), L"Print", MB_OK | MB_ICONERROR);
  }
  // PrintDlgW with PD_RETURNDC allocates the device context and the device-mode and device-name
  // blocks; all three are freed here, whether printing succeeded or not.
  if (dc) DeleteDC(dc);
  if (pd.hDevMode) GlobalFree(pd.hDevMode);
  if (pd.hDevNames) GlobalFree(pd.hDevNames);
}

// Streams the whole view out as RTF into memory and writes it to the chosen file. If the file
// cannot be created, the function returns without a message.
void SaveText(HWND dialog, HWND rich) {
  wchar_t file[MAX_PATH] = {};
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = dialog;
  ofn.lpstrFilter = L"Rich-text documents (*.rtf)\0*.rtf\0All Files (*.*)\0*.*\0";
  ofn.lpstrFile = file;
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrTitle = L"Save As";
  ofn.lpstrDefExt = L"rtf";
  ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  if (!GetSaveFileNameW(&ofn)) return;
  std::string rtf;
  EDITSTREAM stream{reinterpret_cast<DWORD_PTR>(&rtf), 0, WriteStream};
  SendMessageW(rich, EM_STREAMOUT, SF_RTF, reinterpret_cast<LPARAM>(&stream));
  // CREATE_ALWAYS replaces an existing file; the user has already confirmed this through
  // OFN_OVERWRITEPROMPT.
  HANDLE h = CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(h, rtf.data(), static_cast<DWORD>(rtf.size()), &written, nullptr);
  CloseHandle(h);
}

// `at` is in the rich view's client coordinates and is converted to screen coordinates for the
// popup menu.
void ShowContextMenu(HWND dialog, HWND rich, POINT at) {
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, kMenuCopy, L"Copy");
  AppendMenuW(menu, MF_STRING, kMenuPrint, L"Print");
  AppendMenuW(menu, MF_STRING, kMenuSave, L"Save as");
  ClientToScreen(rich, &at);
  // TPM_RETURNCMD returns the chosen id instead of posting WM_COMMAND, so the choice is handled
  // right here after the menu is destroyed.
  UINT chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, dialog, nullptr);
  DestroyMenu(menu);
  if (chosen == kMenuCopy) CopyText(rich);
  else if (chosen == kMenuPrint) PrintText(dialog, rich);
  else if (chosen == kMenuSave) SaveText(dialog, rich);
}

}  // namespace

// Rich text is shown without placeholder replacement; plain text gets the product name,
// description and Windows folder put in, and CR LF line ends.
void ShowTextInView(HWND dialog, const Bytes& text) {
  HWND edit = TextControl(dialog);
  if (!edit) return;
  if (IsRichText(text)) {
    if (HWND rich = ShowRich(dialog, edit, RichTextBody(text))) {
      // Puts the rich view at the edit control's place in the tab order, then destroys the edit
      // control and gives the rich view its id, so TextControl and GetDlgItem find the new view.
      SetWindowPos(rich, edit, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      DestroyWindow(edit);
      SetWindowLongPtrW(rich, GWLP_ID, kIdText);
      return;
    }
    // A rich text the view refuses is shown as it stands.
    ShowPlain(dialog, edit, WithCrLf(FromUtf8(RichTextBody(text))));
    return;
  }
  const InstallSettings& s = Settings();
  ShowPlain(dialog, edit,
            WithCrLf(ReplaceTextPlaceholders(DecodePlainText(text), s.product_name, s.description, s.windows_folder)));
}

// Buttons that are missing or already carry the property are skipped, so calling this again does
// not subclass a button twice.
void ConnectButtonsToText(HWND dialog) {
  for (int id : {kIdNext, kIdCancel}) {
    HWND button = GetDlgItem(dialog, id);
    if (!button || GetPropW(button, kButtonProcProperty)) continue;
    LONG_PTR original = SetWindowLongPtrW(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ButtonProc));
    SetPropW(button, kButtonProcProperty, reinterpret_cast<HANDLE>(original));
  }
}

void CheckScrolledToEnd(HWND dialog) {
  HWND next = GetDlgItem(dialog, kIdNext);
  // Once Next is enabled the check is finished, so later calls return at once.
  if (IsWindowEnabled(next)) return;
  HWND text = TextControl(dialog);
  bool at_end;
  wchar_t cls[32] = {};
  GetClassNameW(text, cls, 32);
  // The class name tells the plain edit control apart from the rich view, because the two report
  // their scroll position differently.
  if (lstrcmpiW(cls, L"Edit") == 0) {
    // The plain view counts in lines: the first visible line plus the lines that fit.
    RECT r{};
    SendMessageW(text, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&r));
    TEXTMETRICW tm{};
    HDC dc = GetDC(text);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(text, WM_GETFONT, 0, 0)));
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(text, dc);
    // Lines that fit on one page: the formatting rectangle's height divided by the font height,
    // and at least 1. A 200-pixel rectangle with a 16-pixel font gives 12.
    int per_page = tm.tmHeight > 0 ? (r.bottom - r.top) / tm.tmHeight : 1;
    int lines = static_cast<int>(SendMessageW(text, EM_GETLINECOUNT, 0, 0));
    int first = static_cast<int>(SendMessageW(text, EM_GETFIRSTVISIBLELINE, 0, 0));
    at_end = ScrolledToEnd(0, lines - 1, static_cast<unsigned>(per_page > 0 ? per_page : 1), first);
  } else {
    SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
    // The rich view uses its scroll bar range. When no scroll information is available, the text
    // counts as being at its end.
    at_end = !GetScrollInfo(text, SB_VERT, &info) || ScrolledToEnd(info.nMin, info.nMax, info.nPage, info.nPos);
  }
  if (!at_end) return;
  // Stops the periodic check and enables Next.
  KillTimer(dialog, kScrollCheckTimer);
  EnableWindow(next, TRUE);
}

INT_PTR HandleTextViewNotify(HWND dialog, NMHDR* header) {
  // Only notifications from the text control are handled, matched either by id or by window.
  if (static_cast<int>(header->idFrom) != kIdText && header->hwndFrom != TextControl(dialog)) return FALSE;
  if (header->code == EN_LINK) {
    auto* link = reinterpret_cast<ENLINK*>(header);
    if (link->msg != WM_LBUTTONUP) return FALSE;
    // One extra character for the terminator that EM_GETTEXTRANGE writes; the string is then cut
    // to the count actually copied.
    String address(static_cast<size_t>(link->chrg.cpMax - link->chrg.cpMin) + 1, u'\0');
    TEXTRANGEW range{link->chrg, W(address)};
    LRESULT n = SendMessageW(header->hwndFrom, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&range));
    address.resize(static_cast<size_t>(n > 0 ? n : 0));
    // The link text is opened through the shell's "open" verb; only a left-button release counts
    // as a click.
    if (!address.empty()) ShellExecuteW(dialog, L"open", W(address), nullptr, nullptr, SW_SHOWNORMAL);
    return TRUE;
  }
  if (header->code == EN_MSGFILTER) {
    auto* filter = reinterpret_cast<MSGFILTER*>(header);
    if (filter->msg == WM_RBUTTONUP) {
      POINT at{static_cast<short>(LOWORD(filter->lParam)), static_cast<short>(HIWORD(filter->lParam))};
      ShowContextMenu(dialog, header->hwndFrom, at);
      // A non-zero result for EN_MSGFILTER tells the rich view to ignore the right-button release,
      // because the menu has already handled it.
      SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 1);
      return TRUE;
    }
  }
  return FALSE;
}

// Stops the caret timer and the scroll-check timer so that neither fires for a dialog that is
// being destroyed.
void ReleaseTextView(HWND dialog) {
  KillTimer(dialog, kHideCaretTimer);
  KillTimer(dialog, kScrollCheckTimer);
}

}  // namespace bv
