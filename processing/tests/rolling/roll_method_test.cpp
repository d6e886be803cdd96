/*
 * Drives a roll method frame by frame with synthetic images and checks its return codes, the image
 * it builds and the properties it reports. BeginProcessing hands over the result image and must
 * come before the frames; ProcessFrame then returns 1 while it wants more frames and 0 once the
 * roll is over. One marker pixel per frame reveals which frame supplied the background of the
 * result. The last tests look at the CSV column, the factory and the parameter presets without
 * feeding frames.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "processing/rolling/RollMethods.h"
#include "roll_test_util.h"

namespace {

using namespace rolltest;

// A 1000 x 300 frame with a finger block 41 columns wide centred on x, and a marker pixel (0, 0).
Img8Bit FingerAt(double x, uint8_t marker) {
  Img8Bit f = Frame(1000, 300);
  // The fraction of x is dropped and both edges are inclusive, so x = 300 gives columns 280 to
  // 320.
  const int32_t l = int32_t(x) - 20;
  Block(f, l, 50, l + 40, 249);
  // The marker lies outside the finger block, so a merge that copies only ahead of the centre
  // leaves it alone, while a whole-frame copy replaces it.
  f.GetLine(0)[0] = marker;
  return f;
}

// One method and one property set serve every roll run on this object, so state kept inside the
// method reaches the next Begin.
struct Roll {
  std::unique_ptr<IRollMethod> method{new RollMethod_Flex_500ppi(0, false)};
  Img8Bit result = Frame(1000, 300);
  ImgProps props;
  Roll() {
    const SIZE s{1000, 300};
    method->Init(&s);
  }
  int32_t Begin() { return method->BeginProcessing(&result, ROLL_DIR_NONE); }
  // The frame is a by-value parameter and is gone after the call, so the method has to copy
  // whatever it needs later.
  int32_t Feed(Img8Bit f, double t) { return method->ProcessFrame(props, &f, t); }
  // A missing property fails the test, so false here means that the method wrote false.
  bool Cleared() {
    bool v = false;
    EXPECT_TRUE(ImgProps_GetBool(props, v, "PlatenCleared"));
    return v;
  }
};

TEST(RollMethod, RestingFingerKeepsGoingAndShowsTheLiveFrame) {
  Roll r;
  ASSERT_EQ(r.Begin(), 0);
  EXPECT_EQ(r.result.GetLine(0)[0], 255);  // filled at the start
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(r.Feed(FingerAt(300, uint8_t(i)), i * 0.04), 1);
    EXPECT_EQ(r.result.GetLine(0)[0], i);
  }
  EXPECT_FALSE(r.Cleared());
  EXPECT_TRUE(r.method->IsProcessing());
}

TEST(RollMethod, LiftDeliversTheMergedImageWithPlatenCleared) {
  struct Case {
    bool lift;
    bool cleared;
  } cases[] = {{true, true}, {false, false}};
  for (const Case& c : cases) {
    // Each case needs a fresh method: a pre-start frame kept from the first case would be merged
    // first and leave marker 1, not 2, at (0, 0).
    Roll r;
    r.Begin();
    EXPECT_EQ(r.Feed(FingerAt(300, 1), 0.00), 1);
    EXPECT_EQ(r.Feed(FingerAt(310, 2), 0.04), 1);  // the roll starts
    EXPECT_EQ(r.Feed(FingerAt(320, 3), 0.08), 1);
    // Without a lift the finger steps back from 320 to 312, and those 8 pixels in one frame end
    // the roll as well.
    EXPECT_EQ(r.Feed(c.lift ? Frame(1000, 300) : FingerAt(312, 4), 0.12), 0);
    EXPECT_EQ(r.Cleared(), c.cleared);
    EXPECT_FALSE(r.method->IsProcessing());
    // The merged image: the start frame copied whole, later frames only ahead of their centre.
    EXPECT_EQ(r.result.GetLine(0)[0], 2);
    // The finger frames from 310 on are all dark at column 330 (290 to 330, 300 to 340, 292 to
    // 332), but the empty frame is light there, so the lift must not erase it.
    EXPECT_EQ(r.result.GetLine(100)[330], kDark);
    int32_t dir = 0;
    ASSERT_TRUE(ImgProps_GetInt(r.props, dir, "RollDirection"));
    EXPECT_EQ(dir, 1);
  }
}

// The pre-start frame is kept from one roll of a method to the next: a new roll whose finger
// starts moving in its second frame merges its first frame too when the last waiting frame of
// the roll before held a finger.
TEST(RollMethod, PreStartFrameCarriesOverBetweenRolls) {
  Roll r;
  r.Begin();
  r.Feed(FingerAt(300, 11), 0.00);
  r.Feed(FingerAt(310, 22), 0.04);
  EXPECT_EQ(r.result.GetLine(0)[0], 22);  // a fresh method: only the starting frame is merged
  // The empty frame ends the roll while it is rolling, not waiting, so the finger frame at 300
  // stays the last waiting one.
  r.Feed(Frame(1000, 300), 0.08);

  r.Begin();
  r.Feed(FingerAt(300, 33), 0.00);
  r.Feed(FingerAt(310, 44), 0.04);
  EXPECT_EQ(r.result.GetLine(0)[0], 33);  // the pre-start frame went in first, with merge time 0
  auto* queued = dynamic_cast<RollMethod_Queued*>(r.method.get());
  ASSERT_NE(queued, nullptr);
  EXPECT_DOUBLE_EQ(queued->GetPriorPreStartPosition(), 300.0);
}

TEST(RollMethod, BeginOnAnImageWithoutPixelsFails) {
  Roll r;
  Img8Bit none;
  EXPECT_EQ(r.method->BeginProcessing(&none, ROLL_DIR_NONE), 2);
  EXPECT_FALSE(r.method->IsProcessing());
}

TEST(RollMethod, BeginWhileRollingStartsAfresh) {
  Roll r;
  r.Begin();
  r.Feed(FingerAt(300, 1), 0.00);
  r.Feed(FingerAt(310, 2), 0.04);
  ASSERT_EQ(r.Begin(), 0);
  EXPECT_EQ(r.result.GetLine(0)[0], 255);
  // Had the old tracker survived, the step from 310 to 320 would count as rolling; a new one has
  // no earlier position to compare with.
  EXPECT_EQ(r.Feed(FingerAt(320, 3), 0.08), 1);
  int32_t dir = -1;
  ASSERT_TRUE(ImgProps_GetInt(r.props, dir, "RollDirection"));
  EXPECT_EQ(dir, 0);  // a new tracker: waiting, no direction
}

TEST(RollMethod, CsvFolderColumn) {
  Roll r;
  std::ostringstream header, unsaved, saved;
  r.method->WriteCsv(header, nullptr);
  EXPECT_EQ(header.str(), "'folder';");
  ImgProps p;
  r.method->WriteCsv(unsaved, &p);
  EXPECT_EQ(unsaved.str(), "'(not saved)';");
  // The leading S of the stored value does not appear in the column.
  p["SequenceFolder"] = "Sroll_0001";
  r.method->WriteCsv(saved, &p);
  EXPECT_EQ(saved.str(), "'roll_0001';");
}

TEST(RollMethod, FactoryAndParameterValues) {
  struct Case {
    int32_t type;
    bool alt;
    uint8_t threshold;
    int32_t centerMinCount, edgeRowStep;
  } cases[] = {
      {6, false, 192, 8, 8},  {6, true, 160, 8, 8},  {2, false, 192, 16, 16},
      {4, true, 160, 16, 16}, {5, true, 160, 32, 8}, {1, false, 192, 16, 8},
      {3, true, 160, 64, 8},  {8, false, 192, 8, 8}, {7, true, 160, 16, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    IArchivableObject* arc = nullptr;
    // The caller owns the returned object; arc is a second pointer to that same object and must
    // not be deleted.
    std::unique_ptr<IRollMethod> m(CreateRollMethod(c.type, 0, c.alt, &arc));
    ASSERT_NE(m, nullptr);
    // The interface may sit at another address inside the object than IRollMethod, so the cast
    // pointer is compared, not m.get() itself.
    EXPECT_EQ(static_cast<void*>(arc), dynamic_cast<IArchivableObject*>(m.get()));
    const RollTrackerParams* t = nullptr;
    if (auto* f = dynamic_cast<RollMethod_FlexArc*>(m.get())) t = &f->trackerParams;
    if (auto* v = dynamic_cast<RollMethod_VerticalFlexArc*>(m.get())) t = &v->trackerParams;
    if (auto* l = dynamic_cast<RollMethod_LeastErrorArc*>(m.get())) t = &l->trackerParams;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->objectThreshold, c.threshold);
    EXPECT_EQ(t->centerMinCount, c.centerMinCount);
    EXPECT_EQ(t->edgeRowStep, c.edgeRowStep);
  }
  // A non-null dummy that is never dereferenced; starting from null could not tell an untouched
  // pointer from one set to null.
  IArchivableObject* untouched = reinterpret_cast<IArchivableObject*>(0x1);
  EXPECT_EQ(CreateRollMethod(9, 0, false, &untouched), nullptr);
  EXPECT_EQ(untouched, reinterpret_cast<IArchivableObject*>(0x1));

  RollMethod_LeastError_KA1 ka1(0, false);
  EXPECT_EQ(ka1.mergeParams.minObjectWidth, 40);
  EXPECT_EQ(ka1.mergeParams.seamStepPenalty, 40);
  EXPECT_EQ(ka1.mergeParams.errorHalfWidth, 9);
  EXPECT_EQ(ka1.mergeParams.fullSearchRangeX, 19);
  EXPECT_EQ(ka1.mergeParams.shiftSampleStep, 16);
  EXPECT_EQ(ka1.mergeParams.localShiftSize, 160);
  EXPECT_DOUBLE_EQ(ka1.trackerParams.rollEndBackMove, -10.0);
  RollMethod_Flex_KA3 ka3(0, false);
  EXPECT_EQ(ka3.mergeParams, 60);
  RollMethod_FlexVertical_500ppi vert(0, false);
  EXPECT_DOUBLE_EQ(vert.trackerParams.startAreaLeft, 1.0 / 3.0);
}

}  // namespace
