// SPDX-License-Identifier: MIT
// Scripts that several test binaries run.
#pragma once

#include <string>

namespace kv38::test {

// One block, beach.jpg at half the width with one caption; with the picture in the folder,
// a run over it says nothing and writes the page.
inline const std::string kGoodScript =
    "Data for KV38\r\n!=\r\nbeach\r\nW50\r\nSea\r\n!SP\r\n!ESF\r\n";

}  // namespace kv38::test
