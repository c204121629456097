// A fuzzer's input as a series of datagrams.
#pragma once

#include "base/byte_reader.h"

#include <vector>

/// Each stands behind a length byte, and gets a block of its own so that reading past it is caught.
inline std::vector<std::vector<char>> datagramsOf(Util::ByteReader &input) {
  std::vector<std::vector<char>> datagrams;
  while (const auto bytes = input.lengthPrefixed(1)) datagrams.emplace_back(bytes->begin(), bytes->end());
  return datagrams;
}
