// The conditions of [[delete]] rules: each name of the project file becomes the kind whose
// meaning the engine gives it when it decides about a file.
#include <gtest/gtest.h>

#include "builder/project.h"
#include "uninstall/removal_rules.h"

namespace bv {
namespace {

TEST(BuilderDeleteConditions, NamesMeanWhatTheEngineDoes) {
  // How the file's date or size compares with the value: below, equal, above.
  const struct {
    const char* name;
    bool below, equal, above;
  } rows[] = {
      {"none", true, true, true},
      {"date-before", true, true, false},
      {"date-equal", false, true, false},
      {"date-after", false, true, true},
      {"value-below", true, false, false},
      {"value-equal", false, true, false},
      {"value-above", false, false, true},
  };
  for (const auto& row : rows) {
    Project project;
    std::string error;
    ASSERT_TRUE(ParseProject(std::string("[product]\nname = \"A\"\n[[delete]]\npath = \"%InstallDir%\\\\*.log\"\n"
                                         "condition = \"") + row.name + "\"\nvalue = \"2024-01-01\"\n",
                             "p.toml", project, error))
        << error;
    ASSERT_EQ(project.record.delete_list.size(), 1u);
    const int kind = project.record.delete_list[0].condition_kind;
    EXPECT_EQ(DeleteConditionMet(kind, -1), row.below) << row.name << " kind " << kind;
    EXPECT_EQ(DeleteConditionMet(kind, 0), row.equal) << row.name << " kind " << kind;
    EXPECT_EQ(DeleteConditionMet(kind, 1), row.above) << row.name << " kind " << kind;
  }
  // The date kinds are 1 to 3 and the size kinds 4 to 6, as the engine reads them.
  Project project;
  std::string error;
  ASSERT_TRUE(ParseProject("[product]\nname = \"A\"\n[[delete]]\npath = \"a\"\ncondition = \"date-equal\"\n"
                           "value = \"2024-01-01\"\n[[delete]]\npath = \"b\"\ncondition = \"value-equal\"\nvalue = \"0\"\n",
                           "p.toml", project, error))
      << error;
  EXPECT_EQ(project.record.delete_list[0].condition_kind, 1);
  EXPECT_EQ(project.record.delete_list[1].condition_kind, 4);
}

}  // namespace
}  // namespace bv
