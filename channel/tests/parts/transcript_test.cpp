// Per part operation: exactly the commands the part sends (with the access levels around them)
// and its result, over the command-level fake scanner.
#include <gtest/gtest.h>

#include "Operations.h"
#include "channel/ChannelMemorySet.h"
#include "foundation/ByteArrayArchive.h"
#include "foundation/TraceSecrets.h"
#include "scanner/ChannelMemory.h"
#include "scanner/ChannelMemoryIO_BlockTransfer.h"
#include "scanner/EnumNames.h"

namespace {
namespace transcript {

using namespace parts_test;
using namespace ORVA;

// Runs each part operation against a scripted scanner and compares its result and the full list of
// commands it sent. A table entry holds a name, the scripted answers, the call, the expected
// commands and, where it matters, the expected result; runTable plays every entry on a scanner of
// its own. Numbers in commands and answers are hexadecimal. The tests after the tables cover what
// travels by register or block reads instead, and the masking of guards in traces.
std::vector<Operation> plainOperations() {
  return {
      {"LineAnalyzerConfigureWritesTheWindow",
       {{"lan", "0"}, {"lp", "81"}},
       [](PartsScanner& s) {
         LineAnalyzer lana(&s, {16, 256});
         StatusCode code = lana.Configure(1000, 800, 0, 0, 10, 20);
         // -9999 marks a call that succeeded but gave a wrong value; it matches no expected
         // result, so the entry fails. A real error code is passed on as it is. GetPixelMode sends
         // nothing itself: the next entry does without it and has just as many lp commands.
         return code == 0 && lana.GetPixelMode() != 192 ? -9999 : code;
       },
       {"lan", "lan 3c4000a", "lp", "lp", "lp 1"}},
      {"LineAnalyzerWindowAlreadySet",
       {{"lan", "3c4000a"}, {"lp", "0"}},
       [](PartsScanner& s) {
         // The scanner already answers with the window that the entry above had to write, so the
         // write is left out and only the lp part follows.
         return LineAnalyzer(&s, {16, 256}).Configure(1000, 800, 0, 0, 10, 20);
       },
       {"lan", "lp", "lp", "lp 0"}},
      {"IlluminationOff",
       {{"led", "f"}},
       [](PartsScanner& s) {
         Illumination illu(&s, {"pli", 3, 0});
         illu.SetSettlePauseMs(0);
         // The answer f becomes c: the two lowest bits are cleared and the others go back as they
         // were read. This is why the led state is read before it is written.
         return illu.Enable(false);
       },
       {"led", "led c"}},
      {"IlluminationReadBackDiffers",
       {{"pli", "77"}},
       [](PartsScanner& s) { return Illumination(&s, illumination()).Set(120, false); },
       {pw(4), "pli 78", pw(4), "pli", pw(0), pw(0)},
       ERR_DEVICE_IO},
      {"ShutterSetWithoutStoring",
       {},
       [](PartsScanner& s) { return Shutter(&s, shutter()).Set(300, false); },
       {"psh 12c"}},
      {"ShutterDefaultFromRegisters",
       {},
       [](PartsScanner& s) {
         // The default is fetched from registers, which can be read only while the transport is
         // open.
         s.Init();
         // Low byte first: 0x2C and 0x01 make 0x012C, that is 300, the same psh 12c as in the
         // entry above.
         s.registers[226] = 0x2C;
         s.registers[227] = 0x01;
         return Shutter(&s, shutter()).SetDefault();
       },
       {"psh 12c"}},
      {"OffsetWithoutCommandStillLowersTheLevel",
       {},
       [](PartsScanner& s) {
         CameraSettingsConfig c = camera();
         // The missing command is noticed only after the level has been raised, so the way out
         // through the error has to lower it again.
         c.offsetCommand.clear();
         return CameraSettings(&s, c).SetSensorAmpOffset(1, 3, false);
       },
       {pw(4), pw(0)},
       ERR_NO_HARDWARE_SUPPORT},
      {"SecondGainMarkerIsSentUnchanged",
       {},
       [](PartsScanner& s) {
         int32_t v = 0;
         CameraSettingsConfig c = camera();
         return CameraSettings(&s, c).GetSensorAmpGain(&v);
       },
       {NO_FW_CMD}},
      {"OffsetAnswerIsSignAndMagnitude",
       {{"pofs 1", "83"}},
       [](PartsScanner& s) {
         int32_t v = 0;
         StatusCode code = CameraSettings(&s, camera()).GetSensorAmpOffset(1, &v);
         // In 0x83 the top bit is the sign and the rest the magnitude, 3. Read as two's complement
         // it would be -125.
         return code == 0 && v != -3 ? -9999 : code;
       },
       {"pofs 1"}},
      {"ChannelAboveTheCountIsRefused",
       {},
       [](PartsScanner& s) { return CameraSettings(&s, camera()).SetSensorAmpGain(5, 1, false); },
       {},
       ERR_INVALID_PARAM_VALUE},
      {"LutSetReadsBack",
       {{"lut", "42 200 700"}},
       [](PartsScanner& s) { return LUT_HW(&s, lutLimits()).SetLUT(512, 1792); },
       {"lut 42 200 700", "lut"}},
      {"LutWindowRefused",
       {},
       [](PartsScanner& s) { return LUT_HW(&s, lutLimits()).SetLUT(512, 512); },
       {},
       ERR_INVALID_PARAM_VALUE},
      {"LutAnswerWithTwoNumbers",
       {{"lut", "42 200"}},
       [](PartsScanner& s) {
         // The answer lacks its third number. A window read from only part of an answer would be
         // wrong, so the call reports a device error.
         uint32_t lo = 0, hi = 0;
         return LUT_HW(&s, lutLimits()).GetLUT(&lo, &hi);
       },
       {"lut"},
       ERR_DEVICE_IO},
      {"AutoLutSequence",
       {{"alp 0", "a0"},
        {"alp 1", "5a0"},
        {"alp 4", "ff88"},
        {"alp 5", "780"},
        {"alp 6", "190"},
        {"alp 8", "1"}},
       [](PartsScanner& s) {
         // The fraction 0.1 of 1600 columns gives 160 (a0) for index 0 and 1600 - 160 = 1440 (5a0)
         // for index 1. Each value is read back right after it is written, so every index needs a
         // matching answer in the script.
         LUT_HW lut(&s, lutLimits(0.1));
         return SendAutoLutParams(lut, 1600, 1000.0);
       },
       {"alp 0 a0", "alp 0", "alp 1 5a0", "alp 1", "alp 4 ff88", "alp 4", "alp 5 780", "alp 5", "alp 6 190",
        "alp 6", "alp 8 1", "alp 8"}},
      {"AutoLutWithoutFractionSkipsTheColumns",
       {{"alp 4", "ff88"}, {"alp 5", "780"}, {"alp 6", "64"}, {"alp 8", "1"}},
       [](PartsScanner& s) {
         // With a fraction of 0 the indexes 0 and 1 are not sent at all. Halving the last argument
         // from 1000 to 500 brings index 6 down from 400 (190) to 100 (64), a quarter.
         LUT_HW lut(&s, lutLimits(0.0));
         return SendAutoLutParams(lut, 1600, 500.0);
       },
       {"alp 4 ff88", "alp 4", "alp 5 780", "alp 5", "alp 6 64", "alp 6", "alp 8 1", "alp 8"}},
      {"AutoLutRun",
       {{"aol 0", " 28 780"}},
       [](PartsScanner& s) {
         uint32_t lo = 0, hi = 0;
         StatusCode code = LUT_HW(&s, lutLimits()).RunAutoLut(true, &lo, &hi);
         // The answer starts with a blank, which the parsing has to skip before it takes the two
         // hexadecimal numbers.
         return code == 0 && (lo != 0x28 || hi != 0x780) ? -9999 : code;
       },
       {"aol 0"}},
      {"ScanProbeAcceptsTheSecondAnswer",
       {{"sat 0", "1100"}, {"sat 1", "2200"}},
       [](PartsScanner& s) { return microScan().HasScanTable(&s); },
       {"sat 0", "sat 1"}},
      {"ScanProbeFindsNoTable",
       {},
       [](PartsScanner& s) { return microScan().HasScanTable(&s); },
       {"sat 0", "sat 1", "sat 2", "sat 3"},
       ERR_CHANNEL_NO_SCAN_TABLE},
      {"ScanTableWordOutsideTheGrid",
       {{"sat 0", "2200"}, {"gxy", "20000000"}},
       [](PartsScanner& s) {
         // The object is kept in a variable because it remembers the outcome: after the failed
         // read IsScanTableValid has to report the same error.
         MicroScanSettings m = microScan();
         // Every gxy gets the same bad word, yet all five reads go out, and the level is lowered
         // after the failure.
         StatusCode code = m.ReadScanTable(&s);
         return code == ERR_CHANNEL_INVALID_SCAN_TABLE &&
                        m.IsScanTableValid() != ERR_CHANNEL_INVALID_SCAN_TABLE
                    ? -9999
                    : code;
       },
       {pw(1), "sat 0", "gxy", "gxy", "gxy", "gxy", "gxy", pw(0)},
       ERR_CHANNEL_INVALID_SCAN_TABLE},
      {"ScanTableOfThreeWordsOnlyLowersTheLevel",
       {},
       [](PartsScanner& s) {
         // The number of words is checked before the level is raised or the table type is probed.
         // The lowering on the way out still runs, which leaves pw(0) as the one command.
         return microScan().WriteScanTable(&s, {kTable[0], kTable[1], kTable[2]}, false);
       },
       {pw(0)},
       ERR_CHANNEL_INVALID_SCAN_TABLE},
      {"ScanTableWriteWithoutDate",
       {{"sat 0", "2200"}, {"gat", "7"}},
       [](PartsScanner& s) { return microScan().WriteScanTable(&s, kTable, false); },
       {pw(4), "sat 0", "wxy 02000200", "wxy 02000200", "wxy 13900200", "wxy 13901390", "wxy 02001390",
        "wxy ffffffff", "gat", pw(0)}},
      {"ShiftOffsetsOutOfActuatorRange",
       {{"sat 0", "2200"}},
       [](PartsScanner& s) {
         // 6 passes the first range check and is refused only after the sat 0 probe, so by then
         // the level is up and has to come down again.
         const int32_t shift[2] = {6, 0};
         return microScan().WriteShiftOffsets(&s, shift);
       },
       {pw(4), "sat 0", pw(0)},
       ERR_INVALID_PARAM_VALUE},
      {"ShiftOffsetsAboveFifteenSendNothing",
       {},
       [](PartsScanner& s) {
         // 16 is refused on its own, whatever table the scanner has, and so before the level is
         // touched.
         const int32_t shift[2] = {16, 0};
         return microScan().WriteShiftOffsets(&s, shift);
       },
       {},
       ERR_INVALID_PARAM_VALUE},
      {"NegativeShiftSendsNothing",
       {},
       [](PartsScanner& s) {
         const int32_t shift[2] = {0, -1};
         return microScan().WriteShiftOffsets(&s, shift);
       },
       {},
       ERR_INVALID_PARAM_VALUE},
  };
}

void runTable(const std::vector<Operation>& operations) {
  for (const Operation& op : operations) {
    SCOPED_TRACE(op.name);
    // A new scanner for each entry keeps answers, sent commands and level from leaking into the
    // next one.
    PartsScanner scanner;
    for (const auto& a : op.answers) scanner.answer(a.first, a.second);
    // The call has to come before the two checks below, which look at what it left in the scanner.
    // None of the checks stops the loop, so one failing entry does not hide the others.
    EXPECT_EQ(op.result, op.run(scanner));
    EXPECT_EQ(op.commands, scanner.sent);
    // Holds for failing operations too: no entry may leave the scanner at a raised level.
    EXPECT_EQ(0, scanner.level);
  }
}

TEST(PartTranscript, LevelFramedOperations) {
  runTable(LevelFramedOperations());
}

TEST(PartTranscript, OtherOperations) {
  runTable(plainOperations());
}

TEST(PartTranscript, HeaterReadsItsRegisters) {
  PartsScanner scanner;
  scanner.Init();
  scanner.registers[0xF5] = 30;
  scanner.registers[0xF4] = 31;
  scanner.registers[0xF8] = 32;
  scanner.registers[0xFA] = 2;
  // The first three numbers are the registers of t1, t2 and t3 in that order, then come the state
  // register, the enable register and its bit. F5 before F4 is intended: the values 30, 31, 32
  // would come out swapped otherwise.
  Heater heater(&scanner, {0xF5, 0xF4, 0xF8, 0xFA, 0xF1, 0x40});
  int32_t state = 0, t1 = 0, t2 = 0, t3 = 0;
  bool enabled = true;
  // The two values differ only in bit 0x40, the mask given above, so the other set bit must not
  // count as enabled.
  for (uint8_t enable : {0xC0, 0x80}) {
    scanner.registers[0xF1] = enable;
    ASSERT_EQ(0, heater.GetState(&state, &enabled));
    EXPECT_EQ(2, state);
    EXPECT_EQ(enable == 0xC0, enabled);
  }
  ASSERT_EQ(0, heater.GetTemperatures(&t1, &t2, &t3));
  EXPECT_EQ((std::vector<int32_t>{30, 31, 32}), (std::vector<int32_t>{t1, t2, t3}));
  EXPECT_TRUE(scanner.sent.empty());
  // A closed transport cannot read the block: the outputs stay as they were.
  scanner.Exit();
  state = 77;
  EXPECT_NE(0, heater.GetState(&state, &enabled));
  EXPECT_EQ(77, state);
}

TEST(PartTranscript, ShutterLimitFromRegistersFallsBackToTheFixedLimit) {
  struct Registers : PartsScanner {
    bool fail = false;
    // Lets a test switch register reads to failing while the shutters already hold their pointer
    // to this scanner.
    int ReadBlock(uint32_t offset, uint8_t* out, uint32_t length) override {
      return fail ? -1 : PartsScanner::ReadBlock(offset, out, length);
    }
  } scanner;
  scanner.Init();
  scanner.registers[0x10] = 0x26;
  scanner.registers[0x11] = 0x02;
  // The fifth value chooses the source of the limit: 1 reads registers 0x10 and 0x11, low byte
  // first, 0x0226 = 550, and 0 keeps the fixed 1000.
  Shutter fromRegisters(&scanner, {"psh", 1000, 226, 227, 1, 0x10, 0x11, 0});
  Shutter fixed(&scanner, {"psh", 1000, 226, 227, 0, 0x10, 0x11, 0});
  EXPECT_EQ(550, fromRegisters.GetUpperLimit());
  EXPECT_EQ(1000, fixed.GetUpperLimit());
  scanner.fail = true;
  // The same object gave 550 before, so the limit is read anew on each call and not cached. A
  // failed read gives the fixed limit, not an error.
  EXPECT_EQ(1000, fromRegisters.GetUpperLimit());
  int32_t value = 5;
  // Unlike the limit, the default has no fallback: the error is returned, value keeps its 5, and
  // SetDefault sends no command.
  EXPECT_NE(0, fromRegisters.GetDefault(&value));
  EXPECT_EQ(5, value);
  EXPECT_NE(0, fromRegisters.SetDefault());
  EXPECT_TRUE(scanner.sent.empty());
}

// The memory-block set hands out a whole 0x2000-word region through the block transport: 128
// reads of 128 bytes, then the level goes back to 0.
TEST(PartTranscript, MemoryBlockOfAWholeRegionInTransfers) {
  PartsScanner scanner;
  ChannelMemoryGeometry g;
  g.start = 0x18000000;
  g.unitCount = 0x2000;
  g.unitBytes = 2;
  g.transferSize = 128;
  ChannelMemorySet set;
  set.Add(std::make_unique<ChannelMemory>(new ChannelMemoryIO_BlockTransfer(&scanner, g, nullptr, "DPC"),
                                          MEMORY_BLOCK_DEFECT_PIXEL_PARAMS, MEMORY_FORMAT_UNTAGGED, nullptr,
                                          "DPC"));
  std::vector<int32_t> types;
  ASSERT_EQ(0, set.GetMemoryBlockTypes(types));
  EXPECT_EQ(std::vector<int32_t>{MEMORY_BLOCK_DEFECT_PIXEL_PARAMS}, types);
  ByteArrayArchive out;
  ASSERT_EQ(0, set.GetMemoryBlock(MEMORY_BLOCK_DEFECT_PIXEL_PARAMS, out));
  std::vector<std::string> reads;
  // The list also holds the level commands; only entries that begin with :r are block reads.
  for (const auto& c : scanner.sent)
    if (c.rfind(":r", 0) == 0) reads.push_back(c);
  ASSERT_EQ(128u, reads.size());
  EXPECT_EQ(":r18000000:00000080:", reads.front());
  // 0x2000 words of 2 bytes are 0x4000 bytes, so the last 0x80 of them start at 0x18003f80.
  EXPECT_EQ(":r18003f80:00000080:", reads.back());
  EXPECT_EQ(pw(1), scanner.sent.front());
  EXPECT_EQ(pw(0), scanner.sent.back());
  // A type that was never added is refused for reading and for writing alike.
  EXPECT_EQ(ERR_INVALID_PARAM_VALUE, set.GetMemoryBlock(MEMORY_BLOCK_GEO_CORR_PARAMS, out));
  ByteArrayArchive in;
  EXPECT_EQ(ERR_INVALID_PARAM_VALUE, set.SetMemoryBlock(MEMORY_BLOCK_GEO_CORR_PARAMS, in));
}

}  // namespace transcript
}  // namespace

namespace {

std::u16string wide(const std::string& s) {
  // Widens byte by byte, which is right for ASCII text only.
  return std::u16string(s.begin(), s.end());
}

// The store guards are secrets like the access words: no trace record shows them.
TEST(PartTranscript, StoreGuardsAreMaskedInTraces) {
  using access_words::Secret;
  for (Secret which : {Secret::IlluminationStoreGuard, Secret::ShutterStoreGuard, Secret::CameraStoreGuard}) {
    const std::string guard = access_words::Get(which);
    SCOPED_TRACE(static_cast<int>(which));
    ASSERT_FALSE(guard.empty());
    // The guard is followed directly by more digits, so masking has to find it inside a longer
    // word and not just as a word of its own.
    const std::u16string masked = trace_secrets::Mask(wide("cmd psh 3 " + guard + "0078"));
    EXPECT_EQ(std::u16string::npos, masked.find(wide(guard)));
    // Makes sure that the guard was replaced by the mask, not that the text was merely dropped.
    EXPECT_NE(std::u16string::npos, masked.find(u"****"));
  }
}

}  // namespace
