// The 8-bit path form, the CSV line rule, the date format and the file status codes.
#include <gtest/gtest.h>

#include "core/codepage.h"
#include "core/text_forms.h"

namespace bv {
namespace {

TEST(PathForm, AsciiIsUnchangedWhateverTheCodePage) {
  for (unsigned cp : {0u, 1252u, 65001u}) EXPECT_EQ(EncodePath(u"C:\\Program Files\\Acme\\a|b.txt", cp), "C:\\Program Files\\Acme\\a|b.txt");
}

TEST(PathForm, NonAsciiWithoutCodePageIsUtf8AndRoundTrips) {
  const String path = u"C:\\Caf\u00e9\\na\u00efve \u6587\u4ef6.txt";
  std::string enc = EncodePath(path);
  ASSERT_EQ(enc[0], '|');
  EXPECT_EQ(enc.substr(1), ToUtf8(path));
  EXPECT_EQ(DecodePath(enc), path);
}

TEST(PathForm, CodePageBytesOnlyWhenTheWholePathConvertsBack) {
  // Every character of this path exists in code page 1252.
  EXPECT_EQ(EncodePath(u"C:\\Caf\u00e9\u20ac", 1252), std::string("C:\\Caf\xe9\x80"));
  EXPECT_EQ(DecodePath(std::string("C:\\Caf\xe9\x80")), u"C:\\Caf\u00e9\u20ac");
  // One character that 1252 cannot hold sends the whole path to UTF-8.
  const String mixed = u"C:\\Caf\u00e9\\\u0416";
  EXPECT_EQ(EncodePath(mixed, 1252), "|" + ToUtf8(mixed));
}

TEST(PathForm, LeadingBarAlwaysMeansUtf8) {
  EXPECT_EQ(DecodePath("|C:\\\xc3\xa9t\xc3\xa9"), u"C:\\\u00e9t\u00e9");
  EXPECT_EQ(DecodePath("|"), u"");
}

struct CsvCase {
  std::vector<std::string> fields;
  std::string line;
};

class CsvWrite : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CsvWrite, QuotesWhatNeedsItAndReadsBack) {
  const CsvCase& c = GetParam();
  EXPECT_EQ(WriteCsvLine(c.fields), c.line);
  EXPECT_EQ(ReadCsvLine(c.line), c.fields);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CsvWrite,
    ::testing::Values(
        // plain fields
        CsvCase{{"a", "b", "c"}, "a,b,c\r\n"},
        // characters that force quotes anywhere in a field
        CsvCase{{"a,b", "x"}, "\"a,b\",x\r\n"}, CsvCase{{"say \"hi\""}, "\"say \"\"hi\"\"\"\r\n"},
        CsvCase{{"t\tab"}, "\"t\tab\"\r\n"}, CsvCase{{"semi;colon"}, "\"semi;colon\"\r\n"},
        CsvCase{{"pipe|bar"}, "\"pipe|bar\"\r\n"}, CsvCase{{"two\r\nlines"}, "\"two\r\nlines\"\r\n"},
        // characters that force quotes at the start or the end only
        CsvCase{{" lead"}, "\" lead\"\r\n"}, CsvCase{{"trail "}, "\"trail \"\r\n"},
        CsvCase{{"'apos"}, "\"'apos\"\r\n"}, CsvCase{{"#hash"}, "\"#hash\"\r\n"},
        CsvCase{{"mid'dle#ok"}, "mid'dle#ok\r\n"},
        // empty fields
        CsvCase{{"", "", ""}, ",,\r\n"}),
    [](const auto& info) { return "row" + std::to_string(info.index); });

TEST(CsvRead, TrimsSkipsAndSplitsAsWritten) {
  // Spaces before a field are skipped; trailing blanks trimmed; one pair of quotes removed.
  EXPECT_EQ(ReadCsvLine("  a ,\tb\t, \"c, d\" "), (std::vector<std::string>{"a", "b", "c, d"}));
  // A comma at the very end gives one more, empty field.
  EXPECT_EQ(ReadCsvLine("x,y,"), (std::vector<std::string>{"x", "y", ""}));
  // A doubled quote inside a quoted field does not close it.
  EXPECT_EQ(ReadCsvLine("\"a\"\",b\",c"), (std::vector<std::string>{"a\",b", "c"}));
  EXPECT_EQ(ReadCsvLine(""), (std::vector<std::string>{""}));
  EXPECT_EQ(ReadCsvLine("only\r\n"), (std::vector<std::string>{"only"}));
}

TEST(DateFormat, FillsEveryPairAndCopiesTheRest) {
  DateTime t{2024, 3, 5, 7, 4, 9};
  EXPECT_EQ(FormatDate("yy/mm/dd HH:ii:ss", t), "2024/03/05 07:04:09");
  EXPECT_EQ(FormatDate("yymmdd", t), "20240305");
  EXPECT_EQ(FormatDate("y-m [yy]", t), "y-m [2024]");
  DateTime early{987, 12, 31, 23, 59, 58};
  EXPECT_EQ(FormatDate("yy/mm/dd HH:ii:ss", early), "0987/12/31 23:59:58");
}

TEST(FileStatus, TextsAndSystemErrors) {
  struct Row {
    int code;
    const char* text;
    uint32_t error;
  } rows[] = {
      {0, "Success.", 0},
      {3, "The file was not found.", 2},
      {5, "The file is locked by another application.", 32},
      {13, "The file's Read-Only attribute is set.", 5},
      {20, "The device is not ready (usually because no disk is inserted).", 21},
      {22, "Erasure verification failed.", 13915},
      {28, "The file is already open.", 0x80004005},
      // outside the table
      {29, "An unknown error occurred.", 0x80004005},
      {-1, "An unknown error occurred.", 0x80004005},
  };
  for (const Row& r : rows) {
    EXPECT_STREQ(StatusText(r.code), r.text) << "code " << r.code;
    EXPECT_EQ(StatusSystemError(r.code), r.error) << "code " << r.code;
  }
  EXPECT_TRUE(StatusIsSuccess(0));
  EXPECT_TRUE(StatusIsSuccess(28));
  EXPECT_FALSE(StatusIsSuccess(27));
}

TEST(CodePage1252, RoundTripsTheHighHalfAndMarksTheUnmappable) {
  std::string all;
  for (int b = 0x20; b < 0x100; ++b)
    if (b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D) all.push_back(static_cast<char>(b));
  EXPECT_EQ(ToCodePage(FromCodePage(all, 1252), 1252), all);
  EXPECT_EQ(ToCodePage(u"\u0416x\U0001F600", 1252), "?x?");
}

}  // namespace
}  // namespace bv
