/*
 * Exercises the vertical shift in its host form, which moves the rows itself, and in its firmware
 * form, which sends the offset to the scanner and copies the image. Both read a pair of offsets,
 * one for use with a pad and one without, from a block in channel memory at Init, and a
 * constructor flag selects the active one. The tests write that block first, plug the region again
 * and only then build a step. They go on to check pixels, coordinates, limits, persistence and the
 * commands sent.
 */
#include <gtest/gtest.h>

#include "CorrectionTestSupport.h"
#include "foundation/ByteArrayArchive.h"
#include "processing/ParameterVerificationDetails.h"
#include "processing/correction/ImgProcStep_ShiftImage.h"

namespace correction_test {
namespace {

using ORVA::ImageOffsets;
using ORVA::ImgProcStep_ShiftImage_FW;
using ORVA::ImgProcStep_ShiftImage_SW;

constexpr int32_t kOffsetsTag = 4;

// Writes the block that Init looks for under the tag. The ASSERT macros need a function returning
// void and leave only this helper, so a failure here does not by itself stop the calling test.
void StoreOffsets(Region& region, int32_t noPad, int32_t pad) {
  ImageOffsets o;
  o.yOffsetNoPad = noPad;
  o.yOffsetPad = pad;
  ByteArrayArchive a;
  ASSERT_EQ(o.Write(a), 0);
  ASSERT_EQ(region.Plug()->WriteBlock(a.GetData(), kOffsetsTag, true), 0);
}

// Both keys have to be present: an archive with only yOffset_NoPad is refused in the round-trip
// test.
Archive_StringMapRandomAccess OffsetsArchive(int32_t noPad, int32_t pad) {
  Archive_StringMapRandomAccess a;
  a.WriteInt("yOffset_NoPad", noPad);
  a.WriteInt("yOffset_Pad", pad);
  return a;
}

struct HostShift : ::testing::Test {
  void SetUp() override {
    // Stored before the plug that the steps use, so their memory starts from a region that already
    // holds 3 and 7.
    StoreOffsets(region, 3, 7);
    memory = region.Plug();
  }
  Region region;
  std::unique_ptr<ORVA::ChannelMemory> memory;
  device_io_test::ScriptedTransport comm;
};

TEST_F(HostShift, MovesRowsDownAndPaintsTheTop) {
  for (bool bottomUp : {false, true}) {
    for (bool inPlace : {false, true}) {
      // The sixth argument picks the offset: false takes the one without a pad, 3 here, and true
      // takes 7. The last argument is the value painted into the freed rows.
      ImgProcStep_ShiftImage_SW step(memory.get(), kOffsetsTag, true, &comm, 1, false, 255);
      const SIZE size{12, 10};
      ASSERT_EQ(step.Init(&size), 0);
      Img8Bit src = Frame(12, 10, bottomUp), out = Blank(12, 10);
      // Taken before Execute, because the in-place round overwrites the source.
      const std::vector<uint8_t> before = Pixels(src);
      Img8Bit* dst = inPlace ? &src : &out;
      ASSERT_EQ(step.Execute(ORVA::PROC_BEGIN, &src, dst, nullptr), 0);
      // With an offset of 3, rows 0 to 2 are painted, row 3 shows old row 0 and row 9 shows old
      // row 6; old rows 7 to 9 drop out. In place this holds only if no row is overwritten before
      // it has been copied.
      for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 12; ++x)
          EXPECT_EQ(dst->GetLine(y)[x], y < 3 ? 255 : before[size_t(y - 3) * 12 + x]) << y << "," << x;
    }
  }
}

TEST_F(HostShift, OffsetsInUse) {
  // An offset equal to the height is still valid and paints the whole image; one row more is
  // refused. The height and sign checks belong to Execute, since Init succeeds in every case here.
  struct Case {
    const char* name;
    bool pad;
    int32_t noPad, padOffset;
    int32_t height;
    ORVA::StatusCode result;
  } cases[] = {
      {"no pad", false, 3, 7, 10, 0},
      {"pad", true, 3, 7, 10, 0},
      {"zero copies", false, 0, 7, 10, 0},
      {"as high as the image", true, 3, 10, 10, 0},
      {"higher than the image", true, 3, 11, 10, ORVA::ERR_INVALID_PARAM_VALUE},
      {"negative", false, -2, 7, 10, ORVA::ERR_NOT_SUPPORTED},
  };
  for (const auto& c : cases) {
    Region r;
    StoreOffsets(r, c.noPad, c.padOffset);
    auto m = r.Plug();
    ImgProcStep_ShiftImage_SW step(m.get(), kOffsetsTag, true, &comm, 1, c.pad, 9);
    const SIZE size{12, c.height};
    ASSERT_EQ(step.Init(&size), 0) << c.name;
    Img8Bit src = Frame(12, c.height, false), dst = Blank(12, c.height);
    EXPECT_EQ(step.Execute(ORVA::PROC_BEGIN, &src, &dst, nullptr), c.result) << c.name;
    if (c.result != 0) continue;
    const int32_t d = c.pad ? c.padOffset : c.noPad;
    const std::vector<uint8_t> in = Pixels(src), out = Pixels(dst);
    // Compares the rows that remain visible. For the offset of 10 in a 10-row image the range is
    // empty, and the next check covers all 120 pixels.
    EXPECT_TRUE(std::equal(in.begin(), in.end() - size_t(d) * 12, out.begin() + size_t(d) * 12)) << c.name;
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + size_t(d) * 12, [](uint8_t v) { return v == 9; }))
        << c.name;
  }
  // With 2 in place of 1 as the fifth argument Init still passes, and Execute refuses.
  ImgProcStep_ShiftImage_SW horizontal(memory.get(), kOffsetsTag, true, &comm, 2, false, 9);
  const SIZE size{12, 10};
  ASSERT_EQ(horizontal.Init(&size), 0);
  Img8Bit src = Frame(12, 10, false), dst = Blank(12, 10);
  EXPECT_EQ(horizontal.Execute(ORVA::PROC_BEGIN, &src, &dst, nullptr), ORVA::ERR_NOT_SUPPORTED);
}

