// SPDX-License-Identifier: MIT
// Expects a statement to raise the platform's error with exactly the given text.
#pragma once

#include <gtest/gtest.h>

#include "platform/platform_error.h"

// Passes only when a PlatformError leaves the statement and its Text() equals the expected text. A
// statement that returns normally adds a failure, and an exception of another type travels on to
// the caller. Both failures are non-fatal, so the test continues.
#define EXPECT_PLATFORM_ERROR(statement, expected_text)                            \
  do {                                                                             \
    try {                                                                          \
      statement;                                                                   \
      ADD_FAILURE() << "no PlatformError from: " #statement;                       \
    } catch (const ::kv38::PlatformError& kv38_platform_error) {                   \
      EXPECT_EQ(kv38_platform_error.Text(), expected_text) << "from: " #statement; \
    }                                                                              \
  } while (false)
