// The state checks every step shares: life cycle, execution guards, sizes, transforms, the base
// parameter answers and the time-profile record.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/Archive_StringMapRandomAccess.h"
#include "processing/ImgProcStep.h"
#include "processing/ParameterVerificationDetails.h"

namespace ORVA {
namespace {

// A step that records what the framework hands it.
class ProbeStep : public ImgProcStep {
 public:
  // The size change applies only in GetResultImageSize_Impl, so a test can tell whether the
  // framework asked the step or used the input size.
  ProbeStep(bool enabled, bool inPlace, SIZE grow = {0, 0})
      : ImgProcStep(IMGPROCSTEP_DEFAULT, enabled, inPlace, false, false), grow_(grow) {}

  int initCalls = 0, prepareCalls = 0, exitCalls = 0, executeCalls = 0;
  std::vector<ImgProcCtrl> controls;
  // Set these before the call under test; the hooks hand them back unchanged, which lets a test
  // make any stage fail.
  StatusCode initResult = 0, prepareResult = 0, enableResult = 0;
  PixelList seen;
  PixelList answer;  // what the pixel transform gives back (unsorted on purpose)

 protected:
  StatusCode Init_Impl() override {
    ++initCalls;
    return initResult;
  }
  StatusCode Prepare_Impl(const SIZE*) override {
    ++prepareCalls;
    return prepareResult;
  }
  void Exit_Impl() override { ++exitCalls; }
  StatusCode Enable_Impl(bool) override { return enableResult; }
  // Records the call before passing it to the base class, so the control value is kept whatever
  // the base returns.
  StatusCode Execute_Impl(ImgProcCtrl c, Img8Bit* src, Img8Bit* dst, ImgProcMetaInfo* meta) override {
    ++executeCalls;
    controls.push_back(c);
    return ImgProcStep::Execute_Impl(c, src, dst, meta);
  }
  StatusCode GetResultImageSize_Impl(const SIZE* in, SIZE* out) override {
    *out = SIZE{in->cx + grow_.cx, in->cy + grow_.cy};
    return STATUS_OK;
  }
  // Ignores the input when answering. What arrives and what is given back are thus checked
  // separately for sorting and duplicates.
  StatusCode TransformPixelImgToObj_Impl(const PixelList& in, PixelList& out) override {
    seen = in;
    out = answer;
    return STATUS_OK;
  }

