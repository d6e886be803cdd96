/*
 * Reads frames from a FrameSource in transfers of various sizes and checks that the marks at the
 * row ends hold however a frame is cut up. Further tests cover a transfer that meets the frame
 * end, a restart in mid-frame, and the geometry answer and refusal.
 */
#include <gtest/gtest.h>

#include "sim/frame_source.h"

namespace {

// The host's two frame checks: the first family's row marks and the second family's zero bytes.
bool marksGood(const std::vector<uint8_t>& f, uint32_t w, uint32_t h) {
  uint8_t a = f[w - 8], b = f[w - 5], c = f[size_t(w) * h - 8], d = f[size_t(w) * h - 5];
  // b and d count rows modulo 256: over 300 rows they differ by 43, and 43 + 1 equals 300 % 256 =
  // 44. A width below 8 would wrap the index w - 8.
  return (a & 0x0F) == (c & 0x0F) && uint8_t(d - b + 1) == uint8_t(h % 256);
}
bool zerosGood(const std::vector<uint8_t>& f, uint32_t w, uint32_t h) {
  return f[w - 1] == 0 && f[size_t(w) * (h / 2) + w - 1] == 0;
}

TEST(FrameSource, FramesPassTheHostChecksWhateverTheTransferSplit) {
  struct Case {
    uint32_t width, height, chunk;
  } cases[] = {{3008, 2208, 0x80000}, {64, 300, 7}, {8, 1, 3}, {100, 257, 100}, {3008, 2208, 0x80001}};
  for (const auto& c : cases) {
    sim::Geometry g;
    g.width = c.width;
    g.height = c.height;
    sim::FrameSource source(g);
    for (int frame = 0; frame < 2; ++frame) {
      std::vector<uint8_t> f(g.FrameSize());
      size_t at = 0;
      while (at < f.size()) {
        // This asks for a full chunk even near the end, so Read has to stop at the frame end or it
        // would overrun f: 8 bytes in chunks of 3 come as 3, 3 and 2.
        uint32_t n = source.Read(f.data() + at, c.chunk);
        ASSERT_GT(n, 0u);
        at += n;
      }
      ASSERT_EQ(at, f.size());
      EXPECT_TRUE(marksGood(f, c.width, c.height)) << c.width << "x" << c.height << " chunk " << c.chunk;
      EXPECT_TRUE(zerosGood(f, c.width, c.height));
      EXPECT_EQ(f[c.width - 8] & 0x0F, frame);
    }
  }
}

TEST(FrameSource, ATransferEndsAtTheFrameEnd) {
  sim::Geometry g;
  g.width = 16;
  g.height = 4;
  sim::FrameSource source(g);
  std::vector<uint8_t> buffer(1000);
  EXPECT_EQ(source.Read(buffer.data(), 1000), 64u);
  EXPECT_EQ(source.FrameNumber(), 1u);
  EXPECT_EQ(source.Read(buffer.data(), 10), 10u);
  // A restart drops the broken frame; the next one starts whole.
  source.Restart();
  // The abandoned frame still counts, though only 10 of its 64 bytes were read.
  EXPECT_EQ(source.FrameNumber(), 2u);
  EXPECT_EQ(source.Read(buffer.data(), 1000), 64u);
}

TEST(FrameSource, GeometryAnswerAndRefusal) {
  sim::Geometry g;
  g.camFeatures = 0x2A0000;
  EXPECT_EQ(sim::FrameSource(g).GeometryAnswer(), "3008 2208 512 0 2a0000 8 0 0");
  g.width = 7;
  EXPECT_THROW(sim::FrameSource s(g), std::invalid_argument);
}

}  // namespace
