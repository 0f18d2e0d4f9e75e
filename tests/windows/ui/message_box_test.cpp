// The engine's message box, driven as a person would: a second thread finds the box of this
// process, reads its texts through WM_GETTEXT, presses its buttons or types keys, while the
// test's own thread waits in the box.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "core/win32/wide.h"
#include "install/run/run_options.h"
#include "ui/message_box.h"
#include "window_driver.h"

namespace bvtest {
namespace {

using bv::MB_Button;
using bv::MessageBox2Options;

// Polls this process's dialogs of the standard class "#32770" every 20 ms and takes the first one
// found as the box.
HWND WaitForOwnBox(DWORD timeout_ms = 10000) {
  DWORD start = GetTickCount();
  while (GetTickCount() - start < timeout_ms) {
    auto found = TopWindows(GetCurrentProcessId(), u"#32770");
    if (!found.empty()) return found.front();
    Sleep(20);
  }
  return nullptr;
}

// Runs `show` on this thread while `drive` handles the box from another; a box that the
// driver leaves open is closed after a while (the test then sees the answer 1).
int Driven(const std::function<int()>& show, const std::function<void(HWND)>& drive) {
  bool saw_box = false;
  // The box runs on this thread inside `show`, so the driver has to be another thread. `saw_box`
  // and the captured results are read only after join, which orders them after the driver's
  // writes.
  std::thread driver([&] {
    HWND box = WaitForOwnBox();
    if (!box) return;
    saw_box = true;
    drive(box);
    // Gives the box up to 250 × 20 ms = 5 s to close after `drive`. A box still open then gets
    // IDOK, so `show` returns and the test cannot hang.
    for (int i = 0; i < 250 && IsWindow(box); ++i) Sleep(20);
    if (IsWindow(box)) PostMessageW(box, WM_COMMAND, IDOK, 0);
  });
  int answer = show();
  driver.join();
  EXPECT_TRUE(saw_box);
  return answer;
}

int ShowBox(const String& text, uint32_t flags, const std::function<void(HWND)>& drive,
            const MessageBox2Options& options = {}, HWND owner = nullptr) {
  // Every box shown this way has the caption "Box caption", which the text test checks.
  return Driven([&] { return bv::MessageBox2(owner, text, u"Box caption", flags, options); }, drive);
}

struct ButtonInfo {
  int id;
  String label;
  bool is_default;
};

std::vector<ButtonInfo> Buttons(HWND box) {
  std::vector<ButtonInfo> out;
  for (const ControlInfo& c : Controls(box)) {
    // Hidden buttons are left out, so only the buttons the box shows are listed.
    if (!bv::EqualsIgnoreAsciiCase(c.class_name, u"Button") || !IsWindowVisible(c.hwnd)) continue;
    LONG style = GetWindowLongW(c.hwnd, GWL_STYLE);
    // The low four bits of a button style hold its type. BS_DEFPUSHBUTTON there marks the default
    // button.
    out.push_back({c.id, c.text, (style & 0x0F) == BS_DEFPUSHBUTTON});
  }
  return out;
}

String Plain(String label) {
  label.erase(std::remove(label.begin(), label.end(), u'&'), label.end());
  return label;
}

std::string Describe(const std::vector<ButtonInfo>& buttons) {
  std::string s;
  for (const ButtonInfo& b : buttons)
    s += (s.empty() ? "" : ", ") + bv::ToUtf8(b.label) + "=" + std::to_string(b.id) + (b.is_default ? "*" : "");
  return s;
}

TEST(MessageBox2Sets, EachSetShowsItsButtonsInOrderAndAnswersTheirIds) {
  // The low bits of the flags pick the set. 0x100 or 0x200 makes the second or third button the
  // default; these are the Win32 MB_DEFBUTTON2 and MB_DEFBUTTON3 values.
  struct Row {
    uint32_t flags;
    const char* expected;  // label=id, '*' on the default button
    const char16_t* press;
  } rows[] = {
      {0x00, "OK=1*", u"OK"},
      {0x01 | 0x100, "&OK=1, &Cancel=2*", u"Cancel"},
      {0x02 | 0x200, "&Abort=3, &Retry=4, &Ignore=5*", u"Retry"},
      {0x03, "&Yes=6*, &No=7, &Cancel=2", u"Cancel"},
      {0x04 | bv::kBoxYesToAll | bv::kBoxNoToAll, "&Yes=6*, Yes to all=19, &No=7, No to all=20", u"No to all"},
      {0x04 | bv::kBoxYesToAll | 0x100, "&Yes=6, Yes to all=19*, &No=7", u"Yes to all"},
      {0x03 | bv::kBoxNoToAll, "&Yes=6*, &No=7, No to all=20, &Cancel=2", u"No"},
      {0x05, "&Retry=4*, &Cancel=2", u"Retry"},
      {0x06 | 0x200, "&Cancel=2, &Retry=10, Continue=11*", u"Continue"},
      {0x07, "&Continue=11*, &Abort=3", u"Abort"},
      {0x00 | 0x4000, "OK=1*, &Help=9", u"OK"},
      // A default beyond the buttons falls back to the first.
      {0x01 | 0x500, "&OK=1*, &Cancel=2", u"OK"},
      // "Yes to all" is only for the Yes/No sets.
      {0x01 | bv::kBoxYesToAll, "&OK=1*, &Cancel=2", u"OK"},
  };
  for (const Row& r : rows) {
    std::vector<ButtonInfo> seen;
    int expected_id = -1;
    // The expected answer is the id of the button whose plain label gets pressed. So each row
    // checks that the box returns the id it shows.
    int answer = ShowBox(u"Pick one", r.flags, [&](HWND box) {
      seen = Buttons(box);
      for (const ButtonInfo& b : seen)
        if (Plain(b.label) == r.press) expected_id = b.id;
      EXPECT_TRUE(PressButton(box, r.press)) << bv::ToUtf8(r.press);
    });
    EXPECT_EQ(Describe(seen), r.expected) << "flags 0x" << std::hex << r.flags;
    EXPECT_EQ(answer, expected_id) << "flags 0x" << std::hex << r.flags;
  }
}

TEST(MessageBox2Sets, CustomButtonsReplaceTheSetAndAnswerTheirOwnIds) {
  MessageBox2Options options;
  options.buttons = {{31, u"&Keep"}, {32, u"&Replace"}, {33, u"Skip"}};
  std::vector<ButtonInfo> seen;
  // The MB_YESNO buttons are replaced, yet MB_DEFBUTTON2 still makes the second custom button the
  // default.
  int answer = ShowBox(u"The file exists.", MB_YESNO | MB_DEFBUTTON2, [&](HWND box) {
    seen = Buttons(box);
    PressButton(box, u"Skip");
  }, options);
  EXPECT_EQ(Describe(seen), "&Keep=31, &Replace=32*, Skip=33");
  EXPECT_EQ(answer, 33);
}

TEST(MessageBox2Text, EveryTextIsReadableAndTheIconIsShownForItsFlag) {
  // The '&' and the tab check that the text reaches the static control unchanged. StaticTexts must
  // give it back exactly.
  const String text = u"First line\r\nSecond line with a & that is not an access key\r\n\tand a tab";
  struct Row {
    uint32_t flags;
    bool icon;
  } rows[] = {{MB_OK, false}, {MB_ICONHAND, true}, {MB_ICONQUESTION, true}, {MB_ICONWARNING, true}, {MB_ICONINFORMATION, true}};
  for (const Row& r : rows) {
    String caption, statics;
    int icons = 0;
    ShowBox(text, r.flags, [&](HWND box) {
      caption = WindowText(box);
      statics = StaticTexts(box);
      // An icon counts only when an SS_ICON static actually holds one, so an empty icon control
      // adds nothing.
      for (const ControlInfo& c : Controls(box))
        if ((GetWindowLongW(c.hwnd, GWL_STYLE) & SS_TYPEMASK) == SS_ICON && SendMessageW(c.hwnd, STM_GETICON, 0, 0))
          ++icons;
      PressButton(box, u"OK");
    });
    EXPECT_EQ(bv::ToUtf8(caption), "Box caption");
    EXPECT_EQ(bv::ToUtf8(statics), bv::ToUtf8(text));
    EXPECT_EQ(icons, r.icon ? 1 : 0) << std::hex << r.flags;
  }
}

struct Geometry {
  RECT window = {}, client = {}, text = {};
  std::vector<RECT> buttons;
};

// Rectangles in screen coordinates.
Geometry Measure(HWND box) {
  Geometry g;
  GetWindowRect(box, &g.window);
  GetClientRect(box, &g.client);
  // A RECT is two POINTs, so mapping two points converts the client rectangle to screen
  // coordinates like the other rectangles.
  MapWindowPoints(box, nullptr, reinterpret_cast<POINT*>(&g.client), 2);
  for (const ControlInfo& c : Controls(box)) {
    RECT r;
    GetWindowRect(c.hwnd, &r);
    // Buttons are told apart by class and the text by its control id 1800. Other controls, such as
    // the icon, are ignored.
    if (bv::EqualsIgnoreAsciiCase(c.class_name, u"Button"))
      g.buttons.push_back(r);
    else if (c.id == 1800)
      g.text = r;
  }
  return g;
}

Geometry ShowAndMeasure(const String& text, uint32_t flags, HWND owner = nullptr) {
  Geometry g;
  ShowBox(text, flags, [&](HWND box) {
    g = Measure(box);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  }, {}, owner);
  return g;
}

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }
bool Inside(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right && inner.bottom <= outer.bottom;
}

RECT WorkArea() {
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  return work;
}

TEST(MessageBox2Layout, LongTextsWrapAtHalfOrAThirdOfTheWorkAreaAndTheBoxGrows) {
  String word_list;
  // 120 words of about seven characters make a text far wider than any box, so it has to wrap.
  for (int i = 0; i < 120; ++i) word_list += u"word" + bv::FromInt(i) + u" ";
  RECT work = WorkArea();
  Geometry short_box = ShowAndMeasure(u"Short.", MB_OK);
  Geometry wide = ShowAndMeasure(word_list, MB_OK);
  Geometry narrow = ShowAndMeasure(word_list, MB_OK | bv::kBoxNarrow);
  Geometry with_icon = ShowAndMeasure(word_list, MB_OK | MB_ICONINFORMATION);

  // With a 1920 px work area, the wide text must be 861 to 960 px wide and the narrow text 541 to
  // 640 px.
  EXPECT_LE(Width(wide.text), Width(work) / 2);
  EXPECT_GT(Width(wide.text), Width(work) / 2 - 100);
  EXPECT_LE(Width(narrow.text), Width(work) / 3);
  EXPECT_GT(Width(narrow.text), Width(work) / 3 - 100);
  // The icon takes its own width, and more, from the text column.
  EXPECT_LT(Width(with_icon.text), Width(wide.text) - GetSystemMetrics(SM_CXICON));
  EXPECT_GT(Height(wide.text), 3 * Height(short_box.text));
  EXPECT_GT(Height(narrow.text), Height(wide.text));
  EXPECT_GT(Height(wide.window), Height(short_box.window));

  for (const Geometry* g : {&short_box, &wide, &narrow, &with_icon}) {
    EXPECT_TRUE(Inside(g->window, work));
    EXPECT_TRUE(Inside(g->text, g->client));
    for (const RECT& b : g->buttons) {
      EXPECT_TRUE(Inside(b, g->client));
      EXPECT_GE(b.top, g->text.bottom);  // the buttons sit below the text
    }
  }
}

TEST(MessageBox2Layout, ManyLinesGrowTheBoxButNeverPastTheWorkArea) {
  String lines;
  for (int i = 0; i < 12; ++i) lines += u"Line " + bv::FromInt(i) + u"\r\n";
  String flood;
  for (int i = 0; i < 400; ++i) flood += u"Line " + bv::FromInt(i) + u"\r\n";
  RECT work = WorkArea();
  Geometry twelve = ShowAndMeasure(lines, MB_YESNOCANCEL);
  Geometry many = ShowAndMeasure(flood, MB_YESNOCANCEL);
  // Twelve lines must be taller than 100 px, that is, more than about 10 px per line.
  EXPECT_GT(Height(twelve.text), 10 * 10);
  // 400 lines would be taller than any screen, yet the box must stay within the work area with its
  // buttons inside the client area.
  EXPECT_TRUE(Inside(many.window, work));
  ASSERT_EQ(many.buttons.size(), 3u);
  for (const RECT& b : many.buttons) EXPECT_TRUE(Inside(b, many.client));
  // One row, side by side, without overlap, and the row is centred.
  for (size_t i = 1; i < many.buttons.size(); ++i) {
    EXPECT_EQ(many.buttons[i].top, many.buttons[0].top);
    EXPECT_GT(many.buttons[i].left, many.buttons[i - 1].right);
  }
  // Equal gaps on both sides, within 1 px, mean the row is centred. The 1 px allows for an odd
  // leftover pixel.
  int left_gap = many.buttons.front().left - many.client.left, right_gap = many.client.right - many.buttons.back().right;
  EXPECT_LE(std::abs(left_gap - right_gap), 1);
}

LRESULT CALLBACK PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

HWND MakeOwner(int x, int y, int w, int h) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = &PlainProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"BvTestOwner";
  // The class is registered on first use. Later calls fail to register because the class exists,
  // and windows are created from the class already there.
  RegisterClassW(&wc);
  HWND owner = CreateWindowExW(0, L"BvTestOwner", L"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y, w, h, nullptr,
                               nullptr, wc.hInstance, nullptr);
  return owner;
}

