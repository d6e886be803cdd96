// Large pixel blocks are kept after they are freed and handed to the next image of about their
// size: such an image must still start zeroed, whatever the last one left in the block, and
// images made and dropped on several threads at once never share a block.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "image/Img16Bit.h"
#include "image/Img32Bit.h"
#include "image/Img8Bit.h"

namespace {

template <class T>
bool AllZero(const T& img) {
  const auto* p = reinterpret_cast<const uint8_t*>(img.GetMemPtr());
  const size_t bytes = static_cast<size_t>(img.GetWidth()) * img.GetHeight() * (img.GetBitsPerPixel() / 8);
  for (size_t i = 0; i < bytes; ++i)
    if (p[i]) return false;
  return true;
}

struct Size {
  int w, h;
};

}  // namespace

TEST(ImgReuse, ABlockFreedDirtyComesBackZeroed) {
  // The same size, a little smaller, and the 16- and 32-bit types that rely on zeroed blocks.
  const Size sizes[] = {{2272, 1512}, {2272, 1512}, {2200, 1500}, {1100, 1512}};
  for (const Size& s : sizes) {
    Img8Bit dirty;
    ASSERT_EQ(dirty.Alloc(s.w, s.h, false), 0);
    std::memset(dirty.GetMemPtr(), 0xA5, static_cast<size_t>(s.w) * s.h);
    dirty.Free();
    Img8Bit again;
    ASSERT_EQ(again.Alloc(s.w, s.h, true), 0);
    EXPECT_TRUE(AllZero(again));
    std::memset(again.GetMemPtr(), 0x5A, static_cast<size_t>(s.w) * s.h);
  }
  {
    Img32Bit wide;
    ASSERT_EQ(wide.Alloc(1136, 756, true), 0);
    wide.Fill(0x7F);
  }
  Img32Bit wide;
  ASSERT_EQ(wide.Alloc(1136, 756, false), 0);
  EXPECT_TRUE(AllZero(wide));
  {
    Img16Bit labels;
    labels.iwidth = 1136;
    labels.iheight = 1512;
    ASSERT_EQ(labels.Alloc(false), 0);
    std::memset(labels.GetMemPtr(), 0xFF, size_t{1136} * 1512 * 2);
  }
  Img16Bit labels;
  labels.iwidth = 1136;
  labels.iheight = 1512;
  ASSERT_EQ(labels.Alloc(true), 0);
  EXPECT_TRUE(AllZero(labels));
}

TEST(ImgReuse, ImagesOfLiveThreadsNeverShareABlock) {
  std::atomic<int> shared{0};
  auto work = [&](uint8_t mark) {
    for (int i = 0; i < 20; ++i) {
      Img8Bit img;
      if (img.Alloc(1024, 1100 + (i % 3), false) != 0) {
        shared = -1000;
        return;
      }
      auto* p = static_cast<uint8_t*>(img.GetMemPtr());
      const size_t bytes = size_t{1024} * img.GetHeight();
      std::memset(p, mark, bytes);
      std::this_thread::yield();
      for (size_t k = 0; k < bytes; k += 4096)
        if (p[k] != mark) ++shared;
    }
  };
  std::thread a(work, 1), b(work, 2);
  work(3);
  a.join();
  b.join();
  EXPECT_EQ(shared.load(), 0);
}
