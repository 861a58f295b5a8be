// SPDX-License-Identifier: MIT
// The manifest and the complete-or-nothing writes, on the real kernel.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "photos/durable_file.h"
#include "photos/manifest.h"
#include "platform/platform_error.h"
#include "support/temp_dir.h"

namespace kv38::photos {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Manifest, KeepsOddNamesAcrossSaveAndLoad) {
  TempDir dir;
  Manifest manifest;
  manifest.Set("tab\there 100%.jpg", {{12, 34}, "w640 x2 q85 credits", {56, 78}});
  manifest.Set("photo.htm", {{}, "page", {9, 10}});
  manifest.Save(dir.path());
  const Manifest loaded = Manifest::Load(dir.path());
  ASSERT_EQ(loaded.Size(), 2u);
  const ManifestEntry* entry = loaded.Find("tab\there 100%.jpg");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->source, (FileStamp{12, 34}));
  EXPECT_EQ(entry->settings, "w640 x2 q85 credits");
  EXPECT_EQ(entry->written, (FileStamp{56, 78}));
}

TEST(Manifest, AForeignOrDamagedOneClaimsNothing) {
  TempDir dir;
  WriteFile(dir / kManifestName, "my notes\n");
  EXPECT_EQ(Manifest::Load(dir.path()).Size(), 0u);
  WriteFile(dir / kManifestName, "kv38-photos manifest 1\nbeach.jpg\t1\t2\n");
  EXPECT_EQ(Manifest::Load(dir.path()).Size(), 0u);
}

TEST(WholeFile, ReplacesAnEarlierFileAndLeavesNothingElse) {
  TempDir dir;
  WriteFile(dir / "beach.jpg", "old");
  WriteWholeFile(dir / "beach.jpg", "new picture");
  WriteWholeFile(dir / "sunset.jpg", "another");
  EXPECT_EQ(ReadFile(dir / "beach.jpg"), "new picture");
  EXPECT_EQ(ReadFile(dir / "sunset.jpg"), "another");
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"beach.jpg", "sunset.jpg"}));
}

// A file-size limit makes the kernel refuse the write half-way; the earlier file must stay
// whole and no part of the new one may remain.
TEST(WholeFile, AWriteTheKernelRefusesLeavesTheEarlierFileWhole) {
  TempDir dir;
  WriteFile(dir / "beach.jpg", "the earlier copy");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100, 100};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      WriteWholeFile(dir / "beach.jpg", std::string(1000, 'x'));
    } catch (const PlatformError&) {
      ::_exit(0);
    }
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write did not raise";
  EXPECT_EQ(ReadFile(dir / "beach.jpg"), "the earlier copy");
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"beach.jpg"}));
}

}  // namespace
}  // namespace kv38::photos
