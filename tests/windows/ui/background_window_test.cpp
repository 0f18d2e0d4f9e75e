// The background window, read through Win32 calls: its class, caption, style and place, the
// way it shows, the fitting of its title, its survival of bad settings, and its part as the
// owner of the message boxes.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <limits>
#include <thread>

#include "../../fixtures/bmp_fixture.h"
#include "core/win32/wide.h"
#include "install/run/run_options.h"
#include "install/run/settings.h"
#include "ui/background_window.h"
#include "ui/message_box.h"
#include "window_driver.h"

namespace bvtest {
namespace {

// Drains this thread's queue five times with 10 ms pauses, about 50 ms in all, so that paint and
// size messages caused by the last calls are handled before a test looks at the window.
void Pump() {
  MSG msg;
  for (int round = 0; round < 5; ++round) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(10);
  }
}

// Fresh display settings, as the builder's defaults make them.
void DefaultLook() {
  // Settings() is one shared object that every test changes. So each test first resets it to a
  // default-constructed value, then sets the display fields.
  bv::InstallSettings& s = bv::Settings();
  s = bv::InstallSettings();
  s.product_name = u"Acme Notes";
  s.taskbar_text = u"Acme Notes Setup";
  s.display_title = u"Acme Notes 2.1";
  s.title_size = 1.2;
  s.title_color = 0x00FFFFFF;
  s.title_shadow = 2;
  s.title_position = 1;
  s.title_font = u"DejaVu Sans";
  s.top_color = 0x00800000;
  s.bottom_color = 0;
}

struct Shown {
  HWND window = nullptr;
  // Destroys the window when the scope ends, including when an ASSERT returns from the test early,
  // so the next test creates a fresh window.
  ~Shown() { bv::DestroyBackgroundWindow(); }
};

HWND Create() {
  // Create, then refresh so the current settings are applied, then pump so the window has shown
  // and painted before its handle is returned.
  bv::CreateBackgroundWindow();
  bv::RefreshBackgroundWindow();
  Pump();
  return static_cast<HWND>(bv::BackgroundWindowHandle());
}

RECT WorkArea() {
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  return work;
}

TEST(BackgroundWindow, ABorderlessWindowOverTheWorkAreaWithTheTaskbarText) {
  DefaultLook();
  Shown shown;
  HWND w = Create();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(bv::ToUtf8(ClassOf(w)), "DIZ Window Class");
  EXPECT_EQ(bv::ToUtf8(WindowText(w)), "Acme Notes Setup");
  LONG style = GetWindowLongW(w, GWL_STYLE);
  EXPECT_TRUE(style & WS_POPUP);
  EXPECT_FALSE(style & (WS_CAPTION | WS_BORDER | WS_THICKFRAME));
  EXPECT_EQ(GetWindow(w, GW_OWNER), nullptr);
  EXPECT_TRUE(IsWindowVisible(w));
  EXPECT_FALSE(IsIconic(w));
  RECT r, work = WorkArea();
  GetWindowRect(w, &r);
  // The window must cover exactly the work area from SPI_GETWORKAREA, not the whole screen.
  EXPECT_TRUE(EqualRect(&r, &work)) << r.left << "," << r.top << "-" << r.right << "," << r.bottom;
  // The class paints its own background.
  EXPECT_EQ(GetClassLongPtrW(w, GCLP_HBRBACKGROUND), 0);
  // Both redraw styles make a resize repaint the whole client area.
  EXPECT_EQ(GetClassLongW(w, GCL_STYLE) & (CS_HREDRAW | CS_VREDRAW), static_cast<DWORD>(CS_HREDRAW | CS_VREDRAW));
  // Created once: a second call keeps the same window.
  bv::CreateBackgroundWindow();
  EXPECT_EQ(bv::BackgroundWindowHandle(), w);
}

TEST(BackgroundWindow, MinimisedOrMaximisedAsTheRunAsks) {
  DefaultLook();
  // Options() is shared as well, so minimised is set back to false before the second window is
  // made.
  bv::Options().minimised = true;
  {
    Shown shown;
    HWND w = Create();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(IsIconic(w));
  }
  bv::Options().minimised = false;
  bv::Settings().product_flags = 0x100ull << 32;
  {
    Shown shown;
    HWND w = Create();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(IsZoomed(w));
  }
  // Each Shown scope has destroyed its window by now, and the handle must read null afterwards.
  EXPECT_EQ(bv::BackgroundWindowHandle(), nullptr);
}

LRESULT CALLBACK CoverProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

int g_paints = 0, g_erases = 0;
WNDPROC g_window_proc = nullptr;
// Counts paint and erase messages, then passes every message on to the window's own procedure,
// saved in g_window_proc.
LRESULT CALLBACK CountingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_PAINT) ++g_paints;
  if (m == WM_ERASEBKGND) ++g_erases;
  return CallWindowProcW(g_window_proc, h, m, w, l);
}