TEST_F(HostShift, CoordinateMapping) {
  // Replaces the 3 from SetUp by 5, the active offset for this step, and plugs again to read it.
  StoreOffsets(region, 5, 7);
  auto m = region.Plug();
  ImgProcStep_ShiftImage_SW step(m.get(), kOffsetsTag, true, &comm, 1, false, 255);
  const SIZE size{40, 40};
  ASSERT_EQ(step.Init(&size), 0);
  const double img[2] = {10, 20};
  double out[2];
  // While the step is on, image rows are shifted rows: sensor row = 20 - 5 = 15, and object rows
  // equal image rows.
  ASSERT_EQ(step.TransformCoordImgPixelToSensorPixel(img, out), 0);
  EXPECT_EQ(out[1], 15);
  ASSERT_EQ(step.TransformCoordImgPixelToObjPixel(img, out), 0);
  EXPECT_EQ(out[1], 20);
  // Switched off, the image is unshifted and matches the sensor, so the offset moves to the object
  // side: image row 20 is object row 25, and object row 20 is image row 15. Columns are
  // unaffected.
  ASSERT_EQ(step.Enable(false), 0);
  ASSERT_EQ(step.TransformCoordImgPixelToObjPixel(img, out), 0);
  EXPECT_EQ(out[0], 10);
  EXPECT_EQ(out[1], 25);
  ASSERT_EQ(step.TransformCoordObjPixelToImgPixel(img, out), 0);
  EXPECT_EQ(out[1], 15);
  ASSERT_EQ(step.TransformCoordSensorPixelToImgPixel(img, out), 0);
  EXPECT_EQ(out[1], 20);
  ORVA::PixelList pixels;
  // The pixel list follows the same split: with the step off, object to image involves the offset
  // and is refused, while sensor to image needs no change.
  EXPECT_EQ(step.TransformPixelObjToImg({POINT{1, 1}}, pixels), ORVA::ERR_NOT_SUPPORTED);
  EXPECT_EQ(step.TransformPixelSensorToImg({POINT{1, 1}}, pixels), 0);
}

