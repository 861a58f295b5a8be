// SPDX-License-Identifier: MIT
// The state one click of "Do it" creates and its steps share.
#pragma once

#include <cstdint>
#include <optional>

#include "generator/picture_checks.h"
#include "generator/run_host.h"
#include "platform/page_store.h"
#include "platform/short_text.h"
#include "platform/text_file.h"

namespace kv38 {

// The writer's working storage; it belongs to the window and outlives a run.
struct WriterFields {
  ShortText LineBuf;
  ShortText SizeLine;
  ShortText SizeAttr;
  TextFile OutFile;
  std::int16_t PixelSize = 0;
  std::int16_t RefWidth = 0;
};

struct RunOptions {
  // Read, check and walk every block, showing the same messages and raising what the
  // page's name would raise, but touch no file.
  bool check_only = false;
  // Whether a page of that name may be replaced; with kCreateOnly one that appears while
  // the run writes is left alone.
  Replace replace = Replace::kAllowed;
  // With kAllowed, the page is replaced only while it is still this file (a watch's own
  // page, which another program may replace meanwhile); nothing: whatever is there.
  std::optional<PageIdentity> only_replacing = std::nullopt;
};

struct GenerationRun {
  GenerationRun(RunHost& run_host, WriterFields& writer_fields, RunOptions run_options = {})
      : host(run_host), fields(writer_fields), options(run_options) {}

  RunHost& host;
  WriterFields& fields;
  RunOptions options;

  bool RunOk = false;
  std::int16_t CurLine = 0;
  std::int16_t LineCount = 0;

  // Whether the pictures the blocks ask for are there, said before the page is put in
  // place (see CloseOutput) or before the run stops with an error.
  PictureChecks pictures{host};
};

}  // namespace kv38