TEST(MessageBox2Owner, CentredOverItsOwnerWhichIsDisabledMeanwhile) {
  HWND owner = MakeOwner(40, 60, 500, 400);
  ASSERT_NE(owner, nullptr);
  bool enabled_during = true;
  HWND owned_by = nullptr;
  RECT box_rect = {};
  ShowBox(u"Owned", MB_OK, [&](HWND box) {
    enabled_during = IsWindowEnabled(owner) != FALSE;
    owned_by = GetWindow(box, GW_OWNER);
    GetWindowRect(box, &box_rect);
    PressButton(box, u"OK");
  }, {}, owner);
  EXPECT_FALSE(enabled_during);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(owned_by, owner);
  RECT o;
  GetWindowRect(owner, &o);
  // Centres are compared within 1 px, because integer halving can differ by one.
  EXPECT_LE(std::abs((box_rect.left + box_rect.right) / 2 - (o.left + o.right) / 2), 1);
  EXPECT_LE(std::abs((box_rect.top + box_rect.bottom) / 2 - (o.top + o.bottom) / 2), 1);

  // The installer's calls take the registered window as owner when none is given.
  bv::SetMessageOwner(owner);
  // Reset so that a box with no owner cannot pass on the earlier value.
  owned_by = nullptr;
  Driven([] { return bv::ShowMessage(u"Registered owner", u"Caption", MB_OK, nullptr); },
         [&](HWND box) {
           owned_by = GetWindow(box, GW_OWNER);
           PressButton(box, u"OK");
         });
  // The registered owner is cleared before the checks, so no later test inherits it.
  bv::SetMessageOwner(nullptr);
  EXPECT_EQ(owned_by, owner);
  DestroyWindow(owner);
}

