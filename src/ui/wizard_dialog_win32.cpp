// Running the wizard's templates and the decoration every page shares.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <vector>

#include "core/win32/wide.h"
#include "install/run/engine.h"
#include "install/run/run_options.h"
#include "install/run/settings.h"
#include "net/notification.h"
#include "payload/xz.h"
#include "ui/background_window.h"
#include "ui/message_box.h"
#include "ui/wizard.h"
#include "ui/wizard_dialog_win32.h"

namespace bv {
namespace {

// The thread that starts the user interface: the one that runs the static initialisers.
const DWORD g_ui_thread = GetCurrentThreadId();

// SetUpPage posts this message so focus is set after the dialog's own initial focus handling has
// finished.
constexpr UINT kFocusMessage = WM_APP + 0x31;
// The window property under which each page's PageState hangs on its dialog.
constexpr wchar_t kPageProperty[] = L"BvWizardPage";

// Templates and pictures come from Instance() when it is set, otherwise from the executable.
HINSTANCE ResourceModule() {
  HINSTANCE module = Instance();
  return module ? module : GetModuleHandleW(nullptr);
}

// ---- Templates with the configured font.

// Reads a NUL-terminated 16-bit text or an ordinal (0xFFFF, id) at `p`; returns the end.
const WORD* SkipSzOrOrd(const WORD* p, const WORD* end) {
  // Example: 0xFFFF 0x0081 is an ordinal, so the result is p + 2; "Ab\0" gives p + 3. Text without
  // a terminator stops at end.
  if (p >= end) return end;
  if (*p == 0xFFFF) return p + 2;
  while (p < end && *p) ++p;
  return p < end ? p + 1 : end;
}

// Rounds the offset from base up to a multiple of 4, for example 37 to 40, while 40 stays 40.
// Items in an extended template begin on such a boundary counted from its start.
const BYTE* AlignDword(const BYTE* base, const BYTE* p) {
  size_t offset = static_cast<size_t>(p - base);
  return base + ((offset + 3) & ~static_cast<size_t>(3));
}

// A copy of an extended template with the face name and point size replaced; empty when the
// template is not an extended one with a font.
std::vector<BYTE> WithFont(const BYTE* data, size_t size, const String& face, uint16_t points) {
  std::vector<BYTE> out;
  const WORD* words = reinterpret_cast<const WORD*>(data);
  // An extended template starts with dlgVer 1 and signature 0xFFFF. Its fixed part is 26 bytes
  // (2+2+4+4+4+2+4×2) and ends at cy, and style sits at byte 12.
  if (size < 26 || words[0] != 1 || words[1] != 0xFFFF) return out;
  DWORD style = *reinterpret_cast<const DWORD*>(data + 12);
  // Without DS_SETFONT the template has no font fields to replace.
  if (!(style & DS_SETFONT)) return out;
  // end is rounded down to a whole WORD so the word reads stay inside the data.
  const WORD* end = reinterpret_cast<const WORD*>(data + size - (size & 1));
  const WORD* p = words + 13;  // after dlgVer .. cy
  p = SkipSzOrOrd(p, end);     // menu
  p = SkipSzOrOrd(p, end);     // class
  p = SkipSzOrOrd(p, end);     // title
  if (p + 3 > end) return out;
  const BYTE* font_at = reinterpret_cast<const BYTE*>(p);
  WORD old_points = p[0];
  const WORD* face_at = p + 3;  // pointsize, weight, italic+charset
  const WORD* after_face = SkipSzOrOrd(face_at, end);
  // A face that runs to the end leaves no room for items, so the function gives up and the caller
  // keeps the original.
  if (after_face >= end) return out;
  const BYTE* items = AlignDword(data, reinterpret_cast<const BYTE*>(after_face));
  if (items > data + size) return out;

  // The rebuild copies the header up to the font unchanged, then the new point size and the old
  // weight, italic and charset, then the face. It pads to 4 bytes (out starts where data does, so
  // the alignment matches) and copies the items verbatim. A zero size keeps the old size and an
  // empty face keeps the old face.
  out.assign(data, font_at);
  WORD new_points = points ? points : old_points;
  out.push_back(static_cast<BYTE>(new_points));
  out.push_back(static_cast<BYTE>(new_points >> 8));
  out.insert(out.end(), font_at + 2, font_at + 6);  // weight, italic, charset
  if (face.empty()) {
    out.insert(out.end(), reinterpret_cast<const BYTE*>(face_at), reinterpret_cast<const BYTE*>(after_face));
  } else {
    const BYTE* f = reinterpret_cast<const BYTE*>(face.c_str());
    // (size + 1) × 2 bytes copies the 16-bit characters and the terminating NUL of c_str.
    out.insert(out.end(), f, f + (face.size() + 1) * 2);
  }
  while (out.size() % 4) out.push_back(0);
  out.insert(out.end(), items, data + size);
  return out;
}

// ---- The pictures: xz-compressed BMP files, expanded once when first shown.

HBITMAP LoadPicture(int id) {
  HINSTANCE module = ResourceModule();
  // Pictures are RT_RCDATA resources holding xz-compressed BMP files.
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  if (!found) return nullptr;
  HGLOBAL loaded = LoadResource(module, found);
  const BYTE* packed = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
  if (!packed) return nullptr;
  Bytes bmp;
  if (!XzDecode(packed, SizeofResource(module, found), bmp)) return nullptr;
  if (bmp.size() < sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)) return nullptr;
  const auto* file = reinterpret_cast<const BITMAPFILEHEADER*>(bmp.data());
  const auto* info = reinterpret_cast<const BITMAPINFO*>(bmp.data() + sizeof(BITMAPFILEHEADER));
  const BITMAPINFOHEADER& h = info->bmiHeader;
  // Only uncompressed 24-bit images are accepted, with width 1..4096 and a nonzero height up to
  // 4096 of either sign (negative means top-down). Anything else gives null, and DrawPicture then
  // fills the button-face colour.
  if (file->bfType != 0x4D42 || h.biBitCount != 24 || h.biCompression != BI_RGB || h.biWidth <= 0 ||
      h.biHeight == 0 || h.biWidth > 4096 || h.biHeight > 4096 || h.biHeight < -4096)
    return nullptr;
  // Rows are padded to 4 bytes. Example: width 101 needs 303 bytes, so stride is 304; height -50
  // gives need = 304 × 50 = 15200.
  size_t stride = (static_cast<size_t>(h.biWidth) * 3 + 3) & ~static_cast<size_t>(3);
  size_t need = stride * static_cast<size_t>(h.biHeight < 0 ? -h.biHeight : h.biHeight);
  // The first test keeps the subtraction in the second from wrapping.
  if (file->bfOffBits > bmp.size() || bmp.size() - file->bfOffBits < need) return nullptr;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap) return nullptr;
  memcpy(bits, bmp.data() + file->bfOffBits, need);
  return bitmap;
}

