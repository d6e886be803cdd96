#pragma once
// The finger-image decoder as its callers see it. Every function returns 0 on success and a
// negative value otherwise; callers may ignore the results.
#include <cstdint>

extern "C" {

// One decoded picture of a payload; passed back to vlmfinger_get_raster unchanged.
struct VlmfingerEntry {
  uint32_t kind;
  uint32_t index;
  uint32_t reserved;
};
static_assert(sizeof(VlmfingerEntry) == 12, "entries are 12 bytes");

int32_t vlmfinger_create(void** handle);
int32_t vlmfinger_decode(void* handle, const void* data, uint32_t size);
// selector all ones: every picture. With entries null only the count is written; otherwise up to
// *count entries are filled and *count becomes the number written.
int32_t vlmfinger_query(void* handle, const uint64_t* selector, VlmfingerEntry* entries, int32_t* count);
// raster null: only the size is written. Otherwise width * height bytes, rows top-down, no padding.
int32_t vlmfinger_get_raster(void* handle, const VlmfingerEntry* entry, int32_t* width, int32_t* height,
                             uint8_t* raster);
int32_t vlmfinger_free(void* handle);
}
