#pragma once
// Bounded queue of images between one writer thread and one reader thread. Slots are filled and
// used in place; nothing is copied. Result codes below; nothing throws.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "image/Img8Bit.h"
#include "image/ImgProcMetaInfo.h"

class ImageContainer {
 public:
  enum Mode : int32_t { MODE_NEWEST = 0, MODE_RING = 1, MODE_SEQUENCE = 2 };
  enum Result : int16_t {
    IC_OK = 0,
    IC_LOCKED = 1,
    IC_NOT_HELD = 2,
    IC_TIMEOUT = 3,
    IC_ABORTED = 4,
    IC_NO_MORE_SLOTS = 5,
    IC_FULL = 6,
  };

  struct ImageInfo {
    int32_t imageNumber = -1;
    // Set by the writer: the capture worker stores the frame interval in seconds, -1 on failure.
    double time = 0.0;
    ORVA::ImgProcMetaInfo meta;
  };

  ImageContainer(int32_t mode, int32_t count, const std::string& name);
  ImageContainer(int32_t mode, const std::string& name);
  virtual ~ImageContainer();
  ImageContainer(const ImageContainer&) = delete;
  ImageContainer& operator=(const ImageContainer&) = delete;

  int16_t GetWriteImage(Img8Bit** image, ImageInfo** info);
  int16_t ReleaseWriteImage();
  int16_t GetReadImage(Img8Bit** image, ImageInfo** info, uint32_t timeoutMs);
  int16_t ReleaseReadImage();
  int16_t WaitForImage(uint32_t timeoutMs);
  void Abort();
  int32_t GetImageCount();
  int32_t GetCapacity() const;
  int32_t GetMode() const { return mode; }
  const std::string& GetName() const { return name; }
  void Reset(bool freeImages);

 private:
  // A recursive mutex that is only tried, with its owner's thread id as decimal text.
  struct Side {
    std::recursive_mutex lock;
    std::mutex ownerLock;  // guards owner and lockCount
    std::string owner;
    int32_t lockCount = 0;
  };

  void _Init(int32_t mode, int32_t count);
  static bool TakeSide(Side& side);
  static void ReleaseSide(Side& side);

  Side reader;
  Side writer;
  std::string name;
  int32_t mode = 0;
  uint16_t slotCount = 0;
  int32_t writeIndex = 0;
  int32_t readIndex = 0;
  int32_t imageCount = 0;
  int32_t writerSlot = -1;
  int32_t readerSlot = -1;
  bool available = false;
  bool aborted = false;
  std::condition_variable wake;
  std::mutex waitMutex;
  std::recursive_mutex stateLock;
  std::vector<std::unique_ptr<Img8Bit>> images;
  std::vector<ImageInfo> slotInfo;
};
