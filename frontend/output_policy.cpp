#include "frontend/output_policy.h"

#include "platform/files.h"

namespace kv38 {

OutputPolicy DecideOutput(const PathFields& fields, bool overwrite) {
  if (!FileExists(JoinFileName(fields.folder, fields.output))) return OutputPolicy::kCreate;
  return overwrite ? OutputPolicy::kReplace : OutputPolicy::kRefuseExisting;
}

bool DoItEnabledAfterEdit(const PathFields& fields) {
  return DecideOutput(fields, /*overwrite=*/false) != OutputPolicy::kRefuseExisting;
}

}  // namespace kv38
