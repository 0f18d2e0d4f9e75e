// The engine's message box: a dialog built in memory, sized to its text and the screen, in
// the system's message font, with its own message loop.
#include <windows.h>

#include <cstring>

#include "core/win32/wide.h"
#include "install/run/run_options.h"
#include "install/run/settings.h"
#include "ui/background_window.h"
#include "ui/message_box.h"

namespace bv {
namespace {

// Control ids of the owner-drawn text and the icon; controls are found by id with GetDlgItem, so
// no button id in a custom list may equal these.
constexpr int kTextId = 1800;
constexpr int kIconId = 1801;
// Masks over the message-box flags: the button set in the low nibble, the icon in the next, the
// default-button index in the third (MB_DEFBUTTON2 gives index 1), then the system-modal and Help
// bits.
constexpr uint32_t kSetMask = 0x0000000F;
constexpr uint32_t kIconMask = 0x000000F0;
constexpr uint32_t kDefaultMask = 0x00000F00;
constexpr uint32_t kSystemModal = 0x00001000;
constexpr uint32_t kHelpButton = 0x00004000;

// Registered through SetMessageOwner; DefaultOwner uses it only while it is still a visible
// window.
HWND g_message_owner = nullptr;

// Localised string `number`, or `fallback` when that string is empty.
String Localized(int number, const char16_t* fallback) {
  String s = LocalizedString(number);
  return s.empty() ? String(fallback) : s;
}

UINT IconFlags(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kInformation: return MB_ICONINFORMATION;
    case MessageIcon::kWarning: return MB_ICONWARNING;
    case MessageIcon::kError: return MB_ICONERROR;
    case MessageIcon::kQuestion: return MB_ICONQUESTION;
    default: return 0;
  }
}

// Everything one box needs while it is up.
struct Box {
  String text;
  String title;
  uint32_t flags = 0;
  // Points at the caller's options, which live only for the duration of the MessageBox2 call that
  // owns this Box.
  const MessageBox2Options* options = nullptr;
  // The buttons actually shown: the options' list, or the StandardButtons of the flags when that
  // list is empty.
  std::vector<MB_Button> buttons;
  HWND owner = nullptr;
  // Set in WM_INITDIALOG, so it is null until the dialog exists.
  HWND dialog = nullptr;
  // Created by MessageFont and owned by the box; MessageBox2 deletes it after destroying the
  // dialog.
  HFONT font = nullptr;
  HICON icon = nullptr;
  // answer and done are set together by EndBox; the message loop in MessageBox2 runs until done is
  // true.
  int answer = 0;
  bool done = false;
};

bool HasButton(const Box& box, int id) {
  for (const MB_Button& b : box.buttons)
    if (b.id == id) return true;
  return false;
}

void EndBox(Box& box, int answer) {
  box.answer = answer;
  box.done = true;
}

// Escape, the close box and Alt+F4 end the box with 2 when the flag asks for it or when the
// box has a button that answers 2; a box with a single button closes with that button.
void CancelBox(Box& box) {
  // When none of these holds (a Yes/No box, say), the cancel is ignored and the box stays open;
  // PlaceAndShow greys the close command for exactly this case.
  if ((box.flags & kBoxEscapeCloses) || HasButton(box, IDCANCEL))
    EndBox(box, IDCANCEL);
  else if (box.buttons.size() == 1)
    EndBox(box, box.buttons[0].id);
}

// Copies the text as UTF-16 with its terminator; once SetClipboardData succeeds the memory belongs
// to the clipboard, so it is freed here only on failure.
void CopyTextToClipboard(const Box& box) {
  if (!OpenClipboard(box.dialog)) return;
  EmptyClipboard();
  size_t bytes = (box.text.size() + 1) * sizeof(char16_t);
  if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    if (void* p = GlobalLock(memory)) {
      std::memcpy(p, box.text.c_str(), bytes);
      GlobalUnlock(memory);
      if (!SetClipboardData(CF_UNICODETEXT, memory)) GlobalFree(memory);
    } else {
      GlobalFree(memory);
    }
  }
  CloseClipboard();
}