// Typing: the driver shares the box's keyboard state, holds the modifiers down in it and
// puts the key messages in the box's queue where the keyboard would.
void Type(HWND box, std::initializer_list<BYTE> held, WORD key) {
  DWORD box_thread = GetWindowThreadProcessId(box, nullptr);
  // Attaching the input queues lets this thread set the keyboard state and read the focus that the
  // box's thread sees.
  AttachThreadInput(GetCurrentThreadId(), box_thread, TRUE);
  BYTE state[256];
  GetKeyboardState(state);
  bool alt = false;
  for (BYTE h : held) {
    // The high bit of a key's state byte marks the key as held down.
    state[h] |= 0x80;
    alt |= h == VK_MENU;
  }
  SetKeyboardState(state);
  HWND focus = GetFocus();
  if (!focus) focus = box;
  bool letter = key >= 'A' && key <= 'Z';
  if (alt) {
    // lParam 0x20000001 is a repeat count of 1 with bit 29 set, the context bit meaning Alt is
    // held. WM_SYSCHAR carries the lower-case letter, 'n' for 'N', as a keyboard would.
    PostMessageW(focus, WM_SYSKEYDOWN, key, 0x20000001);
    if (letter) PostMessageW(focus, WM_SYSCHAR, key - 'A' + 'a', 0x20000001);
  } else {
    PostMessageW(focus, WM_KEYDOWN, key, 1);
    bool ctrl = false;
    for (BYTE h : held) ctrl |= h == VK_CONTROL;
    // With Ctrl held a keyboard gives no letter character, so Ctrl+C posts only the key-down.
    if (letter && !ctrl) PostMessageW(focus, WM_CHAR, key - 'A' + 'a', 1);
  }
  // Waits up to 500 ms for the box to react. Then the modifiers are released and the queues
  // detached, so later rows do not see keys still held.
  for (int i = 0; i < 25 && IsWindow(box); ++i) Sleep(20);
  for (BYTE h : held) state[h] &= 0x7F;
  SetKeyboardState(state);
  AttachThreadInput(GetCurrentThreadId(), box_thread, FALSE);
}

