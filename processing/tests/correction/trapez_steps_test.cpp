/*
 * Checks the trapezoid correction steps by comparing their sizes, pixels, models and status codes
 * with values worked out by hand or with pictures made by calling the correction classes directly.
 * The tests share one small model, whose image origin and keystone can be shifted, and a Region
 * that keeps written blocks between plugs. A typical test stores a model in the region, builds a
 * step on the plugged memory and calls Init, which decides the model in use; sizes, parameters and
 * Execute are then held against that model. A second plug with a new step shows what was really
 * stored.
 */
#include <gtest/gtest.h>

#include "CorrectionTestSupport.h"
#include "foundation/ByteArrayArchive.h"
#include "image/GeoCorrEarFill.h"
#include "image/TrapezCorr.h"
#include "processing/ParameterVerificationDetails.h"
#include "processing/correction/ImgProcStep_GeoCorrTrapez.h"

namespace correction_test {
namespace {

using ORVA::ImgProcStep_GeoCorrTrapez_SW;
using ORVA::ImgProcStep_GeoCorrTrapezCorr_SW;
using ORVA::ImgProcStep_GeoCorrTrapezWindow_SW;

const int32_t kGCFS = Tag("GCFS");
const SIZE kSrc{60, 50};
// The same four numbers as kRect in another type: the steps take this one, the GeoParams classes
// take kRect. They must stay equal, or the directly computed pictures no longer line up with the
// step's output.
const ORVA::Rect kMargins(3, 4, 5, 6);
const RECT kRect{3, 4, 5, 6};

// A 40 x 30 object area at source x 10..49, y 10..39, a little keystone.
TrapezParams Model(double imgOriginX = 30, double c32 = 0.001) {
  TrapezParams p;
  p.Init(1);
  p.m_dCoeff32 = c32;
  // Image origin minus destination origin places the object's left edge: 30 - 20 = 10, inside the
  // 60-wide source. An origin of 5 gives 5 - 20 = -15, which is how tests get a model that reaches
  // outside.
  p.m_aImgOriginX = imgOriginX;
  p.m_aImgOriginY = 25;
  p.objWidth = 40;
  p.objHeight = 30;
  p.m_aDestOriginX = 20;
  p.m_aDestOriginY = 15;
  return p;
}

// Returns void because ASSERT_EQ needs that. A failed assertion therefore only leaves this helper
// and the calling test runs on. The plugged memory is a temporary; the block has to survive in the
// region for a later Plug to find it.
void StoreModel(Region& region, const TrapezParams& p) {
  GeoParams_Trapez model(kRect, kSrc, p);
  ByteArrayArchive a;
  ASSERT_EQ(model.Write(a), 0);
  ASSERT_EQ(region.Plug()->WriteBlock(a.GetData(), kGCFS, true), 0);
}

// Gives the model as key and text pairs, the form SetParameters takes and GetParameters fills, so
// two models can be compared through GetValues.
Archive_StringMapRandomAccess ArchiveOf(const TrapezParams& p) {
  GeoParams_Trapez model(kRect, kSrc, p);
  Archive_StringMapRandomAccess a;
  model.Write(a);
  return a;
}

TEST(TrapezStep, SizesAndPixelsOfTheBareCorrection) {
  for (bool bottomUp : {false, true}) {
    ImgProcStep_GeoCorrTrapez_SW step(Model(), kSrc, kMargins);
    ASSERT_EQ(step.Init(&kSrc), 0);
    SIZE out{}, user{};
    ORVA::Rect offset;
    ASSERT_EQ(step.GetResultImageSize(&kSrc, &out), 0);
    ASSERT_EQ(step.GetEndUserImageSize(&kSrc, &user), 0);
    ASSERT_EQ(step.GetOutputOffset(&offset), 0);
    // Object size plus margins: 40 + 3 + 5 = 48 wide and 30 + 4 + 6 = 40 high. The end-user size
    // leaves the margins out.
    EXPECT_EQ(out.cx, 48);
    EXPECT_EQ(out.cy, 40);
    EXPECT_EQ(user.cx, 40);
    EXPECT_EQ(user.cy, 30);
    EXPECT_EQ(offset, kMargins);

    // Source and destination get opposite row orders, while the expected picture is made from a
    // top-down source in both rounds. A step that mixes up row order gives different pixels.
    Img8Bit src = Frame(60, 50, bottomUp), dst = Blank(48, 40, !bottomUp), want = Blank(48, 40);
    ASSERT_EQ(step.Execute(ORVA::PROC_BEGIN, &src, &dst, nullptr), 0);
    GeoCorr_Trapez(GeoParams_Trapez(kRect, kSrc, Model()), 42).Transform(want, Frame(60, 50, false));
    EXPECT_EQ(Pixels(dst), Pixels(want)) << bottomUp;
    Img8Bit untouched = Blank(48, 40);
    // An abort succeeds but must not write any corrected pixels.
    EXPECT_EQ(step.Execute(ORVA::PROC_ABORT, &src, &untouched, nullptr), 0);
    EXPECT_EQ(Pixels(untouched), Pixels(Blank(48, 40)));
  }
}

TEST(TrapezStep, ModelInUseAtInit) {
  // A required model that is missing or unusable fails Init, with a different code for each; an
  // optional one falls back to the compiled-in origin 30. The originX of failing cases is only a
  // filler, since it is compared only when Init gives 0.
  struct Case {
    const char* name;
    bool store;
    double storedOriginX;
    bool memory;
    bool required;
    ORVA::StatusCode init;
    double originX;  // of the model in use
  } cases[] = {
      {"compiled in", false, 0, false, true, 0, 30},
      {"stored", true, 31.5, true, true, 0, 31.5},
      {"missing, required", false, 0, true, true, ORVA::ERR_DEVICE_READ_PARAM, 0},
      {"missing, optional", false, 0, true, false, 0, 30},
      {"stored outside, required", true, 5, true, true, ORVA::ERR_DEVICE_INVALID_PARAM, 0},
      {"stored outside, optional", true, 5, true, false, 0, 30},
  };
  for (const auto& c : cases) {
    Region region;
    if (c.store) StoreModel(region, Model(c.storedOriginX));
    // Declared before the step, which gets the raw pointer, so the step is destroyed first.
    auto memory = region.Plug();
    std::unique_ptr<ImgProcStep_GeoCorrTrapez_SW> step;
    if (c.memory)
      step = std::make_unique<ImgProcStep_GeoCorrTrapez_SW>(memory.get(), kGCFS, c.required, Model(), kSrc,
                                                            kMargins);
    else
      step = std::make_unique<ImgProcStep_GeoCorrTrapez_SW>(Model(), kSrc, kMargins);
    EXPECT_EQ(step->Init(&kSrc), c.init) << c.name;
    if (c.init == 0) {
      EXPECT_EQ(step->GetModel().m_aImgOriginX, c.originX) << c.name;
    }
  }
  // Without memory the model is required: one that maps the top-left corner outside fails.
  ImgProcStep_GeoCorrTrapez_SW outside(Model(5), kSrc, kMargins);
  EXPECT_EQ(outside.Init(&kSrc), ORVA::ERR_DEVICE_INVALID_PARAM);
}

TEST(TrapezStep, ModelRoundTripsThroughTheScanner) {
  Region region;
  StoreModel(region, Model());
  {
    auto memory = region.Plug();
    ImgProcStep_GeoCorrTrapez_SW step(memory.get(), kGCFS, true, Model(), kSrc, kMargins);
    ASSERT_EQ(step.Init(&kSrc), 0);
    // Both values differ from the stored model, so a change to either can be told from the old
    // state.
    Archive_StringMapRandomAccess next = ArchiveOf(Model(32.25, 0.002)), out;
    EXPECT_EQ(step.SetParameters(next, true), 0);
    EXPECT_EQ(step.GetModel().m_aImgOriginX, 30) << "a dry run applies nothing";
    const int writes = region.writes;
    ASSERT_EQ(step.SetParameters(next, false), 0);
    // Applying the parameters costs exactly one write; the count was taken after the dry run.
    EXPECT_EQ(region.writes, writes + 1);
    ASSERT_EQ(step.GetParameters(out), 0);
    EXPECT_EQ(out.GetValues(), next.GetValues());

    // After Exit the step is back at its compiled-in model until the next Init reads the scanner.
    step.Exit();
    Archive_StringMapRandomAccess afterExit;
    ASSERT_EQ(step.GetParameters(afterExit), 0);
    EXPECT_EQ(afterExit.GetValues(), ArchiveOf(Model()).GetValues());
  }
  auto replugged = region.Plug();
  ImgProcStep_GeoCorrTrapez_SW again(replugged.get(), kGCFS, true, Model(), kSrc, kMargins);
  ASSERT_EQ(again.Init(&kSrc), 0);
  EXPECT_EQ(again.GetModel().m_aImgOriginX, 32.25);
  // Exact comparison on purpose: the value went through text and the stored block, and neither may
  // round it.
  EXPECT_EQ(again.GetModel().m_dCoeff32, 0.002);
}

TEST(TrapezStep, ParameterErrors) {
  Region region;
  StoreModel(region, Model());
  auto memory = region.Plug();
  ImgProcStep_GeoCorrTrapez_SW step(memory.get(), kGCFS, true, Model(), kSrc, kMargins);
  Archive_StringMapRandomAccess good = ArchiveOf(Model()), details;
  // Both calls are refused before Init, even though the parameters themselves are good.
  EXPECT_EQ(step.SetParameters(good, false), ORVA::ERR_CHANNEL_NOT_INITIALIZED);
  EXPECT_EQ(step.VerifyParameters(good, details), ORVA::ERR_CHANNEL_NOT_INITIALIZED);
  ASSERT_EQ(step.Init(&kSrc), 0);

  // A complete model with one key left out. It is rejected while being read, before any corner is
  // checked, so the details stay empty.
  Archive_StringMapRandomAccess partial;
  for (const auto& kv : good.GetValues())
    if (kv.first != "m_aDestOriginY") partial.SetString(kv.first.c_str(), kv.second);
  EXPECT_EQ(step.VerifyParameters(partial, details), ORVA::ERR_IMG_PROCESSING);
  EXPECT_TRUE(details.GetValues().empty());
  EXPECT_EQ(step.SetParameters(partial, false), ORVA::ERR_IMG_PROCESSING);

  Archive_StringMapRandomAccess outside = ArchiveOf(Model(5));
  EXPECT_EQ(step.SetParameters(outside, false), -1);
  // Verifying succeeds as a call even for a bad model; the verdict, -1 here, is in the details.
  // SetParameters returns that same -1 directly.
  ASSERT_EQ(step.VerifyParameters(outside, details), 0);
  ORVA::ParameterVerificationDetails d;
  ASSERT_EQ(d.Read(details), 0);
  EXPECT_EQ(d.GetErrorCode(), -1);
  ASSERT_EQ(d.GetInvalidPixels().size(), 2u) << "the two left corners";
  // The pixel is given in output coordinates, margins included: object corner (0, 0) lies at (3,
  // 4). The right corners stay inside the source, as 5 + 19 = 24 before keystone.
  EXPECT_EQ(d.GetInvalidPixels()[0].x, 3);
  EXPECT_EQ(d.GetInvalidPixels()[0].y, 4);
  // Neither the refused parameters nor the verification changed the model in use.
  EXPECT_EQ(step.GetModel().m_aImgOriginX, 30);
}

TEST(TrapezStep, EarFillFollowsTheCorrection) {
  Region region;
  // Without keystone the left edge would fall at 21 - 20 = 1, just inside the source, so the
  // stronger coefficient is enough to push a corner out.
  StoreModel(region, Model(21, 0.01));
  auto memory = region.Plug();
  const int32_t limit[2] = {100, 100};
  ImgProcStep_GeoCorrTrapez_SW step(memory.get(), kGCFS, true, Model(), kSrc, kMargins, limit, true, true);
  ASSERT_EQ(step.Init(&kSrc), 0);
  Img8Bit src = Frame(60, 50, false), dst = Blank(48, 40), want = Blank(48, 40);
  ASSERT_EQ(step.Execute(ORVA::PROC_BEGIN, &src, &dst, nullptr), 0);
  const GeoParams_Trapez model(kRect, kSrc, Model(21, 0.01));
  GeoCorr_Trapez(model, 42).Transform(want, src);
  GeoParams_Table_Double table(kRect, model.GetObjSize(), kSrc);
  table.InitFromTrapez(kSrc, Model(21, 0.01));
  // The fill works on the object area, so it is applied at the left and top margins, (3, 4), after
  // the correction has been drawn.
  GeoCorrEarFill(table, true, false).Apply(want, POINT{3, 4});
  EXPECT_EQ(Pixels(dst), Pixels(want));

  // The keystone leaves the top-left corner uncovered: beyond a zero limit that refuses the model.
  const int32_t none[2] = {0, 0};
  ImgProcStep_GeoCorrTrapez_SW strict(memory.get(), kGCFS, true, Model(), kSrc, kMargins, none, true, true);
  GeoCorrEarFill ears(table, true, true);
  // Makes sure there is an uncovered corner at all; otherwise the refusal below would not be due
  // to the limit.
  ASSERT_GT(ears.m_earTL.x + ears.m_earTL.y, 0);
  EXPECT_EQ(strict.Init(&kSrc), ORVA::ERR_DEVICE_INVALID_PARAM);
}

TEST(TrapezWindowStep, UsesTheWindowAndStoresTheFullModel) {
  Region region;
  StoreModel(region, Model());
  const int32_t sensorOffset[2] = {5, 6}, objectOffset[2] = {4, 3};
  const SIZE window{20, 16};
  const ORVA::Rect margins(1, 2, 3, 4);
  auto memory = region.Plug();
  ImgProcStep_GeoCorrTrapezWindow_SW step(memory.get(), kGCFS, true, Model(), kSrc, margins, sensorOffset,
                                          objectOffset, window);
  ASSERT_EQ(step.Init(&kSrc), 0);
  SIZE out{}, user{};
  ASSERT_EQ(step.GetResultImageSize(&kSrc, &out), 0);
  ASSERT_EQ(step.GetEndUserImageSize(&kSrc, &user), 0);
  EXPECT_EQ(out.cx, 24);
  EXPECT_EQ(out.cy, 22);
  EXPECT_EQ(user.cx, 20);
  EXPECT_EQ(user.cy, 16);
  // The window shifts the origins by its offsets: 30 - 5 = 25 in the source and 15 - 3 = 12 in the
  // object.
  EXPECT_EQ(step.GetModel().m_aImgOriginX, 25);
  EXPECT_EQ(step.GetModel().m_aDestOriginY, 12);

  Archive_StringMapRandomAccess next = ArchiveOf(Model(31)), out1;
  // Parameters go in as the full model. The step uses and reports 31 - 5 = 26, yet writes 31 to
  // the scanner, so offsets are not subtracted twice at the next Init.
  ASSERT_EQ(step.SetParameters(next, false), 0);
  ASSERT_EQ(step.GetParameters(out1), 0);
  std::string originX;
  ASSERT_EQ(out1.GetString("m_aImgOriginX", originX), 0);
  EXPECT_EQ(std::stod(originX), 26) << "the step reports the windowed model";

  auto replugged = region.Plug();
  ImgProcStep_GeoCorrTrapez_SW full(replugged.get(), kGCFS, true, Model(), kSrc, kMargins);
  ASSERT_EQ(full.Init(&kSrc), 0);
  EXPECT_EQ(full.GetModel().m_aImgOriginX, 31) << "the scanner keeps the full model";
  EXPECT_EQ(full.GetModel().m_aDestOriginX, 20);

  Img8Bit src = Frame(60, 50, false), dst = Blank(24, 22), want = Blank(24, 22);
  ASSERT_EQ(step.Execute(ORVA::PROC_BEGIN, &src, &dst, nullptr), 0);
  // Built from the step's own reported model, so this shows that Execute uses that model; the
  // numbers above check the model itself.
  GeoCorr_Trapez(step.GetModel(), 42).Transform(want, src);
  EXPECT_EQ(Pixels(dst), Pixels(want));
}

TEST(TrapezFixedStep, StampsItsResolution) {
  // The second resolution has a fraction to show that it is cut, not rounded: 500.7 becomes 500.
  ImgProcStep_GeoCorrTrapezCorr_SW step(Model(), kSrc, 500.0, 500.7);
  ASSERT_EQ(step.Init(&kSrc), 0);
  SIZE out{};
  ASSERT_EQ(step.GetResultImageSize(&kSrc, &out), 0);
  EXPECT_EQ(out.cx, 40);
  EXPECT_EQ(out.cy, 30);
  for (bool bottomUp : {false, true}) {
    Img8Bit src = Frame(60, 50, bottomUp), dst = Blank(40, 30), want = Blank(40, 30);
    // Differs from the step's resolution, so a value copied from the source would be noticed.
    src.SetResolution(1000, 1000);
    ASSERT_EQ(step.Execute(ORVA::PROC_BEGIN, &src, &dst, nullptr), 0);
    EXPECT_EQ(dst.GetXResolution(), 500u);
    EXPECT_EQ(dst.GetYResolution(), 500u);
    GeoCorr_TrapezCorr(GeoParams_TrapezCorr(kSrc, Model()), 0).Transform(want, Frame(60, 50, false));
    EXPECT_EQ(Pixels(dst), Pixels(want)) << bottomUp;
  }
  Archive_StringMapRandomAccess a;
  EXPECT_EQ(step.GetParameters(a), ORVA::ERR_NOT_SUPPORTED);

  ImgProcStep_GeoCorrTrapezCorr_SW outside(Model(5), kSrc, 500.0, 500.0);
  // With no scanner memory involved, a model outside the source gives the general parameter code
  // instead of the device one.
  EXPECT_EQ(outside.Init(&kSrc), ORVA::ERR_INVALID_PARAM_VALUE);
}

}  // namespace
}  // namespace correction_test