// The high bit of GetKeyState is set while the key is held.
bool ModifierDown(int key) { return (GetKeyState(key) & 0x8000) != 0; }

// Keys that the box handles before the dialog manager sees them; true when handled.
bool HandleKey(Box& box, const MSG& msg) {
  if (msg.message != WM_KEYDOWN) return false;
  // Only key-downs aimed at the dialog or one of its controls count; keys for other windows pass
  // on unchanged.
  if (msg.hwnd != box.dialog && !IsChild(box.dialog, msg.hwnd)) return false;
  bool ctrl = ModifierDown(VK_CONTROL), shift = ModifierDown(VK_SHIFT), alt = ModifierDown(VK_MENU);
  if (msg.wParam == 'C' && ctrl && !shift && !alt) {
    CopyTextToClipboard(box);
    return true;
  }
  // Handled here, ahead of IsDialogMessageW in the loop, so no Escape reaches the dialog manager.
  if (msg.wParam == VK_ESCAPE) {
    // Escape alone closes as the close box does; with a modifier it does nothing.
    if (!ctrl && !shift && !alt) CancelBox(box);
    return true;
  }
  return false;
}

// ---- Layout

int Round(double v) { return static_cast<int>(v + (v < 0 ? -0.5 : 0.5)); }

// Client-area pixel rectangles for each control, with buttons in the order of Box::buttons, plus
// the client size that the frame is wrapped around.
struct Layout {
  RECT icon = {}, text = {};
  std::vector<RECT> buttons;
  int client_width = 0, client_height = 0;
};

// The work area of the owner's monitor (the primary one for a null owner), else the system work
// area, else the whole primary screen.
RECT WorkAreaFor(HWND owner) {
  RECT work = {};
  HMONITOR monitor = MonitorFromWindow(owner, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info = {};
  info.cbSize = sizeof info;
  if (monitor && GetMonitorInfoW(monitor, &info)) return info.rcWork;
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0))
    work = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  return work;
}

// Used both to measure (with DT_CALCRECT) and to draw the text, so the measured and the drawn line
// breaks agree; DT_NOPREFIX keeps '&' literal.
constexpr UINT kTextFormat = DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX | DT_EXPANDTABS;

