/*
 * Runs an image through an ordered chain of processing steps, each reading what the one before it
 * produced. AddStep fills the chain, then Init passes the image size down it and allocates the
 * buffers between steps; Execute works from then until Exit. A run covers capture steps,
 * post-processing steps or both, chosen by two flags. Switching steps on or off rebuilds an
 * initialized chain, since sizes and buffers may change. Coordinates and pixel lists are mapped
 * through the same steps, forwards or backwards.
 */
#include "channel/ImgProcStepList.h"

#include <algorithm>

namespace ORVA {
namespace {
// Upper bound for the type checks below: types 0 to 24 are accepted.
constexpr int32_t kStepTypeCount = 25;

// Runs one transform over the steps, first to last or last to first; the output is written only
// when every step succeeded.
template <typename Value, typename Call>
StatusCode walk(const std::vector<std::unique_ptr<ImgProcStep>>& steps, bool forward, Value current,
                Value& out, Call call) {
  const size_t n = steps.size();
  for (size_t k = 0; k < n; ++k) {
    // With three steps, forward visits 0, 1, 2 and backward visits 2, 1, 0.
    ImgProcStep& step = *steps[forward ? k : n - 1 - k];
    // Starting from a copy means a step that leaves its output alone passes the value on
    // unchanged.
    Value next = current;
    const StatusCode result = call(step, current, next);
    if (result < 0) return result;
    current = next;
  }
  out = current;
  return STATUS_OK;
}

// Wraps the pair in a struct because walk copies and assigns its values, which a bare array does
// not allow.
struct Point {
  double v[2];
};

}  // namespace

ImgProcStepList::ImgProcStepList() = default;

ImgProcStepList::~ImgProcStepList() {
  // The steps' own Exit has to run while they still exist, so it comes before the lists are
  // cleared.
  Exit();
  intermediates_.clear();
  steps_.clear();
}

// The list owns the step once this succeeds; on an error the caller still does. Steps run in the
// order they were added, and none can be added after Init because the buffers are laid out per
// step.
StatusCode ImgProcStepList::AddStep(ImgProcStep* step) {
  if (initialized_) return ERR_IS_INITIALIZED;
  if (!step) return ERR_INVALID_PARAM_VALUE;
  steps_.emplace_back(step);
  return STATUS_OK;
}

void ImgProcStepList::ExitSteps() {
  for (auto& step : steps_) step->Exit();
}

void ImgProcStepList::FreeIntermediates() {
  intermediates_.clear();
}

// Each step is initialized with the output size of the one before: if the first turns 640x480 into
// 320x240, the second is given 320x240. On a failure Exit is called on all steps, including those
// not yet initialized, so a step's Exit must cope with that.
StatusCode ImgProcStepList::Init(const SIZE& inputSize) {
  if (initialized_) return ERR_IS_INITIALIZED;
  inputSize_ = inputSize;
  SIZE current = inputSize;
  for (auto& step : steps_) {
    StatusCode result = step->Init(&current);
    SIZE next = current;
    if (result >= 0) result = step->GetResultImageSize(&current, &next);
    if (result < 0) {
      ExitSteps();
      return result;
    }
    current = next;
  }
  const StatusCode prepared = Prepare();
  if (prepared < 0) {
    FreeIntermediates();
    ExitSteps();
    return prepared;
  }
  initialized_ = true;
  return STATUS_OK;
}

// Gives a buffer to each step that cannot run in place, except the last, which writes to the
// caller's destination. For steps A, B, C where B alone runs in place, the slots are buffer, null,
// null: A fills the buffer, B changes it there and C reads it.
StatusCode ImgProcStepList::Prepare() {
  FreeIntermediates();
  intermediates_.resize(steps_.size());
  SIZE current = inputSize_;
  for (size_t i = 0; i < steps_.size(); ++i) {
    ImgProcStep& step = *steps_[i];
    // An empty slot tells Execute to write in place. The size is carried on unchanged here, so a
    // step that runs in place must not alter it.
    if (i + 1 == steps_.size() || step.CanRunInPlace()) continue;
    SIZE out = current;
    const StatusCode result = step.GetResultImageSize(&current, &out);
    if (result < 0) return result;
    auto image = std::make_unique<Img8Bit>();
    if (image->Alloc(out, true) < 0) return ERR_MEM_ALLOC;
    intermediates_[i] = std::move(image);
    current = out;
  }
  return STATUS_OK;
}

void ImgProcStepList::Exit() {
  if (!initialized_) return;
  ExitSteps();
  FreeIntermediates();
  inputSize_ = SIZE{0, 0};
  initialized_ = false;
}

// Sends PROC_ABORT through the whole chain with images that have no memory, so a step must not
// touch pixels on that control code. The results are ignored.
void ImgProcStepList::Finish() {
  Img8Bit empty;
  ImgProcMetaInfo meta;
  for (auto& step : steps_) step->Execute(PROC_ABORT, &empty, &empty, &meta);
}

// Just raises a flag that Execute reads between steps: a step already running finishes first.
// Execute clears the flag as it starts its loop, so a request made before that has no effect.
void ImgProcStepList::Abort() {
  abortRequested_ = true;
}

// A step may belong to both passes, and then runs when either is asked for.
bool ImgProcStepList::InPass(const ImgProcStep& step, bool capturePass, bool postprocessPass) const {
  return (capturePass && step.IsCaptureStep()) || (postprocessPass && step.IsPostProcessingStep());
}

// A negative code ends the run at once. With an empty chain, or a single step outside the
// requested pass, the source is copied so that the destination still holds an image.
StatusCode ImgProcStepList::Execute(int32_t procCtrl, Img8Bit* source, Img8Bit* destination,
                                    ImgProcMetaInfo* meta, bool capturePass, bool postprocessPass) {
  if (!initialized_) return ERR_NOT_INITIALIZED;
  const auto ctrl = static_cast<ImgProcCtrl>(procCtrl);
  if (steps_.empty()) {
    *destination = *source;
    return STATUS_OK;
  }
  // A single step goes straight from source to destination and needs no buffer.
  if (steps_.size() == 1) {
    ImgProcStep& step = *steps_.front();
    if (InPass(step, capturePass, postprocessPass)) return step.Execute(ctrl, source, destination, meta);
    *destination = *source;
    return STATUS_OK;
  }
  abortRequested_ = false;
  Img8Bit* input = source;
  bool needMore = false;
  StatusCode firstPositive = STATUS_OK;
  StatusCode lastRan = STATUS_OK;
  for (size_t i = 0; i < steps_.size(); ++i) {
    ImgProcStep& step = *steps_[i];
    const bool last = i + 1 == steps_.size();
    // The last step writes to the destination, others to their own buffer or, lacking one, over
    // their input. If the first step of several runs in place, that input is the caller's source,
    // which is then modified.
    Img8Bit* output = last ? destination : intermediates_[i] ? intermediates_[i].get() : input;
    // Once a step waits for more images the finished image does not exist yet.
    const bool runs =
        InPass(step, capturePass, postprocessPass) && !(needMore && step.IsPostProcessingStep());
    if (runs) {
      const StatusCode result = step.Execute(ctrl, input, output, meta);
      if (result < 0) return result;
      if (result == WRN_NEED_MORE_INPUT_IMAGES) needMore = true;
      if (result > 0 && firstPositive == STATUS_OK) firstPositive = result;
      lastRan = result;
    } else {
      // A skipped step hands its input on to the next one. If it is the last, the image must be
      // copied, or the destination would stay unwritten.
      output = input;
      if (last) *destination = *input;
    }
    if (abortRequested_) break;
    input = output;
  }
  // An aborted run reports STATUS_OK although the destination may not have been written.
  if (abortRequested_) return STATUS_OK;
  // Negative codes have returned already, so what is left is zero or positive. The last step that
  // ran takes precedence, then a wait for more images, then the first positive code: steps
  // returning 5 and 7 give 7, while 5 and 0 give 5.
  if (lastRan != STATUS_OK) return lastRan;
  if (needMore) return WRN_NEED_MORE_INPUT_IMAGES;
  return firstPositive;
}

// Counts just the steps of the requested passes, so the size matches what Execute produces with
// the same flags. On an error outputSize is left untouched.
StatusCode ImgProcStepList::GetOutputSize(const SIZE& inputSize, SIZE* outputSize, bool capturePass,
                                          bool postprocessPass) {
  if (!initialized_) return ERR_NOT_INITIALIZED;
  SIZE current = inputSize;
  for (auto& step : steps_) {
    if (!InPass(*step, capturePass, postprocessPass)) continue;
    SIZE next = current;
    const StatusCode result = step->GetResultImageSize(&current, &next);
    if (result < 0) return result;
    current = next;
  }
  if (outputSize) *outputSize = current;
  return STATUS_OK;
}

StatusCode ImgProcStepList::GetResultImageSize(SIZE* size) {
  if (!initialized_) return ERR_NOT_INITIALIZED;
  return GetOutputSize(inputSize_, size, true, true);
}

// Asks all steps, whatever pass they belong to, through a separate size query.
StatusCode ImgProcStepList::GetEndUserImageSize(SIZE* size) {
  if (!initialized_) return ERR_NOT_INITIALIZED;
  SIZE current = inputSize_;
  for (auto& step : steps_) {
    SIZE next = current;
    const StatusCode result = step->GetEndUserImageSize(&current, &next);
    if (result < 0) return result;
    current = next;
  }
  if (size) *size = current;
  return STATUS_OK;
}

bool ImgProcStepList::RequiresAcquisitionStop() const {
  return std::any_of(steps_.begin(), steps_.end(),
                     [](const auto& s) { return s->RequiresAcquisitionStop(); });
}

// Returns the first step of the type, so a second one of the same type cannot be reached this way.
// The pointer stays owned by the list.
ImgProcStep* ImgProcStepList::FindStep(int32_t type) const {
  for (const auto& step : steps_)
    if (step->GetType() == type) return step.get();
  return nullptr;
}

bool ImgProcStepList::IsStepAvailable(int32_t type) const {
  return type >= 0 && type < kStepTypeCount && FindStep(type) != nullptr;
}

// A type out of range or without a step counts as not enabled.
bool ImgProcStepList::IsStepEnabled(int32_t type) const {
  const ImgProcStep* step = type >= 0 && type < kStepTypeCount ? FindStep(type) : nullptr;
  return step && step->IsEnabled();
}

bool ImgProcStepList::IsStepPostProcessing(int32_t type) const {
  const ImgProcStep* step = type >= 0 && type < kStepTypeCount ? FindStep(type) : nullptr;
  return step && step->IsPostProcessingStep();
}

StatusCode ImgProcStepList::GetStepTypes(std::vector<int32_t>& types) const {
  types.clear();
  for (const auto& step : steps_) types.push_back(step->GetType());
  return STATUS_OK;
}

// The size is read before Exit, which resets inputSize_ to zero. If the new Init fails, the chain
// stays uninitialized and Execute refuses to run. A chain that was not initialized is left alone
// and picks up the change at its next Init.
StatusCode ImgProcStepList::Reinitialize() {
  if (!initialized_) return STATUS_OK;
  const SIZE size = steps_.empty() ? inputSize_ : steps_.front()->GetInputSize();
  Exit();
  return Init(size);
}

StatusCode ImgProcStepList::EnableStep(int32_t type, bool enable) {
  ImgProcStep* step = FindStep(type);
  if (!step) return ERR_INVALID_PARAM_VALUE;
  // Nothing changes, so the costly rebuild is skipped.
  if (step->IsEnabled() == enable) return STATUS_OK;
  const StatusCode result = step->Enable(enable);
  if (result < 0) return result;
  return Reinitialize();
}

// Types that no step has are ignored here, whereas EnableStep rejects them. The chain is rebuilt
// once at the end instead of after every step.
StatusCode ImgProcStepList::EnableSteps(const std::vector<int32_t>& types, bool enable) {
  bool changed = false;
  for (auto& step : steps_) {
    if (std::find(types.begin(), types.end(), step->GetType()) == types.end() || step->IsEnabled() == enable)
      continue;
    const StatusCode result = step->Enable(enable);
    // A step the scanner applies may refuse to be switched off; the others still follow.
    if (result < 0 && result != ERR_CHANNEL_DISABLE_DEVICE_CORR_STEP) return result;
    changed = true;
  }
  if (changed) {
    const StatusCode result = Reinitialize();
    if (result < 0) return result;
  }
  return STATUS_OK;
}

StatusCode ImgProcStepList::EnableAllSteps(bool enable) {
  std::vector<int32_t> types;
  GetStepTypes(types);
  return EnableSteps(types, enable);
}

namespace {
// Flattens positive codes to STATUS_OK, so 3 becomes 0 while a negative code passes through.
StatusCode stepResult(StatusCode result) {
  return result < 0 ? result : STATUS_OK;
}
}  // namespace

// This and the parameter calls below work before Init as well, since they go directly to the step.
// A type without a step gives ERR_INVALID_PARAM_VALUE.
StatusCode ImgProcStepList::GetDefaultParameters(int32_t type, IWritableArchive& parameters) {
  ImgProcStep* step = FindStep(type);
  return step ? stepResult(step->GetDefaultParameters(parameters)) : ERR_INVALID_PARAM_VALUE;
}

StatusCode ImgProcStepList::GetParameter(int32_t type, int32_t parameterId, std::string& value) {
  ImgProcStep* step = FindStep(type);
  return step ? stepResult(step->GetParameter(static_cast<ImgProcStepParam>(parameterId), value))
              : ERR_INVALID_PARAM_VALUE;
}

StatusCode ImgProcStepList::GetParameters(int32_t type, IWritableArchive& parameters) {
  ImgProcStep* step = FindStep(type);
  return step ? stepResult(step->GetParameters(parameters)) : ERR_INVALID_PARAM_VALUE;
}

// Hands the value to the step without rebuilding the chain, unlike EnableStep.
StatusCode ImgProcStepList::SetParameter(int32_t type, int32_t parameterId, const std::string& value) {
  ImgProcStep* step = FindStep(type);
  return step ? stepResult(step->SetParameter(static_cast<ImgProcStepParam>(parameterId), value))
              : ERR_INVALID_PARAM_VALUE;
}

StatusCode ImgProcStepList::SetParameters(int32_t type, IReadableArchive& parameters, bool dryRun) {
  ImgProcStep* step = FindStep(type);
  return step ? stepResult(step->SetParameters(parameters, dryRun)) : ERR_INVALID_PARAM_VALUE;
}

StatusCode ImgProcStepList::VerifyParameters(int32_t type, IReadableArchive& parameters,
                                             IWritableArchive& details) {
  ImgProcStep* step = FindStep(type);
  return step ? stepResult(step->VerifyParameters(parameters, details)) : ERR_INVALID_PARAM_VALUE;
}

// The result is built in a local copy, so in and out may be the same array, and out keeps its old
// values when a step fails.
#define ORVA_COORD_WALK(NAME, FORWARD)                                                                       \
  StatusCode ImgProcStepList::NAME(const double in[2], double out[2]) {                                      \
    if (!initialized_) return ERR_NOT_INITIALIZED;                                                           \
    Point result{{in[0], in[1]}};                                                                            \
    const StatusCode code = walk(steps_, FORWARD, result, result,                                            \
                                 [](ImgProcStep& s, const Point& a, Point& b) { return s.NAME(a.v, b.v); }); \
    if (code < 0) return code;                                                                               \
    out[0] = result.v[0];                                                                                    \
    out[1] = result.v[1];                                                                                    \
    return STATUS_OK;                                                                                        \
  }
// Opposite mappings walk in opposite directions, because undoing a chain starts with its last
// step: sensor to image runs 0, 1, 2 and image to sensor 2, 1, 0. The pixel list versions below
// must use the same directions as these.
ORVA_COORD_WALK(TransformCoordImgPixelToObjPixel, true)
ORVA_COORD_WALK(TransformCoordImgPixelToSensorPixel, false)
ORVA_COORD_WALK(TransformCoordObjPixelToImgPixel, false)
ORVA_COORD_WALK(TransformCoordSensorPixelToImgPixel, true)
#undef ORVA_COORD_WALK

#define ORVA_PIXEL_WALK(NAME, FORWARD)                                                          \
  StatusCode ImgProcStepList::NAME(const PixelList& in, PixelList& out) {                       \
    if (!initialized_) return ERR_NOT_INITIALIZED;                                              \
    return walk(steps_, FORWARD, in, out,                                                       \
                [](ImgProcStep& s, const PixelList& a, PixelList& b) { return s.NAME(a, b); }); \
  }
ORVA_PIXEL_WALK(TransformPixelImgToObj, true)
ORVA_PIXEL_WALK(TransformPixelImgToSensor, false)
ORVA_PIXEL_WALK(TransformPixelObjToImg, false)
ORVA_PIXEL_WALK(TransformPixelSensorToImg, true)
#undef ORVA_PIXEL_WALK

}  // namespace ORVA
