// Core helpers against the real Win32 API.
#include <gtest/gtest.h>

#include <vector>

#include "core/codepage.h"
#include "core/text_forms.h"
#include "core/win32/wide.h"
#include "payload/pe_image.h"
#include "window_driver.h"

namespace bv {
namespace {

// The path encoded in the ANSI page must decode back unchanged. A "|" prefix marks UTF-8, so a
// character outside that page still survives.
TEST(Win32Core, SystemCodePageRoundTripsAPathForm) {
  // The prefix's ANSI code page is 1252 unless the test machine says otherwise.
  const String path = u"C:\\Caf\u00e9";
  std::string enc = EncodePath(path, AnsiCodePage());
  EXPECT_EQ(DecodePath(enc), path);
  EXPECT_EQ(DecodePath("|" + ToUtf8(u"\u6587")), u"\u6587");
}

// The message text must end without a trailing newline.
TEST(Win32Core, SystemErrorTextHasNoLineBreak) {
  String t = SystemErrorText(ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(t.empty());
  EXPECT_NE(t.back(), u'\n');
}

// Only a header-sized head of the built engine is read. LocateSetupSection must still reach its
// section table, with at least four sections, and report no setup section.
TEST(Win32Core, TheEngineHasNoSetupSection) {
  String engine = bvtest::BinDir() + u"\\brevandor-engine.exe";
  HANDLE f = CreateFileW(W(engine), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE) << ToUtf8(engine);
  std::vector<uint8_t> head(kPeHeaderReadSize);
  DWORD got = 0;
  ReadFile(f, head.data(), static_cast<DWORD>(head.size()), &got, nullptr);
  CloseHandle(f);
  SetupSectionLocation loc = LocateSetupSection(head.data(), got);
  EXPECT_EQ(loc.outcome, SetupSectionLocation::kNoSection);
  EXPECT_GE(loc.section_count, 4u);
}

}  // namespace
}  // namespace bv