// Id 2 has its own slot and any other id uses the header slot. Each slot is loaded once, even when
// loading fails, so a missing picture is not looked up again on every paint. The bitmaps are kept
// for the rest of the process.
HBITMAP Picture(int id) {
  static HBITMAP side = nullptr, header = nullptr;
  static bool side_tried = false, header_tried = false;
  HBITMAP& slot = id == 2 ? side : header;
  bool& tried = id == 2 ? side_tried : header_tried;
  if (!tried) {
    tried = true;
    slot = LoadPicture(id);
  }
  return slot;
}

void DrawPicture(HDC dc, const RECT& r, HBITMAP picture) {
  BITMAP bm{};
  if (!picture || !GetObjectW(picture, sizeof bm, &bm)) {
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    return;
  }
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(memory, picture);
  // SetBrushOrgEx follows SetStretchBltMode(HALFTONE) because Windows requires the brush origin to
  // be reset after choosing that mode.
  SetStretchBltMode(dc, HALFTONE);
  SetBrushOrgEx(dc, 0, 0, nullptr);
  StretchBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, memory, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
  SelectObject(memory, old);
  DeleteDC(memory);
}

// ---- Per-page state.

struct PageState {
  int variant = 1;
  HBRUSH band_brush = nullptr;  // the header band at its size, behind the header texts
  HFONT title_font = nullptr;
};

// Null before SetUpPage and after ReleasePage.
PageState* StateOf(HWND dialog) { return static_cast<PageState*>(GetPropW(dialog, kPageProperty)); }

