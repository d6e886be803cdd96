// Coordinates and pixel lists through the steps: the direction each of the step list's eight walks
// takes, and the channel's six coordinate and four pixel-list transforms with and without steps,
// through millimetres at the mode's target resolution, and outside a mode.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "OperationsRig.h"

namespace channel_test {
namespace {

using ORVA::ImgProcStepList;
using ORVA::PixelList;
using ORVA::StatusCode;

// The eight transforms of a step, in this order.
enum Op {
  IMG_TO_OBJ,
  IMG_TO_SENSOR,
  OBJ_TO_IMG,
  SENSOR_TO_IMG,
  PX_IMG_TO_OBJ,
  PX_IMG_TO_SENSOR,
  PX_OBJ_TO_IMG,
  PX_SENSOR_TO_IMG
};

// Transform k maps v to v * scale + (k + 1) * offset, in both coordinates, so that the result
// tells which transform of which step ran in which order; or fails with `fails`.
class MapStep : public ORVA::ImgProcStep {
 public:
  MapStep(ORVA::ImgProcStepType type, double scale, double offset)
      : ImgProcStep(type, true, true, false, false), scale_(scale), offset_(offset) {}
  StatusCode fails = ORVA::STATUS_OK;

 protected:
  StatusCode TransformCoordImgPixelToObjPixel_Impl(const double in[2], double out[2]) override {
    return coord(IMG_TO_OBJ, in, out);
  }
  StatusCode TransformCoordImgPixelToSensorPixel_Impl(const double in[2], double out[2]) override {
    return coord(IMG_TO_SENSOR, in, out);
  }
  StatusCode TransformCoordObjPixelToImgPixel_Impl(const double in[2], double out[2]) override {
    return coord(OBJ_TO_IMG, in, out);
  }
  StatusCode TransformCoordSensorPixelToImgPixel_Impl(const double in[2], double out[2]) override {
    return coord(SENSOR_TO_IMG, in, out);
  }
  StatusCode TransformPixelImgToObj_Impl(const PixelList& in, PixelList& out) override {
    return pixels(PX_IMG_TO_OBJ, in, out);
  }
  StatusCode TransformPixelImgToSensor_Impl(const PixelList& in, PixelList& out) override {
    return pixels(PX_IMG_TO_SENSOR, in, out);
  }
  StatusCode TransformPixelObjToImg_Impl(const PixelList& in, PixelList& out) override {
    return pixels(PX_OBJ_TO_IMG, in, out);
  }
  StatusCode TransformPixelSensorToImg_Impl(const PixelList& in, PixelList& out) override {
    return pixels(PX_SENSOR_TO_IMG, in, out);
  }

