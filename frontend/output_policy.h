// SPDX-License-Identifier: MIT
// Whether a run may write its page: the one rule the window's "Do it" and kv38-cli's
// refusal both follow.
#pragma once

#include "frontend/path_fields.h"

namespace kv38 {

enum class OutputPolicy {
  kCreate,          // no page of that name yet
  kReplace,         // a page exists and replacing it was allowed
  kRefuseExisting,  // a page exists and replacing it was not allowed
  kRefuseIsScript,  // the page's name leads to the script itself
};

OutputPolicy DecideOutput(const PathFields& fields, bool overwrite);

// What both front ends say when the page would be the script.
ShortText IsScriptText(const PathFields& fields);

// After any edit of a path field the overwrite box is unchecked, so "Do it" may only
// create: it is enabled exactly when no page of that name exists.
bool DoItEnabledAfterEdit(const PathFields& fields);

}  // namespace kv38
