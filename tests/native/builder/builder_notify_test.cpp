// Notification addresses of a project: empty or HTTP(S), else an error naming file, line
// and key.
#include <gtest/gtest.h>

#include "builder/project.h"

namespace bv {
namespace {

TEST(BuilderNotify, AddressesAreHttpOrHttps) {
  Project project;
  std::string error;
  ASSERT_TRUE(ParseProject("[product]\nname = \"A\"\n[notify]\nstart = \"\"\n"
                           "installed = \"https://acme.example/i?v=%version%&s=%Session%\"\n"
                           "uninstalled = \"HTTP://127.0.0.1:8080/u\"\n",
                           "dir/p.toml", project, error))
      << error;
  // The "installed" key fills `installed_notify_url`, but "uninstalled" fills the field named
  // plainly `notify_url`.
  EXPECT_EQ(project.record.installed_notify_url, u"https://acme.example/i?v=%version%&s=%Session%");
  EXPECT_EQ(project.record.notify_url, u"HTTP://127.0.0.1:8080/u");

  const struct {
    const char* text;
    const char* message;
  } rows[] = {
      {"[product]\nname = \"A\"\n[notify]\ncorrupt = \"ftp://acme.example/c\"\n",
       "dir/p.toml:4: notify.corrupt: \"ftp://acme.example/c\" is not an http:// or https:// address"},
      {"[product]\nname = \"A\"\n[notify]\n\ncancelled = \"acme.example/c\"\n",
       "dir/p.toml:5: notify.cancelled: \"acme.example/c\" is not an http:// or https:// address"},
      {"[product]\nname = \"A\"\n[notify]\nstart = \"https://\"\n",
       "dir/p.toml:4: notify.start: \"https://\" is not an http:// or https:// address"},
  };
  // One project and one error string are reused across rows. Unlike the prefix checks in other
  // files, the whole message must match exactly.
  for (const auto& row : rows) {
    EXPECT_FALSE(ParseProject(row.text, "dir/p.toml", project, error)) << row.text;
    EXPECT_EQ(error, row.message);
  }
}

}  // namespace
}  // namespace bv
