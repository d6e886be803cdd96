// The channel's life cycle and the codes of its state checks.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "ScanRig.h"
#include "foundation/Archive_StringMapRandomAccess.h"

namespace channel_test {
namespace {

using ORVA::Channel;

// Drives a Channel over a scripted scanner and compares what its calls answer in each stage of its
// life. A table pairs a state with a call and an expected code; enter takes a new rig forward from
// construction, stopping at the state asked for, and Capturing and Unavailable both branch off
// from ActiveInMode. The tests after the table follow single paths: a locked channel, Init, a
// refused activation, shutting down, mode switches, status text and illumination commands. These
// also look at the commands and configurations the scanner has counted, which pile up from Init
// onwards.
enum class State { Constructed, Initialized, ActiveNone, ActiveInMode, Capturing, Unavailable };

// Each state builds on the one before, so the early returns must keep this order. The function
// returns void because the ASSERT macros need that.
void enter(Rig& rig, State state) {
  if (state == State::Constructed) return;
  ASSERT_EQ(rig.channel->Init(&rig.imageSignal), 0);
  if (state == State::Initialized) return;
  ASSERT_EQ(rig.channel->Activate(), 0);
  if (state == State::ActiveNone) return;
  ASSERT_EQ(rig.channel->SetCaptureMode(kFlat, true), 0);
  if (state == State::ActiveInMode) return;
  if (state == State::Capturing) {
    // A count of 0 is an endless capture and false makes it asynchronous, so the call returns with
    // the capture still running and no frame can complete it before the tested call.
    ASSERT_EQ(rig.channel->StartCapture(0, false), 0);
    ASSERT_TRUE(rig.channel->IsCapturing());
    return;
  }
  // The scanner goes away only after the channel is active and in a mode, so a call that then
  // answers ERR_DEVICE_IO fails on the scanner and not on an earlier state check.
  rig.scanner.SetAvailable(false);
}

// The expected value is a plain int because some helpers below answer made-up values from 1000
// upwards beside the channel's own codes.
struct Case {
  State state;
  const char* operation;
  std::function<int(Channel&)> call;
  int expected;
};

int sizeOf(Channel& c) {
  SIZE size{0, 0};
  return c.GetEndUserImageSize(&size);
}
// The first false selects the result queue. The image itself is not looked at, only the code.
int nextImage(Channel& c) {
  Img8Bit* image = nullptr;
  return c.GetNextImage(&image, false, false);
}
int shutter(Channel& c) {
  int32_t value = 0;
  return c.GetShutter(&value);
}
int heater(Channel& c) {
  int32_t state = 0;
  bool enabled = false;
  return c.GetHeaterState(&state, &enabled);
}
// The list starts with a stale 99 to show that the call replaces it. An emptied list gives the
// plain result, 0 in mode none; two steps give 1000 + 2 = 1002; a stale entry left alone in the
// list would give 1001 and fail the row.
int stepTypes(Channel& c) {
  std::vector<int32_t> types{99};
  const int result = c.GetImgProcStepTypeNames(types);
  return types.empty() || result < 0 ? result : 1000 + int(types.size());
}
int parameters(Channel& c, bool dryRun) {
  Archive_StringMapRandomAccess archive(5, 5, false);
  return c.SetImgProcStepParameters(ORVA::IMGPROCSTEP_FLIP_IMAGE, archive, dryRun);
}

// One helper serves both directions, so the rows can show that a running capture refuses the write
// while a read still gets as far as checking the type.
int memoryBlock(Channel& c, bool write) {
  Archive_StringMapRandomAccess archive(5, 5, false);
  return write ? c.SetMemoryBlock(ORVA::MEMORY_BLOCK_DEFECT_PIXEL_PARAMS, archive)
               : c.GetMemoryBlock(ORVA::MEMORY_BLOCK_DEFECT_PIXEL_PARAMS, archive);
}
// Here 1000 stands for success with an emptied list. If the 99 stayed, the result 0 would come
// back instead and the row expecting 1000 would fail.
int memoryTypes(Channel& c) {
  std::vector<int32_t> types{99};
  const int result = c.GetMemoryBlockTypes(types);
  return result < 0 || !types.empty() ? result : 1000;
}

TEST(ChannelStateChecks, EachStateAnswersItsCode) {
  const auto init = [](Channel& c) { return c.Init(nullptr); };
  const auto activate = [](Channel& c) { return c.Activate(); };
  const auto deactivate = [](Channel& c) { return c.DeActivate(); };
  // Asks for kRaw because enter selects kFlat: the call is a real change of mode.
  const auto setMode = [](Channel& c) { return c.SetCaptureMode(kRaw, true); };
  const auto start = [](Channel& c) { return c.StartCapture(1, false); };
  const auto stop = [](Channel& c) { return c.StopCapture(true); };
  const auto disableSteps = [](Channel& c) { return c.EnableImgProcSteps(false); };
  const auto contrast = [](Channel& c) { return c.SetContrast(5); };
  // The rows also fix which check wins when several apply. A constructed channel is inactive too,
  // yet answers that it is not initialised; a capturing one answers Activate with "already
  // active", not "in progress"; and an active channel whose scanner is gone answers Activate with
  // ERR_DEVICE_IO, so availability is tested before activity.
  const Case cases[] = {
      {State::Constructed, "Activate", activate, ORVA::ERR_CHANNEL_NOT_INITIALIZED},
      {State::Constructed, "DeActivate", deactivate, ORVA::ERR_CHANNEL_NOT_INITIALIZED},
      {State::Constructed, "SetCaptureMode", setMode, ORVA::ERR_CHANNEL_NOT_INITIALIZED},
      {State::Constructed, "StartCapture", start, ORVA::ERR_CHANNEL_NOT_INITIALIZED},
      {State::Constructed, "GetNextImage", nextImage, ORVA::ERR_CHANNEL_NOT_INITIALIZED},
      {State::Constructed, "GetHeaterState", heater, ORVA::ERR_CHANNEL_NOT_INITIALIZED},
      {State::Initialized, "Init", init, ORVA::ERR_IS_INITIALIZED},
      {State::Initialized, "DeActivate", deactivate, ORVA::ERR_CHANNEL_NOT_ACTIVE},
      {State::Initialized, "SetCaptureMode", setMode, ORVA::ERR_CHANNEL_NOT_ACTIVE},
      {State::Initialized, "StartCapture", start, ORVA::ERR_CHANNEL_NOT_ACTIVE},
      {State::Initialized, "StopCapture", stop, ORVA::ERR_CHANNEL_NOT_ACTIVE},
      {State::Initialized, "GetShutter", shutter, ORVA::ERR_CHANNEL_NOT_ACTIVE},
      {State::Initialized, "GetHeaterState", heater, ORVA::ERR_CHANNEL_NO_HEATER},  // no active test
      {State::ActiveNone, "Activate", activate, ORVA::ERR_CHANNEL_ALREADY_ACTIVE},
      {State::ActiveNone, "StartCapture", start, ORVA::ERR_CHANNEL_INVALID_CAPTURE_MODE},
      {State::ActiveNone, "GetEndUserImageSize", sizeOf, ORVA::ERR_CHANNEL_INVALID_CAPTURE_MODE},
      {State::ActiveNone, "EnableImgProcSteps", disableSteps, ORVA::ERR_CHANNEL_INVALID_CAPTURE_MODE},
      {State::ActiveNone, "GetImgProcStepTypeNames", stepTypes, 0},
      {State::ActiveNone, "GetNextImage before any capture", nextImage, ORVA::ERR_NOT_CAPTURING},
      {State::ActiveNone, "StopCapture without a thread", stop, 0},
      {State::ActiveNone, "GetShutter", shutter, ORVA::ERR_CHANNEL_NO_SHUTTER},
      {State::ActiveNone, "SetContrast", contrast, ORVA::ERR_CHANNEL_NO_LUT},
      {State::ActiveInMode, "GetImgProcStepTypeNames", stepTypes, 1002},
      {State::ActiveInMode, "SetCaptureMode of a mode it lacks",
       [](Channel& c) { return c.SetCaptureMode(2, true); }, ORVA::ERR_CHANNEL_INVALID_CAPTURE_MODE},
      {State::ActiveInMode, "SetContrast(49)", [](Channel& c) { return c.SetContrast(49); },
       ORVA::ERR_INVALID_PARAM_VALUE},
      {State::Capturing, "SetCaptureMode", setMode, ORVA::ERR_CAPTURE_IN_PROGRESS},
      {State::Capturing, "StartCapture", start, ORVA::ERR_CAPTURE_IN_PROGRESS},
      {State::Capturing, "EnableImgProcSteps", disableSteps, ORVA::ERR_CAPTURE_IN_PROGRESS},
      {State::Capturing, "Activate", activate, ORVA::ERR_CHANNEL_ALREADY_ACTIVE},
      {State::Capturing, "SetImgProcStepParameters", [](Channel& c) { return parameters(c, false); },
       ORVA::ERR_CAPTURE_IN_PROGRESS},
      // A dry run reaches the step, which has no parameters.
      {State::Capturing, "SetImgProcStepParameters dry run", [](Channel& c) { return parameters(c, true); },
       ORVA::ERR_NOT_SUPPORTED},
      // This channel has no memory blocks.
      {State::Initialized, "GetMemoryBlockTypes", memoryTypes, ORVA::ERR_CHANNEL_NOT_ACTIVE},
      {State::ActiveNone, "GetMemoryBlockTypes", memoryTypes, 1000},
      {State::ActiveNone, "GetMemoryBlock of a type it lacks",
       [](Channel& c) { return memoryBlock(c, false); }, ORVA::ERR_INVALID_PARAM_VALUE},
      {State::Capturing, "GetMemoryBlock of a type it lacks",
       [](Channel& c) { return memoryBlock(c, false); }, ORVA::ERR_INVALID_PARAM_VALUE},
      {State::Capturing, "SetMemoryBlock", [](Channel& c) { return memoryBlock(c, true); },
       ORVA::ERR_CAPTURE_IN_PROGRESS},
      {State::Unavailable, "Activate", activate, ORVA::ERR_DEVICE_IO},
      {State::Unavailable, "SetCaptureMode", setMode, ORVA::ERR_DEVICE_IO},
      {State::Unavailable, "GetNextImage", nextImage, ORVA::ERR_DEVICE_IO},
      {State::Unavailable, "GetShutter", shutter, ORVA::ERR_DEVICE_IO},
  };
  for (const Case& c : cases) {
    // The state appears as its position in the enum, from 0 for Constructed to 5 for Unavailable.
    SCOPED_TRACE(std::string(c.operation) + " in state " + std::to_string(int(c.state)));
    // A new rig for each row, since many of the calls change the state when they succeed.
    Rig rig;
    enter(rig, c.state);
    // Feeding starts only once the capture is running; the other states have no acquisition to
    // take frames.
    if (c.state == State::Capturing) rig.StartFeeding();
    EXPECT_EQ(c.call(*rig.channel), c.expected);
    // The rig is destroyed at the end of this pass, so the scanner is made available again first.
    // The check above is an EXPECT, which lets this line run even after a mismatch.
    rig.scanner.SetAvailable(true);
  }
}

TEST(ChannelStateChecks, ALockedChannelAnswersBusy) {
  // A synchronous capture keeps the channel lock while its frame is processed.
  Rig rig;
  rig.Ready();
  // Shared by the test and the capturing thread, hence atomic. The step refers to both, so the
  // threads must be joined before they go out of scope.
  std::atomic<bool> inStep{false}, release{false};
  rig.captureStep->onExecute = [&](Img8Bit*) {
    // Tells the test that the capture has reached the step and therefore holds the lock; calling
    // SetContrast earlier could find the channel free.
    inStep = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return ORVA::STATUS_OK;
  };
  // The synchronous StartCapture blocks its own thread until the frame is done, so the frame has
  // to come from another one.
  std::thread feeder([&] { rig.scanner.ProduceWhenRunning(1); });
  std::thread capture([&] { EXPECT_EQ(rig.channel->StartCapture(1, true), 0); });
  while (!inStep) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The call must answer at once: the step is released only after it, so a call that waited for
  // the lock would never return. On a free channel the same call answers ERR_CHANNEL_NO_LUT, as in
  // the table.
  EXPECT_EQ(rig.channel->SetContrast(5), ORVA::ERR_CHANNEL_BUSY);
  // Must precede the joins, because the capture thread cannot finish while the step is still
  // waiting.
  release = true;
  capture.join();
  feeder.join();
}

TEST(ChannelLifeCycle, InitConfiguresEveryModeOnceAndLeavesModeNone) {
  Rig rig;
  // The list is there before Init and holds mode none, which is 1, beside the two real modes.
  EXPECT_EQ(rig.channel->GetCaptureModes(), (std::vector<int32_t>{1, kFlat, kRaw}));
  EXPECT_FALSE(rig.channel->IsInitialized());
  ASSERT_EQ(rig.channel->Init(&rig.imageSignal), 0);
  EXPECT_TRUE(rig.channel->IsInitialized());
  // One configuration for each real mode and none for mode none; the two "cam" commands below show
  // that they were different modes.
  EXPECT_EQ(rig.scanner.configs, 2);
  EXPECT_TRUE(std::find(rig.scanner.sent.begin(), rig.scanner.sent.end(), "cam 81") !=
              rig.scanner.sent.end());
  EXPECT_TRUE(std::find(rig.scanner.sent.begin(), rig.scanner.sent.end(), "cam 82") !=
              rig.scanner.sent.end());
  EXPECT_EQ(rig.channel->GetCaptureMode(), ORVA::NONE);
  // An empty request is supported, as no mode in it is missing; a single unknown mode, here 2,
  // makes the whole request fail.
  EXPECT_TRUE(rig.channel->AreCaptureModesSupported({}));
  EXPECT_FALSE(rig.channel->AreCaptureModesSupported({kFlat, 2}));
  vlThread::SyncSignal2* signal = nullptr;
  rig.channel->GetImageSignal(&signal);
  EXPECT_EQ(signal, &rig.imageSignal);
}

// Builds the channel directly in order to pass an empty mode list. The scanner is declared first
// so that it outlives the channel that points to it.
TEST(ChannelLifeCycle, InitWithoutCaptureModesFails) {
  Scanner scanner;
  Channel channel(ORVA::CHANNEL_HALVIK_A, &scanner, new TraceChannel(), false, {}, {}, nullptr, nullptr,
                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 2, 1, {}, nullptr, false, false);
  EXPECT_EQ(channel.Init(nullptr), -1);
  EXPECT_FALSE(channel.IsInitialized());
}

TEST(ChannelLifeCycle, AFailedWarmUpLeavesTheChannelInactive) {
  Rig rig;
  ASSERT_EQ(rig.channel->Init(&rig.imageSignal), 0);
  // The last mode is configured when activating; the scanner now refuses its camera mode.
  rig.scanner.script["cam 82"] = {0, 1, ""};
  EXPECT_EQ(rig.channel->Activate(), ORVA::ERR_COMMAND_FAILED);
  EXPECT_FALSE(rig.channel->IsActive());
  rig.scanner.script.erase("cam 82");
  // The second attempt succeeds only if the failed one left the channel inactive; otherwise it
  // would answer ERR_CHANNEL_ALREADY_ACTIVE.
  EXPECT_EQ(rig.channel->Activate(), 0);
  EXPECT_TRUE(rig.channel->IsActive());
  EXPECT_EQ(rig.channel->GetCaptureMode(), ORVA::NONE);
}

// Deactivation also drops the capture mode, and repeating it is an error, whereas Exit may be
// repeated. After Exit the channel answers like one that was never initialised.
TEST(ChannelLifeCycle, DeActivateAndExit) {
  Rig rig;
  rig.Ready();
  EXPECT_EQ(rig.channel->DeActivate(), 0);
  EXPECT_FALSE(rig.channel->IsActive());
  EXPECT_EQ(rig.channel->GetCaptureMode(), ORVA::NONE);
  EXPECT_EQ(rig.channel->DeActivate(), ORVA::ERR_CHANNEL_NOT_ACTIVE);
  EXPECT_EQ(rig.channel->Exit(), 0);
  EXPECT_FALSE(rig.channel->IsInitialized());
  EXPECT_EQ(rig.channel->Exit(), 0);  // any state
  EXPECT_EQ(rig.channel->Activate(), ORVA::ERR_CHANNEL_NOT_INITIALIZED);
}

// Such a call could never return, so it is refused as a bad parameter before a capture starts. The
// asynchronous form is accepted, as enter shows.
TEST(ChannelLifeCycle, ASynchronousEndlessCaptureIsRefused) {
  Rig rig;
  rig.Ready();
  EXPECT_EQ(rig.channel->StartCapture(0, true), ORVA::ERR_INVALID_PARAM_VALUE);
  EXPECT_FALSE(rig.channel->IsCapturing());
}

TEST(ChannelLifeCycle, SwitchingToModeNoneAndBack) {
  Rig rig;
  rig.Ready();
  EXPECT_EQ(rig.channel->GetCaptureMode(), kFlat);
  EXPECT_DOUBLE_EQ(rig.channel->GetTargetResolutionX(), 500.0);
  EXPECT_EQ(rig.channel->SetCaptureMode(ORVA::NONE, true), 0);
  EXPECT_EQ(rig.channel->GetCaptureMode(), ORVA::NONE);
  // Mode none has no resolution and reports 0 instead of keeping the 500 of the mode just left.
  EXPECT_DOUBLE_EQ(rig.channel->GetTargetResolutionX(), 0.0);
  EXPECT_EQ(rig.channel->StartCapture(1, false), ORVA::ERR_CHANNEL_INVALID_CAPTURE_MODE);
  ASSERT_EQ(rig.channel->SetCaptureMode(kFlat, true), 0);
  SIZE size{0, 0};
  ASSERT_EQ(rig.channel->GetEndUserImageSize(&size), 0);
  EXPECT_EQ(size.cx, 32);
  EXPECT_EQ(size.cy, 24);
  double mm[2] = {0, 0};
  ASSERT_EQ(rig.channel->GetEndUserImageSizeMillimeter(mm), 0);
  // 32 pixels at 500 per inch are 32 x 25.4 / 500 = 1.6256 mm.
  EXPECT_NEAR(mm[0], 32 * 25.4 / 500.0, 1e-9);
  // The same mode again with processing off switches the steps without reconfiguring.
  const int configs = rig.scanner.configs;
  ASSERT_EQ(rig.channel->SetCaptureMode(kFlat, false), 0);
  EXPECT_EQ(rig.scanner.configs, configs);
  // Disabled and available are separate answers: the step stays in the mode's list while it is
  // switched off, and only a type outside that list, such as 30, is unavailable.
  EXPECT_FALSE(rig.channel->IsImgProcStepEnabled(ORVA::IMGPROCSTEP_FLIP_IMAGE));
  EXPECT_TRUE(rig.channel->IsImgProcStepAvailable(ORVA::IMGPROCSTEP_FLIP_IMAGE));
  EXPECT_TRUE(rig.channel->IsImgProcStepPostProcessing(ORVA::IMGPROCSTEP_PERFECT_IMAGE));
  EXPECT_FALSE(rig.channel->IsImgProcStepAvailable(30));
}

// Without a target resolution there are no millimetres: the two sizes and the transform into
// millimetres answer -660 alike and leave their output as it was.
TEST(ChannelLifeCycle, NoMillimetresWithoutATargetResolution) {
  ScanRig rig;
  rig.Ready(kNoResolution);
  const double point[2] = {3.0, 4.0};
  // Wrapped to one signature so that the same checks run on all three; the transform gets its
  // fixed input point here.
  const std::function<int(double*)> calls[] = {
      [&](double* out) { return rig.channel->GetEndUserImageSizeMillimeter(out); },
      [&](double* out) { return rig.channel->GetResultImageSizeMillimeter(out); },
      [&](double* out) { return rig.channel->TransformCoordImgPixelToObjMillimeter(point, out); },
  };
  for (const auto& call : calls) {
    // No size is negative, so a -1 still there afterwards shows that the output was not written.
    double out[2] = {-1.0, -1.0};
    EXPECT_EQ(call(out), ORVA::ERR_IMG_PROCESSING);
    EXPECT_EQ(out[0], -1.0);
    EXPECT_EQ(out[1], -1.0);
  }
}

TEST(ChannelLifeCycle, StatusText) {
  Rig rig;
  // The answer to "cam" is read as hexadecimal and printed with two digits, so "86" gives 0x86 and
  // "5" gives 0x05; the quoted word is the answer to "ist ff".
  rig.scanner.script["cam"] = {0, 0, "86"};
  rig.scanner.script["ist ff"] = {0, 0, "idle"};
  std::string text;
  ASSERT_EQ(rig.channel->GetStatusText(text), 0);  // no state needed
  EXPECT_EQ(text, "Mode: 'idle' (0x86)\n");
  rig.scanner.script["cam"] = {0, 0, "5"};
  ASSERT_EQ(rig.channel->GetStatusText(text), 0);
  EXPECT_EQ(text, "Mode: 'idle' (0x05)\n");
  rig.scanner.script["ist ff"] = {0, 1, ""};
  EXPECT_EQ(rig.channel->GetStatusText(text), ORVA::ERR_COMMAND_FAILED);
  // The text of the last successful call stays; a failure neither clears it nor leaves half a
  // line.
  EXPECT_EQ(text, "Mode: 'idle' (0x05)\n");
}

TEST(ChannelLifeCycle, IlluminationControlCommands) {
  Rig rig;
  rig.Ready();
  rig.scanner.script["aic"] = {0, 0, "1"};
  bool enabled = false;
  ASSERT_EQ(rig.channel->IsIlluminationControlEnabled(&enabled), 0);
  EXPECT_TRUE(enabled);
  // Drops the commands of Ready and of the query above, so that the log compared below holds just
  // what the switch sent.
  rig.scanner.sent.clear();
  EXPECT_EQ(rig.channel->EnableIlluminationControl(false), 0);
  EXPECT_EQ(rig.scanner.sent, std::vector<std::string>{"aic 0"});
}

}  // namespace
}  // namespace channel_test
