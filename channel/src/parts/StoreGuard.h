#pragma once
// The store guards of the optical parts, from the one table of access words and guards.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/AccessWords.h"

namespace ORVA {
namespace store_guard {

inline std::string Text(access_words::Secret which) {
  return access_words::Get(which);
}
inline uint32_t Value(access_words::Secret which) {
  return static_cast<uint32_t>(std::strtoul(Text(which).c_str(), nullptr, 16));
}

}  // namespace store_guard
}  // namespace ORVA