// The panel colour applies only with flag 0x10 and a value that fits in 24-bit RGB.
bool PanelColourUsed() {
  const InstallSettings& s = Settings();
  return (s.product_flags & 0x10) && s.panel_color <= 0xFFFFFF;
}

// One brush is shared by all pages and rebuilt only when the colour changes; it belongs to this
// function and callers must not delete it.
HBRUSH PanelBrush() {
  static HBRUSH brush = nullptr;
  static uint32_t colour = 0;
  if (!PanelColourUsed()) return nullptr;
  if (!brush || colour != Settings().panel_color) {
    if (brush) DeleteObject(brush);
    colour = Settings().panel_color;
    brush = CreateSolidBrush(colour);
  }
  return brush;
}

// Built once per page: picture 3 is rendered at the band's client size into a bitmap and turned
// into a pattern brush. CreatePatternBrush keeps its own copy, so the bitmap is deleted at once.
// The result is null when the band is missing or empty.
HBRUSH BandBrush(HWND dialog, PageState& state) {
  if (state.band_brush) return state.band_brush;
  HWND band = GetDlgItem(dialog, kIdHeaderBand);
  RECT r{};
  if (!band || !GetClientRect(band, &r) || r.right <= 0 || r.bottom <= 0) return nullptr;
  HDC screen = GetDC(dialog);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP image = CreateCompatibleBitmap(screen, r.right, r.bottom);
  HGDIOBJ old = SelectObject(memory, image);
  DrawPicture(memory, r, Picture(3));
  SelectObject(memory, old);
  DeleteDC(memory);
  ReleaseDC(dialog, screen);
  state.band_brush = CreatePatternBrush(image);
  DeleteObject(image);
  return state.band_brush;
}

// The statics that sit on the page's panel and take its colours in variant 4.
bool IsPanelText(int id) {
  switch (id) {
    case kIdMainText: case kIdStatus: case kIdSpaceNeeded: case kIdSpaceFree: case kIdPasswordLabel: case kIdLink:
    case kIdLaunch1: case kIdLaunch2: case kIdLaunch3: case kIdViewLog:
      return true;
    default:
      return false;
  }
}

// Option 1 adds a sunken client edge and option 2 a thin border; option 3 adds a static edge only
// in variant 1. Any other value leaves the control as it is. SWP_FRAMECHANGED makes the new frame
// styles take effect.
void SetBorder(HWND control, int option, int variant) {
  LONG_PTR style = GetWindowLongPtrW(control, GWL_STYLE);
  LONG_PTR ex = GetWindowLongPtrW(control, GWL_EXSTYLE);
  if (option == 1) ex |= WS_EX_CLIENTEDGE;
  else if (option == 2) style |= WS_BORDER;
  else if (option == 3 && variant == 1) ex |= WS_EX_STATICEDGE;
  else return;
  SetWindowLongPtrW(control, GWL_STYLE, style);
  SetWindowLongPtrW(control, GWL_EXSTYLE, ex);
  SetWindowPos(control, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
}

void SetText(HWND dialog, int id, const String& text) {
  if (HWND control = GetDlgItem(dialog, id)) SetWindowTextW(control, W(text));
}

}  // namespace

bool OnUserInterfaceThread() { return GetCurrentThreadId() == g_ui_thread; }

namespace {
// Skips hidden windows, dialogs (class #32770) and owned windows, and stops at the first visible,
// unowned, non-dialog window of the thread.
BOOL CALLBACK FindOwner(HWND hwnd, LPARAM lparam) {
  wchar_t cls[64] = {};
  GetClassNameW(hwnd, cls, 64);
  if (!IsWindowVisible(hwnd) || lstrcmpW(cls, L"#32770") == 0 || GetWindow(hwnd, GW_OWNER)) return TRUE;
  *reinterpret_cast<HWND*>(lparam) = hwnd;
  return FALSE;
}
}  // namespace

// The background window wins; otherwise a top-level window of this thread is used, and null leaves
// the page without an owner.
HWND WizardOwner() {
  if (HWND background = static_cast<HWND>(BackgroundWindowHandle())) return background;
  HWND found = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), FindOwner, reinterpret_cast<LPARAM>(&found));
  return found;
}