 private:
  double map(Op op, double v) const { return v * scale_ + (op + 1) * offset_; }
  StatusCode coord(Op op, const double in[2], double out[2]) const {
    if (fails) return fails;
    out[0] = map(op, in[0]);
    out[1] = map(op, in[1]);
    return ORVA::STATUS_OK;
  }
  StatusCode pixels(Op op, const PixelList& in, PixelList& out) const {
    if (fails) return fails;
    out.clear();
    for (const POINT& p : in) out.push_back({int32_t(map(op, p.x)), int32_t(map(op, p.y))});
    return ORVA::STATUS_OK;
  }
  double scale_, offset_;
};

// First step A: 2v + (k + 1); then step B: v + 10 (k + 1). First to last gives 2v + 11 (k + 1),
// last to first 2v + 21 (k + 1).
struct Steps {
  MapStep* a = new MapStep(ORVA::IMGPROCSTEP_FLIP_IMAGE, 2, 1);
  MapStep* b = new MapStep(ORVA::IMGPROCSTEP_CROP_IMAGE, 1, 10);
  ImgProcStepList* List() {
    auto* list = new ImgProcStepList();
    list->AddStep(a);
    list->AddStep(b);
    return list;
  }
};

double walked(Op op, bool firstToLast, double v) {
  return 2 * v + (firstToLast ? 11 : 21) * (op + 1);
}

// One transform as the list or the channel offers it: the point (5, 7) or the pixels (5, 7) and
// (1, 3) in, the result as two numbers per point.
struct Transform {
  const char* name;
  Op op;
  bool firstToLast;  // the walk of the step list's table
  bool pixels;
};
const Transform kTransforms[] = {
    {"TransformCoordImgPixelToObjPixel", IMG_TO_OBJ, true, false},
    {"TransformCoordImgPixelToSensorPixel", IMG_TO_SENSOR, false, false},
    {"TransformCoordObjPixelToImgPixel", OBJ_TO_IMG, false, false},
    {"TransformCoordSensorPixelToImgPixel", SENSOR_TO_IMG, true, false},
    {"TransformPixelImgToObj", PX_IMG_TO_OBJ, true, true},
    {"TransformPixelImgToSensor", PX_IMG_TO_SENSOR, false, true},
    {"TransformPixelObjToImg", PX_OBJ_TO_IMG, false, true},
    {"TransformPixelSensorToImg", PX_SENSOR_TO_IMG, true, true},
};

// The transform's result for the fixed input; out starts as the marker 99.
template <class Target>
StatusCode run(Target& t, Op op, std::vector<double>* out) {
  const double in[2] = {5, 7};
  double point[2] = {99, 99};
  const PixelList pixels = {{5, 7}, {1, 3}};
  PixelList mapped = {{99, 99}};
  StatusCode code = ORVA::STATUS_OK;
  switch (op) {
    case IMG_TO_OBJ:
      code = t.TransformCoordImgPixelToObjPixel(in, point);
      break;
    case IMG_TO_SENSOR:
      code = t.TransformCoordImgPixelToSensorPixel(in, point);
      break;
    case OBJ_TO_IMG:
      code = t.TransformCoordObjPixelToImgPixel(in, point);
      break;
    case SENSOR_TO_IMG:
      code = t.TransformCoordSensorPixelToImgPixel(in, point);
      break;
    case PX_IMG_TO_OBJ:
      code = t.TransformPixelImgToObj(pixels, mapped);
      break;
    case PX_IMG_TO_SENSOR:
      code = t.TransformPixelImgToSensor(pixels, mapped);
      break;
    case PX_OBJ_TO_IMG:
      code = t.TransformPixelObjToImg(pixels, mapped);
      break;
    case PX_SENSOR_TO_IMG:
      code = t.TransformPixelSensorToImg(pixels, mapped);
      break;
  }
  out->clear();
  if (op < PX_IMG_TO_OBJ) {
    out->assign(point, point + 2);
  } else {
    for (const POINT& p : mapped) {
      out->push_back(double(p.x));
      out->push_back(double(p.y));
    }
  }
  return code;
}

// The result of a walk over A and B: the point, or the pixels in x order ((1, 3) before (5, 7)).
std::vector<double> expected(const Transform& t) {
  const bool k = t.firstToLast;
  if (!t.pixels) return {walked(t.op, k, 5), walked(t.op, k, 7)};
  return {walked(t.op, k, 1), walked(t.op, k, 3), walked(t.op, k, 5), walked(t.op, k, 7)};
}
// What a transform leaves in its output when it fails: the marker it started with.
std::vector<double> marker() {
  return {99, 99};
}
std::vector<double> unchanged(const Transform& t) {
  if (!t.pixels) return {5, 7};
  return {5, 7, 1, 3};
}

TEST(StepListTransforms, EachWalksItsDirectionAndStopsAtAFailure) {
  for (const Transform& t : kTransforms) {
    SCOPED_TRACE(t.name);
    std::vector<double> out;
    {
      Steps s;
      std::unique_ptr<ImgProcStepList> list(s.List());
      EXPECT_EQ(run(*list, t.op, &out), ORVA::ERR_NOT_INITIALIZED);
      EXPECT_EQ(out, marker());
      ASSERT_EQ(list->Init(SIZE{32, 24}), 0);
      EXPECT_EQ(run(*list, t.op, &out), ORVA::STATUS_OK);
      EXPECT_EQ(out, expected(t));
      // The first failure is the result, whichever step it is; the output stays as it was.
      s.b->fails = ORVA::ERR_IMG_PROCESSING;
      EXPECT_EQ(run(*list, t.op, &out), ORVA::ERR_IMG_PROCESSING);
      EXPECT_EQ(out, marker());
      s.b->fails = ORVA::STATUS_OK;
      s.a->fails = ORVA::ERR_NOT_SUPPORTED;
      EXPECT_EQ(run(*list, t.op, &out), ORVA::ERR_NOT_SUPPORTED);
      EXPECT_EQ(out, marker());
    }
    ImgProcStepList empty;
    ASSERT_EQ(empty.Init(SIZE{32, 24}), 0);
    EXPECT_EQ(run(empty, t.op, &out), ORVA::STATUS_OK);
    EXPECT_EQ(out, unchanged(t));
  }
}

// A rig whose channel has a mode with the two steps and a raw mode without steps, both 500 ppi.
struct TransformRig {
  Steps steps;
  OperationsRig rig{ORVA::CHANNEL_KA1,
                    {PlainMode(ORVA::FINGER_FLAT_0500, steps.List()), PlainMode(ORVA::RAW, nullptr)}};
};

TEST(ChannelTransforms, ThroughTheModesStepsWithoutStepsAndOutsideAMode) {
  for (const Transform& t : kTransforms) {
    SCOPED_TRACE(t.name);
    TransformRig r;
    ORVA::Channel& c = *r.rig.channel;
    std::vector<double> out;
    r.rig.Init();
    EXPECT_EQ(run(c, t.op, &out), ORVA::ERR_CHANNEL_NOT_ACTIVE);
    ASSERT_EQ(c.Activate(), 0);
    EXPECT_EQ(run(c, t.op, &out), ORVA::ERR_CHANNEL_INVALID_CAPTURE_MODE);
    ASSERT_EQ(c.SetCaptureMode(ORVA::FINGER_FLAT_0500, true), 0);
    EXPECT_EQ(run(c, t.op, &out), ORVA::STATUS_OK);
    EXPECT_EQ(out, expected(t));
    r.steps.a->fails = ORVA::ERR_IMG_PROCESSING;
    EXPECT_EQ(run(c, t.op, &out), ORVA::ERR_IMG_PROCESSING);
    r.steps.a->fails = ORVA::STATUS_OK;
    ASSERT_EQ(c.SetCaptureMode(ORVA::RAW, true), 0);
    EXPECT_EQ(run(c, t.op, &out), ORVA::STATUS_OK);
    EXPECT_EQ(out, unchanged(t));
  }
}

// Millimetres become object pixels at the target resolution (500 ppi: 19.685 per mm) before the
// object-to-image walk, and object pixels millimetres after the image-to-object walk.
TEST(ChannelTransforms, MillimetresAtTheTargetResolution) {
  TransformRig r;
  ORVA::Channel& c = *r.rig.channel;
  r.rig.Ready();
  const double mm[2] = {10.0, 20.0};
  const double px[2] = {5, 7};
  double out[2] = {99, 99};
  EXPECT_EQ(c.TransformCoordObjMillimeterToImgPixel(mm, out), ORVA::ERR_CHANNEL_INVALID_CAPTURE_MODE);
  EXPECT_EQ(c.TransformCoordImgPixelToObjMillimeter(px, out), ORVA::ERR_CHANNEL_INVALID_CAPTURE_MODE);

  ASSERT_EQ(c.SetCaptureMode(ORVA::RAW, true), 0);
  ASSERT_EQ(c.TransformCoordObjMillimeterToImgPixel(mm, out), ORVA::STATUS_OK);
  EXPECT_NEAR(out[0], 196.85, 0.005);
  EXPECT_NEAR(out[1], 393.70, 0.005);
  ASSERT_EQ(c.TransformCoordImgPixelToObjMillimeter(px, out), ORVA::STATUS_OK);
  EXPECT_NEAR(out[0], 5 * 25.4 / 500, 1e-9);
  EXPECT_NEAR(out[1], 7 * 25.4 / 500, 1e-9);

  ASSERT_EQ(c.SetCaptureMode(ORVA::FINGER_FLAT_0500, true), 0);
  ASSERT_EQ(c.TransformCoordObjMillimeterToImgPixel(mm, out), ORVA::STATUS_OK);
  EXPECT_NEAR(out[0], walked(OBJ_TO_IMG, false, 10.0 * 500 / 25.4), 1e-9);
  EXPECT_NEAR(out[1], walked(OBJ_TO_IMG, false, 20.0 * 500 / 25.4), 1e-9);
  ASSERT_EQ(c.TransformCoordImgPixelToObjMillimeter(px, out), ORVA::STATUS_OK);
  EXPECT_NEAR(out[0], walked(IMG_TO_OBJ, true, 5) * 25.4 / 500, 1e-9);
  EXPECT_NEAR(out[1], walked(IMG_TO_OBJ, true, 7) * 25.4 / 500, 1e-9);
  // A failing walk is the result.
  r.steps.b->fails = ORVA::ERR_IMG_PROCESSING;
  EXPECT_EQ(c.TransformCoordObjMillimeterToImgPixel(mm, out), ORVA::ERR_IMG_PROCESSING);
  EXPECT_EQ(c.TransformCoordImgPixelToObjMillimeter(px, out), ORVA::ERR_IMG_PROCESSING);
}

}  // namespace
}  // namespace channel_test