// All sizes scale with the font height h; for h = 16 the margin is 19, the button height 30, the
// gap 10 and the minimum button width 88.
Layout LayOut(const Box& box, HDC dc, const RECT& work, int nonclient_height) {
  Layout l;
  TEXTMETRICW tm = {};
  GetTextMetricsW(dc, &tm);
  // 13 stands in when the metrics report no height.
  int h = tm.tmHeight > 0 ? tm.tmHeight : 13;
  int margin = Round(1.2 * h);
  int icon_w = box.icon ? GetSystemMetrics(SM_CXICON) : 0;
  int icon_h = box.icon ? GetSystemMetrics(SM_CYICON) : 0;
  int work_w = work.right - work.left, work_h = work.bottom - work.top;
  // The text width is capped at half the work area (a third with kBoxNarrow), less the icon and
  // its spacing, but at least 8h; for a 1920-pixel work area, h = 16 and a 32-pixel icon: 960 - 32
  // - 38 = 890.
  int max_text = work_w / ((box.flags & kBoxNarrow) ? 3 : 2);
  if (box.icon) max_text -= icon_w + Round(2.4 * h);
  if (max_text < 8 * h) max_text = 8 * h;

  RECT measured = {0, 0, max_text, 0};
  // An empty text still reserves one line of height.
  if (box.text.empty()) {
    measured.right = 0;
    measured.bottom = h;
  } else {
    DrawTextW(dc, W(box.text), static_cast<int>(box.text.size()), &measured, kTextFormat | DT_CALCRECT);
  }
  int text_w = measured.right - measured.left, text_h = measured.bottom - measured.top;
  // DT_CALCRECT may widen the rectangle past the cap, so the width is held to the cap.
  if (text_w > max_text) text_w = max_text;

  // Buttons: one row, each wide enough for its label.
  int button_h = Round(1.9 * h), gap = Round(0.6 * h), min_button = Round(5.5 * h);
  int row = 0;
  std::vector<int> widths;
  for (const MB_Button& b : box.buttons) {
    RECT r = {0, 0, 0, 0};
    DrawTextW(dc, W(b.label), static_cast<int>(b.label.size()), &r, DT_SINGLELINE | DT_CALCRECT);
    // Label width plus h of padding on each side, raised to the minimum button width.
    int w = r.right - r.left + 2 * h;
    if (w < min_button) w = min_button;
    widths.push_back(w);
    // Adds the gap only between buttons, so the row is the exact width of the button strip.
    row += w + (row ? gap : 0);
  }

  // A text taller than the screen allows is clipped so that the buttons stay in view.
  int room = work_h - nonclient_height - 3 * margin - button_h;
  // Clipped only while the remaining room still exceeds one line; on a tiny work area the text
  // keeps its full height.
  if (text_h > room && room > h) text_h = room;

  int text_x = box.icon ? margin + icon_w + margin : margin;
  // The taller of text and icon sets the content height; a shorter text is centred vertically
  // beside the icon.
  int content_h = text_h > icon_h ? text_h : icon_h;
  if (box.icon) l.icon = {margin, margin, margin + icon_w, margin + icon_h};
  int text_y = margin + (content_h - text_h) / 2;
  l.text = {text_x, text_y, text_x + text_w, text_y + text_h};

  l.client_width = text_x + text_w + margin;
  // Widened when the button row plus margins is wider than the text, and the row is then centred
  // from x below.
  if (l.client_width < row + 2 * margin) l.client_width = row + 2 * margin;
  int buttons_y = margin + content_h + margin;
  l.client_height = buttons_y + button_h + margin;
  int x = (l.client_width - row) / 2;
  for (int w : widths) {
    l.buttons.push_back({x, buttons_y, x + w, buttons_y + button_h});
    x += w + gap;
  }
  return l;
}

// Returns a font the caller must delete: the options' face when its name fits a LOGFONT (its
// points, or 9 by default, at the screen's vertical DPI; 9 points at 96 DPI gives a height of
// -12), else the system message font, else 8-point MS Shell Dlg 2.
HFONT MessageFont(const MessageBox2Options& options) {
  HDC screen = GetDC(nullptr);
  int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  if (!options.font_face.empty() && options.font_face.size() < LF_FACESIZE) {
    LOGFONTW lf = {};
    lf.lfHeight = -MulDiv(options.font_points > 0 ? options.font_points : 9, dpi, 72);
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    // lf is zeroed and the face is shorter than LF_FACESIZE, so the copied name stays terminated.
    std::memcpy(lf.lfFaceName, options.font_face.c_str(), options.font_face.size() * sizeof(char16_t));
    if (HFONT f = CreateFontIndirectW(&lf)) return f;
  }
  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = sizeof metrics;
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
    if (HFONT f = CreateFontIndirectW(&metrics.lfMessageFont)) return f;
  LOGFONTW lf = {};
  lf.lfHeight = -MulDiv(8, dpi, 72);
  lf.lfCharSet = DEFAULT_CHARSET;
  std::memcpy(lf.lfFaceName, L"MS Shell Dlg 2", sizeof L"MS Shell Dlg 2");
  return CreateFontIndirectW(&lf);
}

// A custom icon that loads wins; otherwise a system icon is chosen by the icon bits of the flags.
// A null result leaves the icon out of both the layout and the template.
HICON BoxIcon(const Box& box) {
  if (box.options->icon_id) {
    HMODULE module = static_cast<HMODULE>(box.options->icon_module);
    if (!module) module = GetModuleHandleW(nullptr);
    if (HICON icon = LoadIconW(module, MAKEINTRESOURCEW(box.options->icon_id))) return icon;
  }
  switch (box.flags & kIconMask) {
    case 0x10: return LoadIconW(nullptr, MAKEINTRESOURCEW(32513));
    case 0x20: return LoadIconW(nullptr, MAKEINTRESOURCEW(32514));
    case 0x30: return LoadIconW(nullptr, MAKEINTRESOURCEW(32515));
    case 0x40: return LoadIconW(nullptr, MAKEINTRESOURCEW(32516));
    default: return nullptr;
  }
}