TEST(BackgroundWindow, RepaintsWhatWasCoveredOrInvalidated) {
  DefaultLook();
  Shown shown;
  HWND w = Create();
  ASSERT_NE(w, nullptr);
  // The window is subclassed so the test can count what it receives. The original procedure is put
  // back before Shown destroys the window.
  g_window_proc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CountingProc)));
  // Another window covers part of it, then goes: nothing is left unpainted.
  WNDCLASSW wc = {};
  wc.lpfnWndProc = &CoverProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"BvCover";
  RegisterClassW(&wc);
  HWND cover = CreateWindowExW(WS_EX_TOPMOST, L"BvCover", L"", WS_POPUP | WS_VISIBLE, 100, 100, 200, 150, nullptr,
                               nullptr, wc.hInstance, nullptr);
  Pump();
  DestroyWindow(cover);
  Pump();
  RECT update;
  // FALSE from GetUpdateRect means no region is still waiting for a paint after the cover went
  // away.
  EXPECT_FALSE(GetUpdateRect(w, &update, FALSE));
  // A part made invalid is erased and painted again.
  g_paints = g_erases = 0;
  RECT part = {10, 10, 300, 200};
  // bErase TRUE asks for WM_ERASEBKGND before WM_PAINT, so both counters should rise.
  InvalidateRect(w, &part, TRUE);
  Pump();
  EXPECT_GE(g_paints, 1);
  EXPECT_GE(g_erases, 1);
  EXPECT_FALSE(GetUpdateRect(w, &update, FALSE));
  SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_window_proc));
}

TEST(BackgroundWindow, BadSettingsStillBringTheWindowUp) {
  struct Row {
    const char* what;
    void (*change)(bv::InstallSettings&);
  } rows[] = {
      {"damaged bitmap", [](bv::InstallSettings& s) {
         std::vector<uint8_t> b = bvfixtures::MakeBmp(40, 30, 24);
         // Cut to half its bytes, the picture ends before the pixel data its header declares.
         b.resize(b.size() / 2);
         s.background_bitmap = b;
         s.bitmap_size = 50;
       }},
      {"not a bitmap", [](bv::InstallSettings& s) {
         s.background_bitmap = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D, 'I', 'H', 'D', 'R'};
         s.bitmap_size = 100;
       }},
      {"font that does not exist", [](bv::InstallSettings& s) { s.title_font = u"No Such Face At All 12345"; }},
      {"empty font and face too long", [](bv::InstallSettings& s) {
         s.title_font.clear();
         s.copyright_font = bv::String(200, u'X');
         s.copyright_text = u"(c) Acme";
         s.copyright_pos = 5;
       }},
      {"size 0", [](bv::InstallSettings& s) { s.title_size = 0; }},
      {"huge size", [](bv::InstallSettings& s) { s.title_size = 1e300; s.copyright_size = 1e300; s.copyright_pos = 4; s.copyright_text = u"c"; }},
      {"not a number", [](bv::InstallSettings& s) { s.title_size = std::nan(""); }},
      {"colours out of range", [](bv::InstallSettings& s) {
         s.top_color = 0xFFFFFFFF;
         s.bottom_color = 0x7F123456;
         s.title_color = 0xFF000000;
       }},
      {"position and mode codes out of range", [](bv::InstallSettings& s) {
         s.title_position = 200;
         s.copyright_pos = 77;
         s.copyright_text = u"(c)";
         s.stretch_mode = 0xFFFFFFFF;
         s.background_bitmap = bvfixtures::MakeBmp(16, 16, 8);
         s.bitmap_size = 1000;
         s.bitmap_tpi = 0xFFFFFFFF;
       }},
      {"a picture of one pixel, tiled", [](bv::InstallSettings& s) {
         s.background_bitmap = bvfixtures::MakeBmp(1, 1, 24);
         s.bitmap_size = 100;
         s.stretch_mode = 3;
       }},
      {"a see-through picture of one pixel, tiled", [](bv::InstallSettings& s) {
         s.background_bitmap = bvfixtures::MakeBmp(1, 1, 8);
         s.bitmap_tpi = 1;
         s.bitmap_size = 100;
         s.stretch_mode = 3;
       }},
      {"a blended picture of 1 x 3 pixels, tiled", [](bv::InstallSettings& s) {
         s.background_bitmap = bvfixtures::MakeBmp(1, 3, 32, 0, false, 0, 100);
         s.bitmap_size = 100;
         s.stretch_mode = 3;
       }},
      {"a huge shadow", [](bv::InstallSettings& s) { s.title_shadow = 255; }},
      {"a title of 5000 characters", [](bv::InstallSettings& s) { s.display_title = bv::String(5000, u'W'); }},
  };
  for (const Row& r : rows) {
    // Each row starts from the defaults so changes do not carry over. Its own Shown destroys the
    // window before the next row creates one.
    DefaultLook();
    r.change(bv::Settings());
    Shown shown;
    HWND w = Create();
    ASSERT_NE(w, nullptr) << r.what;
    // RDW_UPDATENOW paints during the call, so the painting code runs under the bad settings and
    // not only the creation code.
    RedrawWindow(w, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_UPDATENOW);
    Pump();
    EXPECT_TRUE(IsWindow(w)) << r.what;
    EXPECT_TRUE(IsWindowVisible(w)) << r.what;
  }
}

