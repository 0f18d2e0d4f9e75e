// Running a page template: the configured dialog font replaces the template's, a missing
// template and a call from another thread give -1.
#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

#include "core/win32/wide.h"
#include "install/run/settings.h"
#include "ui/wizard_dialog_win32.h"
#include "window_driver.h"

namespace bvtest {
namespace {

// Filled by EndAtOnce from the font the dialog was created with; a face that stays empty shows
// that the dialog procedure never ran.
struct Seen {
  String face;
  int height = 0;
};

// Dialog procedure that records the dialog's font into the Seen passed as ShowDialog's last
// argument, then ends the dialog at once with 42. A result of 42 therefore proves that the
// template was found and the dialog was built and initialised.
INT_PTR CALLBACK EndAtOnce(HWND dialog, UINT message, WPARAM, LPARAM lparam) {
  if (message != WM_INITDIALOG) return FALSE;
  auto* seen = reinterpret_cast<Seen*>(lparam);
  LOGFONTW lf{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0)), sizeof lf, &lf);
  seen->face = bv::S(lf.lfFaceName);
  // A LOGFONT height may be negative (character height) or positive (cell height), so the absolute
  // value is kept to let two heights be compared.
  seen->height = lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight;
  EndDialog(dialog, 42);
  return TRUE;
}

class WizardDialog : public testing::Test {
 protected:
  void SetUp() override {
    // Loaded only as data, so the engine's dialog templates can be read as resources without
    // running its code; SetInstance makes the dialog code look them up there.
    engine_ = LoadLibraryExW(bv::W(BinDir() + u"\\brevandor-engine.exe"), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(engine_, nullptr);
    bv::SetInstance(engine_);
  }
  void TearDown() override {
    // Settings() outlives each test, so the font settings are reset here and cannot leak into the
    // next test's expectations.
    bv::SetInstance(nullptr);
    bv::Settings().dialog_font_name.clear();
    bv::Settings().dialog_font_size = 0;
    FreeLibrary(engine_);
  }
  HMODULE engine_ = nullptr;
};

TEST_F(WizardDialog, TheConfiguredFontReplacesTheTemplatesFont) {
  Seen plain, configured, bigger;
  // The template's own font, recorded before any font is configured, is the baseline for the
  // size-only case.
  ASSERT_EQ(bv::ShowDialog(u"PROGRESSDLG2", nullptr, EndAtOnce, reinterpret_cast<LPARAM>(&plain)), 42);
  bv::Settings().dialog_font_name = u"Tahoma";
  bv::Settings().dialog_font_size = 8;
  ASSERT_EQ(bv::ShowDialog(u"PROGRESSDLG2", nullptr, EndAtOnce, reinterpret_cast<LPARAM>(&configured)), 42);
  EXPECT_EQ(configured.face, u"Tahoma");
  bv::Settings().dialog_font_size = 16;
  ASSERT_EQ(bv::ShowDialog(u"PROGRESSDLG2", nullptr, EndAtOnce, reinterpret_cast<LPARAM>(&bigger)), 42);
  EXPECT_EQ(bigger.face, u"Tahoma");
  // Same face at size 16 rather than 8, so the created font must be taller.
  EXPECT_GT(bigger.height, configured.height);
  // Only a size: the template keeps its face.
  bv::Settings().dialog_font_name.clear();
  Seen size_only;
  ASSERT_EQ(bv::ShowDialog(u"PROGRESSDLG2", nullptr, EndAtOnce, reinterpret_cast<LPARAM>(&size_only)), 42);
  EXPECT_EQ(size_only.face, plain.face);
}

TEST_F(WizardDialog, AMissingTemplateGivesMinusOne) {
  Seen seen;
  EXPECT_EQ(bv::ShowDialog(u"NOSUCHDLG", nullptr, EndAtOnce, reinterpret_cast<LPARAM>(&seen)), -1);
  EXPECT_TRUE(seen.face.empty());
}

TEST_F(WizardDialog, AnotherThreadIsRefused) {
  Seen seen;
  INT_PTR result = 0;
  // The call from another thread must give -1 without running EndAtOnce; the same call on the test
  // thread then gives 42, which shows that the refusal comes from the thread and not from the
  // template.
  std::thread other([&] { result = bv::ShowDialog(u"PROGRESSDLG2", nullptr, EndAtOnce, reinterpret_cast<LPARAM>(&seen)); });
  other.join();
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(seen.face.empty()) << "no dialog was made";
  EXPECT_EQ(bv::ShowDialog(u"PROGRESSDLG2", nullptr, EndAtOnce, reinterpret_cast<LPARAM>(&seen)), 42);
}

}  // namespace
}  // namespace bvtest