 private:
  SIZE grow_;
};

// Neighbouring pixels differ by 7 and neighbouring rows by 13, so shifted or flipped copies show.
// The largest image used, 14 x 10, peaks at 13 * 7 + 9 * 13 = 208 and does not wrap. The y
// resolution is one above x, so swapping them shows too.
Img8Bit Pattern(int32_t w, int32_t h, bool bottomUp, uint32_t res = 500) {
  Img8Bit img;
  img.Alloc(SIZE{w, h}, bottomUp);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) img.GetLine(y)[x] = static_cast<uint8_t>(x * 7 + y * 13);
  img.SetResolution(res, res + 1);
  return img;
}

// Compares row by row through GetLine, for the image width only, so row order in memory and
// padding do not count. Resolution is not compared, and two images without rows are equal.
bool SameRows(const Img8Bit& a, const Img8Bit& b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return false;
  for (int32_t y = 0; y < a.GetHeight(); ++y)
    if (std::memcmp(a.GetLine(y), b.GetLine(y), static_cast<size_t>(a.GetWidth())) != 0) return false;
  return true;
}

const SIZE kSize{12, 9};

TEST(StepLifeCycle, DisabledStepInitialisesWithoutInitImplAndRunsItAfterEnable) {
  ProbeStep step(false, false);
  ASSERT_EQ(0, step.Init(&kSize));
  EXPECT_EQ(1, step.prepareCalls);
  EXPECT_EQ(0, step.initCalls);
  // Leaves the initialised state first, since another Init would be refused.
  step.Exit();
  ASSERT_EQ(0, step.Enable(true));
  ASSERT_EQ(0, step.Init(&kSize));
  EXPECT_EQ(1, step.initCalls);
}

TEST(StepLifeCycle, SecondInitIsRefusedAndTheFirstStaysInForce) {
  ProbeStep step(true, false);
  ASSERT_EQ(0, step.Init(&kSize));
  // A different size, so that the check on GetInputSize shows whether the refused call overwrote
  // 12 x 9.
  const SIZE other{3, 3};
  EXPECT_EQ(ERR_IS_INITIALIZED, step.Init(&other));
  EXPECT_EQ(1, step.initCalls);
  EXPECT_EQ(kSize.cx, step.GetInputSize().cx);
  step.Exit();
  EXPECT_EQ(1, step.exitCalls);
  EXPECT_FALSE(step.IsInitialized());
  EXPECT_EQ(0, step.GetInputSize().cx);
  step.Exit();  // a second Exit does nothing
  EXPECT_EQ(1, step.exitCalls);
}

TEST(StepLifeCycle, FailingPrepareOrInitLeavesTheStepNotInitialisedAndPositiveResultsAreDropped) {
  // Negative results from either hook come out of Init unchanged and leave the step uninitialised.
  // Positive ones, 5 and 7 in the last case, count as success and are reported as 0.
  struct Case {
    StatusCode prepare, init, expected;
    bool initialised;
  } cases[] = {{-2, 0, -2, false}, {0, -660, -660, false}, {5, 7, 0, true}};
  for (const Case& c : cases) {
    ProbeStep step(true, false);
    step.prepareResult = c.prepare;
    step.initResult = c.init;
    EXPECT_EQ(c.expected, step.Init(&kSize));
    EXPECT_EQ(c.initialised, step.IsInitialized());
    EXPECT_EQ(kSize.cy, step.GetInputSize().cy);  // the size stays stored after a failure too
  }
}

TEST(StepLifeCycle, RefusedEnableKeepsTheFlag) {
  ProbeStep step(true, false);
  // A non-zero answer from Enable_Impl vetoes the change: the caller gets the code and the step
  // stays enabled.
  step.enableResult = ERR_CHANNEL_DISABLE_DEVICE_CORR_STEP;
  EXPECT_EQ(ERR_CHANNEL_DISABLE_DEVICE_CORR_STEP, step.Enable(false));
  EXPECT_TRUE(step.IsEnabled());
}

TEST(StepLifeCycle, FlagQueries) {
  ProbeStep enabledCopy(true, false), disabledCopy(false, false);
  EXPECT_FALSE(enabledCopy.CanRunInPlace());
  EXPECT_TRUE(disabledCopy.CanRunInPlace());  // a disabled step copies anyway
  EXPECT_TRUE(enabledCopy.IsCaptureStep());
  EXPECT_FALSE(enabledCopy.IsPostProcessingStep());
}

TEST(StepLifeCycle, DestroyedWhileInitialisedLeavesNothingBehind) {
  // Deleted without Exit. By the time the base destructor runs, the ProbeStep part is gone, so a
  // virtual call there could not reach its Exit_Impl.
  auto* step = new ProbeStep(true, false);
  ASSERT_EQ(0, step->Init(&kSize));
  delete step;  // ASan checks there is nothing left
}

TEST(StepExecute, GuardsGiveTheirCodesAndLeaveTheDestination) {
  Img8Bit src = Pattern(12, 9, false);
  Img8Bit small = Pattern(11, 9, false);
  Img8Bit empty;
  // The first case also has a wrong destination size, yet expects ERR_NOT_INITIALIZED, so the
  // state is checked before the images. Passing one image as both source and destination is
  // accepted only when the step is disabled or works in place.
  struct Case {
    const char* what;
    bool enabled, inPlace, init;
    Img8Bit* src;
    Img8Bit* dst;
    StatusCode expected;
  } cases[] = {
      {"not initialised", true, false, false, &src, &small, ERR_NOT_INITIALIZED},
      {"same image, not in place", true, false, true, &src, &src, ERR_INVALID_PARAM_VALUE},
      {"no pixel memory", true, false, true, &src, &empty, ERR_INVALID_PARAM_VALUE},
      {"wrong destination size", true, false, true, &src, &small, ERR_INVALID_PARAM_VALUE},
      {"same image, disabled", false, false, true, &src, &src, STATUS_OK},
      {"same image, in place", true, true, true, &src, &src, STATUS_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProbeStep step(c.enabled, c.inPlace);
    if (c.init) {
      ASSERT_EQ(0, step.Init(&kSize));
    }
    // Taken before the call to compare with afterwards. The images are shared by all cases, so a
    // changed one would also disturb the cases after it.
    Img8Bit before = *c.dst;
    EXPECT_EQ(c.expected, step.Execute(PROC_NEXT, c.src, c.dst, nullptr));
    EXPECT_TRUE(SameRows(before, *c.dst));
  }
}

TEST(StepExecute, DisabledStepCopiesPixelsAndResolutionInBothRowOrders) {
  for (bool srcBottomUp : {false, true})
    for (bool dstBottomUp : {false, true}) {
      ProbeStep step(false, false, {4, 4});  // a disabled step's size is its input's
      ASSERT_EQ(0, step.Init(&kSize));
      Img8Bit src = Pattern(12, 9, srcBottomUp, 1000);
      Img8Bit dst;
      dst.Alloc(SIZE{12, 9}, dstBottomUp);
      // The copy has to fill the destination's existing memory and keep its row order; the pointer
      // and IsBottomUp are compared with this state afterwards.
      const uint8_t* memory = dst.GetMemPtr();
      ASSERT_EQ(0, step.Execute(PROC_BEGIN, &src, &dst, nullptr));
      EXPECT_EQ(0, step.executeCalls);
      EXPECT_TRUE(SameRows(src, dst));
      EXPECT_EQ(1000u, dst.GetXResolution());
      EXPECT_EQ(1001u, dst.GetYResolution());
      EXPECT_EQ(memory, dst.GetMemPtr());
      EXPECT_EQ(dstBottomUp, dst.IsBottomUp());
    }
}

TEST(StepExecute, CopyIntoLentMemoryStaysInThatMemory) {
  ProbeStep step(false, false);
  ASSERT_EQ(0, step.Init(&kSize));
  Img8Bit src = Pattern(12, 9, false);
  // Declared before the image that borrows it, so it outlives that image.
  std::vector<uint8_t> buffer(12 * 9, 0);
  Img8Bit dst;
  ASSERT_EQ(0, dst.SetMemPtr(buffer.data(), false, 12, 9));
  ASSERT_EQ(0, step.Execute(PROC_NEXT, &src, &dst, nullptr));
  EXPECT_EQ(buffer.data(), dst.GetMemPtr());
  // The last pixel of the tightly packed buffer: row 8, column 11 is byte 8 * 12 + 11 = 107, with
  // the value 77 + 104 = 181.
  EXPECT_EQ(src.GetLine(8)[11], buffer[8 * 12 + 11]);
}

TEST(StepExecute, EnabledStepGetsTheSizeItAnnouncedAndTheSourceResolution) {
  ProbeStep step(true, false, {2, 1});
  ASSERT_EQ(0, step.Init(&kSize));
  Img8Bit src = Pattern(12, 9, false, 1000);
  // The step announces 12 + 2 by 9 + 1, so only the 14 x 10 image is accepted; the other is
  // refused before Execute_Impl runs. The accepted one starts with resolution 1, so 1000 can only
  // come from the source.
  Img8Bit wrong = Pattern(12, 9, false), right = Pattern(14, 10, false, 1);
  EXPECT_EQ(ERR_INVALID_PARAM_VALUE, step.Execute(PROC_NEXT, &src, &wrong, nullptr));
  EXPECT_EQ(0, step.executeCalls);
  EXPECT_EQ(0, step.Execute(PROC_NEXT, &src, &right, nullptr));
  EXPECT_EQ(1, step.executeCalls);
  EXPECT_EQ(1000u, right.GetXResolution());
}

TEST(StepExecute, AbortReachesTheStepOnceEvenWithoutImages) {
  // Other controls skip Execute_Impl in a disabled step, but an abort has to arrive there as well.
  for (bool enabled : {true, false}) {
    ProbeStep step(enabled, false);
    ASSERT_EQ(0, step.Init(&kSize));
    Img8Bit none;
    // The missing pixels are still reported as an error, but only after the step has seen the
    // abort.
    EXPECT_EQ(ERR_INVALID_PARAM_VALUE, step.Execute(PROC_ABORT, &none, &none, nullptr));
    ASSERT_EQ(1u, step.controls.size());
    EXPECT_EQ(PROC_ABORT, step.controls[0]);
    Img8Bit src = Pattern(12, 9, false), dst = Pattern(12, 9, true);
    EXPECT_EQ(0, step.Execute(PROC_ABORT, &src, &dst, nullptr));
    // One more call, not two: valid images must not make the same abort arrive twice.
    EXPECT_EQ(2u, step.controls.size());
  }
}

TEST(StepSizes, NeedInitAndFollowTheEnabledFlag) {
  // Gives 12 + 3 = 15 by 9 - 2 = 7 while enabled, and the plain input size once disabled.
  ProbeStep step(true, false, {3, -2});
  SIZE out{0, 0};
  EXPECT_EQ(ERR_NOT_INITIALIZED, step.GetResultImageSize(&kSize, &out));
  EXPECT_EQ(ERR_NOT_INITIALIZED, step.GetEndUserImageSize(&kSize, &out));
  ASSERT_EQ(0, step.Init(&kSize));
  ASSERT_EQ(0, step.GetResultImageSize(&kSize, &out));
  EXPECT_EQ(15, out.cx);
  EXPECT_EQ(7, out.cy);
  step.Exit();
  step.Enable(false);
  ASSERT_EQ(0, step.Init(&kSize));
  ASSERT_EQ(0, step.GetResultImageSize(&kSize, &out));
  EXPECT_EQ(12, out.cx);
  // The end-user size asks the step whether enabled or not.
  ASSERT_EQ(0, step.GetEndUserImageSize(&kSize, &out));
  EXPECT_EQ(15, out.cx);
  // Starts with non-zero values to show that the base answer overwrites them with zeros.
  Rect offset(1, 2, 3, 4);
  ASSERT_EQ(0, step.GetOutputOffset(&offset));
  EXPECT_EQ(Rect(0, 0, 0, 0), offset);
}

TEST(StepTransforms, PixelListsAreSortedAndUniqueOnBothSides) {
  ProbeStep step(true, false);
  PixelList out;
  // Unsorted with a duplicate. The step must see it ordered by x, then y, each point once; the
  // same is done to its answer before the caller gets it. An empty list is refused.
  const PixelList in = {{3, 1}, {1, 2}, {3, 1}, {1, 1}};
  EXPECT_EQ(ERR_NOT_INITIALIZED, step.TransformPixelImgToObj(in, out));
  ASSERT_EQ(0, step.Init(&kSize));
  EXPECT_EQ(ERR_INVALID_PARAM_VALUE, step.TransformPixelImgToObj({}, out));
  step.answer = {{5, -1}, {-2, 7}, {5, -1}, {-2, 3}};
  ASSERT_EQ(0, step.TransformPixelImgToObj(in, out));
  const auto same = [](const PixelList& a, const PixelList& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i].x != b[i].x || a[i].y != b[i].y) return false;
    return true;
  };
  EXPECT_TRUE(same(step.seen, {{1, 1}, {1, 2}, {3, 1}}));
  EXPECT_TRUE(same(out, {{-2, 3}, {-2, 7}, {5, -1}}));
}

