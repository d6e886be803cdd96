/*
 * Hands 8-bit images from a writer to a reader through a fixed set of slots. GetWriteImage lends a
 * slot to fill and ReleaseWriteImage commits it and wakes waiting readers; GetReadImage and
 * ReleaseReadImage do the same for reading. A side stays locked from its get to its release, so
 * both calls must come from the same thread. stateLock guards the slot indexes and the count,
 * waitMutex guards the available and aborted flags, and code that holds both takes stateLock
 * first.
 */
#include "image/ImageContainer.h"

#include <chrono>
#include <string>

#include "platform/thread_id.h"

namespace {

// The system's id of the calling thread, as decimal text.
std::string ThreadIdText() {
  return std::to_string(platform::GetCurrentThreadId());
}

}  // namespace

ImageContainer::ImageContainer(int32_t mode, int32_t count, const std::string& name) : name(name) {
  _Init(mode, count);
}

ImageContainer::ImageContainer(int32_t mode, const std::string& name) : ImageContainer(mode, 10, name) {}

ImageContainer::~ImageContainer() = default;

void ImageContainer::_Init(int32_t newMode, int32_t count) {
  reader.lockCount = writer.lockCount = 0;
  reader.owner.clear();
  writer.owner.clear();
  available = aborted = false;
  writeIndex = readIndex = imageCount = 0;
  writerSlot = readerSlot = -1;
  mode = newMode;
  // MODE_NEWEST ignores count: with three slots, one can be read and one can hold the newest image
  // while the third is written.
  slotCount = newMode == MODE_NEWEST ? 3 : static_cast<uint16_t>(count);
  images.clear();
  slotInfo.assign(slotCount, ImageInfo());
  for (uint16_t i = 0; i < slotCount; ++i) images.push_back(std::make_unique<Img8Bit>());
}

// Never waits: a side held by another thread gives false at once. The owning thread may take it
// again, and each take needs its own ReleaseSide.
bool ImageContainer::TakeSide(Side& side) {
  if (!side.lock.try_lock()) return false;
  std::lock_guard<std::mutex> guard(side.ownerLock);
  side.owner = ThreadIdText();
  ++side.lockCount;
  return true;
}

void ImageContainer::ReleaseSide(Side& side) {
  {
    std::lock_guard<std::mutex> guard(side.ownerLock);
    // Only the owner may release; another thread's release does nothing.
    if (side.owner.empty() || side.owner != ThreadIdText() || side.lockCount <= 0) return;
    // Owner and count are updated while the lock is still held; after an unlock this could erase
    // the entry of the next owner.
    if (--side.lockCount == 0) side.owner.clear();
  }
  side.lock.unlock();
}

int16_t ImageContainer::GetWriteImage(Img8Bit** image, ImageInfo** info) {
  if (!TakeSide(writer)) return IC_LOCKED;
  int32_t slot = -1;
  {
    std::lock_guard<std::recursive_mutex> state(stateLock);
    // A slot still lent from an earlier call is handed out again, before any test for room.
    if (writerSlot != -1) {
      slot = writerSlot;
    } else if (writeIndex >= slotCount) {
      // Reached in MODE_SEQUENCE after the last slot is written, since the index does not wrap
      // there; only Reset makes room again.
      ReleaseSide(writer);
      return IC_NO_MORE_SLOTS;
    } else if (imageCount >= slotCount || (mode == MODE_RING && writeIndex == readerSlot)) {
      // In MODE_RING a slot being read also blocks the writer, although it has left the count.
      // With three full slots and slot 0 being read, imageCount is 2 and writeIndex is 0, so the
      // result is IC_FULL.
      ReleaseSide(writer);
      return IC_FULL;
    }
  }
  if (slot != -1) {
    // Asked again before the release: the same slot, and the hold from the first call stays.
    if (image) *image = images[slot].get();
    if (info) *info = &slotInfo[slot];
    ReleaseSide(writer);
    return IC_OK;
  }
  {
    std::lock_guard<std::mutex> wait(waitMutex);
    // Starting a new write cancels an earlier Abort, so readers wait again.
    aborted = false;
  }
  {
    std::lock_guard<std::recursive_mutex> state(stateLock);
    // Steps over the slot being read: with writeIndex and readerSlot both 2, the write goes to
    // slot 0.
    if (mode == MODE_NEWEST && writeIndex == readerSlot) writeIndex = (writeIndex + 1) % slotCount;
    writerSlot = writeIndex;
    slot = writerSlot;
  }
  if (image) *image = images[slot].get();
  if (info) *info = &slotInfo[slot];
  return IC_OK;
}

