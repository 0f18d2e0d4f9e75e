/*
 * Checks the wizard's pure rules, with no window involved. It covers which dialog template a style
 * value picks, which Start menu folder names pass, and how a text is recognised as rich text or
 * decoded as plain text. It also covers placeholder and line-end rewriting, the first language
 * offered, link markup and the scrolled-to-end test. Each test feeds fixed inputs to one free
 * function and compares the result, and no test depends on another.
 */
#include "ui/wizard_rules.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

// Style 0 adds "2", 1 keeps the base name and 3 adds "4"; 2 and every other value tried here, 4, 7
// and 0xFFFFFFFF, add "3".
TEST(WizardRules, StyleValuesPickTheirTemplates) {
  struct Case {
    uint32_t style;
    const char16_t* name;
  } cases[] = {{0, u"LICENSEDLG2"}, {1, u"LICENSEDLG"}, {2, u"LICENSEDLG3"}, {3, u"LICENSEDLG4"},
               {7, u"LICENSEDLG3"}, {4, u"LICENSEDLG3"}, {0xFFFFFFFF, u"LICENSEDLG3"}};
  for (const Case& c : cases) EXPECT_EQ(TemplateName(u"LICENSEDLG", c.style), c.name) << c.style;
}

// An empty name and single backslashes pass, a trailing backslash included. A doubled or leading
// backslash, a drive colon, a forward slash and any of " < > | * ? ; are refused.
TEST(WizardRules, StartMenuNames) {
  struct Case {
    const char16_t* name;
    bool valid;
  } cases[] = {
      {u"", true},           {u"Acme", true},          {u"Acme\\Tools", true},     {u"Acme Tools 2.0", true},
      {u"Acme\\\\Tools", false}, {u"\\Acme", false},   {u"C:Acme", false},         {u"Acme/Tools", false},
      {u"Acme\"", false},    {u"A<b", false},          {u"A>b", false},            {u"A|b", false},
      {u"A*", false},        {u"A?", false},           {u"A;b", false},            {u"Acme\\", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidStartMenuName(c.name), c.valid) << ToUtf8(c.name);
}

using namespace std::literals;
// Copies the view's bytes unchanged; the "sv" literals keep embedded zero bytes that a C string
// would cut.
Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

// "{\rtf" must begin at byte 0 or right after a UTF-8 mark, which RichTextBody strips. A leading
// space or the cut-short "{\rt" stays plain.
TEST(WizardRules, RichTextIsRecognisedWithOrWithoutMark) {
  EXPECT_TRUE(IsRichText(B("{\\rtf1\\ansi hello}")));
  EXPECT_TRUE(IsRichText(B("\xEF\xBB\xBF{\\rtf1 x}")));
  EXPECT_EQ(RichTextBody(B("\xEF\xBB\xBF{\\rtf1 x}")), "{\\rtf1 x}");
  EXPECT_FALSE(IsRichText(B("{\\rt")));
  EXPECT_FALSE(IsRichText(B(" {\\rtf1}")));
  EXPECT_FALSE(IsRichText(B("")));
}

// FF FE selects UTF-16 little-endian, and a UTF-8 mark or valid UTF-8 decodes as UTF-8. Other
// bytes fall back to the Western code page. The single byte after FF FE can't form a unit, so
// nothing remains.
TEST(WizardRules, PlainTextsDecodeByTheirForm) {
  EXPECT_EQ(DecodePlainText(B("\xFF\xFEH\0i\0"sv)), u"Hi");
  EXPECT_EQ(DecodePlainText(B("\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F" "e")), u"Grüße");
  EXPECT_EQ(DecodePlainText(B("Gr\xC3\xBC\xC3\x9F" "e")), u"Grüße");
  EXPECT_EQ(DecodePlainText(B("Gr\xFC\xDF" "e")), u"Grüße");  // Western code page
  EXPECT_EQ(DecodePlainText(B("\xFF\xFE" "A")), u"");          // odd trailing byte dropped
}

// Every occurrence of the three tags is replaced whatever its case, while unclosed or unknown tags
// stay as they are.
TEST(WizardRules, PlaceholdersIgnoreLetterCase) {
  EXPECT_EQ(ReplaceTextPlaceholders(u"<Product> (<DESCRIPTION>) in <os>, <product>.", u"Acme", u"Tools", u"C:\\Windows"),
            u"Acme (Tools) in C:\\Windows, Acme.");
  EXPECT_EQ(ReplaceTextPlaceholders(u"<prod <> <", u"A", u"B", u"C"), u"<prod <> <");
}

TEST(WizardRules, LineEndsBecomeCrLf) { EXPECT_EQ(WithCrLf(u"a\nb\r\nc\rd"), u"a\r\nb\r\nc\r\nd"); }

// A list entry matches when it begins the system name, ignoring case and the trailing space. With
// no match English is chosen, else entry 0. ChosenLanguage clamps -1 to 0 and 7 to the last of 3,
// which is 2.
TEST(WizardRules, InitialLanguage) {
  std::vector<String> list = {u"Deutsch", u"English", u"Français"};
  EXPECT_EQ(InitialLanguage(list, u"Deutsch (Deutschland)"), 0u);
  EXPECT_EQ(InitialLanguage(list, u"français "), 2u);
  EXPECT_EQ(InitialLanguage(list, u"Italiano"), 1u);
  EXPECT_EQ(InitialLanguage({u"Deutsch", u"Français"}, u"Italiano"), 0u);
  EXPECT_EQ(ChosenLanguage(-1, 3), 0u);
  EXPECT_EQ(ChosenLanguage(2, 3), 2u);
  EXPECT_EQ(ChosenLanguage(7, 3), 2u);
}

// Only the first <a> receives the address; later ones and texts without a link are left alone.
TEST(WizardRules, LinkMarkupTakesTheAddress) {
  EXPECT_EQ(LinkMarkup(u"Visit the <a>site</a> or <a>this</a>.", u"https://example.com/"),
            u"Visit the <a href=\"https://example.com/\">site</a> or <a>this</a>.");
  EXPECT_EQ(LinkMarkup(u"no link", u"x"), u"no link");
}

// With 0 to 99 and a page of 20, position 80 reaches the end because 80 + 20 passes 99, and 79
// does not. A range shorter than the page, or all zeros, counts as already at the end.
TEST(WizardRules, ScrolledToEnd) {
  EXPECT_TRUE(ScrolledToEnd(0, 10, 20, 0));   // fits: no scrolling needed
  EXPECT_TRUE(ScrolledToEnd(0, 0, 0, 0));     // no scroll bar at all
  EXPECT_FALSE(ScrolledToEnd(0, 99, 20, 0));
  EXPECT_FALSE(ScrolledToEnd(0, 99, 20, 79));
  EXPECT_TRUE(ScrolledToEnd(0, 99, 20, 80));
}

}  // namespace
}  // namespace bv