TEST(StepTransforms, BaseCoordinatesPassThroughAfterInit) {
  ProbeStep step(true, false);
  // Both numbers are exact in binary, so the results can be compared for equality.
  const double in[2] = {2.5, -1.25};
  double out[2] = {0, 0};
  EXPECT_EQ(ERR_NOT_INITIALIZED, step.TransformCoordImgPixelToSensorPixel(in, out));
  ASSERT_EQ(0, step.Init(&kSize));
  ASSERT_EQ(0, step.TransformCoordSensorPixelToImgPixel(in, out));
  EXPECT_EQ(2.5, out[0]);
  EXPECT_EQ(-1.25, out[1]);
}

TEST(StepTransforms, PointInImage) {
  const SIZE size{10, 5};
  // The valid range runs from 0 to size - 1, both ends included and without rounding: for width
  // 10, x = 9 is inside and 9.5 is already outside.
  struct Case {
    double x, y;
    bool inside;
  } cases[] = {{9, 4, true}, {0, 0, true}, {-0.5, 0, false}, {9.5, 0, false}, {0, 4.01, false}};
  for (const Case& c : cases) {
    const double pt[2] = {c.x, c.y};
    EXPECT_EQ(c.inside, ImgProcStep::IsPointInImage(pt, &size)) << c.x << "," << c.y;
  }
}

