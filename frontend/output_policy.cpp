// SPDX-License-Identifier: MIT
#include "frontend/output_policy.h"

#include <sys/stat.h>

#include <string>

#include "platform/files.h"

namespace kv38 {

namespace {

// The same name, or another name (a link, "./photo.txt") of the same file.
bool SameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

OutputPolicy DecideOutput(const PathFields& fields, bool overwrite) {
  const std::string page = JoinFileName(fields.folder, fields.output);
  if (!FileExists(page)) return OutputPolicy::kCreate;
  // Replacing the script with the page would lose the only copy of the user's work.
  if (SameFile(page, JoinFileName(fields.folder, fields.source))) {
    return OutputPolicy::kRefuseIsScript;
  }
  return overwrite ? OutputPolicy::kReplace : OutputPolicy::kRefuseExisting;
}

ShortText IsScriptText(const PathFields& fields) {
  const std::string page = JoinFileName(fields.folder, fields.output);
  return Join({"The output file ", page, " is the source file; the page is not written over it."},
              ClassifyEncoding(page));
}

bool DoItEnabledAfterEdit(const PathFields& fields) {
  return DecideOutput(fields, /*overwrite=*/false) == OutputPolicy::kCreate;
}

}  // namespace kv38