TEST(MessageBox2Keys, EnterEscapeAndAccessKeys) {
  struct Row {
    uint32_t flags;
    std::initializer_list<BYTE> held;
    WORD key;
    int expected;  // 0: the key leaves the box open
  } rows[] = {
      {MB_YESNO, {}, VK_RETURN, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, {}, VK_RETURN, IDNO},
      {MB_YESNO | bv::kBoxEscapeCloses, {}, VK_ESCAPE, IDCANCEL},
      {MB_YESNO, {}, VK_ESCAPE, 0},
      {MB_YESNO | bv::kBoxEscapeCloses, {VK_SHIFT}, VK_ESCAPE, 0},
      {MB_YESNO | bv::kBoxEscapeCloses, {VK_CONTROL}, VK_ESCAPE, 0},
      {MB_YESNOCANCEL, {}, VK_ESCAPE, IDCANCEL},
      {MB_OK, {}, VK_ESCAPE, IDOK},
      {MB_YESNO, {VK_MENU}, 'N', IDNO},
      {MB_ABORTRETRYIGNORE, {}, 'I', IDIGNORE},
      {0x07, {VK_MENU}, 'A', IDABORT},
  };
  for (const Row& r : rows) {
    bool still_open = false;
    int answer = ShowBox(u"Keys", r.flags, [&](HWND box) {
      Type(box, r.held, r.key);
      // A box still open is answered with IDNO so Driven returns. Its answer is then not checked,
      // only that the key left it open.
      still_open = IsWindow(box) != FALSE;
      if (still_open) PostMessageW(box, WM_COMMAND, IDNO, 0);
    });
    if (r.expected == 0) {
      EXPECT_TRUE(still_open) << "key " << r.key << " flags 0x" << std::hex << r.flags;
    } else {
      EXPECT_EQ(answer, r.expected) << "key " << r.key << " flags 0x" << std::hex << r.flags;
    }
  }
}

