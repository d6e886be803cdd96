// The micro-scan: sub-frames into one image, and the movement check over prepared scenes.
#include <gtest/gtest.h>

#include <cstring>

#include "StreamScanner.h"
#include "channel/AcquisitionWorker.h"
#include "channel/LineAnalyzer.h"
#include "channel/MicroScanSettings.h"
#include "scanner/EnumNames.h"
#include "sim/scene_generator.h"

namespace {

using acquisition_test::StreamScanner;
using ORVA::AcquisitionWorker;

constexpr uint32_t kInfoWidth = 16;

// A 2 x 2 grid whose table lists the positions out of order.
ORVA::MicroScanSettings* Grid2x2(StreamScanner& scanner) {
  scanner.script["sat 0"] = {0, 0, "2200"};
  scanner.script["gat"] = {0, 0, "1"};
  auto* micro = new ORVA::MicroScanSettings({2, 2}, 1.0, 1.0, {1, 1}, {0, 0}, {});
  std::vector<uint32_t> table;
  for (auto p : {std::make_pair(1, 1), std::make_pair(0, 0), std::make_pair(1, 0), std::make_pair(0, 1)}) {
    ORVA::ScanEntry e;
    e.xIndex = uint16_t(p.first);
    e.yIndex = uint16_t(p.second);
    table.push_back(e.Encode());
  }
  EXPECT_EQ(micro->WriteScanTable(&scanner, table, false), 0);
  return micro;
}

ORVA::CaptureModeSettings_Default ScanMode(ORVA::MicroScanSettings* micro) {
  return ORVA::CaptureModeSettings_Default(ORVA::FINGER_FLAT_1000, 500, 500, 1000, 1000, 1000, 1000, 0x31,
                                           false, 0, 4, micro, nullptr, 0, 0);
}

TEST(MicroScan, FourSubFramesMakeTheFullImage) {
  // Sub-frames that end one per wait, all before the first wait, and after a first wait that ran
  // out (the sequence goes on and its end is waited for).
  struct Row {
    const char* name;
    bool burst;
    int lateWaits;
  } rows[] = {{"one per wait", false, 0}, {"in one burst", true, 0}, {"first sub-frame late", false, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StreamScanner scanner;
    scanner.sequenceInOneBurst = row.burst;
    scanner.lateWaits = row.lateWaits;
    scanner.geometry.Width = 4;
    scanner.geometry.Height = 3;
    scanner.paint = [](uint8_t* b, uint64_t k) {
      for (int i = 0; i < 12; ++i) b[i] = uint8_t(16 * k + i);
    };
    AcquisitionWorker worker(&scanner, nullptr);
    auto mode = ScanMode(Grid2x2(scanner));
    ASSERT_EQ(worker.Configure(mode), 0);
    Img8Bit* full = nullptr;
    vlThread::SyncSignal2 progress(true);
    ASSERT_EQ(worker.Scan(nullptr, true, &full, &progress), 0);
    ASSERT_NE(full, nullptr);
    EXPECT_TRUE(progress.IsSet());
    ASSERT_EQ(full->GetWidth(), 8);
    ASSERT_EQ(full->GetHeight(), 6);
    EXPECT_EQ(full->GetXResolution(), 1000u);
    // Frame 0 sits at (1, 1), frame 1 at (0, 0), frame 2 at (1, 0), frame 3 at (0, 1).
    const uint8_t expected[6][8] = {
        {16, 32, 17, 33, 18, 34, 19, 35}, {48, 0, 49, 1, 50, 2, 51, 3},     {20, 36, 21, 37, 22, 38, 23, 39},
        {52, 4, 53, 5, 54, 6, 55, 7},     {24, 40, 25, 41, 26, 42, 27, 43}, {56, 8, 57, 9, 58, 10, 59, 11},
    };
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) EXPECT_EQ(full->GetLine(y)[x], expected[y][x]) << x << "," << y;
    // The image is the worker's own and is kept for the next scan of the same size.
    Img8Bit* again = nullptr;
    ASSERT_EQ(worker.Scan(nullptr, true, &again, nullptr), 0);
    EXPECT_EQ(again, full);
  }
}

// Without assembling, the caller takes the sub-frames one by one, in the order they were made.
TEST(MicroScan, ASequenceLeavesTheSubFramesInTheRing) {
  StreamScanner scanner;
  scanner.geometry.Width = 4;
  scanner.geometry.Height = 3;
  scanner.paint = [](uint8_t* b, uint64_t k) { b[0] = uint8_t(16 * k); };
  AcquisitionWorker worker(&scanner, nullptr);
  auto mode = ScanMode(Grid2x2(scanner));
  ASSERT_EQ(worker.Configure(mode), 0);
  Img8Bit* full = nullptr;
  ASSERT_EQ(worker.Scan(nullptr, false, &full, nullptr), 0);
  EXPECT_EQ(full, nullptr);
  for (int k = 0; k < 4; ++k) {
    Img8Bit* frame = nullptr;
    ASSERT_EQ(worker.GetNextImage(&frame, true), 0) << k;
    EXPECT_EQ(frame->GetMemPtr()[0], 16 * k);
    EXPECT_EQ(frame->GetXResolution(), 1000u);
  }
}

TEST(MicroScan, RefusedWithoutMicroScanOrWhileSkipping) {
  StreamScanner scanner;
  AcquisitionWorker worker(&scanner, nullptr);
  ORVA::CaptureModeSettings_Default plain(ORVA::FINGER_FLAT_0500, 500, 500, 500, 500, 500, 500, 0x11, false,
                                          0, 4, nullptr, nullptr, 0, 0);
  ASSERT_EQ(worker.Configure(plain), 0);
  Img8Bit* full = nullptr;
  EXPECT_EQ(worker.Scan(nullptr, true, &full, nullptr), ORVA::ERR_DEVICE_INVALID_PARAM);
}

// A scene as it lands on the four sub-frames, each with its info line.
struct PreparedScan {
  const char* name;
  sim::scene::Kind kind;
  int32_t moveAtFrame2;  // full-resolution pixels the object moves before sub-frame 2
  bool liftLast;
  ORVA::StatusCode expected;
  int32_t start = 0;  // full-resolution pixels the object lies off the middle from the first sub-frame
};

constexpr uint32_t kWidth = 200, kHeight = 180;

std::vector<std::vector<uint8_t>> Render(const PreparedScan& scan) {
  sim::scene::SceneGenerator scene(scan.kind, 1000);
  const int positions[4][2] = {{1, 1}, {0, 0}, {1, 0}, {0, 1}};
  std::vector<std::vector<uint8_t>> frames;
  scene.SetDisplacement(scan.start);
  for (int k = 0; k < 4; ++k) {
    if (k == 2) scene.SetDisplacement(scan.start + scan.moveAtFrame2);
    if (k == 3) scene.SetLifted(scan.liftLast);
    std::vector<uint8_t> frame(size_t(kWidth) * kHeight);
    sim::scene::Sampling s{2, 2, positions[k][0], positions[k][1]};
    scene.Render(frame.data(), kWidth, kHeight, kInfoWidth, 0, s);
    sim::scene::InfoLine info;
    info.imageNumber = uint32_t(k);
    sim::scene::WriteInfoLine(frame.data(), kWidth, kHeight, kInfoWidth, info);
    frames.push_back(std::move(frame));
  }
  return frames;
}

const PreparedScan kScans[] = {
    {"empty platen", sim::scene::Kind::kEmpty, 0, false, ORVA::WRN_NO_OBJECT},
    {"still finger", sim::scene::Kind::kStillFinger, 0, false, ORVA::STATUS_OK},
    {"small tremor", sim::scene::Kind::kStillFinger, 20, false, ORVA::STATUS_OK},
    {"finger slid sideways", sim::scene::Kind::kStillFinger, 60, false, ORVA::WRN_BAD_SCAN},
    {"finger slid the other way", sim::scene::Kind::kStillFinger, -60, false, ORVA::WRN_BAD_SCAN},
    {"finger lifted", sim::scene::Kind::kStillFinger, 0, true, ORVA::WRN_BAD_SCAN},
    // Centred left of the check's offset: the positions are negative and must not count as none.
    {"still finger at the left edge", sim::scene::Kind::kStillFinger, 0, false, ORVA::STATUS_OK, -110},
    {"finger at the left edge lifted", sim::scene::Kind::kStillFinger, 0, true, ORVA::WRN_BAD_SCAN, -110},
};

TEST(MicroScan, ScanCheckOverPreparedScenes) {
  for (const PreparedScan& scan : kScans) {
    SCOPED_TRACE(scan.name);
    auto pixels = Render(scan);
    std::vector<Img8Bit> images(pixels.size());
    std::vector<const Img8Bit*> frames;
    for (size_t k = 0; k < pixels.size(); ++k) {
      ASSERT_EQ(images[k].Alloc(int(kWidth), int(kHeight), false), 0);
      for (uint32_t y = 0; y < kHeight; ++y)
        std::memcpy(images[k].GetLine(int(y)), &pixels[k][y * kWidth], kWidth);
      frames.push_back(&images[k]);
    }
    ORVA::ScanCheckColumns columns{int32_t(kWidth) - 4, int32_t(kWidth) - 2};
    EXPECT_EQ(AcquisitionWorker::CheckScanFrames(frames, columns, nullptr), scan.expected);
  }
}

// The same scenes through a whole scan: the worker reads the columns from the line analyzer.
TEST(MicroScan, ScanReportsTheCheck) {
  for (const PreparedScan& scan : {kScans[0], kScans[1], kScans[3]}) {
    SCOPED_TRACE(scan.name);
    StreamScanner scanner;
    scanner.geometry.Width = kWidth;
    scanner.geometry.Height = kHeight;
    auto pixels = Render(scan);
    scanner.paint = [&pixels](uint8_t* b, uint64_t k) {
      std::memcpy(b, pixels[k % 4].data(), pixels[0].size());
    };
    AcquisitionWorker worker(&scanner, nullptr);
    auto mode = ScanMode(Grid2x2(scanner));
    ASSERT_EQ(worker.Configure(mode), 0);
    ORVA::LineAnalyzer lana(&scanner, ORVA::LineAnalyzerConfig{16, 256});
    lana.SetGeometry(kWidth, kHeight, 0, 0, 0, 0);
    Img8Bit* full = nullptr;
    EXPECT_EQ(worker.Scan(&lana, true, &full, nullptr), scan.expected);
    EXPECT_GT(worker.GetFrameTime(), -1.0);
  }
}

}  // namespace
