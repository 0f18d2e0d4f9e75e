// The reader of Wine's registry files that `verify` compares snapshots with: every value
// form Wine writes, its escapes, continued lines, and the lines it must refuse rather than
// misread.
#include <gtest/gtest.h>

#include "builder/verify_registry.h"
#include "reg_bytes.h"

namespace bv {
namespace {

using bvtest::RegSzBytes;

RegHive Parse(const std::string& text) {
  RegHive hive;
  std::string error;
  EXPECT_TRUE(ParseWineRegistry(text, "HKLM", hive, error)) << error;
  return hive;
}

struct ValueCase {
  const char* line;     // a value line (or lines) under one key
  const char* name;
  uint32_t type;
  std::string data;
};

TEST(VerifyRegistry, ValueForms) {
  const ValueCase cases[] = {
      // plain and typed strings
      {"@=\"plain\"", "", kRegSz, RegSzBytes(u"plain")},
      {"\"Path\"=str(2):\"%SystemRoot%\\\\system32\"", "Path", kRegExpandSz, RegSzBytes(u"%SystemRoot%\\system32")},
      {"\"Multi\"=str(7):\"one\\0two\\0\"", "Multi", kRegMultiSz, RegSzBytes(std::u16string(u"one\0two\0", 8))},
      {"\"Empty\"=\"\"", "Empty", kRegSz, RegSzBytes(u"")},
      // escapes: quotes, backslashes, C escapes, octal, wide characters
      {"\"Q\"=\"say \\\"hi\\\" \\\\ there\"", "Q", kRegSz, RegSzBytes(u"say \"hi\" \\ there")},
      {"\"C\"=\"a\\tb\\nc\\rd\"", "C", kRegSz, RegSzBytes(u"a\tb\nc\rd")},
      {"\"Esc\"=\"\\033[0m\\01\"", "Esc", kRegSz, RegSzBytes(u"\x1b[0m\x01")},
      {"\"Wide\"=\"Gr\\xfc\\x00dfe \\x6587\\x4ef6\"", "Wide", kRegSz, RegSzBytes(u"Grüße 文件")},
      // a wide character before a hexadecimal letter is written with four digits
      {"\"Four\"=\"\\x00e9a\"", "Four", kRegSz, RegSzBytes(u"éa")},
      {"\"Name \\\"quoted\\\" =x\"=\"v\"", "Name \"quoted\" =x", kRegSz, RegSzBytes(u"v")},
      {"\"Utf8\"=\"caf\xc3\xa9\"", "Utf8", kRegSz, RegSzBytes(u"café")},
      // numbers
      {"\"N\"=dword:0000002a", "N", kRegDword, std::string("\x2a\0\0\0", 4)},
      {"\"Max\"=dword:ffffffff", "Max", kRegDword, std::string("\xff\xff\xff\xff", 4)},
      {"\"Q64\"=hex(b):2a,00,00,00,00,00,00,01", "Q64", kRegQword, std::string("\x2a\0\0\0\0\0\0\x01", 8)},
      // binary, empty binary, continued lines, odd types
      {"\"Bin\"=hex:01,02,ff", "Bin", kRegBinary, "\x01\x02\xff"},
      {"\"None\"=hex:", "None", kRegBinary, ""},
      {"\"Long\"=hex:01,02,\\\n  03,04,\\\n  05", "Long", kRegBinary, "\x01\x02\x03\x04\x05"},
      {"\"Long2\"=hex(7):61,00,00,00,\\\r\n  00,00", "Long2", kRegMultiSz, std::string("a\0\0\0\0\0", 6)},
      {"\"T0\"=hex(0):", "T0", 0, ""},
      // a string type whose data is not a terminated text is written in hexadecimal
      {"\"Odd\"=hex(1):41,00,42", "Odd", kRegSz, std::string("A\0B", 3)},
      {"\"Dw3\"=hex(4):01,02,03", "Dw3", kRegDword, "\x01\x02\x03"},
  };
  for (const ValueCase& c : cases) {
    std::string text = std::string("WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n\n") +
                       "[Software\\\\Test] 1797128183\n#time=1dd8aa7f3414f24\n" + c.line + "\n";
    RegHive hive = Parse(text);
    ASSERT_EQ(hive.count("HKLM\\SOFTWARE\\TEST"), 1u) << c.line;
    const RegKey& key = hive.at("HKLM\\SOFTWARE\\TEST");
    EXPECT_EQ(key.path, "HKLM\\Software\\Test");
    auto it = key.values.find(RegUpper(c.name));
    ASSERT_NE(it, key.values.end()) << c.line;
    EXPECT_EQ(it->second.name, c.name) << c.line;
    EXPECT_EQ(it->second.type, c.type) << c.line;
    EXPECT_EQ(it->second.data, c.data) << c.line;
  }
}

TEST(VerifyRegistry, KeysPathsAndLinks) {
  RegHive hive = Parse(
      "WINE REGISTRY Version 2\r\n"
      ";; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\r\n"
      "\r\n"
      "[Software\\\\Classes\\\\.bv] 1797128183\r\n"
      "#time=1dd8aa7f3414f24\r\n"
      "@=\"Bv.Doc\"\r\n"
      "\r\n"
      "[Software\\\\Brackets \\[x\\] \\xe9t\\xe9] 1797128184\r\n"
      "#class=\"something\"\r\n"
      "\r\n"
      "[Software\\\\Link] 1797128185\r\n"
      "#link\r\n"
      "\"SymbolicLinkValue\"=hex(6):5c,00\r\n"
      "[software\\\\classes\\\\.BV] 1797128186\r\n"
      "\"Other\"=\"x\"\r\n");
  // Three keys, and the parents that Wine does not write when they hold only sub-keys.
  ASSERT_EQ(hive.size(), 5u);
  EXPECT_EQ(hive.at("HKLM\\SOFTWARE\\CLASSES").path, "HKLM\\Software\\Classes");
  EXPECT_TRUE(hive.at("HKLM\\SOFTWARE").values.empty());
  // The same key in another letter case is one key.
  const RegKey& bv = hive.at(RegUpper("HKLM\\Software\\Classes\\.bv"));
  EXPECT_EQ(bv.values.size(), 2u);
  EXPECT_EQ(hive.count(RegUpper("HKLM\\Software\\Brackets [x] été")), 1u);
  EXPECT_EQ(hive.at(RegUpper("HKLM\\Software\\Brackets [x] été")).path, "HKLM\\Software\\Brackets [x] été");
  EXPECT_TRUE(hive.at("HKLM\\SOFTWARE\\LINK").link);
  EXPECT_FALSE(bv.link);
}

TEST(VerifyRegistry, RefusesWhatItCannotRead) {
  const char* bad[] = {
      "\"Before\"=\"a key\"\n",                           // a value before any key
      "[Software\\\\Open 1797128183\n",                   // no closing bracket
      "[K] 1\n\"Unclosed=\"x\"\n",                        // name without its closing quote
      "[K] 1\n\"N\"dword:00000001\n",                     // no "="
      "[K] 1\n\"N\"=dword:1\n",                           // short dword
      "[K] 1\n\"N\"=hex:0g\n",                            // bad byte
      "[K] 1\n\"N\"=hex(zz):00\n",                        // bad type
      "[K] 1\n\"N\"=\"no end\n",                          // unterminated string
      "[K] 1\n\"N\"=\"trailing\"x\n",                     // text after the string
      "[K] 1\n\"N\"=float:1.0\n",                         // unknown form
      "[K] 1\nplain words\n",                             // not a line of the file
  };
  for (const char* text : bad) {
    RegHive hive;
    std::string error;
    EXPECT_FALSE(ParseWineRegistry(text, "HKLM", hive, error)) << text;
    EXPECT_EQ(error.rfind("line ", 0), 0u) << error;
  }
}

TEST(VerifyRegistry, DescribesDataForReaders) {
  EXPECT_EQ(DescribeRegData({"", kRegSz, RegSzBytes(u"C:\\Acme")}), "C:\\Acme");
  EXPECT_EQ(DescribeRegData({"", kRegMultiSz, RegSzBytes(std::u16string(u"a\0b\0", 4))}), "a|b");
  EXPECT_EQ(DescribeRegData({"", kRegDword, std::string("\x2a\0\0\0", 4)}), "42 (0x0000002a)");
  EXPECT_EQ(DescribeRegData({"", kRegBinary, "\x01\xff\x10"}, 2), "01,ff,... (3 bytes)");
  EXPECT_EQ(RegTypeName(kRegExpandSz), "REG_EXPAND_SZ");
  EXPECT_EQ(RegTypeName(0x20), "type 32");
}

}  // namespace
}  // namespace bv