// MB_DEFBUTTON2 (0x100) gives index 1; an index beyond the list, such as MB_DEFBUTTON3 on a
// two-button box, falls back to the first button.
size_t DefaultIndex(const Box& box) {
  size_t index = (box.flags & kDefaultMask) >> 8;
  return index < box.buttons.size() ? index : 0;
}

// Runs inside WM_INITDIALOG. Every control was created at zero size, so this sets the real font,
// lays out in pixels, then sizes and positions the dialog before it is shown.
void PlaceAndShow(Box& box) {
  HWND dialog = box.dialog;
  // The template font only sets dialog units; each child gets the box's own font so that drawing
  // matches the measurement.
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(box.font), FALSE);
  RECT work = WorkAreaFor(box.owner);
  LONG style = GetWindowLongW(dialog, GWL_STYLE), ex_style = GetWindowLongW(dialog, GWL_EXSTYLE);
  RECT frame = {0, 0, 0, 0};
  // Adjusting an empty rectangle gives the frame's extents (left and top negative), used as the
  // non-client height and to turn the client size into the window size.
  AdjustWindowRectEx(&frame, static_cast<DWORD>(style), FALSE, static_cast<DWORD>(ex_style));
  HDC dc = GetDC(dialog);
  HGDIOBJ old = SelectObject(dc, box.font);
  Layout l = LayOut(box, dc, work, frame.bottom - frame.top);
  SelectObject(dc, old);
  ReleaseDC(dialog, dc);

  auto move = [&](HWND w, const RECT& r) { MoveWindow(w, r.left, r.top, r.right - r.left, r.bottom - r.top, FALSE); };
  move(GetDlgItem(dialog, kTextId), l.text);
  if (HWND icon = GetDlgItem(dialog, kIconId)) {
    SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(box.icon), 0);
    move(icon, l.icon);
  }
  for (size_t i = 0; i < box.buttons.size(); ++i) move(GetDlgItem(dialog, box.buttons[i].id), l.buttons[i]);

  int width = l.client_width + frame.right - frame.left, height = l.client_height + frame.bottom - frame.top;
  RECT around = work;
  // Centred over a visible, non-minimised owner, otherwise over the work area.
  if (box.owner && IsWindowVisible(box.owner) && !IsIconic(box.owner)) GetWindowRect(box.owner, &around);
  int x = around.left + (around.right - around.left - width) / 2;
  int y = around.top + (around.bottom - around.top - height) / 2;
  // The right and bottom edges are clamped first, then the left and top, so a box larger than the
  // work area keeps its top-left corner in view.
  if (x + width > work.right) x = work.right - width;
  if (y + height > work.bottom) y = work.bottom - height;
  if (x < work.left) x = work.left;
  if (y < work.top) y = work.top;
  SetWindowPos(dialog, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);

  // Both DM_SETDEFID and the focus use the same default button chosen in the template.
  if (!box.buttons.empty()) {
    HWND def = GetDlgItem(dialog, box.buttons[DefaultIndex(box)].id);
    SendMessageW(dialog, DM_SETDEFID, box.buttons[DefaultIndex(box)].id, 0);
    SetFocus(def);
  }
  // The same condition as CancelBox: when closing would do nothing, the close command is greyed.
  if (!((box.flags & kBoxEscapeCloses) || HasButton(box, IDCANCEL) || box.buttons.size() == 1))
    EnableMenuItem(GetSystemMenu(dialog, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
}

// The Box pointer is kept in DWLP_USER; messages that arrive before WM_INITDIALOG find it null,
// which is why each case checks it.
INT_PTR CALLBACK BoxProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  Box* box = reinterpret_cast<Box*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      box = reinterpret_cast<Box*>(lparam);
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      box->dialog = dialog;
      PlaceAndShow(*box);
      return FALSE;  // the focus is set
    case WM_DRAWITEM: {
      auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lparam);
      // Only the text control is owner-drawn; any other item falls to the default handling.
      if (!box || item->CtlID != kTextId) return FALSE;
      HGDIOBJ old = SelectObject(item->hDC, box->font);
      SetBkMode(item->hDC, TRANSPARENT);
      SetTextColor(item->hDC, GetSysColor(COLOR_WINDOWTEXT));
      RECT r = item->rcItem;
      DrawTextW(item->hDC, W(box->text), static_cast<int>(box->text.size()), &r, kTextFormat);
      SelectObject(item->hDC, old);
      return TRUE;
    }
    case WM_COMMAND: {
      // Once the box is done, further commands are left alone until the loop ends.
      if (!box || box->done) return FALSE;
      int id = LOWORD(wparam);
      // An IDCANCEL with no matching button (Escape through the dialog manager, for example) goes
      // through CancelBox; ids that match neither a button nor IDOK are swallowed.
      if (id == IDCANCEL && !HasButton(*box, IDCANCEL)) {
        CancelBox(*box);
      } else if (HasButton(*box, id) || id == IDOK) {
        // IDOK without an OK button comes from outside (as the system's box, it answers 1).
        EndBox(*box, id);
      }
      return TRUE;
    }
    case WM_CLOSE:
      // The close box and Alt+F4 follow the same rule as Escape.
      if (box && !box->done) CancelBox(*box);
      return TRUE;
    default:
      return FALSE;
  }
}