// Fails only when the resource is missing or empty. A configured face or size is applied through
// WithFont, and when WithFont cannot rewrite the template the original bytes are used.
bool LoadPageTemplate(StringView name, std::vector<BYTE>& out) {
  out.clear();
  HINSTANCE module = ResourceModule();
  String n(name);
  HRSRC found = FindResourceW(module, W(n), MAKEINTRESOURCEW(5) /* RT_DIALOG */);
  if (!found) return false;
  HGLOBAL loaded = LoadResource(module, found);
  const BYTE* data = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
  DWORD size = SizeofResource(module, found);
  if (!data || size == 0) return false;
  const InstallSettings& s = Settings();
  if (!s.dialog_font_name.empty() || s.dialog_font_size) out = WithFont(data, size, s.dialog_font_name, s.dialog_font_size);
  if (out.empty()) out.assign(data, data + size);
  return true;
}

// Runs a modal page and returns its EndDialog value, or -1 off the UI thread or without a
// template. Common controls are registered once, and registration is tried again if it failed.
INT_PTR ShowDialog(StringView name, HWND owner, DLGPROC proc, LPARAM param) {
  if (!OnUserInterfaceThread()) return -1;
  static bool controls_ready = false;
  if (!controls_ready) {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS | ICC_LINK_CLASS | ICC_STANDARD_CLASSES};
    controls_ready = InitCommonControlsEx(&icc) != FALSE;
  }
  std::vector<BYTE> tmpl;
  if (!LoadPageTemplate(name, tmpl)) return -1;
  return DialogBoxIndirectParamW(ResourceModule(), reinterpret_cast<const DLGTEMPLATE*>(tmpl.data()),
                                 owner ? owner : WizardOwner(), proc, param);
}

// Variant 3 has a header: the window caption is a fixed localized string, the header title is the
// page's own or else the wizard caption, and the subtitle is the page title. Other variants put
// the page title in the caption. Empty button labels keep the template's text, and the buttons are
// refitted since their labels may have changed.
void SetPageTexts(HWND dialog, const PageSetup& setup) {
  const InstallSettings& s = Settings();
  if (setup.variant == 3) {
    String caption = LocalizedString(65);
    SetWindowTextW(dialog, W(caption));
    SetText(dialog, kIdHeaderTitle, setup.header_title.empty() ? s.wizard_caption : setup.header_title);
    SetText(dialog, kIdHeaderSubtitle, setup.title);
  } else {
    SetWindowTextW(dialog, W(setup.title));
  }
  SetText(dialog, kIdMainText, setup.main_text);
  if (!setup.next_label.empty()) SetText(dialog, kIdNext, setup.next_label);
  if (!setup.cancel_label.empty()) SetText(dialog, kIdCancel, setup.cancel_label);
  FitButtons(dialog);
  InvalidateRect(dialog, nullptr, TRUE);
}

