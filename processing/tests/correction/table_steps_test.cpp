/*
 * Tests the table-driven geometric correction in three forms: on the host, in the firmware, and
 * from a QUORL calibration block. A step starts with a compiled-in table, Init replaces it by the
 * one stored in channel memory when that can be used, and later changes are checked against the
 * source size, taken over and written back. Pixel tests run the bare GeoCorr classes next to the
 * step and expect equal images. The helpers build tables whose corners are known to lie inside or
 * outside the source, which is what decides between acceptance and refusal.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "CorrectionTestSupport.h"
#include "GeoTestTables.h"
#include "foundation/ByteArrayArchive.h"
#include "image/GeoCorr.h"
#include "image/GeoCorrEarFill.h"
#include "image/GeoTrapez.h"
#include "processing/ParameterVerificationDetails.h"
#include "processing/correction/ImgProcStep_GeoCorrTable.h"

namespace {

using namespace correction_test;
using ORVA::ImgProcStep_GeoCorrTable_FW;
using ORVA::ImgProcStep_GeoCorrTable_Q4_SW;
using ORVA::ImgProcStep_GeoCorrTable_SW;
using ORVA::ParameterVerificationDetails;

const int32_t kGCFS = Tag("GCFS");
const RECT kMargins{3, 4, 5, 6};
const SIZE kObj{40, 30};
const SIZE kSrc{60, 50};

// Inside the source with a little room: x 8.5 .. 48, y 6.25 .. 35.25.
GeoParams_Table_Double GoodTable(double shiftX = 0) {
  return LinearTable(kMargins, kObj, kSrc, 8.5 + shiftX, 1.0, 6.25, 1.0);
}
// Every corner of the object area lies right of the source, whatever the margins.
GeoParams_Table_Double Outside() {
  return LinearTable(kMargins, kObj, kSrc, 200, 1.0, 6.25, 1.0);
}
// The bottom-right corner of the object area lies right of the source.
GeoParams_Table_Double WideTable() {
  // Only one row is stretched, so just one corner leaves the source: 8.5 + 39 * 1.5 = 67 lies
  // beyond the 60 columns, while the other rows still end near 48.
  GeoParams_Table_Double t = GoodTable();
  t.Rows().front().xScale = 1.5;  // the last object row
  return t;
}

// The block holds the table in its word form, not as doubles. Values read back are therefore
// compared with a tolerance of 1e-3, or with others that made the same trip.
void StoreTable(Region& region, int32_t key, const GeoParams_Table_Double& table) {
  GeoParams_Table_Word words(table.GetMargins(), table.GetObjSize(), table.GetSrcSize());
  words.InitFromTableDouble(table, GeoParams_Table_Word::kExtended);
  ByteArrayArchive a;
  ASSERT_EQ(words.Write(a), 0);
  ASSERT_EQ(region.Plug()->WriteBlock(a.GetData(), static_cast<uint32_t>(key), true), 0);
}

Archive_StringMapRandomAccess ArchiveOf(GeoParams_Table_Double table) {
  Archive_StringMapRandomAccess a;
  table.Write(a);
  return a;
}

// The return value and the verdict are separate: a table that lies outside still gives 0 here, and
// its error code and corners are in the details.
ParameterVerificationDetails Verify(ORVA::ImgProcStep& step, const GeoParams_Table_Double& table,
                                    ORVA::StatusCode expected = 0) {
  Archive_StringMapRandomAccess in = ArchiveOf(table), out;
  EXPECT_EQ(step.VerifyParameters(in, out), expected);
  ParameterVerificationDetails details;
  details.Read(out);
  return details;
}

TEST(TableHostStep, SizesAndOffsets) {
  ImgProcStep_GeoCorrTable_SW step(GoodTable());
  const SIZE in = kSrc;
  ASSERT_EQ(step.Init(&in), 0);
  SIZE out{}, user{};
  ORVA::Rect offset;
  EXPECT_EQ(step.GetResultImageSize(&in, &out), 0);
  EXPECT_EQ(step.GetEndUserImageSize(&in, &user), 0);
  EXPECT_EQ(step.GetOutputOffset(&offset), 0);
  // Left and right margins 3 + 5 widen the result to 48, top and bottom 4 + 6 raise it to 40.
  EXPECT_EQ(out.cx, 40 + 8);
  EXPECT_EQ(out.cy, 30 + 10);
  EXPECT_EQ(user.cx, 40);
  EXPECT_EQ(user.cy, 30);
  EXPECT_EQ(offset, ORVA::Rect(3, 4, 5, 6));
  EXPECT_EQ(step.GetOutputMargins(), ORVA::Rect(3, 4, 5, 6));
}

// The step gives the pixels of the bare correction, in both row orders of the source.
TEST(TableHostStep, MatchesTheBareCorrection) {
  for (bool bottomUp : {false, true}) {
    Region region;
    // Differs from the compiled-in GoodTable and still stays inside the source: x ends near 10.25
    // + 39 * 0.75 = 39.5, y near 3.5 + 29 * 1.25 = 39.75.
    const GeoParams_Table_Double stored = LinearTable(kMargins, kObj, kSrc, 10.25, 0.75, 3.5, 1.25);
    StoreTable(region, kGCFS, stored);
    auto memory = region.Plug();
    ImgProcStep_GeoCorrTable_SW step(memory.get(), kGCFS, true, GoodTable(), 1);
    ASSERT_EQ(step.Init(&kSrc), 0);
    // The destination gets the opposite row order to the source, while the reference below uses
    // the same order in both rounds.
    Img8Bit src = Frame(kSrc.cx, kSrc.cy, bottomUp), dst = Blank(48, 40, !bottomUp);
    ASSERT_EQ(step.Execute(ORVA::PROC_BEGIN, &src, &dst, nullptr), 0);

    Img8Bit expected = Blank(48, 40);
    // Uses the table held by the step and not the one stored above, so rounding in the word form
    // cannot cause a difference.
    GeoCorr_Table_FixedPt(step.GetTable(), 42).Transform(expected, Frame(kSrc.cx, kSrc.cy, false));
    EXPECT_EQ(Pixels(dst), Pixels(expected)) << bottomUp;
  }
}

// Without memory the step keeps its compiled-in table: a valid table is accepted and not used.
TEST(TableHostStep, WithoutMemoryKeepsTheCompiledInTable) {
  ImgProcStep_GeoCorrTable_SW step(GoodTable());
  ASSERT_EQ(step.Init(&kSrc), 0);
  Archive_StringMapRandomAccess other = ArchiveOf(GoodTable(2.0));
  EXPECT_EQ(step.SetParameters(other, false), 0);
  Archive_StringMapRandomAccess out;
  ASSERT_EQ(step.GetParameters(out), 0);
  EXPECT_EQ(out.GetValues(), ArchiveOf(GoodTable()).GetValues());
}

TEST(TableSteps, DryRunChangesNothing) {
  Region region;
  StoreTable(region, kGCFS, GoodTable());
  auto memory = region.Plug();
  ImgProcStep_GeoCorrTable_FW fw(memory.get(), kGCFS, true, GoodTable(), 1);
  ImgProcStep_GeoCorrTable_SW sw(memory.get(), kGCFS, true, GoodTable(), 1);
  // Has no channel memory, so the dry-run rule is checked for that form as well.
  ImgProcStep_GeoCorrTable_SW plain(GoodTable());
  for (ORVA::ImgProcStep_GeoCorrTable* step :
       std::initializer_list<ORVA::ImgProcStep_GeoCorrTable*>{&fw, &sw, &plain}) {
    ASSERT_EQ(step->Init(&kSrc), 0);
    const Archive_StringMapRandomAccess before = ArchiveOf(step->GetTable());
    // Read anew for each step, so that the count covers only the two dry runs below.
    const int writes = region.writes;
    Archive_StringMapRandomAccess good = ArchiveOf(GoodTable(2.0)), bad = ArchiveOf(Outside());
    // A dry run gives the verdict a real call would give, 0 or -1, yet neither the table nor the
    // region may change.
    EXPECT_EQ(step->SetParameters(good, true), 0);
    EXPECT_EQ(step->SetParameters(bad, true), -1);
    EXPECT_EQ(ArchiveOf(step->GetTable()).GetValues(), before.GetValues());
    EXPECT_EQ(region.writes, writes);
  }
}

TEST(TableSteps, VerificationNamesTheCornersOutside) {
  ImgProcStep_GeoCorrTable_SW step(GoodTable());
  ASSERT_EQ(step.Init(&kSrc), 0);
  ParameterVerificationDetails details = Verify(step, WideTable());
  EXPECT_EQ(details.GetErrorCode(), -1);
  ASSERT_EQ(details.GetInvalidPixels().size(), 1u);
  // The corner is given in result coordinates, margins included: (42, 33) is the last pixel of the
  // 40 x 30 object area behind margins of 3 and 4.
  EXPECT_EQ(details.GetInvalidPixels()[0].x, 3 + 40 - 1);
  EXPECT_EQ(details.GetInvalidPixels()[0].y, 4 + 30 - 1);
  EXPECT_EQ(Verify(step, GoodTable()).GetErrorCode(), 0);

  // The firmware form corrects in the scanner: its corners start at (0, 0).
  Region region;
  StoreTable(region, kGCFS, GoodTable());
  auto memory = region.Plug();
  ImgProcStep_GeoCorrTable_FW fw(memory.get(), kGCFS, true, GoodTable(), 1);
  ASSERT_EQ(fw.Init(&kSrc), 0);
  // With x starting at 200, beyond the 60 source columns, all four corners are outside. The host
  // form counts them from (3, 4), the firmware form from (0, 0) to (39, 29).
  const GeoParams_Table_Double outside = Outside();
  const auto swCorners = Verify(step, outside).GetInvalidPixels();
  const auto fwCorners = Verify(fw, outside).GetInvalidPixels();
  ASSERT_EQ(swCorners.size(), 4u);
  ASSERT_EQ(fwCorners.size(), 4u);
  EXPECT_EQ(swCorners[0].x, 3);
  EXPECT_EQ(swCorners[0].y, 4);
  EXPECT_EQ(fwCorners[0].x, 0);
  EXPECT_EQ(fwCorners[0].y, 0);
  EXPECT_EQ(fwCorners[3].x, 39);
  EXPECT_EQ(fwCorners[3].y, 29);

  Archive_StringMapRandomAccess missingRow = ArchiveOf(GoodTable()), out;
  // Damages one row entry, so the table cannot be read. That is an error of the call itself, and
  // the output archive stays empty instead of carrying a verdict.
  missingRow.SetString("dummy000029", "x");
  EXPECT_EQ(step.VerifyParameters(missingRow, out), ORVA::ERR_IMG_PROCESSING);
  EXPECT_TRUE(out.GetValues().empty());
}

TEST(TableSteps, StoredTableAtInit) {
  // The required flag decides what a missing or unusable block means. When it is set, Init fails,
  // with one code for a missing block and another for a table outside the source. When it is not,
  // the step falls back to the compiled-in table, recognisable by 8.5 where the stored one has
  // 9.5. Where Init fails, firstX0 is not looked at.
  struct Case {
    const char* name;
    bool store;
    GeoParams_Table_Double stored;
    bool required;
    ORVA::StatusCode init;
    double firstX0;  // of the table in use
  } cases[] = {
      {"stored table", true, GoodTable(1.0), true, 0, 9.5},
      {"missing, required", false, GoodTable(), true, ORVA::ERR_DEVICE_READ_PARAM, 0},
      {"missing, optional", false, GoodTable(), false, 0, 8.5},
      {"outside, required", true, Outside(), true, ORVA::ERR_DEVICE_INVALID_PARAM, 0},
      {"outside, optional", true, Outside(), false, 0, 8.5},
  };
  for (const auto& c : cases) {
    Region region;
    if (c.store) StoreTable(region, kGCFS, c.stored);
    auto memory = region.Plug();
    ImgProcStep_GeoCorrTable_SW sw(memory.get(), kGCFS, c.required, GoodTable(), 1);
    ImgProcStep_GeoCorrTable_FW fw(memory.get(), kGCFS, c.required, GoodTable(), 1);
    for (ORVA::ImgProcStep_GeoCorrTable* step :
         std::initializer_list<ORVA::ImgProcStep_GeoCorrTable*>{&sw, &fw}) {
      EXPECT_EQ(step->Init(&kSrc), c.init) << c.name;
      if (c.init == 0) {
        // Rows are kept bottom up: back() is the first object row, front() the last.
        EXPECT_NEAR(step->GetTable().Rows().back().x0, c.firstX0, 1e-3) << c.name;
      }
    }
  }
}

TEST(TableSteps, TableRoundTripsThroughTheScanner) {
  Region region;
  StoreTable(region, kGCFS, GoodTable());
  Archive_StringMapRandomAccess reloaded;
  {
    auto memory = region.Plug();
    ImgProcStep_GeoCorrTable_SW step(memory.get(), kGCFS, true, GoodTable(), 1);
    ASSERT_EQ(step.Init(&kSrc), 0);
    Archive_StringMapRandomAccess next = ArchiveOf(LinearTable(kMargins, kObj, kSrc, 7.0, 1.125, 2.0, 1.25));
    const int writes = region.writes;
    ASSERT_EQ(step.SetParameters(next, false), 0);
    EXPECT_EQ(region.writes, writes + 1);
    // Leaving and initializing again makes the step read the table from memory, so reloaded holds
    // values that have been through the word form.
    step.Exit();
    ASSERT_EQ(step.Init(&kSrc), 0);
    ASSERT_EQ(step.GetParameters(reloaded), 0);
    EXPECT_NEAR(step.GetTable().Rows().back().x0, 7.0, 1e-3);
  }
  auto replugged = region.Plug();
  // A firmware step on a new plug must read the very same table. Exact equality is possible
  // because both archives come from the stored words and not from the doubles passed to
  // SetParameters.
  ImgProcStep_GeoCorrTable_FW again(replugged.get(), kGCFS, true, GoodTable(), 1);
  ASSERT_EQ(again.Init(&kSrc), 0);
  Archive_StringMapRandomAccess out;
  ASSERT_EQ(again.GetParameters(out), 0);
  EXPECT_EQ(out.GetValues(), reloaded.GetValues());
}

TEST(TableSteps, ParameterErrors) {
  Region region;
  StoreTable(region, kGCFS, GoodTable());
  auto memory = region.Plug();
  ImgProcStep_GeoCorrTable_SW step(memory.get(), kGCFS, true, GoodTable(), 1);
  Archive_StringMapRandomAccess good = ArchiveOf(GoodTable()), details;
  // Both calls check a table against the source size, which the step learns at Init.
  EXPECT_EQ(step.SetParameters(good, false), ORVA::ERR_CHANNEL_NOT_INITIALIZED);
  EXPECT_EQ(step.VerifyParameters(good, details), ORVA::ERR_CHANNEL_NOT_INITIALIZED);
  ASSERT_EQ(step.Init(&kSrc), 0);
  Archive_StringMapRandomAccess shortTable;
  // An object height of 20 instead of 30 does not fit this step; that gives another code than
  // WideTable, which has the right shape but reaches outside the source.
  LinearTable(kMargins, SIZE{40, 20}, kSrc, 8.5, 1, 6.25, 1).Write(shortTable);
  EXPECT_EQ(step.SetParameters(shortTable, false), ORVA::ERR_IMG_PROCESSING);
  Archive_StringMapRandomAccess wide = ArchiveOf(WideTable());
  EXPECT_EQ(step.SetParameters(wide, false), -1);
  // A failed write is reported, but the step keeps the new table: x0 is 8.5 + 2 = 10.5. The
  // tolerance can be as tight as 1e-9 because this table has not been through the word form.
  region.failWrites = true;
  Archive_StringMapRandomAccess other = ArchiveOf(GoodTable(2.0));
  EXPECT_EQ(step.SetParameters(other, false), ORVA::ERR_DEVICE_WRITE_PARAM);
  EXPECT_NEAR(step.GetTable().Rows().back().x0, 10.5, 1e-9) << "the table stays in the step";
  // ... and drives the correction, so that images and coordinates agree.
  Img8Bit src = Frame(kSrc.cx, kSrc.cy, false), dst = Blank(48, 40), expected = Blank(48, 40);
  ASSERT_EQ(step.Execute(ORVA::PROC_BEGIN, &src, &dst, nullptr), 0);
  GeoCorr_Table_FixedPt(step.GetTable(), 42).Transform(expected, src);
  EXPECT_EQ(Pixels(dst), Pixels(expected));
}

TEST(TableSteps, SwitchingOff) {
  Region region;
  StoreTable(region, kGCFS, GoodTable());
  auto memory = region.Plug();
  ImgProcStep_GeoCorrTable_FW fw(memory.get(), kGCFS, true, GoodTable(), 1);
  // Refused before Init too, and the step remains enabled.
  EXPECT_EQ(fw.Enable(false), ORVA::ERR_CHANNEL_DISABLE_DEVICE_CORR_STEP);
  EXPECT_TRUE(fw.IsEnabled());

  ImgProcStep_GeoCorrTable_SW sw(GoodTable());
  ASSERT_EQ(sw.Enable(false), 0);
  ASSERT_EQ(sw.Init(&kSrc), 0);
  // A step that is off copies the source, so the destination has 60 x 50 and not the 48 x 40 of
  // the corrected image.
  Img8Bit src = Frame(kSrc.cx, kSrc.cy, false), dst = Blank(kSrc.cx, kSrc.cy);
  ASSERT_EQ(sw.Execute(ORVA::PROC_BEGIN, &src, &dst, nullptr), 0);
  EXPECT_EQ(Pixels(dst), Pixels(src));
  ORVA::PixelList out;
  // With the step off the image is the sensor image, so image to sensor works, while object to
  // image would need the correction and is refused. With the step on, image to sensor is the
  // refused one, as the next test shows.
  EXPECT_EQ(sw.TransformPixelObjToImg({POINT{1, 2}}, out), ORVA::ERR_NOT_SUPPORTED);
  EXPECT_EQ(sw.TransformPixelImgToSensor({POINT{1, 2}}, out), 0);
}

TEST(TableHostStep, CoordinateTransforms) {
  ImgProcStep_GeoCorrTable_SW step(GoodTable());
  ASSERT_EQ(step.Init(&kSrc), 0);
  const double img[2] = {13, 14};
  double obj[2], back[2], sensor[2];
  // Object coordinates leave out the left and top margins: (13 - 3, 14 - 4) = (10, 10).
  ASSERT_EQ(step.TransformCoordImgPixelToObjPixel(img, obj), 0);
  EXPECT_EQ(obj[0], 10);
  EXPECT_EQ(obj[1], 10);
  ASSERT_EQ(step.TransformCoordObjPixelToImgPixel(obj, back), 0);
  EXPECT_EQ(back[0], 13);
  EXPECT_EQ(back[1], 14);
  ASSERT_EQ(step.TransformCoordImgPixelToSensorPixel(img, sensor), 0);
  GeoPoint expected;
  // The table is asked with the image coordinates, margins included, despite the name PtObjToImg.
  step.GetTable().PtObjToImg(expected, GeoPoint{13, 14});
  EXPECT_DOUBLE_EQ(sensor[0], expected.x);
  EXPECT_DOUBLE_EQ(sensor[1], expected.y);
  ORVA::PixelList moved;
  // The first result, (0, 0), belongs to the second input, (3, 4); the input (5, 9) would give (2,
  // 5). Callers must not pair results with inputs by index.
  ASSERT_EQ(step.TransformPixelImgToObj({POINT{5, 9}, POINT{3, 4}}, moved), 0);
  EXPECT_EQ(moved.size(), 2u);
  EXPECT_EQ(moved[0].x, 0);
  EXPECT_EQ(moved[0].y, 0);
  EXPECT_EQ(step.TransformPixelImgToSensor({POINT{5, 9}}, moved), ORVA::ERR_NOT_SUPPORTED);
}

// ---- QUORL form ----

void PutFloat(std::vector<uint8_t>& block, size_t offset, float v) {
  // memcpy takes the float's bits without breaking the aliasing rules. The shifts then store the
  // lowest byte first, whatever the byte order of the host.
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  for (int i = 0; i < 4; ++i) block[offset + i] = static_cast<uint8_t>(bits >> (8 * i));
}

// A calibration block of the given length; the x offset sits at byte 266 when the block holds it.
std::vector<uint8_t> Calibration(size_t length, float offsetX) {
  // Built with at least 274 bytes so that the last float, at 270 to 273, has room, and cut to
  // length at the end. A length of 100 keeps the four values at 84 to 99 and loses both offsets.
  std::vector<uint8_t> block(std::max<size_t>(length, 274), 0);
  PutFloat(block, 84, 0.001f);  // slope y
  PutFloat(block, 88, 500.0f);  // interception y: one object row per sensor row
  PutFloat(block, 92, 0.0f);    // slope x
  PutFloat(block, 96, 500.0f);  // interception x
  PutFloat(block, 266, offsetX);
  PutFloat(block, 270, 0.004f);
  block.resize(length);
  return block;
}

// Builds the expected table from the same numbers as Calibration, without going through bytes. A
// change to the constants in one has to be made in the other.
GeoParams_Table_Double LinResTable(float offsetX, bool withOffsetY) {
  GeoParams_TrapezLinRes model(kMargins, kObj, kSrc);
  model.m_slopeY = 0.001f;
  model.m_interceptionY = 500.0f;
  model.m_slopeX = 0.0f;
  model.m_interceptionX = 500.0f;
  model.m_offsetX = offsetX;
  model.m_offsetY = withOffsetY ? 0.004f : 0.0f;
  GeoParams_Table_Double t(kMargins, kObj, kSrc);
  t.InitFromLinRes(model);
  return t;
}

TEST(TableQuorlStep, TableFromTheCalibrationBlock) {
  // A wide limit, so that the uncovered corners these tables produce do not make Init refuse them.
  const int32_t limit[2] = {1000, 1000};
  struct Case {
    const char* name;
    int32_t format;
    int32_t key;
    size_t length;
    bool withOffsets;
  } cases[] = {{"one untagged block", ORVA::MEMORY_FORMAT_UNTAGGED, -1, 274, true},
               {"tagged block", ORVA::MEMORY_FORMAT_TAGGED, kGCFS, 274, true},
               {"block ends before the offsets", ORVA::MEMORY_FORMAT_TAGGED, kGCFS, 100, false}};
  for (const auto& c : cases) {
    Region region(4096, c.format);
    ASSERT_EQ(region.Plug()->WriteBlock(Calibration(c.length, -0.04f), static_cast<uint32_t>(c.key), true),
              0);
    auto memory = region.Plug();
    ImgProcStep_GeoCorrTable_Q4_SW step(memory.get(), c.key, true, GoodTable(), limit, true, true);
    ASSERT_EQ(step.Init(&kSrc), 0) << c.name;
    // A block too short for the offsets is accepted, and both offsets then count as 0.
    const GeoParams_Table_Double expected = LinResTable(c.withOffsets ? -0.04f : 0.0f, c.withOffsets);
    ASSERT_EQ(step.GetTable().Rows().size(), expected.Rows().size());
    for (size_t k = 0; k < expected.Rows().size(); ++k) {
      EXPECT_DOUBLE_EQ(step.GetTable().Rows()[k].x0, expected.Rows()[k].x0) << c.name << k;
      EXPECT_DOUBLE_EQ(step.GetTable().Rows()[k].y, expected.Rows()[k].y) << c.name << k;
    }
    // The pixels of the bare correction followed by the corner fill.
    Img8Bit src = Frame(kSrc.cx, kSrc.cy, true), dst = Blank(48, 40), want = Blank(48, 40);
    ASSERT_EQ(step.Execute(ORVA::PROC_BEGIN, &src, &dst, nullptr), 0);
    // Corners are filled after the transform, as the fill works on the corrected image, and start
    // at (3, 4), the left and top margins. This form paints 255 outside the source, where the host
    // form above uses 42.
    GeoCorr_Table_FixedPt(expected, 255).Transform(want, src);
    GeoCorrEarFill(expected, true, false).Apply(want, POINT{3, 4});
    EXPECT_EQ(Pixels(dst), Pixels(want)) << c.name;
  }
}

TEST(TableQuorlStep, RefusalsAndDogEars) {
  Region region(4096);
  // A limit of zero leaves no room for uncovered corners.
  const int32_t none[2] = {0, 0};
  {
    // The scope ends the use of this plug before the block is written through another one. The
    // compiled-in table does not help here, because the block is required.
    auto memory = region.Plug();
    ImgProcStep_GeoCorrTable_Q4_SW missing(memory.get(), kGCFS, true, GoodTable(), none, true, true);
    EXPECT_EQ(missing.Init(&kSrc), ORVA::ERR_DEVICE_READ_PARAM);
  }
  // Shifted far left, the table leaves the left corners uncovered.
  ASSERT_EQ(region.Plug()->WriteBlock(Calibration(274, -0.1f), kGCFS, true), 0);
  auto memory = region.Plug();
  ImgProcStep_GeoCorrTable_Q4_SW step(memory.get(), kGCFS, true, GoodTable(), none, true, true);
  EXPECT_EQ(step.Init(&kSrc), ORVA::ERR_DEVICE_INVALID_PARAM);
  EXPECT_FALSE(step.IsInitialized());
  // The same block and limit pass once the sixth argument, the corner fill, is false, so the limit
  // counts only together with the fill.
  ImgProcStep_GeoCorrTable_Q4_SW noFill(memory.get(), kGCFS, true, GoodTable(), none, false, true);
  ASSERT_EQ(noFill.Init(&kSrc), 0);
  Archive_StringMapRandomAccess in = ArchiveOf(GoodTable()), details;
  // The table comes from the calibration block and cannot be set or verified from outside.
  // Verification still fills in the details, so a caller that reads just those sees an error code
  // as well.
  EXPECT_EQ(noFill.SetParameters(in, false), ORVA::ERR_NOT_SUPPORTED);
  EXPECT_EQ(noFill.VerifyParameters(in, details), ORVA::ERR_NOT_SUPPORTED);
  std::string code;
  ASSERT_EQ(details.GetString("ErrorCode", code), 0);
  EXPECT_EQ(code, "-3");
}

}  // namespace
