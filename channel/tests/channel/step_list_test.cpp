// The processing-step list: which steps run in which pass, the result it reports, switching
// steps, the abort of a running pass, and who deletes the list.
#include <gtest/gtest.h>

#include "ChannelRig.h"

namespace channel_test {
namespace {

using ORVA::ImgProcStepList;

// A step with a fixed result that records its calls.
class ResultStep : public AddStep {
 public:
  ResultStep(ORVA::ImgProcStepType type, uint8_t value, bool postProcessing, ORVA::StatusCode result,
             std::vector<int>* calls, int id)
      : AddStep(type, value, postProcessing) {
    // The lambda copies calls, id and result, so it stays usable after the constructor returns. A
    // null calls means the test does not look at the order; otherwise the vector has to live as
    // long as the step can run.
    onExecute = [=](Img8Bit*) {
      if (calls) calls->push_back(id);
      return result;
    };
  }
  ORVA::StatusCode refuseDisable = 0;
  // Set to true by the destructor, so the flag has to outlive the step.
  bool* destroyed = nullptr;
  ~ResultStep() override {
    if (destroyed) *destroyed = true;
  }

 protected:
  // Only switching off can be refused; switching on succeeds whatever refuseDisable holds.
  ORVA::StatusCode Enable_Impl(bool enable) override { return enable ? 0 : refuseDisable; }
};

struct StepSpec {
  uint8_t add;
  bool post;
  ORVA::StatusCode result;
};

struct ListCase {
  const char* name;
  std::vector<StepSpec> steps;
  bool capture, post;
  ORVA::StatusCode expected;
  // Ids of the steps that ran, in order; an id is the step's position in steps, from 0.
  std::vector<int> ran;
  // Expected pixel after the additions; a negative value skips the check, as for the failing pass.
  int pixel;  // source pixel 10
};

TEST(StepList, PassesAndResults) {
  const ORVA::StatusCode more = ORVA::WRN_NEED_MORE_INPUT_IMAGES;
  // The pixel shows which additions took place: with both passes 10 + 100 + 1 = 111. In the 602
  // case the steps adding 1 and 2 still run, the later one adding 100 does not, so the pixel is 13
  // and the 602 is reported.
  const ListCase cases[] = {
      {"no steps copy", {}, true, false, 0, {}, 10},
      {"a post-processing step before a capture step, capture pass",
       {{100, true, 0}, {1, false, 0}},
       true,
       false,
       0,
       {1},
       11},
      {"both passes", {{100, true, 0}, {1, false, 0}}, true, true, 0, {0, 1}, 111},
      {"the post-processing pass alone", {{1, false, 0}, {100, true, 0}}, false, true, 0, {1}, 110},
      {"602 stops the post-processing steps after it",
       {{1, false, more}, {2, false, 0}, {100, true, 0}},
       true,
       true,
       more,
       {0, 1},
       13},
      {"the last step's own non-zero result",
       {{1, false, more}, {2, false, 605}},
       true,
       false,
       605,
       {0, 1},
       13},
      {"the first positive result",
       {{1, false, 605}, {2, false, 0}, {3, false, 0}},
       true,
       false,
       605,
       {0, 1, 2},
       16},
      {"a failure ends the walk", {{1, false, -660}, {2, false, 0}}, true, false, -660, {0}, -1},
      {"a single step outside the pass copies", {{100, true, 0}}, true, false, 0, {}, 10},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh list, because a second Init on the same one is refused.
    ImgProcStepList list;
    std::vector<int> calls;
    int id = 0;
    for (const StepSpec& s : c.steps) {
      // id + 3 gives each step of a case its own type. The list takes over the step, so nothing is
      // deleted here.
      list.AddStep(new ResultStep(ORVA::ImgProcStepType(id + 3), s.add, s.post, s.result, &calls, id));
      ++id;
    }
    ASSERT_EQ(list.Init(SIZE{8, 4}), 0);
    Img8Bit source, destination;
    source.Alloc(SIZE{8, 4}, true);
    source.Fill(10);
    destination.Alloc(SIZE{8, 4}, true);
    ORVA::ImgProcMetaInfo meta;
    EXPECT_EQ(list.Execute(ORVA::PROC_BEGIN, &source, &destination, &meta, c.capture, c.post), c.expected);
    EXPECT_EQ(calls, c.ran);
    // The last pixel of the last row, so that a pass ending before the image does would be
    // noticed.
    if (c.pixel >= 0) EXPECT_EQ(destination.GetLine(3)[7], c.pixel);
  }
}

TEST(StepList, LifeCycleCodes) {
  ImgProcStepList list;
  SIZE size{8, 4};
  EXPECT_EQ(list.GetResultImageSize(&size), ORVA::ERR_NOT_INITIALIZED);
  EXPECT_EQ(list.AddStep(nullptr), ORVA::ERR_INVALID_PARAM_VALUE);
  ASSERT_EQ(list.AddStep(new ResultStep(ORVA::IMGPROCSTEP_FLIP_IMAGE, 1, false, 0, nullptr, 0)), 0);
  ASSERT_EQ(list.Init(SIZE{8, 4}), 0);
  EXPECT_EQ(list.Init(SIZE{8, 4}), ORVA::ERR_IS_INITIALIZED);
  // This step lives on the stack, which works only because the list turns it down: a list that
  // took it would later delete it.
  ResultStep refused(ORVA::IMGPROCSTEP_CROP_IMAGE, 1, false, 0, nullptr, 0);
  EXPECT_EQ(list.AddStep(&refused), ORVA::ERR_IS_INITIALIZED);  // not taken
  EXPECT_TRUE(list.IsStepEnabled(ORVA::IMGPROCSTEP_FLIP_IMAGE));
  // A type that is not in the list simply counts as not enabled, whereas EnableStep and
  // GetParameter report it as an invalid parameter.
  EXPECT_FALSE(list.IsStepEnabled(25));
  EXPECT_EQ(list.EnableStep(ORVA::IMGPROCSTEP_FLIP_IMAGE, true), 0);
  EXPECT_EQ(list.EnableStep(ORVA::IMGPROCSTEP_CROP_IMAGE, false), ORVA::ERR_INVALID_PARAM_VALUE);
  std::string value;
  EXPECT_EQ(list.GetParameter(ORVA::IMGPROCSTEP_CROP_IMAGE, 1, value), ORVA::ERR_INVALID_PARAM_VALUE);
  EXPECT_EQ(list.GetParameter(ORVA::IMGPROCSTEP_FLIP_IMAGE, 1, value), ORVA::ERR_NOT_SUPPORTED);
}

TEST(StepList, AStepTheScannerAppliesMayRefuseToBeSwitchedOff) {
  ImgProcStepList list;
  auto* refusing = new ResultStep(ORVA::IMGPROCSTEP_GEOCORR, 1, false, 0, nullptr, 0);
  refusing->refuseDisable = ORVA::ERR_CHANNEL_DISABLE_DEVICE_CORR_STEP;
  list.AddStep(refusing);
  list.AddStep(new ResultStep(ORVA::IMGPROCSTEP_MTFFILTER, 1, false, 0, nullptr, 1));
  ASSERT_EQ(list.Init(SIZE{8, 4}), 0);
  // One refusal neither stops the walk nor becomes the result: the step after the refusing one is
  // still switched off.
  EXPECT_EQ(list.EnableAllSteps(false), 0);
  EXPECT_TRUE(list.IsStepEnabled(ORVA::IMGPROCSTEP_GEOCORR));
  EXPECT_FALSE(list.IsStepEnabled(ORVA::IMGPROCSTEP_MTFFILTER));
  EXPECT_TRUE(list.IsInitialized());
}

TEST(StepList, AnAbortCutsARunningPassShort) {
  ImgProcStepList list;
  std::vector<int> calls;
  auto* first = new ResultStep(ORVA::IMGPROCSTEP_GEOCORR, 1, false, 0, &calls, 0);
  list.AddStep(first);
  list.AddStep(new ResultStep(ORVA::IMGPROCSTEP_MTFFILTER, 1, false, 605, &calls, 1));
  list.AddStep(new ResultStep(ORVA::IMGPROCSTEP_CROP_IMAGE, 1, false, 605, &calls, 2));
  // Replaces the action set by the constructor, so that the abort comes from inside the pass,
  // between the first step and the second. The other steps would return 605, so a result of 0 also
  // shows that they were skipped.
  first->onExecute = [&](Img8Bit*) {
    calls.push_back(0);
    list.Abort();
    return ORVA::STATUS_OK;
  };
  ASSERT_EQ(list.Init(SIZE{8, 4}), 0);
  Img8Bit source, destination;
  source.Alloc(SIZE{8, 4}, true);
  destination.Alloc(SIZE{8, 4}, true);
  ORVA::ImgProcMetaInfo meta;
  EXPECT_EQ(list.Execute(ORVA::PROC_BEGIN, &source, &destination, &meta, true, false), 0);
  EXPECT_EQ(calls, std::vector<int>{0});
}

TEST(StepList, TheChannelDeletesTheListAndNotTheSettings) {
  bool destroyed = false;
  auto* list = new ImgProcStepList();
  auto* step = new ResultStep(ORVA::IMGPROCSTEP_FLIP_IMAGE, 1, false, 0, nullptr, 0);
  step->destroyed = &destroyed;
  list->AddStep(step);
  // Rig::Mode wraps the list in a settings record. If deleting the record deleted the list as
  // well, the second record below would hold a dangling pointer.
  delete Rig::Mode(kFlat, 0x81, list);
  EXPECT_FALSE(destroyed);  // the settings record leaves its list alone
  {
    // Declared before the channel, so it is destroyed after it and the channel's destructor can
    // still use it.
    Scanner scanner;
    ORVA::Channel channel(ORVA::CHANNEL_HALVIK_A, &scanner, new TraceChannel(), false,
                          {Rig::Mode(kFlat, 0x81, list)}, {}, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, 2, 1, {}, nullptr, false, false);
  }
  EXPECT_TRUE(destroyed);
}

}  // namespace
}  // namespace channel_test
