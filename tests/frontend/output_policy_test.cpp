// SPDX-License-Identifier: MIT
// Whether a run may write its page, as both front ends decide it.
#include "frontend/output_policy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/row_name.h"
#include "support/temp_dir.h"

namespace kv38 {
namespace {

struct PolicyCase {
  const char* name;
  const char* existing;  // what stands at the page's name: "" nothing, "file", "folder"
  bool overwrite;
  OutputPolicy policy;
  bool do_it_after_edit;
};

class Policy : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(Policy, FollowsThePagesPresenceAndTheOverwriteChoice) {
  test::TempDir dir;
  const std::string existing = GetParam().existing;
  if (existing == "file") test::WriteFile(dir / "photo.htm", "old");
  if (existing == "folder") {
    ASSERT_EQ(::mkdir((dir / "photo.htm").c_str(), 0700), 0);
  }
  const PathFields fields{dir.path(), "photo.txt", "photo.htm"};
  EXPECT_EQ(DecideOutput(fields, GetParam().overwrite), GetParam().policy);
  EXPECT_EQ(DoItEnabledAfterEdit(fields), GetParam().do_it_after_edit);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Policy,
    ::testing::Values(PolicyCase{"Absent", "", false, OutputPolicy::kCreate, true},
                      PolicyCase{"AbsentOverwrite", "", true, OutputPolicy::kCreate, true},
                      PolicyCase{"Present", "file", false, OutputPolicy::kRefuseExisting, false},
                      PolicyCase{"PresentOverwrite", "file", true, OutputPolicy::kReplace, false},
                      // Only an ordinary file counts as a page; writing onto a folder fails
                      // later with the system's own error.
                      PolicyCase{"AFolderIsNoPage", "folder", false, OutputPolicy::kCreate, true}),
    test::RowName());

TEST(PathFields, AreTidiedAsLeavingTheFieldsTidiesThem) {
  const PathFields fields = TidiedFields("album", "//photo.txt", "/photo.htm");
  EXPECT_EQ(fields.folder, "album/");
  EXPECT_EQ(fields.source, "/photo.txt");
  EXPECT_EQ(fields.output, "photo.htm");
  EXPECT_EQ(TidiedFields("", "a", "b").folder, "/");
}

TEST(PathFields, TheDefaultFolderIsTheCurrentOneWithItsSeparator) {
  const auto folder = DefaultWorkingFolder();
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->front(), '/');
  EXPECT_EQ(folder->back(), '/');
}

}  // namespace
}  // namespace kv38
