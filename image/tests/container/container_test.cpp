// Image container: slot handling and result codes of the three modes, from one thread (and a
// second one where a side lock must turn it away).
#include <gtest/gtest.h>

#include <thread>

#include "image/ImageContainer.h"

namespace {

// Writes one image whose first pixel carries value.
int16_t Commit(ImageContainer& c, uint8_t value, int* slotOut = nullptr) {
  Img8Bit* img = nullptr;
  ImageContainer::ImageInfo* info = nullptr;
  int16_t r = c.GetWriteImage(&img, &info);
  // On failure no slot is held, so there is nothing to release.
  if (r != 0) return r;
  img->Alloc(4, 2, false);
  img->GetLine(0)[0] = value;
  // Number and pixel carry the same value, which lets ReadValue check that record and image belong
  // together.
  info->imageNumber = value;
  if (slotOut) *slotOut = value;
  return c.ReleaseWriteImage();
}

// On success the read slot stays held, and the caller must call ReleaseReadImage. A refusal
// returns 0, so tests that need to tell the two apart pass code.
uint8_t ReadValue(ImageContainer& c, int16_t* code = nullptr) {
  Img8Bit* img = nullptr;
  ImageContainer::ImageInfo* info = nullptr;
  int16_t r = c.GetReadImage(&img, &info, 0);
  if (code) *code = r;
  if (r != 0) return 0;
  EXPECT_EQ(img->GetLine(0)[0], info->imageNumber);
  return img->GetLine(0)[0];
}

TEST(ImageContainer, NewestOnlyKeepsTheLastCommit) {
  ImageContainer c(0, 8, "raw");
  // Mode 0 reports capacity 0 even though 8 slots were asked for.
  EXPECT_EQ(0, c.GetCapacity());
  for (uint8_t v : {1, 2, 3}) ASSERT_EQ(0, Commit(c, v));
  EXPECT_EQ(1, c.GetImageCount());
  EXPECT_EQ(3, ReadValue(c));
  EXPECT_EQ(0, c.ReleaseReadImage());
  int16_t code = 0;
  // The newest image is handed out once; after its release the reader has to wait for another
  // commit.
  ReadValue(c, &code);
  EXPECT_EQ(ImageContainer::IC_TIMEOUT, code);
}

TEST(ImageContainer, NewestOnlyWriterSkipsTheReadersSlot) {
  ImageContainer c(0, "raw");
  ASSERT_EQ(0, Commit(c, 10));  // slot 0
  ASSERT_EQ(0, Commit(c, 11));  // slot 1
  Img8Bit* held = nullptr;
  ImageContainer::ImageInfo* info = nullptr;
  // The newest image is 11, so the reader takes slot 1 and keeps it during the commits that
  // follow.
  ASSERT_EQ(0, c.GetReadImage(&held, &info, 0));  // reader holds slot 1
  ASSERT_EQ(0, Commit(c, 12));                    // slot 2
  // The next write slot would be 0; commit it, then the following one would be the reader's.
  ASSERT_EQ(0, Commit(c, 13));  // slot 0
  Img8Bit* w = nullptr;
  ASSERT_EQ(0, c.GetWriteImage(&w, &info));
  // Slots 0, 1, 2 and 0 have been written, so slot 1 is next in turn. The writer must pass over it
  // and leave the reader's pixel at 11.
  EXPECT_NE(held, w);
  EXPECT_EQ(11, held->GetLine(0)[0]);
  ASSERT_EQ(0, c.ReleaseWriteImage());
  EXPECT_EQ(0, c.ReleaseReadImage());
}

TEST(ImageContainer, RingRefusesTheWriterWhileFullOrOnTheReadersSlot) {
  ImageContainer c(1, 2, "ring");
  EXPECT_EQ(2, c.GetCapacity());
  ASSERT_EQ(0, Commit(c, 1));
  ASSERT_EQ(0, Commit(c, 2));
  Img8Bit* img = nullptr;
  ImageContainer::ImageInfo* info = nullptr;
  EXPECT_EQ(ImageContainer::IC_FULL, c.GetWriteImage(&img, &info));
  EXPECT_EQ(1, ReadValue(c));
  // Taking image 1 does not make room yet: its slot is still in the reader's hands, and only the
  // release frees it for image 3.
  EXPECT_EQ(ImageContainer::IC_FULL, c.GetWriteImage(&img, &info));
  EXPECT_EQ(0, c.ReleaseReadImage());
  ASSERT_EQ(0, Commit(c, 3));
  EXPECT_EQ(2, ReadValue(c));
  EXPECT_EQ(0, c.ReleaseReadImage());
  EXPECT_EQ(3, ReadValue(c));
  EXPECT_EQ(0, c.ReleaseReadImage());
}

TEST(ImageContainer, SequenceEndsOnBothSides) {
  ImageContainer c(2, 3, "seq");
  for (uint8_t v : {1, 2, 3}) ASSERT_EQ(0, Commit(c, v));
  Img8Bit* img = nullptr;
  ImageContainer::ImageInfo* info = nullptr;
  // A sequence does not wrap: once its 3 slots are written the writer is told there are no more,
  // not that it is full.
  EXPECT_EQ(ImageContainer::IC_NO_MORE_SLOTS, c.GetWriteImage(&img, &info));
  for (uint8_t v : {1, 2, 3}) {
    EXPECT_EQ(v, ReadValue(c));
    EXPECT_EQ(0, c.ReleaseReadImage());
  }
  EXPECT_EQ(ImageContainer::IC_NO_MORE_SLOTS, c.GetReadImage(&img, &info, 0));
  // GetReadImage reports the end of the sequence, while WaitForImage only reports that no image
  // came in time.
  EXPECT_EQ(ImageContainer::IC_TIMEOUT, c.WaitForImage(20));
  // Reset starts the sequence again from its first slot, so both sides work once more.
  c.Reset(false);
  EXPECT_EQ(0, Commit(c, 7));
  EXPECT_EQ(7, ReadValue(c));
}

TEST(ImageContainer, TimeOutAbortAndRelease) {
  ImageContainer c(1, 4, "ring");
  Img8Bit* img = nullptr;
  ImageContainer::ImageInfo* info = nullptr;
  EXPECT_EQ(ImageContainer::IC_TIMEOUT, c.GetReadImage(&img, &info, 0));
  EXPECT_EQ(ImageContainer::IC_TIMEOUT, c.WaitForImage(0));
  c.Abort();
  EXPECT_EQ(ImageContainer::IC_ABORTED, c.GetReadImage(&img, &info, 0));
  // The abort mark stays set after being reported, so each later call with nothing to read is
  // refused too, whatever its wait time.
  EXPECT_EQ(ImageContainer::IC_ABORTED, c.GetReadImage(&img, &info, 1000));
  EXPECT_EQ(ImageContainer::IC_ABORTED, c.WaitForImage(1000));
  ASSERT_EQ(0, c.GetWriteImage(&img, &info));  // a new slot clears the mark
  EXPECT_EQ(ImageContainer::IC_TIMEOUT, c.WaitForImage(0));
  ASSERT_EQ(0, c.ReleaseWriteImage());
  // Waiting does not take the image: it still counts towards the two expected further down.
  EXPECT_EQ(0, c.WaitForImage(0));

  EXPECT_EQ(ImageContainer::IC_NOT_HELD, c.ReleaseWriteImage());
  EXPECT_EQ(ImageContainer::IC_NOT_HELD, c.ReleaseReadImage());
  Img8Bit* again = nullptr;
  ASSERT_EQ(0, c.GetWriteImage(&img, &info));
  // Asking again from the same thread returns the slot already held. The holds do not add up, so
  // one release ends them and a further one gives IC_NOT_HELD.
  ASSERT_EQ(0, c.GetWriteImage(&again, &info));
  EXPECT_EQ(img, again);
  ASSERT_EQ(0, c.ReleaseWriteImage());
  EXPECT_EQ(2, c.GetImageCount());
  EXPECT_EQ(ImageContainer::IC_NOT_HELD, c.ReleaseWriteImage());
}

TEST(ImageContainer, AnotherThreadIsTurnedAwayFromAHeldWriterSide) {
  ImageContainer c(1, 4, "ring");
  Img8Bit* img = nullptr;
  ImageContainer::ImageInfo* info = nullptr;
  // This thread now owns the writer side until its own release; another thread can neither take a
  // slot nor release this one.
  ASSERT_EQ(0, c.GetWriteImage(&img, &info));
  int16_t other = -1, otherRelease = -1;
  std::thread t([&] {
    Img8Bit* i2 = nullptr;
    ImageContainer::ImageInfo* n2 = nullptr;
    other = c.GetWriteImage(&i2, &n2);
    otherRelease = c.ReleaseWriteImage();
  });
  // Joining first makes the plain variables written by the thread readable here.
  t.join();
  EXPECT_EQ(ImageContainer::IC_LOCKED, other);
  EXPECT_EQ(ImageContainer::IC_LOCKED, otherRelease);
  EXPECT_EQ(0, c.ReleaseWriteImage());
  // Once released the other thread may write.
  std::thread t2([&] { other = Commit(c, 5); });
  t2.join();
  EXPECT_EQ(0, other);
}

TEST(ImageContainer, SlotCountTakesTheLowSixteenBits) {
  ImageContainer c(1, 70000, "big");
  // 70000 - 65536 = 4464. In the same way 65536 becomes 0, a container whose writer is refused at
  // the first call.
  EXPECT_EQ(4464, c.GetCapacity());
  ImageContainer empty(1, 65536, "none");
  Img8Bit* img = nullptr;
  ImageContainer::ImageInfo* info = nullptr;
  EXPECT_EQ(ImageContainer::IC_NO_MORE_SLOTS, empty.GetWriteImage(&img, &info));
}

TEST(ImageContainer, ResetClearsRecordsAndCanFreeImages) {
  ImageContainer c(2, 2, "seq");
  Img8Bit* img = nullptr;
  ImageContainer::ImageInfo* info = nullptr;
  ASSERT_EQ(0, c.GetWriteImage(&img, &info));
  img->Alloc(4, 4, false);
  info->imageNumber = 3;
  info->time = 0.5;
  info->meta.elapsed = 2.0;
  ImgProps_SetInt(info->meta.properties, "RollWidth", 7);
  ASSERT_EQ(0, c.ReleaseWriteImage());
  c.Reset(false);
  EXPECT_EQ(0, c.GetImageCount());
  // Reset(false) keeps the pixel memory for reuse and only clears the records; Reset(true) below
  // frees it as well.
  EXPECT_TRUE(img->IsAllocated());
  EXPECT_EQ(-1, info->imageNumber);
  EXPECT_EQ(0.0, info->time);
  EXPECT_EQ(0.0, info->meta.elapsed);
  // The property list is not emptied by the reset, unlike number and times: the one entry is still
  // there.
  EXPECT_EQ(1u, info->meta.properties.size());
  c.Reset(true);
  EXPECT_FALSE(img->IsAllocated());
}

}  // namespace
