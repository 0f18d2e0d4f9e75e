// The background window: a borderless window over the work area with a vertical colour
// gradient, an optional picture, the product's title with a drop shadow and a copyright line.
// It paints from the installation settings each time, so settings read after it was created
// show at the next repaint.
#include <windows.h>

#include <cstring>

#include "core/win32/wide.h"
#include "install/run/run_options.h"
#include "install/run/settings.h"
#include "ui/background_window.h"
#include "ui/background_window_layout.h"

namespace bv {
namespace {

// The wide and narrow registrations use the same class name text.
constexpr wchar_t kClassName[] = L"DIZ Window Class";
constexpr char kClassNameA[] = "DIZ Window Class";

// The decoded form of the settings' bitmap, kept between paints; DecodePicture owns the bitmap and
// deletes it before replacing it.
struct Picture {
  HBITMAP bitmap = nullptr;  // a DIB section holding the pixels
  int width = 0, height = 0;
  bool alpha = false;        // premultiplied 32-bit pixels
  bool transparent = false;  // a palette index lets the background show
  COLORREF key = 0;          // the colour of that index
};

HWND g_window = nullptr;
bool g_class_registered = false;
// Set once the system gradient routine fails; from then on every erase uses a solid fill.
bool g_gradient_failed = false;
// Makes sure msimg32 is looked up only once, even when it is not found.
bool g_gradient_looked_up = false;
using GradientFillFn = BOOL(WINAPI*)(HDC, PTRIVERTEX, ULONG, PVOID, ULONG, ULONG);
GradientFillFn g_gradient_fill = nullptr;
Picture g_picture;
// The cache key: DecodePicture rebuilds only when the settings' bitmap bytes or transparent index
// differ from these.
Bytes g_picture_source;           // the bitmap file the picture was made from ...
uint32_t g_picture_tpi = 0;       // ... and its transparent index
bool g_picture_decoded = false;

// Keeps the low 24 bits, the part a COLORREF uses for colour.
COLORREF Colour(uint32_t value) { return static_cast<COLORREF>(value & 0x00FFFFFF); }

void DecodePicture() {
  const Bytes& data = Settings().background_bitmap;
  if (g_picture_decoded && data == g_picture_source && Settings().bitmap_tpi == g_picture_tpi) return;
  // The old DIB is deleted before the reset. The decoded flag is set even when parsing fails
  // below, so unusable data is not parsed again at each paint.
  if (g_picture.bitmap) DeleteObject(g_picture.bitmap);
  g_picture = Picture();
  g_picture_source = data;
  g_picture_tpi = Settings().bitmap_tpi;
  g_picture_decoded = true;
  BmpPicture bmp;
  if (data.empty() || !ParseBmp(data.data(), data.size(), bmp)) return;

  // Every picture becomes a 32-bit top-down DIB; the system converts from the file's form.
  const BITMAPINFO* source_info = reinterpret_cast<const BITMAPINFO*>(data.data() + bmp.info_offset);
  BITMAPINFO target = {};
  target.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  target.bmiHeader.biWidth = bmp.width;
  // A negative height makes the section top-down, so row y begins at y x width x 4, which the
  // alpha loop relies on.
  target.bmiHeader.biHeight = -bmp.height;
  target.bmiHeader.biPlanes = 1;
  target.bmiHeader.biBitCount = 32;
  target.bmiHeader.biCompression = BI_RGB;
  void* pixels = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP section = CreateDIBSection(screen, &target, DIB_RGB_COLORS, &pixels, nullptr, 0);
  if (!section || !pixels) {
    if (section) DeleteObject(section);
    ReleaseDC(nullptr, screen);
    return;
  }
  // With a transparent index, that entry of a copy of the colour table gets a colour no
  // other entry has: exactly the pixels of that index then carry the key colour.
  bool transparent = bmp.bits_per_pixel <= 8 && HasTransparentIndex(bmp, Settings().bitmap_tpi);
  // The info header and colour table are copied, from info_offset to bits_offset, so a table entry
  // can be changed without touching the settings' bytes.
  Bytes header(data.begin() + static_cast<ptrdiff_t>(bmp.info_offset), data.begin() + static_cast<ptrdiff_t>(bmp.bits_offset));
  COLORREF key = 0;
  if (transparent) {
    // Core-header tables use 3-byte entries, other tables 4-byte entries, and the table starts
    // right after the info header.
    size_t entry = source_info->bmiHeader.biSize == 12 ? 3 : 4;
    uint8_t* table = header.data() + source_info->bmiHeader.biSize;
    auto used = [&](uint32_t bgr) {
      for (uint32_t i = 0; i < bmp.palette_colors; ++i)
        if (i != Settings().bitmap_tpi &&
            static_cast<uint32_t>(table[i * entry] | table[i * entry + 1] << 8 | table[i * entry + 2] << 16) == bgr)
          return true;
      return false;
    };
    // Candidates step by 1, 2 and 3 in the three bytes, wrapping at 24 bits, until one matches no
    // other entry.
    uint32_t bgr = 0x00FF00FF;  // magenta, else the next free colour
    while (used(bgr)) bgr = (bgr + 0x010203) & 0x00FFFFFF;
    uint8_t* c = table + Settings().bitmap_tpi * entry;
    c[0] = static_cast<uint8_t>(bgr);
    c[1] = static_cast<uint8_t>(bgr >> 8);
    c[2] = static_cast<uint8_t>(bgr >> 16);
    // Entries are stored blue, green, red, while RGB takes red first, so the bytes are read in
    // reverse.
    key = RGB(c[2], c[1], c[0]);
  }
  // SetDIBits converts the file's rows, with the altered table, into the 32-bit section; if no
  // lines are set, the section is dropped and no picture is shown.
  int lines = SetDIBits(screen, section, 0, static_cast<UINT>(bmp.height), data.data() + bmp.bits_offset,
                        reinterpret_cast<const BITMAPINFO*>(header.data()), DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  if (lines <= 0) {
    DeleteObject(section);
    return;
  }
  g_picture.bitmap = section;
  g_picture.width = bmp.width;
  g_picture.height = bmp.height;

  if (bmp.bits_per_pixel == 32) {
    // Blend with the file's own alpha (premultiplied for the system); a file whose alpha
    // is zero throughout carries none and is drawn opaque.
    uint8_t* p = static_cast<uint8_t*>(pixels);
    size_t count = static_cast<size_t>(bmp.width) * static_cast<size_t>(bmp.height);
    const uint8_t* file_pixels = data.data() + bmp.bits_offset;
    bool any_alpha = false;
    // A 32-bit pixel block has no row padding, so byte i x 4 + 3 is pixel i's fourth byte; the
    // scan stops at the first non-zero one.
    for (size_t i = 0; i < count && !any_alpha; ++i) any_alpha = file_pixels[i * 4 + 3] != 0;
    // Only uncompressed files get blending; 32-bit files with bit fields are drawn opaque.
    if (any_alpha && source_info->bmiHeader.biCompression == BI_RGB) {
      // The alpha bytes of the file, in its row order.
      bool bottom_up = source_info->bmiHeader.biSize >= 40 && source_info->bmiHeader.biHeight > 0;
      for (int y = 0; y < bmp.height; ++y) {
        const uint8_t* row = file_pixels + static_cast<size_t>(bottom_up ? bmp.height - 1 - y : y) * bmp.width * 4;
        for (int x = 0; x < bmp.width; ++x) {
          uint8_t* px = p + (static_cast<size_t>(y) * bmp.width + x) * 4;
          uint8_t a = row[x * 4 + 3];
          // Premultiplies as AC_SRC_ALPHA expects: a channel of 200 with alpha 128 becomes 100.
          px[0] = static_cast<uint8_t>(px[0] * a / 255);
          px[1] = static_cast<uint8_t>(px[1] * a / 255);
          px[2] = static_cast<uint8_t>(px[2] * a / 255);
          px[3] = a;
        }
      }
      g_picture.alpha = true;
    }
  } else if (transparent) {
    g_picture.transparent = true;
    g_picture.key = key;
  }
}

void FillGradient(HDC dc, const RECT& r, COLORREF top, COLORREF bottom) {
  if (!g_gradient_looked_up) {
    g_gradient_looked_up = true;
    // GradientFill is fetched at run time; if it is missing, the band loop below is used.
    if (HMODULE msimg = LoadLibraryW(L"msimg32.dll"))
      g_gradient_fill = reinterpret_cast<GradientFillFn>(reinterpret_cast<void*>(GetProcAddress(msimg, "GradientFill")));
  }
  if (g_gradient_fill) {
    TRIVERTEX v[2] = {};
    v[0].x = r.left;
    v[0].y = r.top;
    // TRIVERTEX channels are 16 bits wide, so each 8-bit value goes into the high byte.
    v[0].Red = static_cast<COLOR16>(GetRValue(top) << 8);
    v[0].Green = static_cast<COLOR16>(GetGValue(top) << 8);
    v[0].Blue = static_cast<COLOR16>(GetBValue(top) << 8);
    v[1].x = r.right;
    v[1].y = r.bottom;
    v[1].Red = static_cast<COLOR16>(GetRValue(bottom) << 8);
    v[1].Green = static_cast<COLOR16>(GetGValue(bottom) << 8);
    v[1].Blue = static_cast<COLOR16>(GetBValue(bottom) << 8);
    GRADIENT_RECT g = {0, 1};
    // EraseBackground reads this flag straight after the call and fills solid on the same paint.
    if (!g_gradient_fill(dc, v, 2, &g, 1, GRADIENT_FILL_RECT_V)) g_gradient_failed = true;
    return;
  }
  // Without the system's routine: bands of interpolated colour.
  int height = r.bottom - r.top;
  // One band per row up to 256 bands: a height of 100 gives 100 bands, and 1000 gives 256 bands of
  // about 3.9 px whose integer edges meet exactly.
  const int bands = height < 256 ? (height > 0 ? height : 1) : 256;
  for (int i = 0; i < bands; ++i) {
    RECT band = {r.left, r.top + height * i / bands, r.right, r.top + height * (i + 1) / bands};
    // t runs from 0 to 255, so the first band is exactly the top colour and the last band exactly
    // the bottom colour.
    int t = bands > 1 ? i * 255 / (bands - 1) : 0;
    COLORREF c = RGB((GetRValue(top) * (255 - t) + GetRValue(bottom) * t) / 255,
                     (GetGValue(top) * (255 - t) + GetGValue(bottom) * t) / 255,
                     (GetBValue(top) * (255 - t) + GetBValue(bottom) * t) / 255);
    HBRUSH brush = CreateSolidBrush(c);
    FillRect(dc, &band, brush);
    DeleteObject(brush);
  }
}

void DrawPicture(HDC dc, const RECT& client) {
  DecodePicture();
  if (!g_picture.bitmap) return;
  // Brushes ignore alpha and key colours, so only opaque pictures use a pattern brush; if it
  // cannot be created, drawing falls through to single tiles.
  if (Settings().bitmap_size >= 1 && Settings().stretch_mode == 3 && !g_picture.alpha && !g_picture.transparent) {
    // Tiles of a plain picture: one fill with the picture as the brush, however small it is.
    if (HBRUSH brush = CreatePatternBrush(g_picture.bitmap)) {
      // Origin 0,0 lines the tiles up with the client's top-left corner, as PictureTargets does.
      SetBrushOrgEx(dc, 0, 0, nullptr);
      FillRect(dc, &client, brush);
      DeleteObject(brush);
      return;
    }
  }
  // Tiles of a blended or see-through picture are drawn one by one; a small picture is
  // first repeated into a tile of at least 256 pixels each way, so that few draws suffice.
  HBITMAP source = g_picture.bitmap;
  int source_w = g_picture.width, source_h = g_picture.height;
  HBITMAP big_tile = nullptr;
  if (Settings().stretch_mode == 3 && (source_w < 256 || source_h < 256)) {
    // (255 + w) / w is the smallest count reaching 256 px: a 100-px picture is repeated 3 times,
    // giving 300 px.
    int across = (255 + source_w) / source_w, down = (255 + source_h) / source_h;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = source_w * across;
    info.bmiHeader.biHeight = -(source_h * down);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    // If the larger tile cannot be made, tiles are drawn from the original picture.
    big_tile = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (big_tile) {
      HDC from = CreateCompatibleDC(dc), to = CreateCompatibleDC(dc);
      HGDIOBJ old_from = SelectObject(from, g_picture.bitmap), old_to = SelectObject(to, big_tile);
      for (int y = 0; y < down; ++y)
        for (int x = 0; x < across; ++x) BitBlt(to, x * source_w, y * source_h, source_w, source_h, from, 0, 0, SRCCOPY);
      SelectObject(from, old_from);
      SelectObject(to, old_to);
      DeleteDC(from);
      DeleteDC(to);
      source = big_tile;
      source_w *= across;
      source_h *= down;
    }
  }
  // The client rectangle starts at 0,0, so its right and bottom edges are its width and height.
  std::vector<PixelRect> targets =
      PictureTargets(client.right, client.bottom, source_w, source_h, Settings().bitmap_size, Settings().stretch_mode);
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(memory, source);
  // Scaled copies use halftoning, and the brush origin has to be set again after choosing that
  // mode.
  SetStretchBltMode(dc, HALFTONE);
  SetBrushOrgEx(dc, 0, 0, nullptr);
  for (const PixelRect& t : targets) {
    if (g_picture.alpha) {
      BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
      GdiAlphaBlend(dc, t.left, t.top, t.Width(), t.Height(), memory, 0, 0, source_w, source_h, blend);
    } else if (g_picture.transparent) {
      GdiTransparentBlt(dc, t.left, t.top, t.Width(), t.Height(), memory, 0, 0, source_w, source_h, g_picture.key);
    } else {
      StretchBlt(dc, t.left, t.top, t.Width(), t.Height(), memory, 0, 0, source_w, source_h, SRCCOPY);
    }
  }
  SelectObject(memory, old);
  DeleteDC(memory);
  if (big_tile) DeleteObject(big_tile);
}

void EraseBackground(HDC dc) {
  RECT client;
  // The whole client area is filled, not only the region to update.
  GetClientRect(g_window, &client);
  const InstallSettings& s = Settings();
  // Equal colours, or an earlier failure, give a solid fill of the top colour.
  bool mono = s.top_color == s.bottom_color || g_gradient_failed;
  if (!mono) {
    FillGradient(dc, client, Colour(s.top_color), Colour(s.bottom_color));
    mono = g_gradient_failed;
  }
  if (mono) {
    HBRUSH brush = CreateSolidBrush(Colour(s.top_color));
    FillRect(dc, &client, brush);
    DeleteObject(brush);
  }
  // The picture lies over the background; the text lines are drawn later by Paint.
  if (s.bitmap_size >= 1) DrawPicture(dc, client);
}

}  // namespace

namespace {
HFONT CreateBackgroundFont(const String& face, int points, int dpi_y) {
  // A face name must fit LF_FACESIZE including its terminator, so longer names are cut.
  String name = face.size() < LF_FACESIZE ? face : face.substr(0, LF_FACESIZE - 1);
  // A negative height selects the character height in pixels: 26 points at 96 dpi gives MulDiv
  // 34.67, rounded to 35. The weight is 900.
  return CreateFontW(-MulDiv(points, dpi_y, 72), 0, 0, 0, 900, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE, W(name));
}
}  // namespace

FittedLine FitBackgroundLine(void* device, const String& text, const String& face, int start_points, int shadow_factor,
                             int client_w) {
  HDC dc = static_cast<HDC>(device);
  FittedLine fit;
  int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  int margin = client_w / 200;
  int points = start_points;
  // Shrinks from the starting size until the text, shadow and margin fit inside the width or 6
  // points is reached, then returns the last measurement.
  for (bool guessed = false;; ) {
    HFONT font = CreateBackgroundFont(face, points, dpi);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size = {};
    GetTextExtentPoint32W(dc, W(text), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    DeleteObject(font);
    int height = MulDiv(points, dpi, 72);
    // The shadow grows with the line's height: 35 px with factor 100 gives 2 px, and a factor of 0
    // gives no shadow.
    int shadow = height * shadow_factor / 1300;
    fit = {points, size.cx, size.cy, shadow};
    if (size.cx + shadow + margin < client_w || points <= 6) return fit;
    // A first guess from the width's proportion skips most of the single steps; the
    // steps below it still find the largest size that fits.
    if (!guessed && size.cx > 0) {
      guessed = true;
      // One proportional jump: 40 points measuring 1200 px (with shadow and margin) in an 800-px
      // client gives 40 x 800 / 1200 + 2 = 28; the +2 leaves room for the single steps to find the
      // largest size that fits.
      int guess = static_cast<int>(static_cast<int64_t>(points) * client_w / (size.cx + shadow + margin)) + 2;
      if (guess < 6) guess = 6;
      if (guess < points) {
        points = guess;
        continue;
      }
    }
    --points;
  }
}

namespace {

void DrawLine(HDC dc, const RECT& client, const String& text, const String& face, uint32_t colour, int position,
              int shadow_factor, int start_points) {
  if (text.empty() || position < 1 || position > 6) return;
  FittedLine fit = FitBackgroundLine(dc, text, face, start_points, shadow_factor, client.right);
  // The measuring font was deleted, so the font is made again at the fitted size for drawing.
  HFONT font = CreateBackgroundFont(face, fit.points, GetDeviceCaps(dc, LOGPIXELSY));
  HGDIOBJ old = SelectObject(dc, font);
  TextOrigin at = PlaceTextLine(client.right, client.bottom, fit.width, fit.height, fit.shadow, position);
  int margin = client.right / 200;
  // Clipped by its band when it does not fit even at the smallest size.
  RECT band = {margin + fit.shadow, client.top, client.right - (margin + fit.shadow) + fit.shadow, client.bottom};
  SetBkMode(dc, TRANSPARENT);
  UINT options = ETO_CLIPPED;
  // The black shadow is drawn first, offset down and to the right, and the coloured text goes over
  // it.
  if (fit.shadow >= 1) {
    SetTextColor(dc, RGB(0, 0, 0));
    ExtTextOutW(dc, at.x + fit.shadow, at.y + fit.shadow, options, &band, W(text), static_cast<UINT>(text.size()), nullptr);
  }
  SetTextColor(dc, Colour(colour));
  ExtTextOutW(dc, at.x, at.y, options, &band, W(text), static_cast<UINT>(text.size()), nullptr);
  SelectObject(dc, old);
  DeleteObject(font);
}

void Paint(HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  if (!dc) return;
  RECT client;
  GetClientRect(window, &client);
  const InstallSettings& s = Settings();
  // An empty display title falls back to the product name.
  String title = s.display_title.empty() ? s.product_name : s.display_title;
  DrawLine(dc, client, title, s.title_font, s.title_color, s.title_position, s.title_shadow,
           StartPoints(s.title_size, 26));
  DrawLine(dc, client, s.copyright_text, s.copyright_font, s.copyright_color, s.copyright_pos, 0,
           StartPoints(s.copyright_size, 16));
  EndPaint(window, &ps);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ERASEBKGND:
      // Returning 1 tells the system the background is erased; only the window in g_window is
      // painted.
      if (g_window == window) EraseBackground(reinterpret_cast<HDC>(wparam));
      return 1;
    case WM_PAINT:
      Paint(window);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

bool RegisterWide() {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = &WindowProc;
  wc.hInstance = Instance();
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hIcon = LoadIconW(Instance(), MAKEINTRESOURCEW(1));
  wc.lpszClassName = kClassName;
  // An existing class counts as success, so creating the window again still works.
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// The narrow class is the fallback when wide registration or creation fails; it gets no icon.
bool RegisterNarrow() {
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = &WindowProc;
  wc.hInstance = Instance();
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.lpszClassName = kClassNameA;
  return RegisterClassExA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

void CreateBackgroundWindow() {
  if (g_window) return;
  const InstallSettings& s = Settings();
  RECT area = {};
  // The work area leaves out the taskbar; without it, the full screen size is used.
  bool have_work_area = SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0) != FALSE;
  if (!have_work_area) area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  bool minimised = Options().minimised;
  // A popup window has no border; clipping children keeps the background from painting over
  // dialogs placed on it.
  DWORD style = WS_POPUP | WS_CLIPCHILDREN | (minimised ? WS_MINIMIZE : 0);
  int w = area.right - area.left, h = area.bottom - area.top;

  // The flag keeps the wide class from being registered more than once.
  if (!g_class_registered) g_class_registered = RegisterWide();
  if (g_class_registered)
    g_window = CreateWindowExW(0, kClassName, W(s.taskbar_text), style, area.left, area.top, w, h, nullptr, nullptr,
                               Instance(), nullptr);
  if (!g_window && RegisterNarrow()) {
    // The caption is converted to code page 1252 with room for two bytes per character; n counts
    // the terminator, hence n - 1.
    std::string caption(s.taskbar_text.size() * 2 + 1, '\0');
    int n = WideCharToMultiByte(1252, 0, W(s.taskbar_text), -1, &caption[0], static_cast<int>(caption.size()), nullptr,
                                nullptr);
    caption.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
    g_window = CreateWindowExA(0, kClassNameA, caption.c_str(), style, area.left, area.top, w, h, nullptr, nullptr,
                               Instance(), nullptr);
  }
  if (!g_window) return;
  if (minimised) {
    ShowWindow(g_window, SW_SHOWMINIMIZED);
    return;
  }
  // Maximised when no work area was found or when bit 0x100 of the upper 32 bits of product_flags
  // is set.
  bool maximised = !have_work_area || (s.product_flags >> 32 & 0x100) != 0;
  ShowWindow(g_window, maximised ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
  SetForegroundWindow(g_window);
  SetActiveWindow(g_window);
}

void RefreshBackgroundWindow() {
  if (!g_window) return;
  // Decoding first makes a newly read bitmap ready before the invalidation, which erases (picture)
  // and repaints (text).
  DecodePicture();
  InvalidateRect(g_window, nullptr, TRUE);
}

void BringBackgroundWindowToFront() {
  if (!g_window) return;
  // Restored only in an interactive, non-minimised run.
  if (!Options().minimised && IsIconic(g_window)) ShowWindow(g_window, SW_RESTORE);
  SetForegroundWindow(g_window);
}

void DestroyBackgroundWindow() {
  if (!g_window) return;
  // Once g_window is cleared, the other functions do nothing; the decoded picture stays cached.
  ShowWindow(g_window, SW_HIDE);
  DestroyWindow(g_window);
  g_window = nullptr;
}

void* BackgroundWindowHandle() { return g_window; }

}  // namespace bv
