#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "channel/CaptureModeSettings.h"
#include "channel/IOffsetImageCorrectorHW.h"
#include "channel/MicroScanSettings.h"
#include "foundation/TraceChannel.h"
#include "scanner/EnumNames.h"
#include "viewer.h"

namespace ORVA {
namespace {

// The count lives in the test, not in the object, so it can still be read after the delete; the
// pointed-to int must outlive the corrector.
struct Corrector : IOffsetImageCorrectorHW {
  explicit Corrector(int* deleted) : deleted(deleted) {}
  ~Corrector() override { ++*deleted; }
  StatusCode CreateOffsetImage(AcquisitionWorker*, int32_t) override { return 0; }
  int* deleted;
};

struct CountedMicroScan : MicroScanSettings {
  explicit CountedMicroScan(int* deleted)
      : MicroScanSettings({2, 2}, 1.0, 1.0, {1, 1}, {0, 0}, {}), deleted(deleted) {}
  ~CountedMicroScan() override { ++*deleted; }
  int* deleted;
};

TEST(CaptureModeSettings, ConstructorFormsAndReset) {
  CaptureModeSettings_Default plain(FINGER_FLAT_0500, 500, 500, 500, 500, 500, 500, 0x11, false, 2, 4,
                                    nullptr, nullptr, 1, 2);
  CaptureModeSettings_WithBackCorrInit back(FINGER_FLAT_0500, 500, 500, 500, 500, 500, 500, 0x11, false, 2, 4,
                                            nullptr, nullptr, 1, 2, 7, nullptr);
  CaptureModeSettings own;
  struct Row {
    // A reference, so each row examines the original object rather than a copy of it.
    const CaptureModeSettings& s;
    bool init;
    int32_t avg;
    bool clip, flip;
    int32_t granularity;
  } rows[] = {
      {plain, false, 0, false, false, 1}, {back, true, 7, false, false, 1}, {own, false, 0, false, true, 4}};
  for (const Row& row : rows) {
    EXPECT_EQ(row.s.GetInitializeBackCorr(), row.init);
    EXPECT_EQ(row.s.GetBackCorrAvgParam(), row.avg);
    EXPECT_EQ(row.s.GetOffsetImageCorrector(), nullptr);
    EXPECT_EQ(row.s.GetSupportsClipToActiveArea(), row.clip);
    EXPECT_EQ(row.s.GetVerticalFlipActiveArea(), row.flip);
    EXPECT_EQ(row.s.GetActiveAreaParameterGranularity(), row.granularity);
    const ImageGeometry& g = row.s.GetImageGeometry();
    EXPECT_EQ(g.Width, -1);
    EXPECT_EQ(g.Height, -1);
    EXPECT_EQ(g.OffsX, -1);
    EXPECT_EQ(g.OffsY, -1);
    EXPECT_EQ(g.FrameTime, 0);
    EXPECT_EQ(g.CamMode, 0xFF);
  }
  ImageGeometry g;
  g.Width = 640;
  plain.SetImageGeometry(g);
  // Reset clears the mode and camera mode but keeps the geometry: the width of 640 set just before
  // must survive.
  plain.Reset();
  EXPECT_EQ(plain.GetMode(), NONE);
  EXPECT_EQ(plain.GetCamMode(), -1);
  EXPECT_EQ(plain.GetImageGeometry().Width, 640);
  // A null trace channel must be accepted.
  plain.Dump(nullptr, "label");
}

TEST(CaptureModeSettings, CopySharesAndOwnershipStays) {
  int microDeleted = 0, correctorDeleted = 0;
  {
    auto* micro = new CountedMicroScan(&microDeleted);
    // The six resolutions are raw, capture and target, each X then Y; capture is 1000 by 500 here,
    // so swapped axes would fail the checks below.
    CaptureModeSettings mode(FINGER_FLAT_1000, 1000, 1000, 1000, 500, 500, 500, 0x11, false, 0, 2, micro,
                             nullptr, 0, 0, true, 3, new Corrector(&correctorDeleted), false, false, 1);
    {
      CaptureModeSettings copy;
      copy = mode;
      CaptureModeSettings& same = copy;
      // Self-assignment: both pointers must come through it unchanged.
      copy = same;
      EXPECT_EQ(copy.GetCaptureResolutionX(), 1000);
      EXPECT_EQ(copy.GetCaptureResolutionY(), 500);
      EXPECT_EQ(copy.GetMicroScanSettings(), micro);
      EXPECT_EQ(copy.GetOffsetImageCorrector(), mode.GetOffsetImageCorrector());
      // As the worker does: its copy lets go before it is destroyed.
      copy.Reset();
    }
    // The copy is gone by now, yet neither shared object was deleted with it.
    EXPECT_EQ(microDeleted, 0);
    EXPECT_EQ(correctorDeleted, 0);
  }
  // Exactly one delete each, made when the original went out of scope; 2 would mean the copy had
  // deleted them too.
  EXPECT_EQ(microDeleted, 1);
  EXPECT_EQ(correctorDeleted, 1);
}

// The record as the trace viewer receives it: its seven lines in order, the corrector null.
TEST(CaptureModeSettings, DumpWritesTheRecordAtLevel64) {
  ftest::Viewer viewer;
  ASSERT_TRUE(viewer.IsValid());
  CaptureModeSettings_WithBackCorrInit mode(FINGER_FLAT_0500, 500, 500, 1000, 500, 500, 500, 0x11, false, 2,
                                            4, nullptr, nullptr, 1, 2, 7, nullptr);
  ImageGeometry g;
  g.Width = 640;
  g.Height = 48;
  g.OffsX = 8;
  g.OffsY = 16;
  g.CamFeatures = 0x110380;
  g.FrameTime = 40;
  g.MirrorX = 1;
  g.MirrorY = 1;
  g.Interlace = 1;
  g.CamMode = 0x11;
  mode.SetImageGeometry(g);
  {
    TraceChannel trace("SettingsDump", 64);
    mode.Dump(&trace, "SN4711");
  }
  // Matched as exact substrings, so the padding in "Height=   48" counts.
  const char* expected[] = {
      "CaptureModeSettings::Dump",
      ("Mode= FINGER_FLAT_0500; Resolution(X*Y/ppi): Raw= 500.00*500.00; Capture= 1000.00*500.00; Target= "
       "500.00*500.00"),
      "CamMode= 0x11; SingleShotMode= 0; InvalidImageCount= 2; bufLen= 4",
      "OffsX= 8; OffsY= 16; Width= 640; Height=   48; FrameTime= 40ms",
      "LANA: OffsX= 1; OffsY= 2",
      "CamFeatures= 0x00110380 (CamMode= 0x11; Interlace= 1; MirrorX= 1; MirrorY= 1)",
      "InitializeBackCorr= 1; BackCorrAvgParam= 7; offsetImageCorrector= (nil)",
      "SupportsClipToActiveArea= 0, VerticalFlipActiveArea= 0, ActiveAreaParameterGranularity= 1.",
  };
  size_t next = 0;
  for (int i = 0; i < 40 && next < std::size(expected); ++i) {
    const std::string m = ftest::Narrow(viewer.Next(5000));
    if (m == "<none>") break;
    if (m.find("SettingsDump") == std::string::npos) continue;
    // A message that doesn't match is skipped without advancing, so extra lines are tolerated but
    // a line out of order is not.
    if (m.find(expected[next]) == std::string::npos) continue;
    // The function trace carries the label.
    if (next == 0) {
      EXPECT_NE(m.find("SN4711"), std::string::npos) << m;
    }
    ++next;
  }
  // The index stops at the first line not found: with next at 3, the message names the "OffsX= 8"
  // line.
  EXPECT_EQ(next, std::size(expected)) << "missing: " << expected[std::min(next, std::size(expected) - 1)];
}

}  // namespace
}  // namespace ORVA
