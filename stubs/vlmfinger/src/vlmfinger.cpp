// Stand-in of the outside finger-image decoder over the raster format of vlmfinger_format.h.
#include "vlmfinger/vlmfinger.h"

#include <new>
#include <vector>

#include "vlmfinger/vlmfinger_format.h"

namespace {

// hasPicture can be true while the raster is empty and the size 0 x 0: the header was recognised
// but its runs did not fill the picture.
struct Decoder {
  bool hasPicture = false;
  std::vector<uint8_t> raster;
  uint32_t width = 0;
  uint32_t height = 0;
};

constexpr int32_t kBadArgument = -1;
constexpr uint32_t kPictureKind = 1;

}  // namespace

extern "C" {

int32_t vlmfinger_create(void** handle) {
  if (!handle) return kBadArgument;
  *handle = new (std::nothrow) Decoder;
  return *handle ? 0 : kBadArgument;
}

int32_t vlmfinger_decode(void* handle, const void* data, uint32_t size) {
  auto* d = static_cast<Decoder*>(handle);
  if (!d) return kBadArgument;
  // Decoding replaces the former picture even on failure, since Decode clears the raster and size
  // first.
  d->hasPicture =
      vlmfinger_format::Decode(static_cast<const uint8_t*>(data), size, d->raster, d->width, d->height);
  return d->hasPicture ? 0 : kBadArgument;
}

int32_t vlmfinger_query(void* handle, const uint64_t* selector, VlmfingerEntry* entries, int32_t* count) {
  auto* d = static_cast<Decoder*>(handle);
  if (!d || !count) return kBadArgument;
  // Only bit 0 of the selector matters, as there is at most one picture. A null selector picks
  // none, which is still a success with count 0.
  int32_t available = d->hasPicture && selector && (*selector & 1) ? 1 : 0;
  if (!entries) {
    *count = available;
    return 0;
  }
  int32_t n = *count < available ? *count : available;
  for (int32_t i = 0; i < n; ++i) entries[i] = VlmfingerEntry{kPictureKind, static_cast<uint32_t>(i), 0};
  *count = n;
  return 0;
}

int32_t vlmfinger_get_raster(void* handle, const VlmfingerEntry* entry, int32_t* width, int32_t* height,
                             uint8_t* raster) {
  auto* d = static_cast<Decoder*>(handle);
  if (!d || !entry || !width || !height) return kBadArgument;
  // The entry must be the one query gives out, kind 1 and index 0. Otherwise the size is zeroed
  // too, so callers that ignore the result see an empty picture.
  if (!d->hasPicture || entry->kind != kPictureKind || entry->index != 0) {
    *width = *height = 0;
    return kBadArgument;
  }
  *width = static_cast<int32_t>(d->width);
  *height = static_cast<int32_t>(d->height);
  // The buffer's size is not passed in: callers first ask with a null raster, then provide width *
  // height bytes.
  if (raster && !d->raster.empty()) std::copy(d->raster.begin(), d->raster.end(), raster);
  return 0;
}

int32_t vlmfinger_free(void* handle) {
  // Deleting a null handle does nothing, so that succeeds too.
  delete static_cast<Decoder*>(handle);
  return 0;
}
}