TEST(StepParameters, BaseAnswersNotSupportedAndVerificationSaysSo) {
  ProbeStep step(true, false);
  Archive_StringMapRandomAccess archive;
  std::string text;
  // None of the parameter calls here needs Init first; the base answer is the same in either
  // state.
  EXPECT_EQ(ERR_NOT_SUPPORTED, step.SetParameters(archive, false));
  EXPECT_EQ(ERR_NOT_SUPPORTED, step.GetParameters(archive));
  EXPECT_EQ(ERR_NOT_SUPPORTED, step.GetDefaultParameters(archive));
  EXPECT_EQ(ERR_NOT_SUPPORTED, step.SetParameter(FILLAREA_CONFIG_DELTA, "1"));
  EXPECT_EQ(ERR_NOT_SUPPORTED, step.GetParameter(FILLAREA_CONFIG_DELTA, text));
  Archive_StringMapRandomAccess details;
  // The code is given twice, as the return value and in the details record, so a caller who reads
  // only the record sees it as well.
  EXPECT_EQ(ERR_NOT_SUPPORTED, step.VerifyParameters(archive, details));
  ParameterVerificationDetails read;
  ASSERT_EQ(0, read.Read(details));
  EXPECT_EQ(ERR_NOT_SUPPORTED, read.GetErrorCode());
  EXPECT_TRUE(read.GetInvalidPixels().empty());
}

