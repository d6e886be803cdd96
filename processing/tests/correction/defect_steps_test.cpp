/*
 * Tests both ways of repairing defect pixels: a step that only switches the scanner's own
 * correction with "fpc" commands, and a step that runs a stored word program on the host. Programs
 * are put into a Region under one key through a short-lived channel memory, and the step's Init
 * reads them through another one. The firmware step is judged by the exact list of commands sent,
 * the host step by comparing its pixels with the interpreter run directly. Constructing the
 * firmware step already sends a query, so tests clear the transcript before the part they check.
 */
#include <gtest/gtest.h>

#include "CorrectionTestSupport.h"
#include "foundation/ByteArrayArchive.h"
#include "processing/ParameterVerificationDetails.h"
#include "processing/correction/ImgProcStep_DefectPixelCorr.h"

namespace {

using namespace correction_test;
using ORVA::ImgProcStep_DefectPixelCorr_FW;
using ORVA::ImgProcStep_DefectPixelCorr_SW;
using Words = std::vector<uint16_t>;

// The four characters are packed with the first in the top byte, so the key is 0x44504653.
const int32_t kDPFS = Tag("DPFS");

// Correct one pixel at (x, y) by the mean of its left and right neighbours.
Words FixPixel(uint16_t x, uint16_t y) {
  // FixPixel(3, 2) gives 0xC002, 0x8003, 0x00C4, 0x0000: row, column, correction, end. x must stay
  // below 0x4000, since a higher bit would turn the column word into a row word.
  return {uint16_t(0xC000 | y), uint16_t(0x8000 | x), 0x00C4, 0x0000};
}

// Takes the words as they are and adds no end word, so a test can also build a program that lacks
// one.
DefectsProg::MicroProg Program(const Words& words) {
  DefectsProg::MicroProg p;
  p.words = words;
  return p;
}

// The channel memory used for writing is gone on return; what remains is the region's bytes, which
// the next Plug() reads. The ASSERT leaves only this helper, so a failed store shows up as a
// failure here while the calling test runs on.
void Store(Region& region, int32_t key, const Words& words) {
  ByteArrayArchive a;
  Program(words).Write(a);
  auto memory = region.Plug();
  ASSERT_EQ(memory->WriteBlock(a.GetData(), static_cast<uint32_t>(key), true), 0);
}

TEST(DefectFirmwareStep, StartsAsTheScannerCorrects) {
  struct Case {
    const char* name;
    device_io_test::Reply reply;
    bool enabled;
  } cases[] = {
      {"on", {0, 0, "1"}, true},
      {"off", {0, 0, "0"}, false},
      {"other bits only", {0, 0, "fffe"}, false},
      {"refused", {0, 1, "1"}, false},
      {"transport failure", {-1, 0, ""}, false},
  };
  // Init is not called: the constructor alone decides the state. "fffe" has every bit but the
  // lowest set and still counts as off, and a refused query counts as off even though its answer
  // is "1".
  for (const auto& c : cases) {
    device_io_test::ScriptedTransport comm;
    comm.script["fpc"] = c.reply;
    ImgProcStep_DefectPixelCorr_FW step(&comm, nullptr, kDPFS, true);
    EXPECT_EQ(step.IsEnabled(), c.enabled) << c.name;
    // One query and nothing else, also after a failure: reading the state needs no raised access
    // level and is not retried.
    EXPECT_EQ(comm.sent, std::vector<std::string>{"fpc"}) << c.name;
  }
}

TEST(DefectFirmwareStep, SwitchTranscripts) {
  struct Case {
    const char* name;
    bool on;
    std::string readBack;
    bool raiseFails;
    ORVA::StatusCode result;
    std::vector<std::string> sent;
  } cases[] = {
      {"on confirmed", true, "1", false, 0, {RaiseCommand(), "fpc 1", "fpc", LowerCommand()}},
      {"off confirmed", false, "0", false, 0, {RaiseCommand(), "fpc 0", "fpc", LowerCommand()}},
      // The level goes back to 0 on every way out once it was raised.
      {"on not confirmed", true, "0", false, ORVA::ERR_COMMAND_FAILED,
       {RaiseCommand(), "fpc 1", "fpc", LowerCommand()}},
      {"access refused", true, "1", true, ORVA::ERR_COMMAND_FAILED, {RaiseCommand(), LowerCommand()}},
  };
  for (const auto& c : cases) {
    device_io_test::ScriptedTransport comm;
    // The step starts in the opposite state to the one requested, so a switch that works changes
    // IsEnabled() and one that fails visibly leaves it alone.
    comm.script["fpc"] = {0, 0, c.on ? "0" : "1"};
    ImgProcStep_DefectPixelCorr_FW step(&comm, nullptr, kDPFS, true);
    comm.sent.clear();
    comm.script["fpc"] = {0, 0, c.readBack};
    // A refused raise skips both the switch and its read-back, yet the lowering command is still
    // sent.
    if (c.raiseFails) comm.script[RaiseCommand()] = {0, 1, ""};
    const bool before = step.IsEnabled();
    EXPECT_EQ(step.Enable(c.on), c.result) << c.name;
    // The state follows the read-back, not the command: with "fpc 1" accepted but "0" read back,
    // the step stays off.
    EXPECT_EQ(step.IsEnabled(), c.result == 0 ? c.on : before) << c.name;
    EXPECT_EQ(comm.sent, c.sent) << c.name;
  }
}

TEST(DefectFirmwareStep, InitPausesTheCorrectionAroundTheRead) {
  Region region;
  Store(region, kDPFS, FixPixel(3, 2));
  auto memory = region.Plug();
  device_io_test::ScriptedTransport comm;
  comm.script["fpc"] = {0, 0, "1"};
  ImgProcStep_DefectPixelCorr_FW step(&comm, memory.get(), kDPFS, true);
  comm.sent.clear();
  // The bare "fpc" is scripted, while the switch commands land here and change its scripted
  // answer. A fixed "1" would leave the pause unconfirmed, because the read-back after "fpc 0" has
  // to be "0".
  comm.fallback = [&](const std::string& cmd) {
    // The read-back follows the last switch.
    if (cmd == "fpc 0") comm.script["fpc"].answer = "0";
    if (cmd == "fpc 1") comm.script["fpc"].answer = "1";
    return device_io_test::Reply{};
  };
  const SIZE size{16, 8};
  ASSERT_EQ(step.Init(&size), 0);
  // Two complete switches, each raising and lowering the access level itself, so the level is not
  // held up between pause and resume.
  const std::vector<std::string> expected = {RaiseCommand(), "fpc 0", "fpc", LowerCommand(),
                                             RaiseCommand(), "fpc 1", "fpc", LowerCommand()};
  EXPECT_EQ(comm.sent, expected);
  EXPECT_EQ(step.GetProgram().words, FixPixel(3, 2));
}

TEST(DefectSteps, ProgramRoundTripsThroughTheScanner) {
  Region region;
  Store(region, kDPFS, FixPixel(1, 1));
  const Words next = {0xC003, 0x8002, 0x4002, 0x20C4, 0x0000};  // three pixels of row 3 from x = 2
  {
    auto memory = region.Plug();
    // The third argument makes a missing program an error, the fourth flips the program's rows;
    // here the program is required and not flipped.
    ImgProcStep_DefectPixelCorr_SW step(memory.get(), kDPFS, true, false);
    const SIZE size{16, 8};
    ASSERT_EQ(step.Init(&size), 0);
    Archive_StringMapRandomAccess in;
    Program(next).Write(in);

    // The details are written on success too, with error code 0, so a caller can read them without
    // looking at the result first.
    ORVA::ParameterVerificationDetails details;
    Archive_StringMapRandomAccess detailsArchive;
    EXPECT_EQ(step.VerifyParameters(in, detailsArchive), 0);
    ASSERT_EQ(details.Read(detailsArchive), 0);
    EXPECT_EQ(details.GetErrorCode(), 0);

    const int writes = region.writes;
    EXPECT_EQ(step.SetParameters(in, true), 0);
    EXPECT_EQ(step.GetProgram().words, FixPixel(1, 1)) << "a dry run applies nothing";
    EXPECT_EQ(region.writes, writes);

    EXPECT_EQ(step.SetParameters(in, false), 0);
    // The region counts writes of its whole content, so a difference of 1 means a single flush for
    // the new program, made before SetParameters returns.
    EXPECT_EQ(region.writes, writes + 1) << "written through at once";
    Archive_StringMapRandomAccess out;
    ASSERT_EQ(step.GetParameters(out), 0);
    EXPECT_EQ(out.GetValues(), in.GetValues());
  }
  // The first channel memory and its step ended with the block above, so the new program can only
  // come from the region's bytes.
  auto replugged = region.Plug();
  ImgProcStep_DefectPixelCorr_SW again(replugged.get(), kDPFS, true, false);
  const SIZE size{16, 8};
  ASSERT_EQ(again.Init(&size), 0);
  EXPECT_EQ(again.GetProgram().words, next);
}

TEST(DefectSteps, ParameterErrors) {
  Region region;
  Store(region, kDPFS, FixPixel(1, 1));
  auto memory = region.Plug();
  ImgProcStep_DefectPixelCorr_SW step(memory.get(), kDPFS, true, false);
  Archive_StringMapRandomAccess noEnd;
  DefectsProg::MicroProg open = Program({0xC001, 0x8001, 0x0044});
  open.Write(noEnd);
  Archive_StringMapRandomAccess details;
  // The same archive is refused with another code after Init, so the check for initialization
  // comes before the check of the program.
  EXPECT_EQ(step.SetParameters(noEnd, false), ORVA::ERR_CHANNEL_NOT_INITIALIZED);
  EXPECT_EQ(step.VerifyParameters(noEnd, details), ORVA::ERR_CHANNEL_NOT_INITIALIZED);

  const SIZE size{16, 8};
  ASSERT_EQ(step.Init(&size), 0);
  EXPECT_EQ(step.SetParameters(noEnd, false), ORVA::ERR_IMG_PROCESSING);
  EXPECT_EQ(step.VerifyParameters(noEnd, details), ORVA::ERR_IMG_PROCESSING);
  // The details are filled although the call fails. The count of invalid pixels stays 0 because
  // the missing end word condemns the program as a whole, not single pixels.
  std::string code, count;
  ASSERT_EQ(details.GetString("ErrorCode", code), 0);
  ASSERT_EQ(details.GetString("numInvalidPixel", count), 0);
  EXPECT_EQ(code, "-660");
  EXPECT_EQ(count, "0");
  // A refused program leaves the one read at Init in force.
  EXPECT_EQ(step.GetProgram().words, FixPixel(1, 1));
  EXPECT_EQ(step.GetDefaultParameters(details), ORVA::ERR_NOT_SUPPORTED);
  EXPECT_EQ(step.SetParameter(ORVA::SHIFT_CONFIG_Y_OFFSET_PAD, "1"), ORVA::ERR_NOT_SUPPORTED);
}

TEST(DefectSteps, MissingProgram) {
  Region region;  // no block at all
  struct Case {
    bool required;
    ORVA::StatusCode init;
  } cases[] = {{true, ORVA::ERR_DEVICE_READ_PARAM}, {false, 0}};
  for (const auto& c : cases) {
    auto memory = region.Plug();
    ImgProcStep_DefectPixelCorr_SW step(memory.get(), kDPFS, c.required, false);
    const SIZE size{16, 8};
    EXPECT_EQ(step.Init(&size), c.init) << c.required;
    if (c.init != 0) continue;
    Img8Bit src = Frame(16, 8, false), dst = Blank(16, 8);
    ASSERT_EQ(step.Execute(ORVA::PROC_BEGIN, &src, &dst, nullptr), 0);
    EXPECT_EQ(Pixels(dst), Pixels(src)) << "an empty program changes nothing";
  }
  // Optional covers a missing block, not a missing channel memory: without one Init fails even
  // though the program is not required.
  ImgProcStep_DefectPixelCorr_SW noMemory(nullptr, kDPFS, false, false);
  const SIZE size{16, 8};
  EXPECT_EQ(noMemory.Init(&size), ORVA::ERR_NOT_INITIALIZED);
}

// The host step gives the pixels of the bare interpreter, in both row orders, and with the flip
// the program's row 0 is the image's last row.
TEST(DefectHostStep, MatchesTheInterpreter) {
  // One pixel at (3, 2), then a run in row 5 from x = 1. The count word holds the pixels after the
  // first, so 0x4003 makes four, x = 1 to 4.
  const Words words = {0xC002, 0x8003, 0x0044, 0xC005, 0x8001, 0x4003, 0x2011, 0x0000};
  for (bool bottomUp : {false, true}) {
    for (bool flip : {false, true}) {
      Region region;
      Store(region, kDPFS, words);
      auto memory = region.Plug();
      ImgProcStep_DefectPixelCorr_SW step(memory.get(), kDPFS, true, flip);
      const SIZE size{16, 8};
      ASSERT_EQ(step.Init(&size), 0);
      Img8Bit src = Frame(16, 8, bottomUp), dst = Blank(16, 8, bottomUp);
      ASSERT_EQ(step.Execute(ORVA::PROC_BEGIN, &src, &dst, nullptr), 0);

      Img8Bit expected = Frame(16, 8, false);
      if (flip) expected.FlipVertical();
      // The interpreter knows no flip, so the frame is turned over before and back after it. With
      // 8 rows, program row 2 then repairs image row 5, and row 5 repairs row 2.
      DefectsProg_Corr(&expected, POINT{0, 0}).Execute(Program(words));
      if (flip) expected.FlipVertical();
      EXPECT_EQ(Pixels(dst), Pixels(expected)) << bottomUp << flip;
      // Without this check a step and an interpreter that both did nothing would pass.
      EXPECT_NE(Pixels(dst), Pixels(src));

      Img8Bit inPlace = Frame(16, 8, bottomUp);
      ASSERT_EQ(step.Execute(ORVA::PROC_NEXT, &inPlace, &inPlace, nullptr), 0);
      EXPECT_EQ(Pixels(inPlace), Pixels(expected));
    }
  }
}

TEST(DefectHostStep, FlippedProgramRepairsTheLastRow) {
  Region region;
  Store(region, kDPFS, FixPixel(5, 0));
  auto memory = region.Plug();
  ImgProcStep_DefectPixelCorr_SW step(memory.get(), kDPFS, true, true);
  const SIZE size{16, 8};
  ASSERT_EQ(step.Init(&size), 0);
  Img8Bit img = Blank(16, 8);
  // Both the first and the last row carry a 250 at x = 5, so a repair in the wrong row is noticed.
  // Program row 0 is image row 7, where (10 + 30) / 2 = 20 replaces it.
  img.GetLine(7)[4] = 10;
  img.GetLine(7)[6] = 30;
  img.GetLine(7)[5] = 250;
  img.GetLine(0)[5] = 250;
  ASSERT_EQ(step.Execute(ORVA::PROC_BEGIN, &img, &img, nullptr), 0);
  EXPECT_EQ(img.GetLine(7)[5], 20);
  EXPECT_EQ(img.GetLine(0)[5], 250);
}

// A stored program is data from outside: one that runs past the image edges is clipped there.
TEST(DefectHostStep, ProgramWalkingOutsideTheImageIsClipped) {
  const Words words = {
      0xC007, 0x800C, 0x4010, 0x20C4,  // row 7 from x = 12, 17 pixels to the right: past the edge
      0xC3FF, 0x8001, 0x00C4,          // a row far below the image
      0xC000, 0x8000, 0x00C4,          // x = 0 needs a left neighbour
      0xC001, 0x8002, 0x4010, 0x1031,  // down from row 1, 17 rows: past the bottom
      0x0000};
  Region region;
  Store(region, kDPFS, words);
  auto memory = region.Plug();
  ImgProcStep_DefectPixelCorr_SW step(memory.get(), kDPFS, true, false);
  const SIZE size{16, 8};
  ASSERT_EQ(step.Init(&size), 0);
  Img8Bit img = Frame(16, 8, false);
  // The step works in place, so later pixels of a run may read neighbours already corrected; only
  // the first pixel of each run is compared with a mean of old values. At (12, 7) that is (25 +
  // 119) / 2 = 72, at (2, 1) it is (28 + 84) / 2 = 56.
  const std::vector<uint8_t> before = Pixels(img);
  ASSERT_EQ(step.Execute(ORVA::PROC_BEGIN, &img, &img, nullptr), 0);
  // Row 7, x = 12..14 take the mean of their horizontal neighbours; x = 15 has no right one.
  EXPECT_EQ(img.GetLine(7)[12], (before[7 * 16 + 11] + before[7 * 16 + 13]) / 2);
  EXPECT_EQ(img.GetLine(7)[15], before[7 * 16 + 15]);
  EXPECT_EQ(img.GetLine(0)[0], before[0]);
  // Column 2, rows 1..6 take the mean of the rows above and below; row 7 has none below.
  EXPECT_EQ(img.GetLine(1)[2], (before[0 * 16 + 2] + before[2 * 16 + 2]) / 2);
  EXPECT_EQ(img.GetLine(7)[2], before[7 * 16 + 2]);
  EXPECT_NE(Pixels(img), before);
}

}  // namespace
