// A Plavex request as one read hands it over: the letter, then the text archive of its record.
// Nothing read from it may allocate much more than the request itself holds.
#include <boost/archive/archive_exception.hpp>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "layout_server/RequestArchive.h"

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*))
    __attribute__((weak));

namespace {

// A read request's records and the library's own bookkeeping stay well below this.
constexpr size_t kSlack = 1 << 16;
size_t g_limit = 0;  // 0: not reading

void onMalloc(const volatile void*, size_t size) {
  if (g_limit != 0 && size > g_limit) __builtin_trap();
}
void onFree(const volatile void*) {}

// Installed on the first input, so the replay driver of other compilers watches too.
bool watchAllocations() {
  if (__sanitizer_install_malloc_and_free_hooks) __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
  return true;
}

size_t textBytes(const ParamMap& params) {
  size_t n = 0;
  for (const auto& [key, value] : params) n += key.size() + value.size();
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool watching = watchAllocations();
  (void)watching;
  if (size < 1 || size > 70000) return 0;  // one read of the server's buffer
  const std::string_view archive(reinterpret_cast<const char*>(data) + 1, size - 1);
  g_limit = size + kSlack;
  size_t text = 0;
  try {
    switch (data[0]) {
      case 'L': {
        const Request_loadTemplate r = readLoadTemplate(archive);
        text = r.url.size() + textBytes(r.params);
        break;
      }
      case 'R':
        text = textBytes(readRender(archive).params);
        break;
      case 'H':
        text = textBytes(readHitTest(archive).params);
        break;
      default:
        break;
    }
  } catch (const boost::archive::archive_exception&) {
  }
  g_limit = 0;
  if (text > archive.size()) __builtin_trap();
  return 0;
}