TEST(StepParameters, ReadFailureIsAnErrorOnlyWhenRequired) {
  EXPECT_EQ(ERR_DEVICE_READ_PARAM, ImgProcStep::ReportParameterReadFailure(true, "DPC"));
  EXPECT_EQ(STATUS_OK, ImgProcStep::ReportParameterReadFailure(false, "GCT"));
}

TEST(StepTimeProfile, NamedAfterTheStepTypeAndSilentWithoutMeasurements) {
  TimeProfile profile(ImgProcStepTypeToString(IMGPROCSTEP_GEOCORR) + "::Execute_Impl()");
  EXPECT_EQ("IMGPROCSTEP_GEOCORR::Execute_Impl()", profile.GetName());
  EXPECT_EQ("", profile.Report());
  // The minimum starts at the largest double, so the first measurement always replaces it. The
  // report stays empty until then, which keeps this start value out of the text.
  EXPECT_EQ(1.7976931348623157e308, profile.GetMinMs());
  profile.Add(2.0);
  profile.Add(4.5);
  // The average of 2.0 and 4.5 is 3.25, exactly halfway between two printed values; the expected
  // text has 3.2.
  EXPECT_EQ("'IMGPROCSTEP_GEOCORR::Execute_Impl()' time profile: count=2, avg=3.2ms, min=2.0ms, max=4.5ms\n",
            profile.Report());
}

}  // namespace
}  // namespace ORVA