String ClipboardText() {
  String out;
  // Returns "<no clipboard>" when the clipboard cannot be opened, and an empty string when it
  // holds no Unicode text.
  if (!OpenClipboard(nullptr)) return u"<no clipboard>";
  if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
    if (auto* p = static_cast<const wchar_t*>(GlobalLock(h))) {
      out = bv::S(p);
      GlobalUnlock(h);
    }
  }
  CloseClipboard();
  return out;
}

TEST(MessageBox2Keys, CtrlCCopiesExactlyTheText) {
  const String text = u"Copy me:\r\nC:\\Program Files\\Acme & Co\r\n\u00e9t\u00e9";
  // The clipboard is emptied first, so text left by an earlier run cannot make the check pass.
  if (OpenClipboard(nullptr)) {
    EmptyClipboard();
    CloseClipboard();
  }
  bool open_after = false;
  ShowBox(text, MB_OKCANCEL | MB_ICONINFORMATION, [&](HWND box) {
    Type(box, {VK_CONTROL}, 'C');
    open_after = IsWindow(box) != FALSE;
    PressButton(box, u"OK");
  });
  // Ctrl+C copies without answering: the box is still up afterwards.
  EXPECT_TRUE(open_after);
  EXPECT_EQ(bv::ToUtf8(ClipboardText()), bv::ToUtf8(text));
}

