// SPDX-License-Identifier: MIT
// Names each row of a parameterised table by its `name` field.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace kv38::test {

struct RowName {
  template <class Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
    return row.param.name;
  }
};

}  // namespace kv38::test