// ---- The template in memory

class TemplateWriter {
 public:
  // Appends little-endian 16-bit words to a byte buffer; the pointer from Data stays valid only
  // until the next write.
  void Word(WORD w) { bytes_.push_back(static_cast<char>(w & 0xFF)), bytes_.push_back(static_cast<char>(w >> 8)); }
  void Dword(DWORD d) { Word(LOWORD(d)), Word(HIWORD(d)); }
  void Text(const String& s) {
    for (char16_t c : s) Word(c);
    Word(0);
  }
  // Each control record of the template starts on a 4-byte boundary.
  void Align() {
    while (bytes_.size() % 4) bytes_.push_back(0);
  }
  const DLGTEMPLATE* Data() const { return reinterpret_cast<const DLGTEMPLATE*>(bytes_.data()); }

 private:
  std::string bytes_;
};

// Writes one control record: style, no extended style, zero position and size, the id, a
// predefined class by atom (0x0082 static, 0x0080 button), the text and an empty creation-data
// count.
void Item(TemplateWriter& t, DWORD style, int id, WORD class_atom, const String& text) {
  t.Align();
  t.Dword(style | WS_CHILD | WS_VISIBLE);
  t.Dword(0);
  for (int i = 0; i < 4; ++i) t.Word(0);  // placed in pixels once the font is known
  t.Word(static_cast<WORD>(id));
  t.Word(0xFFFF);
  t.Word(class_atom);
  t.Text(text);
  t.Word(0);
}

// Face name and point size for the template's font record.
void TemplateFont(HFONT font, String& face, WORD& points) {
  LOGFONTW lf = {};
  face = u"MS Shell Dlg 2";
  points = 8;
  if (!font || !GetObjectW(font, sizeof lf, &lf)) return;
  face = S(lf.lfFaceName);
  HDC screen = GetDC(nullptr);
  int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  int height = lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight;
  if (height) points = static_cast<WORD>(MulDiv(height, 72, dpi));
}

