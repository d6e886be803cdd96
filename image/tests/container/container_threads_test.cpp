// Image container between a writer thread and a reader thread, in all three modes, with abort
// while the reader waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "image/ImageContainer.h"
#include "platform/thread_id.h"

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

// Longer than the test's own limit: a lost wake-up can never pass as an answer that came in time.
constexpr uint32_t kNeverMs = 3600000;
// How long an abort may take to reach a waiter before it counts as lost (below the test limit).
constexpr auto kWakeLimit = std::chrono::seconds(120);

// True when thread tid sleeps in the kernel on an address inside [begin, begin + size): for a
// thread in the container that is its wake condition, as nobody else holds the container's locks.
bool SleepsInside(uint32_t tid, const void* begin, size_t size) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  std::string number, address;
  if (!(in >> number >> address) || number == "running" || address.rfind("0x", 0) != 0) return false;
  const uintptr_t at = std::stoull(address, nullptr, 16);
  const uintptr_t from = reinterpret_cast<uintptr_t>(begin);
  return at >= from && at < from + size;
}

// Waits until the thread sleeps on the container; false when that never happens.
bool WaitUntilAsleepOn(const std::atomic<uint32_t>& tid, const ImageContainer& c) {
  const auto deadline = std::chrono::steady_clock::now() + kWakeLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (tid != 0 && SleepsInside(tid, &c, sizeof c)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// Waits for result to leave -1; false when it did not within kWakeLimit.
bool Answered(const std::atomic<int>& result) {
  const auto deadline = std::chrono::steady_clock::now() + kWakeLimit;
  while (result.load() == -1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return result.load() != -1;
}

// One abort wakes a reader that is already asleep in GetReadImage and a waiter asleep in
// WaitForImage; a lost wake-up fails here instead of ending in a time-out code.
TEST(ImageContainerThreads, AbortWakesAWaitingReader) {
  for (int mode : {0, 1, 2}) {
    ImageContainer c(mode, 4, "t");
    std::atomic<uint32_t> readerId{0};
    std::atomic<int> result{-1};
    std::thread reader([&] {
      Img8Bit* img = nullptr;
      ImageContainer::ImageInfo* info = nullptr;
      readerId = platform::GetCurrentThreadId();
      result = c.GetReadImage(&img, &info, kNeverMs);
    });
    // Checked, not asserted: the thread must still be woken and joined.
    EXPECT_TRUE(WaitUntilAsleepOn(readerId, c)) << "mode " << mode << ": the reader never waited";
    EXPECT_EQ(-1, result.load());
    c.Abort();
    const bool woke = Answered(result);
    EXPECT_TRUE(woke) << "mode " << mode << ": abort did not wake the reader";
    if (!woke) {
      // A commit wakes it another way, so the thread ends and the test reports.
      Img8Bit* img = nullptr;
      ImageContainer::ImageInfo* info = nullptr;
      c.GetWriteImage(&img, &info);
      c.ReleaseWriteImage();
      reader.join();
      continue;
    }
    reader.join();
    EXPECT_EQ(ImageContainer::IC_ABORTED, result.load()) << "mode " << mode;

    // Taking a write slot clears the abort; a waiter asleep in WaitForImage is woken the same way.
    Img8Bit* img = nullptr;
    ImageContainer::ImageInfo* info = nullptr;
    ASSERT_EQ(0, c.GetWriteImage(&img, &info));
    std::atomic<uint32_t> waiterId{0};
    std::atomic<int> waitResult{-1};
    std::thread waiter([&] {
      waiterId = platform::GetCurrentThreadId();
      waitResult = c.WaitForImage(kNeverMs);
    });
    EXPECT_TRUE(WaitUntilAsleepOn(waiterId, c)) << "mode " << mode << ": the waiter never waited";
    c.Abort();
    const bool waiterWoke = Answered(waitResult);
    EXPECT_TRUE(waiterWoke) << "mode " << mode << ": abort did not wake WaitForImage";
    if (!waiterWoke) {
      c.ReleaseWriteImage();
      waiter.join();
      continue;
    }
    waiter.join();
    EXPECT_EQ(ImageContainer::IC_ABORTED, waitResult.load()) << "mode " << mode;

    // The committed image is read although the abort mark is still set.
    ASSERT_EQ(0, c.ReleaseWriteImage());
    waitResult = -1;
    std::thread late([&] { waitResult = c.GetReadImage(&img, &info, kNeverMs); });
    late.join();
    EXPECT_EQ(0, waitResult.load()) << "mode " << mode;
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

// A reader that takes an image while its commit is still under way must not leave the container
// announcing it: once the commit has returned and the image is gone, a wait finds nothing.
TEST(ImageContainerThreads, AnImageTakenDuringItsCommitIsNotAnnouncedAgain) {
  // On the heap: the thread checker takes the locks of an earlier test's container at the same
  // stack address for these, and would see a lock-order cycle between the two.
  auto owned = std::make_unique<ImageContainer>(1, 2, "t");
  ImageContainer& c = *owned;
  constexpr int kRounds = 1500;
  std::atomic<int> committed{0};
  std::thread writer([&] {
    for (int n = 1; n <= kRounds; ++n) {
      Img8Bit* img = nullptr;
      ImageContainer::ImageInfo* info = nullptr;
      while (c.GetWriteImage(&img, &info) == ImageContainer::IC_FULL) std::this_thread::yield();
      info->imageNumber = n;
      c.ReleaseWriteImage();
      committed = n;
      while (committed.load() != -n) std::this_thread::yield();  // the reader has checked
    }
  });
  // More runnable threads than cores, so that the writer is now and then preempted mid-commit.
  std::atomic<bool> done{false};
  std::vector<std::thread> load;
  for (unsigned i = 0; i < 2 * std::max(1u, std::thread::hardware_concurrency()); ++i)
    load.emplace_back([&] {
      while (!done) {
      }
    });
  int stale = 0;
  for (int n = 1; n <= kRounds; ++n) {
    Img8Bit* img = nullptr;
    ImageContainer::ImageInfo* info = nullptr;
    // Polled, so that the take can fall between the commit's count and its announcement.
    while (c.GetReadImage(&img, &info, 0) != 0) {
    }
    c.ReleaseReadImage();
    while (committed.load() != n) std::this_thread::yield();
    if (c.WaitForImage(0) != ImageContainer::IC_TIMEOUT) ++stale;
    committed = -n;
  }
  writer.join();
  done = true;
  for (std::thread& t : load) t.join();
  EXPECT_EQ(0, stale);
}
