// Which support-offer texts are offers, and the address each opens.
#include <gtest/gtest.h>

#include "uninstall/support_offer.h"

namespace bv {
namespace {

TEST(SupportOffer, TheFirstAddressOfTheTextIsTheOffer) {
  const struct {
    const char16_t* text;
    const char16_t* address;
  } rows[] = {
      {u"Having trouble? Visit https://acme.example/help before you uninstall.", u"https://acme.example/help"},
      {u"http://acme.example/a?b=1&c=2", u"http://acme.example/a?b=1&c=2"},
      {u"Write to mailto:help@acme.example, we answer within a day", u"mailto:help@acme.example"},
      {u"MailTo:help@acme.example", u"MailTo:help@acme.example"},
      {u"Our tool: acme-help://start (or https://acme.example)", u"acme-help://start"},
      {u"Link: <https://acme.example/x>", u"https://acme.example/x"},
      {u"\"https://acme.example/q\"", u"https://acme.example/q"},
      {u"https://acme.example/one then https://acme.example/two", u"https://acme.example/one"},
      // No address: no offer.
      {u"", u""},
      {u"Call us at 555-0100 before you uninstall.", u""},
      {u"Files are kept in C:\\Acme\\data or C://odd", u""},
      {u"https:// is not an address", u""},
      {u"mailto: nobody", u""},
      {u"xhttps//acme.example", u""},
  };
  // Compared as UTF-8 so a failure prints readable text.
  for (const auto& row : rows)
    EXPECT_EQ(ToUtf8(SupportOfferAddress(row.text)), ToUtf8(row.address)) << ToUtf8(row.text);
}

}  // namespace
}  // namespace bv