// Builds a DS_SETFONT dialog template in memory and creates it modeless; &box is passed as the
// init parameter and must outlive the dialog, which MessageBox2 destroys before returning.
HWND CreateBox(Box& box) {
  TemplateWriter t;
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  if (box.flags & kSystemModal) style |= DS_SYSMODAL;
  DWORD ex_style = WS_EX_DLGMODALFRAME;
  if (box.flags & MB_TOPMOST) ex_style |= WS_EX_TOPMOST;
  // Must equal the records written below: the text, the icon only when one loaded, and each
  // button.
  WORD count = static_cast<WORD>(1 + (box.icon ? 1 : 0) + box.buttons.size());
  t.Dword(style);
  t.Dword(ex_style);
  t.Word(count);
  for (int i = 0; i < 4; ++i) t.Word(0);
  t.Word(0);  // no menu
  t.Word(0);  // the dialog class
  t.Text(box.title);
  String face;
  WORD points = 8;
  TemplateFont(box.font, face, points);
  t.Word(points);
  t.Text(face);
  Item(t, SS_OWNERDRAW | SS_NOPREFIX, kTextId, 0x0082, box.text);
  if (box.icon) Item(t, SS_ICON, kIconId, 0x0082, String());
  for (size_t i = 0; i < box.buttons.size(); ++i) {
    // Only the default index gets BS_DEFPUSHBUTTON, and WS_GROUP on the first button starts one
    // group for the whole row.
    DWORD kind = i == DefaultIndex(box) ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
    Item(t, kind | WS_TABSTOP | (i == 0 ? WS_GROUP : 0), box.buttons[i].id, 0x0080, box.buttons[i].label);
  }
  return CreateDialogIndirectParamW(GetModuleHandleW(nullptr), t.Data(), box.owner, &BoxProc,
                                    reinterpret_cast<LPARAM>(&box));
}

// The registered owner while it is still a visible window, else the background window, else null.
HWND DefaultOwner() {
  if (g_message_owner && IsWindow(g_message_owner) && IsWindowVisible(g_message_owner)) return g_message_owner;
  HWND background = static_cast<HWND>(BackgroundWindowHandle());
  return background && IsWindow(background) ? background : nullptr;
}

int Show(const String& text, const String& caption, uint32_t flags, void* owner, const MessageBox2Options& options) {
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  HWND window = owner ? static_cast<HWND>(owner) : DefaultOwner();
  // An empty caption becomes DefaultTitle, and a null owner becomes DefaultOwner.
  return MessageBox2(window, text, caption.empty() ? DefaultTitle() : caption, flags, options);
}

}  // namespace

// Sets 3 and 4 share the Yes/No code, and only 3 adds Cancel; for example MB_YESNOCANCEL |
// kBoxYesToAll gives Yes, Yes to all, No, Cancel. Set values outside 1..7 give a single OK.
std::vector<MB_Button> StandardButtons(uint32_t flags) {
  std::vector<MB_Button> b;
  bool yes_to_all = (flags & kBoxYesToAll) != 0, no_to_all = (flags & kBoxNoToAll) != 0;
  switch (flags & kSetMask) {
    case 1: b = {{IDOK, u"&OK"}, {IDCANCEL, u"&Cancel"}}; break;
    case 2: b = {{IDABORT, u"&Abort"}, {IDRETRY, u"&Retry"}, {IDIGNORE, u"&Ignore"}}; break;
    case 3:
    case 4:
      b.push_back({IDYES, u"&Yes"});
      if (yes_to_all) b.push_back({kAnswerYesToAll, u"Yes to all"});
      b.push_back({IDNO, u"&No"});
      if (no_to_all) b.push_back({kAnswerNoToAll, u"No to all"});
      if ((flags & kSetMask) == 3) b.push_back({IDCANCEL, u"&Cancel"});
      break;
    case 5: b = {{IDRETRY, u"&Retry"}, {IDCANCEL, u"&Cancel"}}; break;
    case 6: b = {{IDCANCEL, u"&Cancel"}, {IDTRYAGAIN, u"&Retry"}, {IDCONTINUE, u"Continue"}}; break;
    case 7: b = {{IDCONTINUE, u"&Continue"}, {IDABORT, u"&Abort"}}; break;
    default: b = {{IDOK, u"OK"}}; break;
  }
  if (flags & kHelpButton) b.push_back({IDHELP, u"&Help"});
  return b;
}

