#pragma once
// Requests written by hand in the text-archive form the server reads: the letter, then the
// signature, the library version, the record's class information and its members, separated by
// single blanks.
#include <cstdint>
#include <map>
#include <string>

namespace plavex_client {

using Params = std::map<std::string, std::string>;

struct ArchiveHeader {
  std::string signature = "serialization::archive";
  unsigned version = 11;
};

std::string loadTemplateRequest(const std::string& url, const Params& params, int32_t timeout,
                                const ArchiveHeader& header = {});
std::string renderRequest(int32_t width, int32_t height, const Params& params,
                          const ArchiveHeader& header = {});
std::string hitTestRequest(int32_t width, int32_t height, int32_t x, int32_t y, const Params& params,
                           const ArchiveHeader& header = {});

// The reply of a successful render of that size.
inline size_t renderReplySize(int32_t width, int32_t height) {
  return 1 + size_t(3) * size_t(width) * size_t(height);
}

}  // namespace plavex_client
