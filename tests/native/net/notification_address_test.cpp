// Notification addresses: placeholders filled and encoded; the scheme check of the builder;
// the form body of the report post.
#include <gtest/gtest.h>

#include "net/form_post.h"
#include "net/notification_address.h"

namespace bv {
namespace {

NotificationFacts Facts() {
  NotificationFacts f;
  f.version = u"2.5 beta";
  f.session = 0x7FFFFFFFFFFFFFFFull;
  f.os_code = 29;
  f.os_major = 10;
  f.os_minor = 0;
  f.os_name = u"Windows 10";
  f.os_description = u"WINE 8.0 reporting as Windows 10 Pro x64";
  f.os_server = false;
  return f;
}

TEST(NotificationAddress, EveryPlaceholderFilledAndEncoded) {
  const struct {
    const char16_t* url;
    const char16_t* expected;
  } cases[] = {
      {u"https://a.example/n?v=%version%&s=%Session%", u"https://a.example/n?v=2.5%20beta&s=9223372036854775807"},
      {u"http://a/?os=%OS%&M=%OSMajor%&m=%OSMinor%&srv=%OSServer%", u"http://a/?os=29&M=10&m=0&srv=0"},
      {u"http://a/?n=%OSName%&d=%OSDescription%",
       u"http://a/?n=Windows%2010&d=WINE%208.0%20reporting%20as%20Windows%2010%20Pro%20x64"},
      // Letter case of the names does not matter; the author's own text is kept as written.
      {u"http://a/%VERSION%/%session%?x=%41", u"http://a/2.5%20beta/9223372036854775807?x=%41"},
      // A percent sign that starts no placeholder, and a value that looks like one.
      {u"http://a/?p=100%&f=%Failed%", u"http://a/?p=100%&f=0"},
      {u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(ToUtf8(FillNotificationAddress(c.url, Facts())), ToUtf8(c.expected));

  NotificationFacts f = Facts();
  f.version = u"%Session%\u00e9";  // an inserted value is not searched again
  f.failed = true;
  EXPECT_EQ(ToUtf8(FillNotificationAddress(u"http://a/?v=%version%&f=%failed%", f)),
            "http://a/?v=%25Session%25%C3%A9&f=1");
}

TEST(NotificationAddress, OnlyHttpAndHttpsWithAHost) {
  for (const char16_t* good : {u"http://a", u"HTTPS://acme.example/x?y", u"http://127.0.0.1:8080/"})
    EXPECT_TRUE(IsHttpAddress(good)) << ToUtf8(good);
  for (const char16_t* bad : {u"", u"ftp://a/", u"file:///c:/x", u"http:/a", u"http://", u"https:///x", u"acme.example",
                              u"mailto:a@b", u" http://a"})
    EXPECT_FALSE(IsHttpAddress(bad)) << ToUtf8(bad);
}

TEST(FormPost, FieldsEncodedInUtf8) {
  EXPECT_EQ(EncodeFormBody({{"from", "Installer <x@y>"}, {"body", "a=b&c\r\n\xC3\xA9"}, {"headers", ""}}),
            "from=Installer%20%3Cx%40y%3E&body=a%3Db%26c%0D%0A%C3%A9&headers=");
}

}  // namespace
}  // namespace bv