// A custom list is mapped by the ids it contains: {IDYES, IDNO} gives set 4 (Yes/No), {IDCONTINUE,
// IDABORT} gives set 7, and a list with none of the known ids gives set 0 (OK).
int SystemMessageBoxFallback(void* owner, const String& text, const String& title, uint32_t flags,
                             const std::vector<MB_Button>& buttons) {
  uint32_t set = flags & kSetMask;
  if (!buttons.empty()) {
    auto has = [&](int id) {
      for (const MB_Button& b : buttons)
        if (b.id == id) return true;
      return false;
    };
    if (has(IDYES) || has(IDNO) || has(kAnswerYesToAll) || has(kAnswerNoToAll))
      set = has(IDCANCEL) ? 3 : 4;
    else if (has(IDCONTINUE) && has(IDABORT))
      set = 7;
    else if (has(IDTRYAGAIN) || has(IDCONTINUE))
      set = 6;
    else if (has(IDABORT) || has(IDIGNORE))
      set = 2;
    else if (has(IDRETRY))
      set = 5;
    else if (has(IDCANCEL))
      set = 1;
    else
      set = 0;
  }
  // Set 7 is shown as OK/Cancel; the other sets pass as their own numbers. The icon,
  // default-button, system-modal, Help, topmost and foreground bits pass through, and the engine's
  // extra bits are dropped.
  UINT system = (set == 7 ? MB_OKCANCEL : set) | (flags & (kIconMask | kDefaultMask | kSystemModal | kHelpButton)) |
                (flags & (MB_TOPMOST | MB_SETFOREGROUND));
  int answer = MessageBoxW(static_cast<HWND>(owner), W(text), W(title), system);
  if (set == 7) return answer == IDOK ? IDCONTINUE : IDABORT;
  return answer;
}

