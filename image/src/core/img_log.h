#pragma once
// Error and detail records of the image library, each on the trace channel of its class.
#include <cstdint>
#include <functional>
#include <string>

namespace image_detail {

enum class ChannelConfig {
  FromSettings,  // configured through the trace settings, default mask 83
  Always255,     // opened at program start with mask 255
};

// printf-style record at level on the channel named name.
void ImgLog(const char* name, ChannelConfig config, int level, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Test hook: sees every record (channel name, level, text) before it goes to the channel.
using LogObserver = std::function<void(const std::string& channel, int level, const std::string& text)>;
void SetLogObserver(LogObserver observer);

}  // namespace image_detail
