/*
 * Tests the sharpening filter in its four forms: on the host with given parameters, on the host
 * with a mask, switched inside the scanner, and on the host with coefficients read from the
 * scanner. Host results are compared with the bare tiled filter run on a top-down frame, so the
 * row order of the source must not matter. The masked step gets its geometry table from a Region
 * at Init, builds the mask from it and blends between two filter passes. The scanner steps are
 * checked through scripted answers and, for the switch, the exact commands sent.
 */
#include <gtest/gtest.h>

#include "CorrectionTestSupport.h"
#include "GeoTestTables.h"
#include "foundation/ByteArrayArchive.h"
#include "image/GeoCorr.h"
#include "processing/correction/ImgProcStep_MTFFilter.h"

namespace {

using namespace correction_test;
using ORVA::ImgProcStep_MTFFilter_R7C_FW;
using ORVA::ImgProcStep_MTFFilter_R7C_SW;
using ORVA::ImgProcStep_MTFFilter_SW;
using ORVA::ImgProcStep_MTFFilterMasked_SW;

const int32_t kGCFS = Tag("GCFS");

// Coefficients run from the centre outwards and the sides count twice: 1400 and -100 give a third
// value of 50 and a sum of 1400 - 200 + 100 = 1300, which NormalizeCoeffs then scales. The limits
// 256 and -1 lie outside 0..255, so no pixel value reaches them.
MTF_Params Sharpen(const char* name, int32_t centre, int32_t side) {
  MTF_Params p(name, 1, 256, -1, 256, 257);
  p.type = 0;
  p.subFilterCount = 1;
  p.kernelSize = 2;
  p.vertCoeffs[0][0] = p.horzCoeffs[0][0] = centre;
  p.vertCoeffs[0][1] = p.horzCoeffs[0][1] = side;
  p.vertCoeffs[0][2] = p.horzCoeffs[0][2] = -side / 2;
  p.weights[0] = 1.0;
  p.NormalizeCoeffs();
  return p;
}

// The bare filter with the steps' tile: a quarter of the width by 40 rows.
Img8Bit Filtered(const MTF_Params& p, Img8Bit img) {
  // The tile has to match the one the steps use, 16 x 40 for a 64 pixel wide image, for the pixels
  // to be comparable. The image comes in by value, so the caller's frame is not filtered. EXPECT
  // is used because ASSERT cannot leave a function that returns a value.
  MTF_Filter_Tiled_Cond f;
  EXPECT_EQ(f.Init(p, SIZE{img.GetWidth(), img.GetHeight()}, SIZE{img.GetWidth() / 4, 40}), 0);
  EXPECT_EQ(f.Filter(img), 0);
  return img;
}

TEST(MtfHostStep, MatchesTheBareFilter) {
  const MTF_Params p = Sharpen("test", 1400, -100);
  for (bool bottomUp : {false, true}) {
    ImgProcStep_MTFFilter_SW step(p);
    EXPECT_TRUE(step.IsPostProcessingStep());
    const SIZE size{64, 48};
    ASSERT_EQ(step.Init(&size), 0);
    // The destination is top-down even when the source is bottom-up, so the step has to bring the
    // rows into the destination's order.
    Img8Bit src = Frame(64, 48, bottomUp), dst = Blank(64, 48);
    ASSERT_EQ(step.Execute(ORVA::PROC_BEGIN, &src, &dst, nullptr), 0);
    const Img8Bit want = Filtered(p, Frame(64, 48, false));
    EXPECT_EQ(Pixels(dst), Pixels(want)) << bottomUp;
    EXPECT_NE(Pixels(dst), Pixels(src));
    Img8Bit untouched = Blank(64, 48);
    // An abort succeeds and leaves the destination as it was.
    EXPECT_EQ(step.Execute(ORVA::PROC_ABORT, &src, &untouched, nullptr), 0);
    EXPECT_EQ(Pixels(untouched), Pixels(Blank(64, 48)));
    // Exit frees the buffers, a new Init sets them up again.
    step.Exit();
    ASSERT_EQ(step.Init(&size), 0);
    // This run overwrites src, so it has to come after every comparison that needs the original
    // frame.
    ASSERT_EQ(step.Execute(ORVA::PROC_BEGIN, &src, &src, nullptr), 0);
    EXPECT_EQ(Pixels(src), Pixels(want));
  }
  ImgProcStep_MTFFilter_SW tiny(p);
  // A quarter of 3 is 0 in integer division, which leaves no tile width; Init refuses instead of
  // the first Execute.
  const SIZE below{3, 48};  // narrower than one tile column
  EXPECT_EQ(tiny.Init(&below), ORVA::ERR_IMG_PROCESSING);
}

// ---- masked filter ----

const RECT kNoMargins{0, 0, 0, 0};

// The stored block holds the word form of the table, so the double table is converted first; a
// step's Init reads it back from there. The table's margins and sizes travel with it.
void StoreTable(Region& region, const GeoParams_Table_Double& table) {
  GeoParams_Table_Word words(table.GetMargins(), table.GetObjSize(), table.GetSrcSize());
  words.InitFromTableDouble(table, GeoParams_Table_Word::kExtended);
  ByteArrayArchive a;
  ASSERT_EQ(words.Write(a), 0);
  ASSERT_EQ(region.Plug()->WriteBlock(a.GetData(), kGCFS, true), 0);
}

// Rows that alternate between sensor rows (mask 255) and half-way between them (mask 0).
GeoParams_Table_Double HalfStepTable() {
  // The 44 rows run from y = 1 to 1 + 43 * 0.5 = 22.5, inside the 48 source rows, and 64 columns
  // at step 1 fill the source width exactly, so this table passes the check at Init.
  return LinearTable(kNoMargins, SIZE{64, 44}, SIZE{64, 48}, 0.0, 1.0, 1.0, 0.5);
}

TEST(MtfMaskedStep, MaskFollowsTheRowInterpolation) {
  Region region;
  StoreTable(region, HalfStepTable());
  auto memory = region.Plug();
  const MTF_Params first = Sharpen("avg", 1400, -100), last = Sharpen("final", 1200, -50);
  ImgProcStep_MTFFilterMasked_SW step(memory.get(), kGCFS, true, HalfStepTable(), 1, first, last);
  const SIZE size{64, 44};
  ASSERT_EQ(step.Init(&size), 0);
  for (bool bottomUp : {false, true}) {
    Img8Bit src = Frame(64, 44, bottomUp), dst = Blank(64, 44);
    ASSERT_EQ(step.Execute(ORVA::PROC_BEGIN, &src, &dst, nullptr), 0);
    const Img8Bit& mask = step.GetMask();
    ASSERT_EQ(mask.GetHeight(), 44);
    // Object row r sits at sensor row 1 + r / 2: even rows on a sensor row, odd rows between two.
    EXPECT_EQ(mask.GetLine(44 - 1 - 10)[5], 255);
    EXPECT_EQ(mask.GetLine(44 - 1 - 11)[5], 0);

    Img8Bit want = Frame(64, 44, false);
    // The blend needs the pixels from before the first filter, so they are copied before want is
    // replaced.
    const Img8Bit unfiltered(want);
    want = Filtered(first, want);
    // The mask limits only the first filter. The blend has to come before the last filter, which
    // then acts on the whole image.
    want.BlendByMask(mask, unfiltered);
    want = Filtered(last, want);
    EXPECT_EQ(Pixels(dst), Pixels(want)) << bottomUp;
  }
}

TEST(MtfMaskedStep, ImageSmallerThanTheMask) {
  Region region;
  StoreTable(region, HalfStepTable());
  auto memory = region.Plug();
  const MTF_Params p = Sharpen("avg", 1400, -100);
  // The middle columns and the last rows of the 64 x 44 mask, also for widths that are not a
  // multiple of 4.
  for (int32_t width : {56, 57, 58, 63}) {
    SCOPED_TRACE(width);
    ImgProcStep_MTFFilterMasked_SW step(memory.get(), kGCFS, true, HalfStepTable(), 1, p, p);
    const SIZE size{width, 40};
    ASSERT_EQ(step.Init(&size), 0);
    Img8Bit src = Frame(width, 40, false), dst = Blank(width, 40);
    ASSERT_EQ(step.Execute(ORVA::PROC_BEGIN, &src, &dst, nullptr), 0);

    Img8Bit whole;
    ASSERT_EQ(whole.Alloc(64, 44, true), 0);
    // Only the size is set and no pixels are allocated: the reference mask depends on the table
    // and the source size alone.
    Img8Bit source;
    source.iwidth = 64;
    source.iheight = 48;
    GeoCorr_Table_FloatPt(step.GetTable(), 42, 1).Transform(whole, source);
    const Img8Bit& mask = step.GetMask();
    ASSERT_EQ(mask.GetWidth(), width);
    ASSERT_EQ(mask.GetHeight(), 40);
    // Integer division rounds the left cut down: width 56 starts at column 4, 57 and 58 both at 3,
    // and 63 at 0. The 4 rows dropped come off the top, hence y + 4 below. The first and last
    // columns are compared, where a wrong start or line length would show.
    const int32_t left = (64 - width) / 2;
    for (int32_t y = 0; y < 40; ++y)
      for (int32_t x : {0, width - 1})
        EXPECT_EQ(mask.GetLine(y)[x], whole.GetLine(y + 4)[left + x]) << x << "," << y;
  }

  // Narrower but taller than the mask: no cut fits.
  ImgProcStep_MTFFilterMasked_SW tall(memory.get(), kGCFS, true, HalfStepTable(), 1, p, p);
  const SIZE tallSize{56, 48};
  // Init accepts this size although 48 rows exceed the mask's 44; the mismatch is reported only by
  // Execute.
  ASSERT_EQ(tall.Init(&tallSize), 0);
  Img8Bit tallSrc = Frame(56, 48, false), tallDst = Blank(56, 48);
  EXPECT_EQ(tall.Execute(ORVA::PROC_BEGIN, &tallSrc, &tallDst, nullptr), ORVA::ERR_IMG_PROCESSING);
}

TEST(MtfMaskedStep, TableAtInit) {
  const MTF_Params p = Sharpen("avg", 1400, -100);
  const SIZE size{64, 44};
  {
    ImgProcStep_MTFFilterMasked_SW none(nullptr, kGCFS, false, HalfStepTable(), 1, p, p);
    // A missing channel memory is an error even for an optional table; only a missing or refused
    // block can be passed over.
    EXPECT_EQ(none.Init(&size), ORVA::ERR_NOT_INITIALIZED);
  }
  Region empty;
  auto memory = empty.Plug();
  ImgProcStep_MTFFilterMasked_SW required(memory.get(), kGCFS, true, HalfStepTable(), 1, p, p);
  EXPECT_EQ(required.Init(&size), ORVA::ERR_DEVICE_READ_PARAM);
  // A failed optional read with a good compiled-in table builds no mask: the first filter acts
  // on the whole image.
  ImgProcStep_MTFFilterMasked_SW optional(memory.get(), kGCFS, false, HalfStepTable(), 1, p, p);
  ASSERT_EQ(optional.Init(&size), 0);
  Img8Bit src = Frame(64, 44, false), dst = Blank(64, 44);
  ASSERT_EQ(optional.Execute(ORVA::PROC_BEGIN, &src, &dst, nullptr), 0);
  EXPECT_FALSE(optional.GetMask().IsAllocated());
  // With no mask there is no blend, so the result is simply both filters in turn, here the same
  // one twice.
  EXPECT_EQ(Pixels(dst), Pixels(Filtered(p, Filtered(p, Frame(64, 44, false)))));

  Region bad;
  // Starting at x = 30, the 64 columns end at 30 + 63 = 93, beyond the 64 pixel source, so the
  // table can be read but not used. That gives a different error from the missing block above.
  StoreTable(bad, LinearTable(kNoMargins, SIZE{64, 44}, SIZE{64, 48}, 30.0, 1.0, 1.0, 0.5));
  auto badMemory = bad.Plug();
  ImgProcStep_MTFFilterMasked_SW refused(badMemory.get(), kGCFS, true, HalfStepTable(), 1, p, p);
  EXPECT_EQ(refused.Init(&size), ORVA::ERR_DEVICE_INVALID_PARAM);
  ImgProcStep_MTFFilterMasked_SW fallback(badMemory.get(), kGCFS, false, HalfStepTable(), 1, p, p);
  ASSERT_EQ(fallback.Init(&size), 0);
  // Rows stored in the scanner start at 30, so 0 shows that the refused table was replaced and not
  // kept.
  EXPECT_EQ(fallback.GetTable().Rows().back().x0, 0.0) << "back to the compiled-in table";
}

// ---- the scanner's filter ----

TEST(MtfFirmwareStep, StartsAsTheScannerFilters) {
  struct Case {
    device_io_test::Reply reply;
    bool enabled;
  } cases[] = {{{0, 0, "b"}, true},
               {{0, 0, "f"}, true},
               {{0, 0, "3"}, false},
               {{0, 1, "f"}, false},
               {{-1, 0, ""}, false}};
  // As hex digits, b is 1011 and f is 1111 while 3 is 0011: in these cases bit 3 separates on from
  // off, and the lower bits alone do not switch the step on. A refused or failed query counts as
  // off.
  for (const auto& c : cases) {
    device_io_test::ScriptedTransport comm;
    comm.script["mtf"] = c.reply;
    ImgProcStep_MTFFilter_R7C_FW step(&comm);
    EXPECT_EQ(step.IsEnabled(), c.enabled) << c.reply.answer;
  }
}

TEST(MtfFirmwareStep, SwitchTranscripts) {
  device_io_test::ScriptedTransport comm;
  comm.script["mtf"] = {0, 0, "f"};
  ImgProcStep_MTFFilter_R7C_FW step(&comm);
  comm.sent.clear();
  const SIZE size{64, 48};
  ASSERT_EQ(step.Init(&size), 0);
  // Init sends the switch even though the constructor found the filter already on. Unlike the
  // defect correction's switch, there is no read-back to confirm it.
  EXPECT_EQ(comm.sent, (std::vector<std::string>{RaiseCommand(), "mtf f", LowerCommand()}));
  Img8Bit src = Frame(64, 48, false), dst = Blank(64, 48);
  ASSERT_EQ(step.Execute(ORVA::PROC_BEGIN, &src, &dst, nullptr), 0);
  EXPECT_EQ(Pixels(dst), Pixels(src)) << "the host only copies";

  comm.sent.clear();
  step.Exit();
  // Exit turns the scanner's filter off again, so Init and Exit have to be paired for the scanner
  // to be left unfiltered.
  EXPECT_EQ(comm.sent, (std::vector<std::string>{RaiseCommand(), "mtf 0", LowerCommand()}));

  // A failed switch returns the transport's status; the access level still goes back to 0.
  comm.sent.clear();
  comm.script["mtf 0"] = {-1, 0, ""};
  EXPECT_EQ(step.Enable(false), ORVA::ERR_DEVICE_IO);
  // Neither Exit nor the failed switch clears the flag, so after Exit it does not tell whether the
  // scanner is filtering.
  EXPECT_TRUE(step.IsEnabled());
  EXPECT_EQ(comm.sent, (std::vector<std::string>{RaiseCommand(), "mtf 0", LowerCommand()}));
}

// ---- host filter with the scanner's coefficients ----

TEST(MtfCoefficientStep, ReadsItsSetFromTheScanner) {
  // Index 22 answers p2 and 23 answers p1; 21 and 20 are the lengths of the first and second row,
  // whose values start at indices 10 and 0. The longer row sets the radius: lengths 2 and 3 give 3
  // - 1 = 2. An empty row becomes the identity, a centre of 1000, unless both are empty. Each row
  // is scaled so that centre plus twice the sides is 1000, so a lone 5 becomes 1000.
  struct Case {
    const char* name;
    std::map<std::string, std::string> answers;
    ORVA::StatusCode init;
    int32_t p1, p2, radius;
    std::vector<int32_t> first, second;
    const char* others;  // the answer to every other index; null: the transport fails
  } cases[] = {
      {"both rows",
       {{"22", "10"},
        {"23", "200"},
        {"21", "2"},
        {"10", "800"},
        {"11", "100"},
        {"20", "3"},
        {"0", "6"},
        {"1", "2"},
        {"2", "0"}},
       0,
       200,
       10,
       2,
       {800, 100},
       {600, 200, 0},
       nullptr},
      {"-1 thresholds",
       {{"22", "-1"}, {"23", "-1"}, {"21", "1"}, {"10", "5"}, {"20", "0"}},
       0,
       256,
       -1,
       0,
       {1000},
       {1000},
       nullptr},
      {"empty first row",
       {{"22", "0"}, {"23", "0"}, {"21", "0"}, {"20", "2"}, {"0", " 900 "}, {"1", "50x"}},
       0,
       0,
       0,
       1,
       {1000, 0},
       {900, 50},
       nullptr},
      {"both rows empty",
       {{"22", "0"}, {"23", "0"}, {"21", "0"}, {"20", "0"}},
       -611,
       0,
       0,
       0,
       {},
       {},
       nullptr},
      {"not a number", {{"22", "ten"}}, -611, 0, 0, 0, {}, {}, nullptr},
      {"p2 out of range", {{"22", "257"}}, -611, 0, 0, 0, {}, {}, nullptr},
      {"p1 out of range", {{"22", "0"}, {"23", "-2"}}, -611, 0, 0, 0, {}, {}, nullptr},
      {"negative count", {{"22", "0"}, {"23", "0"}, {"21", "-1"}}, -611, 0, 0, 0, {}, {}, nullptr},
      {"too many", {{"22", "0"}, {"23", "0"}, {"21", "15"}}, -611, 0, 0, 0, {}, {}, "1"},
      {"count no kernel holds", {{"22", "0"}, {"23", "0"}, {"21", "2000000"}}, -611, 0, 0, 0, {}, {}, "1"},
      {"kernel sums to 0",
       {{"22", "0"}, {"23", "0"}, {"21", "1"}, {"10", "0"}},
       -1,
       0,
       0,
       0,
       {},
       {},
       nullptr},
      {"transport failure", {}, -600, 0, 0, 0, {}, {}, nullptr},
  };
  for (const auto& c : cases) {
    device_io_test::ScriptedTransport comm;
    // An index without an answer fails the transport, which Init reports as -600. A case that
    // expects -611 with only its first answers given therefore also shows that Init stops at the
    // bad value; the oversized counts answer "1" everywhere, so only the count itself can be the
    // reason.
    comm.fallback = [&](const std::string& cmd) {
      auto it = c.answers.find(cmd.substr(4));
      if (cmd.rfind("mtp ", 0) == 0 && it != c.answers.end()) return device_io_test::Reply{0, 0, it->second};
      if (c.others) return device_io_test::Reply{0, 0, c.others};
      return device_io_test::Reply{-1, 0, ""};
    };
    ImgProcStep_MTFFilter_R7C_SW step(&comm);
    const SIZE size{64, 48};
    EXPECT_EQ(step.Init(&size), c.init) << c.name;
    // A count from the scanner never makes the step read more values than a kernel holds.
    EXPECT_LE(comm.sent.size(), 4u + 2u * 15u) << c.name;
    if (c.init != 0) continue;
    const MTF_Params& p = step.GetParams();
    EXPECT_STREQ(p.name, "MTF_Params_R7C_FromDevice");
    EXPECT_EQ(p.enabled, 1);
    EXPECT_EQ(p.brightThreshold, c.p1) << c.name;
    EXPECT_EQ(p.darkThreshold, c.p2) << c.name;
    // These two limits are not read from the scanner and are the same for every set.
    EXPECT_EQ(p.lineThreshold1, 256);
    EXPECT_EQ(p.lineThreshold2, 257);
    EXPECT_EQ(p.subFilterCount, 1);
    EXPECT_EQ(p.kernelSize, c.radius) << c.name;
    // Only the values listed in the case are compared; the first row goes to the vertical
    // coefficients and the second to the horizontal ones.
    for (size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(p.vertCoeffs[0][i], c.first[i]) << c.name << i;
    for (size_t i = 0; i < c.second.size(); ++i) EXPECT_EQ(p.horzCoeffs[0][i], c.second[i]) << c.name << i;
  }
}

}  // namespace