TEST(BackgroundWindow, EveryPictureFormAndStretchModePaints) {
  struct Row {
    std::vector<uint8_t> picture;
    uint32_t tpi;
  } rows[] = {
      {bvfixtures::MakeBmp(64, 48, 24), 0xFFFFFFFF},
      {bvfixtures::MakeBmp(64, 48, 8), 1},
      {bvfixtures::MakeBmp(64, 48, 4), 0},
      {bvfixtures::MakeBmp(64, 48, 32, 0, true, 0, 200), 0xFFFFFFFF},
      {bvfixtures::MakeBmp(64, 48, 32), 0xFFFFFFFF},  // alpha zero throughout: opaque
  };
  // One window serves all 20 combinations, five pictures by four stretch modes. Each change is
  // applied with a refresh and painted at once.
  DefaultLook();
  Shown shown;
  HWND w = Create();
  ASSERT_NE(w, nullptr);
  for (const Row& r : rows) {
    for (uint32_t mode = 0; mode <= 3; ++mode) {
      bv::Settings().background_bitmap = r.picture;
      bv::Settings().bitmap_tpi = r.tpi;
      bv::Settings().bitmap_size = 60;
      bv::Settings().stretch_mode = mode;
      bv::RefreshBackgroundWindow();
      RedrawWindow(w, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_UPDATENOW);
      EXPECT_TRUE(IsWindow(w));
    }
  }
}

TEST(BackgroundTitleFit, TheTitleShrinksPointByPointUntilItFits) {
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  struct Row {
    const char16_t* text;
    int start, shadow, client_w;
  } rows[] = {
      {u"Acme Notes", 26, 2, 1000},        // fits at once
      {u"Acme Notes 2.1 Professional Edition", 52, 2, 600},
      {u"Acme Notes 2.1 Professional Edition", 1000, 0, 1200},
      {u"A very long title that cannot fit into a narrow window at all", 26, 3, 120},
  };
  for (const Row& r : rows) {
    bv::FittedLine fit = bv::FitBackgroundLine(dc, r.text, u"DejaVu Sans", r.start, r.shadow, r.client_w);
    // The margin is half a percent of the width, for example 3 px for a 600 px client. The fitted
    // line plus its shadow must stay strictly inside it.
    int margin = r.client_w / 200;
    EXPECT_LE(fit.points, r.start);
    EXPECT_GE(fit.points, 6);
    // Six points is the floor. A line that still does not fit there is accepted, so the width
    // check runs only above it.
    if (fit.points > 6) {
      EXPECT_LT(fit.width + fit.shadow + margin, r.client_w) << bv::ToUtf8(r.text);
    }
    if (fit.points < r.start) {
      // One point more would not have fitted: the largest size that fits.
      bv::FittedLine bigger = bv::FitBackgroundLine(dc, r.text, u"DejaVu Sans", fit.points + 1, r.shadow, r.client_w);
      EXPECT_EQ(bigger.points, fit.points) << bv::ToUtf8(r.text);
    }
    // The shadow scales with the line height in pixels. At 96 dpi, 26 points gives MulDiv(26, 96,
    // 72) = 34 px, and a shadow setting of 2 gives 34 * 2 / 1300 = 0.
    int height = MulDiv(fit.points, GetDeviceCaps(dc, LOGPIXELSY), 72);
    EXPECT_EQ(fit.shadow, height * r.shadow / 1300);
  }
  // The long title on the narrow window ends at 6 points.
  bv::FittedLine narrow = bv::FitBackgroundLine(dc, rows[3].text, u"DejaVu Sans", 26, 3, 120);
  EXPECT_EQ(narrow.points, 6);
  DeleteDC(dc);
}

TEST(BackgroundWindowOwner, MessageBoxesBelongToIt) {
  DefaultLook();
  Shown shown;
  HWND w = Create();
  ASSERT_NE(w, nullptr);
  HWND owner = nullptr;
  bool enabled_during = true;
  // A second thread finds and answers the box, because ShowMessage blocks this thread until the
  // box closes. It polls for up to 500 × 20 ms = 10 s.
  std::thread driver([&] {
    HWND box = nullptr;
    for (int i = 0; i < 500 && !box; ++i) {
      auto found = TopWindows(GetCurrentProcessId(), u"#32770");
      if (!found.empty()) box = found.front();
      else Sleep(20);
    }
    if (!box) return;
    owner = GetWindow(box, GW_OWNER);
    // Read while the box is up: the owner is disabled while the box lives. After join, the test
    // checks that it is enabled again.
    enabled_during = IsWindowEnabled(w) != FALSE;
    PressButton(box, u"OK");
  });
  bv::ShowMessage(u"Owned by the background", u"Caption", bv::MessageIcon::kInformation);
  driver.join();
  EXPECT_EQ(owner, w);
  EXPECT_FALSE(enabled_during);
  EXPECT_TRUE(IsWindowEnabled(w));
}

}  // namespace
}  // namespace bvtest
