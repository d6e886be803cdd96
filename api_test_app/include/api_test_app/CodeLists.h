#pragma once
// The impression and position codes offered for an acquisition, in list order.
#include <cstddef>
#include <cstdint>

struct NamedCode {
  const char* name;
  int32_t code;
};

extern const NamedCode kImpressionTypes[27];
extern const NamedCode kPositionTypes[48];