TEST(MessageBox2Silent, TheInstallerCallsAnswerAtOnceWithoutAWindow) {
  bv::Options().silent = true;
  // In silent mode no window appears. ShowMessage answers IDOK even for a Yes/No/Cancel set, and
  // AskYesNo returns true unless false is passed as its third argument.
  EXPECT_EQ(bv::ShowMessage(u"Notice", u"Caption", MB_YESNOCANCEL | MB_ICONWARNING), IDOK);
  bv::ShowMessage(u"Notice", u"Caption", bv::MessageIcon::kError);
  EXPECT_TRUE(bv::AskYesNo(u"Question?", u"Caption"));
  EXPECT_FALSE(bv::AskYesNo(u"Question?", u"Caption", false));
  EXPECT_TRUE(bv::AskOkCancel(u"Question?", u"Caption"));
  bv::ShowFatalMessage(u"Fatal");
  // Silent mode is turned off before the final check, so the following tests show real boxes.
  bv::Options().silent = false;
  EXPECT_TRUE(TopWindows(GetCurrentProcessId(), u"#32770").empty());
}

TEST(MessageBox2Silent, TheInstallerCallsUseTheirButtonsWhenNotSilent) {
  // No installation data is loaded here: the built-in labels stand in for the localised ones.
  std::vector<ButtonInfo> seen;
  bool yes = Driven([] { return bv::AskYesNo(u"Go on?", u"Question", false) ? 1 : 0; },
                    [&](HWND box) {
                      seen = Buttons(box);
                      PressButton(box, u"Yes");
                    });
  // Passing false makes No the default button, while AskOkCancel keeps OK as its default.
  EXPECT_EQ(Describe(seen), "&Yes=6, &No=7*");
  EXPECT_EQ(yes, 1);
  int ok = Driven([] { return bv::AskOkCancel(u"Go on?", u"Question") ? 1 : 0; },
                  [&](HWND box) {
                    seen = Buttons(box);
                    PressButton(box, u"Cancel");
                  });
  EXPECT_EQ(Describe(seen), "OK=1*, &Cancel=2");
  EXPECT_EQ(ok, 0);
  String caption;
  Driven([] { return bv::ShowMessage(u"No caption given", u"", MB_OK); },
         [&](HWND box) {
           caption = WindowText(box);
           PressButton(box, u"OK");
         });
  // An empty caption is replaced by a built-in one.
  EXPECT_EQ(bv::ToUtf8(caption), "Brevandor Setup");
}

TEST(MessageBox2Loop, AQuitMessageEndsTheBoxAndStaysForTheProgramsLoop) {
  DWORD main_thread = GetCurrentThreadId();
  // WM_QUIT is posted to the test's thread while that thread waits in the box.
  int answer = ShowBox(u"Quit while I am up", MB_YESNO, [&](HWND) { PostThreadMessageW(main_thread, WM_QUIT, 42, 0); });
  // The box ends with IDCANCEL and posts WM_QUIT again with the same code, 42, so the program's
  // own message loop still sees the request to quit.
  EXPECT_EQ(answer, IDCANCEL);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 42u);
}

TEST(MessageBox2Loop, TheFocusGoesBackToTheWindowThatHadIt) {
  HWND owner = MakeOwner(40, 60, 500, 400);
  HWND page = MakeOwner(80, 100, 300, 200);
  // GWLP_HWNDPARENT on a top-level window sets its owner, not a parent.
  SetWindowLongPtrW(page, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));  // owned by `owner`
  SetActiveWindow(page);
  ASSERT_EQ(GetActiveWindow(), page);
  ShowBox(u"Over the page", MB_OK, [&](HWND box) { PressButton(box, u"OK"); }, {}, owner);
  // Activation must return to the page that was active, not to the box's owner.
  EXPECT_EQ(GetActiveWindow(), page);
  DestroyWindow(page);
  DestroyWindow(owner);
}

