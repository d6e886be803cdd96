#pragma once
// The file a seed command names: only a regular file is read, whole.
#include <cstdint>
#include <string>
#include <vector>

namespace devhost_daemon {

// The limit on what a seed may store; the largest flash region is smaller.
constexpr size_t kMaxSeedBytes = 16u << 20;

// False with the reason when path is no readable regular file or is larger than the limit.
bool ReadRegularFile(const std::string& path, std::vector<uint8_t>* data, std::string* why);

}  // namespace devhost_daemon