int MessageBox2(void* owner, const String& text, const String& title, uint32_t flags,
                const MessageBox2Options& options) {
  Box box;
  box.text = text;
  box.title = title;
  box.flags = flags;
  box.options = &options;
  // A custom list replaces the standard set entirely, Help included.
  box.buttons = options.buttons.empty() ? StandardButtons(flags) : options.buttons;
  // An owner handle that is no longer a window is treated as no owner.
  box.owner = owner && IsWindow(static_cast<HWND>(owner)) ? static_cast<HWND>(owner) : nullptr;
  box.font = MessageFont(options);
  box.icon = BoxIcon(box);

  HWND previously_active = GetActiveWindow();
  // Without a font no template is built, and the system box takes over with the caller's original
  // button list.
  HWND dialog = box.font ? CreateBox(box) : nullptr;
  if (!dialog) {
    if (box.font) DeleteObject(box.font);
    return SystemMessageBoxFallback(box.owner, text, title, flags, options.buttons);
  }
  bool owner_was_enabled = box.owner && IsWindowEnabled(box.owner);
  // Disabling the owner makes the modeless dialog behave modally; the owner is enabled again only
  // if it was enabled before.
  if (owner_was_enabled) EnableWindow(box.owner, FALSE);
  ShowWindow(dialog, SW_SHOW);
  // Ownerless boxes are always brought to the foreground, since nothing else would activate them.
  if (flags & MB_SETFOREGROUND || !box.owner) SetForegroundWindow(dialog);

  MSG msg;
  while (!box.done) {
    // Waits instead of spinning when the queue is empty.
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      WaitMessage();
      continue;
    }
    if (msg.message == WM_QUIT) {
      // Leave the quit for the program's own loop.
      PostQuitMessage(static_cast<int>(msg.wParam));
      // A quit that ends the loop early answers IDCANCEL.
      if (!box.done) box.answer = IDCANCEL;
      break;
    }
    // Order matters: the box's own keys first, then the dialog manager (Tab, Enter, access keys),
    // then normal dispatch.
    if (HandleKey(box, msg)) continue;
    if (IsDialogMessageW(dialog, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }

  if (owner_was_enabled) EnableWindow(box.owner, TRUE);
  // The window that was active before (a wizard page, say) gets the keyboard back before
  // the box goes, so that closing the box activates nothing else.
  if (previously_active && previously_active != dialog && IsWindow(previously_active))
    SetActiveWindow(previously_active);
  else if (box.owner && IsWindow(box.owner))
    SetActiveWindow(box.owner);
  DestroyWindow(dialog);
  // The font is deleted only after the dialog that uses it is gone.
  DeleteObject(box.font);
  return box.answer;
}

String ErrorCaption() {
  String caption = LocalizedString(21);
  return caption.empty() ? String(u"Error") : caption;
}

String DefaultTitle() {
  const InstallSettings& s = Settings();
  String title = ExpandWizardCaption(s.wizard_caption, s.product_name, s.description);
  if (title.empty()) title = s.product_name;
  return title.empty() ? String(u"Brevandor Setup") : title;
}

void SetMessageOwner(void* window) { g_message_owner = static_cast<HWND>(window); }

void ShowMessage(const String& text, const String& caption, MessageIcon icon) {
  ShowMessage(text, caption, MB_OK | IconFlags(icon), nullptr);
}

int ShowMessage(const String& text, const String& caption, uint32_t flags, void* owner) {
  // Silent runs answer IDOK (1) without showing anything.
  if (Options().silent) return IDOK;
  MessageBox2Options options;
  // Only the Yes/No set (4) gets a custom list, so that its labels are localised; any other set
  // leaves the list empty, and MessageBox2 uses StandardButtons.
  if ((flags & kSetMask) == 4) {
    options.buttons.push_back({IDYES, Localized(79, u"&Yes")});
    if (flags & kBoxYesToAll) options.buttons.push_back({kAnswerYesToAll, Localized(115, u"Yes to all")});
    options.buttons.push_back({IDNO, Localized(80, u"&No")});
    if (flags & kBoxNoToAll) options.buttons.push_back({kAnswerNoToAll, u"No to all"});
    if (flags & kHelpButton) options.buttons.push_back({IDHELP, u"&Help"});
  }
  return Show(text, caption, flags, owner, options);
}

bool AskYesNo(const String& text, const String& caption, bool default_yes) {
  if (Options().silent) return default_yes;
  MessageBox2Options options;
  options.buttons = {{IDYES, Localized(79, u"&Yes")}, {IDNO, Localized(80, u"&No")}};
  // When default_yes is false, MB_DEFBUTTON2 makes No, the second button, the default.
  uint32_t flags = MB_YESNO | MB_ICONQUESTION | (default_yes ? 0 : MB_DEFBUTTON2);
  return Show(text, caption, flags, nullptr, options) == IDYES;
}

bool AskOkCancel(const String& text, const String& caption, bool default_ok) {
  if (Options().silent) return default_ok;
  MessageBox2Options options;
  options.buttons = {{IDOK, u"OK"}, {IDCANCEL, Localized(49, u"&Cancel")}};
  // kBoxNarrow limits the text to a third of the work area's width.
  uint32_t flags = MB_OKCANCEL | kBoxNarrow | MB_ICONQUESTION | (default_ok ? 0 : MB_DEFBUTTON2);
  return Show(text, caption, flags, nullptr, options) == IDOK;
}

void ShowFatalMessage(const String& text) {
  if (Options().silent) return;
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  String title = u"FATAL ERROR - " + DefaultTitle();
  // Goes straight to the system's box with no owner, bypassing MessageBox2, its font and its
  // template.
  MessageBoxW(nullptr, W(text), W(title), MB_ICONHAND | MB_TOPMOST | MB_SETFOREGROUND);
}

void ShowFatalMessage(const char* text) {
  if (Options().silent) return;
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  String wide = u"FATAL ERROR - " + DefaultTitle();
  // Two bytes per UTF-16 unit plus a terminator for the ANSI title; n counts the terminator, so
  // the string is cut to n - 1, or left empty when conversion fails.
  std::string title(wide.size() * 2 + 1, '\0');
  int n = WideCharToMultiByte(CP_ACP, 0, W(wide), -1, &title[0], static_cast<int>(title.size()), nullptr, nullptr);
  title.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
  MessageBoxA(nullptr, text ? text : "", title.c_str(), MB_ICONHAND | MB_TOPMOST | MB_SETFOREGROUND);
}

}  // namespace bv
