// Image container between a writer thread and a reader thread, in all three modes, with abort
// while the reader waits.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "image/ImageContainer.h"

namespace {

constexpr uint32_t kLongWaitMs = 30000;  // generous: the machine may be loaded

// The writer commits count images numbered 1..count; it retries while the container is full.
void Writer(ImageContainer& c, int count, std::atomic<bool>& stop) {
  for (int n = 1; n <= count && !stop;) {
    Img8Bit* img = nullptr;
    ImageContainer::ImageInfo* info = nullptr;
    int16_t r = c.GetWriteImage(&img, &info);
    if (r == ImageContainer::IC_FULL) {
      std::this_thread::yield();
      continue;
    }
    ASSERT_EQ(0, r);
    img->Alloc(16, 8, true);
    img->Fill(n);
    info->imageNumber = n;
    info->meta.frameRate = n;
    ASSERT_EQ(0, c.ReleaseWriteImage());
    ++n;
  }
}

// Reads until the last number came; returns the numbers seen, checking each slot is whole.
std::vector<int> Reader(ImageContainer& c, int last) {
  std::vector<int> seen;
  while (seen.empty() || seen.back() != last) {
    Img8Bit* img = nullptr;
    ImageContainer::ImageInfo* info = nullptr;
    int16_t r = c.GetReadImage(&img, &info, kLongWaitMs);
    if (r != 0) {
      ADD_FAILURE() << "read gave " << r;
      break;
    }
    const int n = info->imageNumber;
    EXPECT_EQ(n & 0xFF, img->GetLine(7)[15]);
    EXPECT_EQ(static_cast<double>(n), info->meta.frameRate);
    seen.push_back(n);
    EXPECT_EQ(0, c.ReleaseReadImage());
  }
  return seen;
}

TEST(ImageContainerThreads, RingAndSequenceDeliverEveryImageInOrder) {
  for (int mode : {1, 2}) {
    const int count = mode == 1 ? 500 : 64;
    ImageContainer c(mode, mode == 1 ? 3 : count, "t");
    std::atomic<bool> stop{false};
    std::thread w([&] { Writer(c, count, stop); });
    std::vector<int> seen = Reader(c, count);
    w.join();
    ASSERT_EQ(static_cast<size_t>(count), seen.size()) << "mode " << mode;
    for (int i = 0; i < count; ++i) EXPECT_EQ(i + 1, seen[i]);
    if (mode == 2) {
      Img8Bit* img = nullptr;
      ImageContainer::ImageInfo* info = nullptr;
      EXPECT_EQ(ImageContainer::IC_NO_MORE_SLOTS, c.GetReadImage(&img, &info, 0));
    }
  }
}

TEST(ImageContainerThreads, NewestOnlyNeverGoesBackwards) {
  ImageContainer c(0, "t");
  std::atomic<bool> stop{false};
  const int count = 2000;
  std::thread w([&] { Writer(c, count, stop); });
  std::vector<int> seen = Reader(c, count);
  w.join();
  ASSERT_FALSE(seen.empty());
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i - 1], seen[i]);
  EXPECT_EQ(count, seen.back());
}

TEST(ImageContainerThreads, AbortWakesAWaitingReader) {
  for (int mode : {0, 1, 2}) {
    ImageContainer c(mode, 4, "t");
    std::atomic<bool> entered{false};
    std::atomic<int> result{-1};
    std::thread reader([&] {
      Img8Bit* img = nullptr;
      ImageContainer::ImageInfo* info = nullptr;
      entered = true;
      result = c.GetReadImage(&img, &info, kLongWaitMs);
    });
    while (!entered) std::this_thread::yield();
    // Abort until the reader has come back; an abort before its wait also yields 4.
    while (result.load() == -1) {
      c.Abort();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    reader.join();
    EXPECT_EQ(ImageContainer::IC_ABORTED, result.load()) << "mode " << mode;
    // A waiter on WaitForImage is woken the same way, and a commit ends the abort.
    std::atomic<int> waitResult{-1};
    std::thread waiter([&] { waitResult = c.WaitForImage(kLongWaitMs); });
    waiter.join();
    EXPECT_EQ(ImageContainer::IC_ABORTED, waitResult.load());
    Img8Bit* img = nullptr;
    ImageContainer::ImageInfo* info = nullptr;
    ASSERT_EQ(0, c.GetWriteImage(&img, &info));
    ASSERT_EQ(0, c.ReleaseWriteImage());
    std::thread late([&] { waitResult = c.GetReadImage(&img, &info, kLongWaitMs); });
    late.join();
    EXPECT_EQ(0, waitResult.load());
  }
}

TEST(ImageContainerThreads, ReaderWaitingForTheFirstImageGetsIt) {
  ImageContainer c(2, 1, "t");
  std::atomic<int> result{-1};
  std::atomic<int> number{0};
  std::thread reader([&] {
    Img8Bit* img = nullptr;
    ImageContainer::ImageInfo* info = nullptr;
    result = c.GetReadImage(&img, &info, kLongWaitMs);
    if (result == 0) number = info->imageNumber;
  });
  std::atomic<bool> stop{false};
  std::thread w([&] { Writer(c, 1, stop); });
  w.join();
  reader.join();
  EXPECT_EQ(0, result.load());
  EXPECT_EQ(1, number.load());
}

}  // namespace