int16_t ImageContainer::ReleaseWriteImage() {
  // The calling thread already holds the side since GetWriteImage, so this is a second take;
  // another thread gets IC_LOCKED meanwhile.
  if (!TakeSide(writer)) return IC_LOCKED;
  {
    std::lock_guard<std::recursive_mutex> state(stateLock);
    if (writerSlot == -1) {
      ReleaseSide(writer);
      return IC_NOT_HELD;
    }
    if (mode == MODE_NEWEST) {
      // The new image replaces one not yet read: the count stays at 1 and readIndex jumps to the
      // slot just written.
      imageCount = 1;
      readIndex = writeIndex;
    } else {
      ++imageCount;
    }
    ++writeIndex;
    if (mode != MODE_SEQUENCE && writeIndex >= slotCount) writeIndex = 0;
    writerSlot = -1;
    // Raised with the count, not after it: a reader that took this image in between would
    // otherwise leave the flag announcing an image that is no longer there.
    std::lock_guard<std::mutex> wait(waitMutex);
    available = true;
  }
  wake.notify_all();
  ReleaseSide(writer);  // this call's take
  ReleaseSide(writer);  // the hold since GetWriteImage
  return IC_OK;
}

int16_t ImageContainer::GetReadImage(Img8Bit** image, ImageInfo** info, uint32_t timeoutMs) {
  if (!TakeSide(reader)) return IC_LOCKED;
  // Fixed once, so that repeated rounds of the loop share one time-out.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int32_t slot = -1;
  while (slot == -1) {
    int32_t count = 0;
    {
      std::lock_guard<std::recursive_mutex> state(stateLock);
      if (readerSlot != -1) {
        if (image) *image = images[readerSlot].get();
        if (info) *info = &slotInfo[readerSlot];
        ReleaseSide(reader);
        return IC_OK;
      }
      if (readIndex >= slotCount) {
        ReleaseSide(reader);
        return IC_NO_MORE_SLOTS;
      }
      count = imageCount;
    }
    {
      std::unique_lock<std::mutex> wait(waitMutex);
      // Abort is looked at only when no image is counted, so images committed before it can still
      // be read.
      if (count <= 0) {
        if (!available) {
          if (aborted) {
            wait.unlock();
            ReleaseSide(reader);
            return IC_ABORTED;
          }
          wake.wait_until(wait, deadline, [this] { return available || aborted; });
        }
        if (aborted) {
          wait.unlock();
          ReleaseSide(reader);
          return IC_ABORTED;
        }
        if (!available) {
          wait.unlock();
          ReleaseSide(reader);
          return IC_TIMEOUT;
        }
      }
      available = false;
    }
    std::lock_guard<std::recursive_mutex> state(stateLock);
    // A flag set by a commit whose image was already taken (or cleared by Reset) announces
    // nothing: wait again for the rest of the time-out rather than take a slot twice.
    if (imageCount > 0 && readIndex < slotCount) {
      readerSlot = readIndex;
      // The image leaves the count when its reading starts, not when it is released.
      --imageCount;
      slot = readerSlot;
    }
  }
  if (image) *image = images[slot].get();
  if (info) *info = &slotInfo[slot];
  ReleaseSide(reader);
  return IC_OK;
}

int16_t ImageContainer::ReleaseReadImage() {
  if (!TakeSide(reader)) return IC_LOCKED;
  {
    std::lock_guard<std::recursive_mutex> state(stateLock);
    if (readerSlot == -1) {
      ReleaseSide(reader);
      return IC_NOT_HELD;
    }
    // In MODE_NEWEST the writer alone moves readIndex, when it commits an image.
    if (mode != MODE_NEWEST) {
      ++readIndex;
      if (mode == MODE_RING && readIndex >= slotCount) readIndex = 0;
    }
    readerSlot = -1;
  }
  ReleaseSide(reader);
  return IC_OK;
}

// Takes neither side and leaves available set, so IC_OK reserves nothing: a reader may take the
// image before the caller asks for it.
int16_t ImageContainer::WaitForImage(uint32_t timeoutMs) {
  {
    std::lock_guard<std::recursive_mutex> state(stateLock);
    if (imageCount > 0) return IC_OK;
  }
  std::unique_lock<std::mutex> wait(waitMutex);
  if (available) return IC_OK;
  if (aborted) return IC_ABORTED;
  wake.wait_for(wait, std::chrono::milliseconds(timeoutMs), [this] { return available || aborted; });
  if (available) return IC_OK;
  if (aborted) return IC_ABORTED;
  return IC_TIMEOUT;
}

void ImageContainer::Abort() {
  {
    std::lock_guard<std::mutex> wait(waitMutex);
    aborted = true;
  }
  wake.notify_all();
}

int32_t ImageContainer::GetImageCount() {
  std::lock_guard<std::recursive_mutex> state(stateLock);
  return imageCount;
}

int32_t ImageContainer::GetCapacity() const {
  return mode == MODE_NEWEST ? 0 : slotCount;
}

// Returns to an empty container with the same mode and slots. The image objects stay, and they
// keep their pixels unless freeImages is set.
void ImageContainer::Reset(bool freeImages) {
  std::lock_guard<std::recursive_mutex> state(stateLock);
  {
    std::lock_guard<std::mutex> wait(waitMutex);
    available = aborted = false;
  }
  writerSlot = readerSlot = -1;
  writeIndex = readIndex = imageCount = 0;
  if (freeImages) {
    for (auto& img : images) img->Free();
  }
  for (ImageInfo& info : slotInfo) {
    info.imageNumber = -1;
    info.time = 0.0;
    info.meta.elapsed = 0.0;
    info.meta.frameRate = 0.0;
  }
}