TEST(MessageBox2Options, ACustomIconAndFontReplaceTheStandardOnes) {
  MessageBox2Options options;
  // An icon resource of a module: the application icon that the system's user32 carries.
  options.icon_module = GetModuleHandleW(L"user32.dll");
  options.icon_id = 32512;
  options.font_face = u"DejaVu Sans";
  options.font_points = 20;
  LOGFONTW used = {};
  int icons = 0;
  RECT text_small = {}, text_big = {};
  // No icon in the flags: the custom one is shown all the same.
  ShowBox(u"Big text", MB_OK, [&](HWND box) {
    // The text control's font is read back with WM_GETFONT, and its LOGFONT is compared by face
    // name.
    HWND text = GetDlgItem(box, 1800);
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(text, WM_GETFONT, 0, 0));
    GetObjectW(font, sizeof used, &used);
    GetWindowRect(text, &text_big);
    for (const ControlInfo& c : Controls(box))
      if ((GetWindowLongW(c.hwnd, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) ++icons;
    PressButton(box, u"OK");
  }, options);
  // The same text with default options, measured for comparison: the 20-point font must make the
  // text taller.
  ShowBox(u"Big text", MB_OK, [&](HWND box) {
    GetWindowRect(GetDlgItem(box, 1800), &text_small);
    PressButton(box, u"OK");
  });
  EXPECT_EQ(bv::ToUtf8(bv::S(used.lfFaceName)), "DejaVu Sans");
  EXPECT_EQ(icons, 1);
  EXPECT_GT(text_big.bottom - text_big.top, text_small.bottom - text_small.top);
}

TEST(MessageBox2Fallback, TheSystemBoxStandsInWithTheNearestSet) {
  struct Row {
    uint32_t flags;
    std::vector<MB_Button> buttons;
    const char16_t* press;
    const char* labels;  // the system box's buttons, without '&'
    int expected;
  } rows[] = {
      {0x07, {}, u"OK", "OK,Cancel", IDCONTINUE},
      {0x07, {}, u"Cancel", "OK,Cancel", IDABORT},
      {0x00, {{IDYES, u"Sure"}, {IDNO, u"Never"}}, u"No", "Yes,No", IDNO},
      {0x00, {{IDYES, u"Sure"}, {bv::kAnswerYesToAll, u"All"}, {IDCANCEL, u"Stop"}}, u"Cancel", "Yes,No,Cancel", IDCANCEL},
      {0x00, {{IDRETRY, u"Again"}, {IDCANCEL, u"Stop"}}, u"Retry", "Retry,Cancel", IDRETRY},
      {0x00, {{IDCONTINUE, u"On"}, {IDABORT, u"Off"}}, u"Cancel", "OK,Cancel", IDABORT},
      {0x00, {{42, u"Mine"}}, u"OK", "OK", IDOK},
  };
  // As the rows expect, Continue/Abort becomes OK/Cancel, whose presses answer IDCONTINUE and
  // IDABORT. A lone button with an id outside the standard answers becomes a single OK that
  // answers IDOK.
  for (const Row& r : rows) {
    std::string labels;
    String text;
    int answer = Driven([&] { return bv::SystemMessageBoxFallback(nullptr, u"Fallback text", u"Fallback", r.flags, r.buttons); },
                        [&](HWND box) {
                          // Labels are collected without '&' and joined with commas, for example
                          // "Yes,No,Cancel".
                          for (const ButtonInfo& b : Buttons(box)) labels += (labels.empty() ? "" : ",") + bv::ToUtf8(Plain(b.label));
                          text = StaticTexts(box);
                          PressButton(box, r.press);
                        });
    EXPECT_EQ(labels, r.labels);
    EXPECT_EQ(bv::ToUtf8(text), "Fallback text");
    EXPECT_EQ(answer, r.expected) << r.labels;
  }
}

}  // namespace
}  // namespace bvtest
