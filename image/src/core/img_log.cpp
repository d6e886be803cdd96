/*
 * Formats a message once, then gives it to the observer, if there is one, and to the trace channel
 * of that name. One process-wide registry holds both, behind one lock.
 */
#include "core/img_log.h"

#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include "foundation/CInitTTrace.h"
#include "foundation/TraceChannel.h"

namespace image_detail {
namespace {

constexpr uint8_t kDefaultMask = 83;

struct Registry {
  std::mutex lock;
  std::map<std::string, std::unique_ptr<TraceChannel>> channels;
  LogObserver observer;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry();  // outlives every static image object
  return *registry;
}

// One channel per class name for the whole process, opened on first use.
TraceChannel& ChannelFor(Registry& r, const char* name, ChannelConfig config) {
  // The caller must hold the registry's lock. The configuration counts only on a name's first use;
  // later calls get the existing channel.
  auto it = r.channels.find(name);
  if (it != r.channels.end()) return *it->second;
  std::unique_ptr<TraceChannel> channel;
  if (config == ChannelConfig::Always255) {
    channel = std::make_unique<TraceChannel>(name, 255);
  } else {
    channel = std::make_unique<TraceChannel>();
    CInitTTrace::ConfigureChannel(*channel, name, "", "", kDefaultMask);
  }
  TraceChannel& ref = *channel;
  r.channels.emplace(name, std::move(channel));
  return ref;
}

}  // namespace

void ImgLog(const char* name, ChannelConfig config, int level, const char* format, ...) {
  // Longer messages are cut to 1023 characters plus the terminator.
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  Registry& r = TheRegistry();
  LogObserver observer;
  TraceChannel* channel = nullptr;
  {
    std::lock_guard<std::mutex> guard(r.lock);
    // Copied under the lock but called after it is released, so an observer may log or replace
    // itself without deadlock.
    observer = r.observer;
    channel = &ChannelFor(r, name, config);
  }
  if (observer) observer(name, level, text);
  // Passing the text as an argument keeps a percent sign in it from being read as a format.
  channel->Print(level, "%s", text);
}

void SetLogObserver(LogObserver observer) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.observer = std::move(observer);
}

}  // namespace image_detail
