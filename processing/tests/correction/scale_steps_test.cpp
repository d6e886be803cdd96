/*
 * Compares the host form of the horizontal scaling step with the bare GeoCorr_ScaleX transform,
 * and checks what the host and firmware forms refuse. The expected pixels come from a model built
 * with the step's own sizes and factor, so a difference points to the wrapping and not to the
 * scaling arithmetic.
 */
#include <gtest/gtest.h>

#include "CorrectionTestSupport.h"
#include "processing/correction/ImgProcStep_GeoCorrScaleX.h"

namespace correction_test {
namespace {

using ORVA::ImgProcStep_GeoCorrScaleX_FW;
using ORVA::ImgProcStep_GeoCorrScaleX_SW;

// The 800 x 750 object needs 800 * 1.18989, about 952, of the 1040 source columns. The result adds
// the 50-pixel margins on both sides, giving 900 x 850, while the end user size leaves them out.
TEST(ScaleStep, KeepsTheModelSizesAndPixels) {
  const SIZE src{1040, 756};
  ImgProcStep_GeoCorrScaleX_SW step(src, SIZE{800, 750}, ORVA::Rect(50, 50, 50, 50), 1.18989);
  ASSERT_EQ(step.Init(&src), 0);
  SIZE out{}, user{};
  ASSERT_EQ(step.GetResultImageSize(&src, &out), 0);
  ASSERT_EQ(step.GetEndUserImageSize(&src, &user), 0);
  EXPECT_EQ(out.cx, 900);
  EXPECT_EQ(out.cy, 850);
  EXPECT_EQ(user.cx, 800);
  EXPECT_EQ(user.cy, 750);

  for (bool bottomUp : {false, true}) {
    Img8Bit in = Frame(1040, 756, bottomUp), dst = Blank(900, 850), want = Blank(900, 850);
    ASSERT_EQ(step.Execute(ORVA::PROC_BEGIN, &in, &dst, nullptr), 0);
    // The reference is computed from the top-down frame in both rounds, so a bottom-up source must
    // give the same image. The factor has to be set before the transform is built from the model.
    GeoParams_ScaleX model(RECT{50, 50, 50, 50}, SIZE{800, 750}, src);
    model.SetFactor(1.18989);
    GeoCorr_ScaleX(model, 42).Transform(want, Frame(1040, 756, false));
    EXPECT_EQ(Pixels(dst), Pixels(want)) << bottomUp;
  }
  Img8Bit in = Frame(1040, 756, false), untouched = Blank(900, 850);
  // An abort is a success that leaves the destination as it was.
  EXPECT_EQ(step.Execute(ORVA::PROC_ABORT, &in, &untouched, nullptr), 0);
  EXPECT_EQ(Pixels(untouched), Pixels(Blank(900, 850)));
}

TEST(ScaleStep, RefusalsAndSwitching) {
  const SIZE src{100, 80};
  // 90 object pixels at factor 1.2 need 108 source columns.
  ImgProcStep_GeoCorrScaleX_SW wide(src, SIZE{90, 60}, ORVA::Rect(2, 2, 2, 2), 1.2);
  EXPECT_EQ(wide.Init(&src), ORVA::ERR_INVALID_PARAM_VALUE);
  EXPECT_FALSE(wide.IsInitialized());

  // 60 * 1.2 = 72 columns fit into the source's 100, so Init succeeds here.
  ImgProcStep_GeoCorrScaleX_SW step(src, SIZE{60, 60}, ORVA::Rect(2, 2, 2, 2), 1.2);
  ImgProcStep_GeoCorrScaleX_FW fw;
  Archive_StringMapRandomAccess a;
  for (ORVA::ImgProcStep* s : std::initializer_list<ORVA::ImgProcStep*>{&step, &fw}) {
    ASSERT_EQ(s->Init(&src), 0);
    EXPECT_EQ(s->GetParameters(a), ORVA::ERR_NOT_SUPPORTED);
    EXPECT_EQ(s->SetParameters(a, false), ORVA::ERR_NOT_SUPPORTED);
    EXPECT_EQ(s->GetDefaultParameters(a), ORVA::ERR_NOT_SUPPORTED);
    EXPECT_EQ(s->VerifyParameters(a, a), ORVA::ERR_NOT_SUPPORTED);
    EXPECT_EQ(s->SetParameter(ORVA::SHIFT_CONFIG_Y_OFFSET_PAD, "1"), ORVA::ERR_NOT_SUPPORTED);
  }
  // The firmware form cannot be switched off and stays enabled after the attempt. The host form
  // can be, even after Init; it then copies the frame, so the destination has the source's 100 x
  // 80 and not the scaled size.
  EXPECT_EQ(fw.Enable(false), ORVA::ERR_CHANNEL_DISABLE_DEVICE_CORR_STEP);
  EXPECT_TRUE(fw.IsEnabled());
  ASSERT_EQ(step.Enable(false), 0);
  Img8Bit in = Frame(100, 80, false), dst = Blank(100, 80);
  ASSERT_EQ(step.Execute(ORVA::PROC_BEGIN, &in, &dst, nullptr), 0);
  EXPECT_EQ(Pixels(dst), Pixels(in));
}

}  // namespace
}  // namespace correction_test