TEST_F(HostShift, ParameterChanges) {
  ImgProcStep_ShiftImage_SW step(memory.get(), kOffsetsTag, true, &comm, 1, true, 255);
  std::string text;
  EXPECT_EQ(step.GetParameter(ORVA::SHIFT_CONFIG_Y_OFFSET_PAD, text), ORVA::ERR_CHANNEL_NOT_INITIALIZED);
  const SIZE size{12, 10};
  ASSERT_EQ(step.Init(&size), 0);
  ASSERT_EQ(step.GetParameter(ORVA::SHIFT_CONFIG_Y_OFFSET_PAD, text), 0);
  EXPECT_EQ(text, "7");

  // The cases share one step, so the last two columns accumulate: a refused value leaves what
  // earlier cases set. The range is 0 to 200 whatever the image height, which is 10 here. Spaces
  // around a number are accepted, other trailing text is not.
  struct Case {
    const char* name;
    ORVA::ImgProcStepParam id;
    const char* value;
    ORVA::StatusCode result;
    int32_t noPad, pad;  // afterwards
  } cases[] = {
      {"pad offset", ORVA::SHIFT_CONFIG_Y_OFFSET_PAD, "12", 0, 3, 12},
      {"upper bound", ORVA::SHIFT_CONFIG_Y_OFFSET_NO_PAD, " 200 ", 0, 200, 12},
      {"above the bound", ORVA::SHIFT_CONFIG_Y_OFFSET_NO_PAD, "201", -1, 200, 12},
      {"negative", ORVA::SHIFT_CONFIG_Y_OFFSET_NO_PAD, "-5", -1, 200, 12},
      {"not a number", ORVA::SHIFT_CONFIG_Y_OFFSET_PAD, "abc", -1, 200, 12},
      {"trailing text", ORVA::SHIFT_CONFIG_Y_OFFSET_PAD, "4 rows", -1, 200, 12},
      {"other id", ORVA::OPTICAL_ADJUSTMENT_STRIPE_COUNT, "4", -1, 200, 12},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(step.SetParameter(c.id, c.value), c.result) << c.name;
    EXPECT_EQ(step.GetOffsets().yOffsetNoPad, c.noPad) << c.name;
    EXPECT_EQ(step.GetOffsets().yOffsetPad, c.pad) << c.name;
  }
  EXPECT_EQ(step.GetParameter(ORVA::OPTICAL_ADJUSTMENT_STRIPE_COUNT, text), -1);
}

TEST_F(HostShift, OffsetsRoundTripThroughTheScanner) {
  {
    ImgProcStep_ShiftImage_SW step(memory.get(), kOffsetsTag, true, &comm, 1, false, 255);
    // Set up before Init: the offsets are read first.
    Archive_StringMapRandomAccess early = OffsetsArchive(4, 8);
    // Counted just before the call, since storing the block in SetUp has written to the region
    // already.
    const int writes = region.writes;
    ASSERT_EQ(step.SetParameters(early, false), 0);
    EXPECT_EQ(region.writes, writes + 1) << "written through at once";
    const SIZE size{12, 10};
    ASSERT_EQ(step.Init(&size), 0);
    EXPECT_EQ(step.GetOffsets().yOffsetPad, 8);

    // Starts from the stored 4 and 8. A dry run reports its verdict without taking the values
    // over, and one bad offset refuses the pair: with 1 and 201 the valid 1 is not applied either.
    struct Case {
      const char* name;
      Archive_StringMapRandomAccess archive;
      bool dryRun;
      ORVA::StatusCode result;
      int32_t noPad, pad;
    } cases[] = {
        {"dry run", OffsetsArchive(1, 2), true, 0, 4, 8},
        {"201", OffsetsArchive(1, 201), false, -1, 4, 8},
        {"negative", OffsetsArchive(-1, 2), false, -1, 4, 8},
        {"200", OffsetsArchive(0, 200), false, 0, 0, 200},
    };
    for (auto& c : cases) {
      EXPECT_EQ(step.SetParameters(c.archive, c.dryRun), c.result) << c.name;
      EXPECT_EQ(step.GetOffsets().yOffsetNoPad, c.noPad) << c.name;
      EXPECT_EQ(step.GetOffsets().yOffsetPad, c.pad) << c.name;
    }
    // A missing key gives different codes from the two calls, and the 1 that could be read is not
    // applied. An offset out of range gives -1 both as the return value and inside the details.
    Archive_StringMapRandomAccess incomplete, details;
    incomplete.WriteInt("yOffset_NoPad", 1);
    EXPECT_EQ(step.SetParameters(incomplete, false), ORVA::ERR_DEVICE_READ_PARAM);
    EXPECT_EQ(step.GetOffsets().yOffsetNoPad, 0);
    EXPECT_EQ(step.VerifyParameters(incomplete, details), ORVA::ERR_IMG_PROCESSING);
    Archive_StringMapRandomAccess big = OffsetsArchive(300, 1);
    EXPECT_EQ(step.VerifyParameters(big, details), -1);
    ORVA::ParameterVerificationDetails d;
    ASSERT_EQ(d.Read(details), 0);
    EXPECT_EQ(d.GetErrorCode(), -1);

    Archive_StringMapRandomAccess out;
    ASSERT_EQ(step.GetParameters(out), 0);
    ASSERT_EQ(step.SetParameters(out, false), 0);
    EXPECT_EQ(step.GetOffsets().yOffsetPad, 200);
  }
  // The first step is gone by now, so 0 and 200 can only come from the region.
  auto replugged = region.Plug();
  ImgProcStep_ShiftImage_SW again(replugged.get(), kOffsetsTag, true, &comm, 1, true, 255);
  const SIZE size{12, 10};
  ASSERT_EQ(again.Init(&size), 0);
  EXPECT_EQ(again.GetOffsets().yOffsetNoPad, 0);
  EXPECT_EQ(again.GetOffsets().yOffsetPad, 200);
}