// Widens push buttons whose text plus 14 dialog units of padding does not fit, and never narrows
// one.
void FitButtons(HWND dialog) {
  struct Button {
    HWND hwnd;
    RECT r;
    int need;
  };
  std::vector<Button> buttons;
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
  HDC dc = GetDC(dialog);
  HGDIOBJ old = SelectObject(dc, font);
  RECT pad{0, 0, 14, 0};
  MapDialogRect(dialog, &pad);
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t cls[16] = {};
    GetClassNameW(child, cls, 16);
    LONG_PTR type = GetWindowLongPtrW(child, GWL_STYLE) & BS_TYPEMASK;
    if (lstrcmpiW(cls, L"Button") != 0 || (type != BS_PUSHBUTTON && type != BS_DEFPUSHBUTTON)) continue;
    Button b{child, {}, 0};
    GetWindowRect(child, &b.r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&b.r), 2);
    String text(static_cast<size_t>(GetWindowTextLengthW(child)) + 1, u'\0');
    GetWindowTextW(child, W(text), static_cast<int>(text.size()));
    RECT t{0, 0, 0, 0};
    DrawTextW(dc, W(text), -1, &t, DT_CALCRECT | DT_SINGLELINE);
    b.need = t.right + pad.right;
    buttons.push_back(b);
  }
  SelectObject(dc, old);
  ReleaseDC(dialog, dc);
  // Rows of buttons, each fitted from its right end leftwards.
  // (A dialog has a handful of buttons: sorted in place by insertion.)
  auto before = [](const Button& a, const Button& b) {
    // Sorts by top, then right to left, so each row starts with its rightmost button.
    return a.r.top != b.r.top ? a.r.top < b.r.top : a.r.left > b.r.left;
  };
  for (size_t i = 1; i < buttons.size(); ++i)
    for (size_t k = i; k > 0 && before(buttons[k], buttons[k - 1]); --k) std::swap(buttons[k], buttons[k - 1]);
  for (size_t i = 0; i < buttons.size();) {
    size_t j = i;
    while (j < buttons.size() && buttons[j].r.top == buttons[i].r.top) ++j;
    // Each button is right-aligned at the lower of the cursor and its own right edge, and the
    // original gap to its left neighbour is kept. Example: Cancel at [300,375] needs 90, so it
    // moves to [285,375] and the cursor becomes 285 - 5 = 280; Next at [220,295] then moves to
    // [205,280].
    int cursor = buttons[i].r.right;
    for (size_t k = i; k < j; ++k) {
      Button& b = buttons[k];
      int width = std::max<int>(b.r.right - b.r.left, b.need);
      int gap = k + 1 < j ? b.r.left - buttons[k + 1].r.right : 0;
      int right = std::min<int>(cursor, b.r.right);
      int left = right - width;
      if (left != b.r.left || right != b.r.right)
        SetWindowPos(b.hwnd, nullptr, left, b.r.top, width, b.r.bottom - b.r.top, SWP_NOZORDER | SWP_NOACTIVATE);
      cursor = left - gap;
      b.r.left = left;
    }
    i = j;
  }
  // An edit beside the Browse button gives way to it.
  HWND browse = GetDlgItem(dialog, kIdBrowse), edit = GetDlgItem(dialog, kIdEdit);
  if (browse && edit) {
    RECT rb, re;
    GetWindowRect(browse, &rb);
    GetWindowRect(edit, &re);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rb), 2);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&re), 2);
    RECT gap{0, 0, 4, 0};
    MapDialogRect(dialog, &gap);
    // The edit is shrunk to end 4 dialog units before Browse, keeping at least 20 pixels.
    if (re.right > rb.left - gap.right)
      SetWindowPos(edit, nullptr, 0, 0, std::max<int>(20, rb.left - gap.right - re.left), re.bottom - re.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// Each page calls this from WM_INITDIALOG. The PageState allocated here is freed by ReleasePage on
// WM_DESTROY, which HandlePageMessage performs, so every page procedure must pass its messages
// there first.
void SetUpPage(HWND dialog, const PageSetup& setup) {
  auto* state = new PageState;
  state->variant = setup.variant;
  SetPropW(dialog, kPageProperty, state);
  EnableMenuItem(GetSystemMenu(dialog, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  // The header title in a bolder cut of the dialog font.
  if (HWND title = GetDlgItem(dialog, kIdHeaderTitle)) {
    LOGFONTW lf{};
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    if (font && GetObjectW(font, sizeof lf, &lf)) {
      lf.lfWeight = FW_BOLD;
      // The title font belongs to PageState and is deleted in ReleasePage.
      state->title_font = CreateFontIndirectW(&lf);
      SendMessageW(title, WM_SETFONT, reinterpret_cast<WPARAM>(state->title_font), FALSE);
    }
  }
  SetPageTexts(dialog, setup);
  if (HWND picture = GetDlgItem(dialog, kIdSidePicture)) SetBorder(picture, Settings().dialog_color_option, setup.variant);
  PostMessageW(dialog, kFocusMessage, static_cast<WPARAM>(setup.focus_id), 0);
}

void ReleasePage(HWND dialog) {
  PageState* state = StateOf(dialog);
  if (!state) return;
  RemovePropW(dialog, kPageProperty);
  if (state->band_brush) DeleteObject(state->band_brush);
  if (state->title_font) DeleteObject(state->title_font);
  delete state;
}

// Returns true when the message was handled, with result holding what the dialog procedure must
// return. WM_CTLCOLOR* answers return the brush itself, while others report through
// DWLP_MSGRESULT.
bool HandlePageMessage(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam, INT_PTR& result) {
  PageState* state = StateOf(dialog);
  switch (message) {
    case kFocusMessage: {
      SetForegroundWindow(dialog);
      HWND control = GetDlgItem(dialog, static_cast<int>(wparam));
      if (control && IsWindowEnabled(control)) SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
      result = TRUE;
      return true;
    }
    case WM_SYSCOMMAND:
      if ((wparam & 0xFFF0) == SC_CLOSE) {
        // Swallowing SC_CLOSE makes the close box and Alt+F4 do nothing, matching the greyed
        // system-menu item.
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
        result = TRUE;
        return true;
      }
      return false;
    case WM_DRAWITEM: {
      auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lparam);
      // The side picture and header band are owner-drawn; other owner-drawn controls are left to
      // the page.
      if (item->CtlID == kIdSidePicture) DrawPicture(item->hDC, item->rcItem, Picture(2));
      else if (item->CtlID == kIdHeaderBand) DrawPicture(item->hDC, item->rcItem, Picture(3));
      else return false;
      result = TRUE;
      return true;
    }
    case WM_ERASEBKGND:
      if (HBRUSH brush = PanelBrush()) {
        RECT r;
        GetClientRect(dialog, &r);
        FillRect(reinterpret_cast<HDC>(wparam), &r, brush);
        // A result of 1 tells the dialog manager the background is already erased.
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 1);
        result = TRUE;
        return true;
      }
      return false;
    case WM_CTLCOLORDLG:
      if (HBRUSH brush = PanelBrush()) {
        result = reinterpret_cast<INT_PTR>(brush);
        return true;
      }
      return false;
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      HWND control = reinterpret_cast<HWND>(lparam);
      int id = GetDlgCtrlID(control);
      int variant = state ? state->variant : 1;
      // kIdText is always black on white, whatever the panel colour.
      if (id == kIdText) {
        SetTextColor(dc, RGB(0, 0, 0));
        SetBkColor(dc, RGB(255, 255, 255));
        result = reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));
        return true;
      }
      if ((id == kIdHeaderTitle || id == kIdHeaderSubtitle) && state) {
        SetTextColor(dc, Settings().dialog_color & 0xFFFFFF);
        SetBkMode(dc, TRANSPARENT);
        HBRUSH band = BandBrush(dialog, *state);
        if (!band) return false;
        RECT rc, rb;
        GetWindowRect(control, &rc);
        GetWindowRect(GetDlgItem(dialog, kIdHeaderBand), &rb);
        // The brush origin is moved by the band's offset from the control so the pattern lines up
        // with the band. Example: band at (10,10), title at (60,25) gives origin (-50,-15).
        SetBrushOrgEx(dc, rb.left - rc.left, rb.top - rc.top, nullptr);
        result = reinterpret_cast<INT_PTR>(band);
        return true;
      }
      // In variant 4, panel texts and statics without their own id (-1 or 0xFFFF) are drawn in
      // black with a transparent background.
      if (variant == 4 && (IsPanelText(id) || id == -1 || id == 0xFFFF)) {
        SetTextColor(dc, RGB(0, 0, 0));
        SetBkMode(dc, TRANSPARENT);
        result = reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));
        return true;
      }
      // Otherwise, with a panel colour, statics take it as background and panel_color2 as text
      // colour.
      if (HBRUSH brush = PanelBrush()) {
        SetTextColor(dc, Settings().panel_color2 & 0xFFFFFF);
        SetBkColor(dc, Settings().panel_color);
        result = reinterpret_cast<INT_PTR>(brush);
        return true;
      }
      return false;
    }
    case WM_DESTROY:
      ReleasePage(dialog);
      // Returning false lets the page's own procedure see WM_DESTROY too.
      return false;
    default:
      return false;
  }
}

void CancelInstallation() {
  SendNotification(Settings().abort_notify_url);
  if (!Options().automatic) {
    bool uninstall = Options().uninstall;
    ShowMessage(LocalizedString(uninstall ? 101 : 98), LocalizedString(111), MessageIcon::kWarning);
  }
  // ExitRun ends the process, as the [[noreturn]] declaration requires.
  ExitRun(1);
}

String ControlText(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  if (!control) return {};
  int length = GetWindowTextLengthW(control);
  String text(static_cast<size_t>(length) + 1, u'\0');
  int got = GetWindowTextW(control, W(text), length + 1);
  // The string is trimmed to the count actually copied, dropping the terminator slot; a missing
  // control gives an empty string.
  text.resize(static_cast<size_t>(got > 0 ? got : 0));
  return text;
}

}  // namespace bv