TEST(ShiftSteps, OffsetsBlockAtInit) {
  device_io_test::ScriptedTransport comm;
  Region empty;
  auto memory = empty.Plug();
  const SIZE size{12, 10};
  // The third argument says whether the block is required. With an empty region a required block
  // fails Init, while an optional one leaves the offset at 0. Without any memory Init refuses even
  // the optional form.
  ImgProcStep_ShiftImage_SW required(memory.get(), kOffsetsTag, true, &comm, 1, false, 255);
  EXPECT_EQ(required.Init(&size), ORVA::ERR_DEVICE_READ_PARAM);
  ImgProcStep_ShiftImage_SW optional(memory.get(), kOffsetsTag, false, &comm, 1, false, 255);
  ASSERT_EQ(optional.Init(&size), 0);
  EXPECT_EQ(optional.GetActiveOffset(), 0);
  ImgProcStep_ShiftImage_SW none(nullptr, kOffsetsTag, false, &comm, 1, false, 255);
  EXPECT_EQ(none.Init(&size), ORVA::ERR_NOT_SUPPORTED);
  // A disabled step reads its offsets too.
  ImgProcStep_ShiftImage_SW disabled(memory.get(), kOffsetsTag, true, &comm, 1, false, 255);
  ASSERT_EQ(disabled.Enable(false), 0);
  EXPECT_EQ(disabled.Init(&size), ORVA::ERR_DEVICE_READ_PARAM);
}

TEST(ShiftSteps, FirmwareTranscripts) {
  Region region;
  StoreOffsets(region, 5, 0x1a);
  auto memory = region.Plug();
  device_io_test::ScriptedTransport comm;
  const SIZE size{12, 10};

  // The host form sends an offset of 0, although its own is 26. Otherwise the scanner and the host
  // could both shift the same image.
  ImgProcStep_ShiftImage_SW host(memory.get(), kOffsetsTag, true, &comm, 1, true, 255);
  ASSERT_EQ(host.Init(&size), 0);
  EXPECT_EQ(comm.sent, std::vector<std::string>{"oy0 0"}) << "the host shifts, the firmware does not";

  comm.sent.clear();
  ImgProcStep_ShiftImage_FW fw(memory.get(), kOffsetsTag, true, &comm, 1, true);
  ASSERT_EQ(fw.Init(&size), 0);
  // Offsets go out in hex: the pad offset 26 is sent as 1a.
  EXPECT_EQ(comm.sent, std::vector<std::string>{"oy0 1a"});
  Img8Bit src = Frame(12, 10, false), dst = Blank(12, 10);
  ASSERT_EQ(fw.Execute(ORVA::PROC_BEGIN, &src, &dst, nullptr), 0);
  EXPECT_EQ(Pixels(dst), Pixels(src)) << "the scanner already shifted";

  comm.sent.clear();
  // Three of these calls send something: the new offset 16 as hex 10, the 0 for switching off, and
  // a 0 again for the accepted archive, because the step is off at that moment. The dry run and
  // the refused values send nothing. Unlike the host form, this one reports values out of range or
  // unreadable as ERR_IMG_PROCESSING and not as -1.
  ASSERT_EQ(fw.SetParameter(ORVA::SHIFT_CONFIG_Y_OFFSET_PAD, "16"), 0);
  ASSERT_EQ(fw.Enable(false), 0);
  Archive_StringMapRandomAccess dry = OffsetsArchive(1, 2), bad = OffsetsArchive(1, 300);
  ASSERT_EQ(fw.SetParameters(dry, true), 0);
  EXPECT_EQ(fw.SetParameters(bad, false), ORVA::ERR_IMG_PROCESSING);
  EXPECT_EQ(fw.SetParameter(ORVA::SHIFT_CONFIG_Y_OFFSET_PAD, "x"), ORVA::ERR_IMG_PROCESSING);
  ASSERT_EQ(fw.SetParameters(dry, false), 0);
  EXPECT_EQ(comm.sent, (std::vector<std::string>{"oy0 10", "oy0 0", "oy0 0"}));

  // The reply arrives but carries status 1. Enabling sends the pad offset 2 from the last archive,
  // and because that command fails the step has to remain off, in agreement with the scanner's
  // last accepted offset of 0.
  comm.script["oy0 2"] = {0, 1, ""};
  comm.sent.clear();
  EXPECT_EQ(fw.Enable(true), ORVA::ERR_COMMAND_FAILED);
  EXPECT_FALSE(fw.IsEnabled());
}

}  // namespace
}  // namespace correction_test
