/*
 * Runs a roll method as one step of an image processing chain: frames go in one at a time, and the
 * method's roll results come out as status codes. Init_Impl() picks and creates the method,
 * Execute_Impl() drives it through begin, restart, next and abort, and Exit_Impl() takes it down.
 * Frames already processed are also kept in a small ring, so that a restart can replay them into a
 * fresh result before going on. Parameters travel as strings through an archive and can be set
 * only while no roll is in progress.
 */
#include "processing/rolling/ImgProcStep_FingerprintRolling_SW.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "foundation/Archive_StringMapRandomAccess.h"
#include "foundation/CInitTTrace.h"
#include "processing/rolling/RollMethods.h"
#include "processing/rolling/RollResult.h"

namespace ORVA {

namespace {

// Leaves *out untouched on failure. errno has to be cleared first because strtol sets it on
// overflow but does not reset it on success. The INT32 comparison matters where long is wider than
// 32 bits.
bool ParseInt(const std::string& text, int32_t* out) {
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || errno != 0 || v < INT32_MIN || v > INT32_MAX) return false;
  *out = int32_t(v);
  return true;
}

// Returns the fallback when the text does not start with a number.
double ParseDouble(const std::string& text, double fallback) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  return end == text.c_str() ? fallback : v;
}

}  // namespace

ImgProcStep_FingerprintRolling_SW::ImgProcStep_FingerprintRolling_SW(int selector,
                                                                     const std::map<int32_t, int32_t>& map,
                                                                     bool alt)
    : ImgProcStep(IMGPROCSTEP_FINGERPRINT_ROLLING, true, false, false, false),
      rollMethodSelector(selector),
      selectorToRollMethodType(map),
      altParams(alt),
      recentFrames(ImageContainer::MODE_RING, 2, "") {}

ImgProcStep_FingerprintRolling_SW::~ImgProcStep_FingerprintRolling_SW() {
  recentFrames.Reset(true);
  rollMethod.reset();
}

void ImgProcStep_FingerprintRolling_SW::_ConfigureTraces() {
  stepTrace = std::make_unique<TraceChannel>();
  CInitTTrace::ConfigureChannel(*stepTrace, "ORVA_Channel", "ImgProcStep_FingerprintRolling_SW", "", 0);
  csvTrace = std::make_unique<TraceChannel>();
  CInitTTrace::ConfigureChannel(*csvTrace, "ORVA_Channel", "RollCSV", "", 0);
}

void ImgProcStep_FingerprintRolling_SW::_WriteCsv(const std::string& line) {
  // Creates the channels on first use, so a line can be written before any explicit set-up.
  if (!csvTrace) _ConfigureTraces();
  csvTrace->Print(TRACE_INTERNAL, "%s\n", line.c_str());
}

void ImgProcStep_FingerprintRolling_SW::_TraceMeta(const ImgProcMetaInfo& meta) {
  stepTrace->Print(TRACE_INTERNAL, "Execute_Impl(): metaInfo= '%s'\n",
                   ImgProps_ToString(meta.properties).c_str());
}

// Null properties in the WriteCsv() call mark the header, while CsvResultLine() passes real ones.
// Both lines put the status first, so header and values share the same columns.
std::string ImgProcStep_FingerprintRolling_SW::CsvHeaderLine() const {
  std::ostringstream s;
  s << "'status';";
  if (rollMethod) rollMethod->WriteCsv(s, nullptr);
  return s.str();
}

std::string ImgProcStep_FingerprintRolling_SW::CsvResultLine(int32_t rollResult,
                                                             const ImgProps& props) const {
  std::ostringstream s;
  s << StatusFromRollResult(rollResult) << ';';
  if (rollMethod) rollMethod->WriteCsv(s, &props);
  return s.str();
}

StatusCode ImgProcStep_FingerprintRolling_SW::Init_Impl() {
  // Cleared first, so a failed lookup leaves no pointer to the parameters of an earlier method.
  rollMethodParams = nullptr;
  const auto it = selectorToRollMethodType.find(rollMethodSelector);
  if (it == selectorToRollMethodType.end()) return ERR_INVALID_PARAM_VALUE;
  // The factory hands back the parameter object through the last argument. This class does not
  // delete it; it just drops the pointer when the method goes.
  rollMethod.reset(CreateRollMethod(it->second, 0, altParams, &rollMethodParams));
  if (!rollMethod) return ERR_INVALID_PARAM_VALUE;
  _ConfigureTraces();
  // The header columns come from the roll method, so this has to follow its creation.
  _WriteCsv(CsvHeaderLine());
  const SIZE size = GetInputSize();
  return StatusFromRollResult(rollMethod->Init(&size));
}

// Takes the method down in order: a running roll is ended, then the method exits, then it is
// destroyed. The parameter pointer is cleared last so that SetParameter_Impl() and
// GetParameter_Impl() refuse to use it.
void ImgProcStep_FingerprintRolling_SW::Exit_Impl() {
  if (rollMethod) {
    if (rollMethod->IsInitialized()) {
      if (rollMethod->IsProcessing()) rollMethod->EndProcessing();
      rollMethod->Exit();
    }
    rollMethod.reset();
  }
  rollMethodParams = nullptr;
}

void ImgProcStep_FingerprintRolling_SW::_QueueFrame(const Img8Bit& src, double elapsed) {
  Img8Bit* slot = nullptr;
  ImageContainer::ImageInfo* info = nullptr;
  int16_t r = recentFrames.GetWriteImage(&slot, &info);
  // A full ring gives up one stored frame: it is fetched and released unread, and the write slot
  // is requested again. If there is still no slot, the new frame is not stored.
  if (r == ImageContainer::IC_FULL) {
    Img8Bit* old = nullptr;
    ImageContainer::ImageInfo* oldInfo = nullptr;
    if (recentFrames.GetReadImage(&old, &oldInfo, 0) == ImageContainer::IC_OK)
      recentFrames.ReleaseReadImage();
    r = recentFrames.GetWriteImage(&slot, &info);
  }
  if (r != ImageContainer::IC_OK) return;
  info->time = elapsed;
  // A slot whose copy failed is committed without pixels (the ring takes no slot back): the
  // replay passes over it.
  if (const int16_t c = slot->CopyFrom(src, true, src.IsBottomUp()); c != 0) {
    // Freed so that IsAllocated() is false, which is what the replay tests.
    slot->Free();
    if (stepTrace) stepTrace->Error("_QueueFrame(): *** Img8Bit::CopyFrom() failed with code %d\n", c);
  }
  recentFrames.ReleaseWriteImage();
}

// PROC_BEGIN empties the ring and then does all that PROC_RESTART does. PROC_RESTART keeps the
// ring and replays it. Both then go on to PROC_NEXT with the current frame, so src must be valid
// in all three cases.
StatusCode ImgProcStep_FingerprintRolling_SW::Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst,
                                                           ImgProcMetaInfo* metaIn) {
  ImgProcMetaInfo local;
  // A caller without meta information gets a local one, so the code below needs no null checks.
  ImgProcMetaInfo& meta = metaIn ? *metaIn : local;
  if (procCtrl == PROC_BEGIN || !stepTrace) _ConfigureTraces();
  switch (procCtrl) {
    case PROC_BEGIN:
    case PROC_RESTART: {
      if (procCtrl == PROC_BEGIN) {
        stepTrace->Print(TRACE_INTERNAL, "PROC_BEGIN");
        recentFrames.Reset(true);
      }
      stepTrace->Print(TRACE_INTERNAL, "PROC_RESTART");
      startTime = meta.elapsed;
      if (!rollMethod) return STATUS_OK;
      // Here ROLL_COMPLETE means that the start succeeded, not that the roll is finished.
      const int32_t r = rollMethod->BeginProcessing(dst, ROLL_DIR_NONE);
      if (r != ROLL_COMPLETE) return StatusFromRollResult(r);
      int32_t n = 0;
      double sum = 0.0;
      // Replays the stored frames into the restarted method. After PROC_BEGIN the ring is empty
      // and the loop does not run.
      while (recentFrames.WaitForImage(0) == ImageContainer::IC_OK) {
        Img8Bit* frame = nullptr;
        ImageContainer::ImageInfo* info = nullptr;
        if (recentFrames.GetReadImage(&frame, &info, 0) != ImageContainer::IC_OK) return STATUS_OK;
        if (!frame->IsAllocated()) {
          recentFrames.ReleaseReadImage();
          continue;
        }
        // The first usable frame becomes time zero, and the others are timed relative to it.
        if (++n == 1) startTime = info->time;
        const double d = info->time - startTime;
        sum += d;
        const int32_t f = rollMethod->ProcessFrame(meta.properties, frame, d);
        _TraceMeta(meta);
        recentFrames.ReleaseReadImage();
        // A replayed frame that already ends or fails the roll ends the call here, before the
        // current frame is processed.
        if (f != ROLL_CONTINUE) return StatusFromRollResult(f);
      }
      // Shifts time zero so that the current frame follows the replayed ones without the pause in
      // between. Stored frames at 100 and 140 give n = 2 and sum = 40, so at elapsed 500 the start
      // becomes 500 - 80 = 420 and the current frame gets time 80, one 40 step after the last
      // replayed one. With fewer than two frames the current frame starts at 0.
      startTime = n >= 2 ? meta.elapsed - n * sum / (n - 1) : meta.elapsed;
    }
      [[fallthrough]];
    case PROC_NEXT: {
      stepTrace->Print(TRACE_INTERNAL, "PROC_NEXT");
      if (!rollMethod) return STATUS_OK;
      int32_t f = rollMethod->ProcessFrame(meta.properties, src, meta.elapsed - startTime);
      // Stored whatever the method returned, so that a later restart can replay this frame as
      // well.
      _QueueFrame(*src, meta.elapsed);
      // In single frame mode one accepted frame is the whole roll, so a request for more frames is
      // turned into completion.
      if (f == ROLL_CONTINUE && singleFrameMode) {
        rollMethod->EndProcessing();
        f = ROLL_COMPLETE;
      }
      _TraceMeta(meta);
      if (f == ROLL_CONTINUE) return WRN_NEED_MORE_INPUT_IMAGES;
      // Reached when the roll has ended, well or badly, so intermediate frames add no CSV line.
      _WriteCsv(CsvResultLine(f, meta.properties));
      return StatusFromRollResult(f);
    }
    case PROC_ABORT:
      stepTrace->Print(TRACE_INTERNAL, "PROC_ABORT");
      if (rollMethod && rollMethod->IsInitialized() && rollMethod->IsProcessing())
        rollMethod->EndProcessing();
      recentFrames.Reset(true);
      return STATUS_OK;
    default:
      return STATUS_OK;
  }
}

bool ImgProcStep_FingerprintRolling_SW::_IdAccepted(ImgProcStepParam id) const {
  switch (id) {
    case ROLL_CONFIG_ROLL_METHOD_TYPE:
    case ROLL_CONFIG_RESTRICT_START_POS:
    case ROLL_CONFIG_START_AREA_LEFT:
    case ROLL_CONFIG_START_AREA_RIGHT:
      return true;
    case ROLL_CONFIG_LER_LOCALSHIFT_SIZE:
      // The local shift size is accepted for selectors 3 and 4 alone.
      return rollMethodSelector == 3 || rollMethodSelector == 4;
    default:
      return false;
  }
}

StatusCode ImgProcStep_FingerprintRolling_SW::SetParameter_Impl(ImgProcStepParam id,
                                                                const std::string& value) {
  // A step initialised while disabled holds no roll method: nothing to set.
  if (!IsInitialized() || !rollMethod || !rollMethodParams) return ERR_CHANNEL_NOT_INITIALIZED;
  // Parameters stay fixed from the start of a roll to its end.
  if (rollMethod->IsProcessing()) return ERR_CAPTURE_IN_PROGRESS;
  if (!_IdAccepted(id)) return ERR_INVALID_PARAM_VALUE;
  if (id == ROLL_CONFIG_ROLL_METHOD_TYPE) {
    int32_t v = rollMethodSelector;
    // A value that does not parse, lies outside 1 to 4, is missing from the map or equals the
    // current selector changes nothing and still gives STATUS_OK.
    if (ParseInt(value, &v) && v >= 1 && v <= 4 && selectorToRollMethodType.count(v) &&
        v != rollMethodSelector) {
      // The selector takes effect in Init_Impl(), so a change needs a full exit and a new
      // initialisation. The input size is fetched before Exit() and handed to Init() again.
      const SIZE size = GetInputSize();
      Exit();
      rollMethodSelector = v;
      const StatusCode r = Init(&size);
      if (r < 0) return r;
    }
    return STATUS_OK;
  }
  Archive_StringMapRandomAccess in(5, 5);
  if (in.SetString(ImgProcStepParamToString(id).c_str(), value) != 0) return ERR_MEM_ALLOC;
  const int32_t readResult = rollMethodParams->Read(in);
  if (id == ROLL_CONFIG_LER_LOCALSHIFT_SIZE) return readResult;
  // Single frame mode depends on three parameters together, but one call sets just one of them.
  // All are therefore written back out and judged by their present values.
  Archive_StringMapRandomAccess out(5, 5);
  const int32_t w = rollMethodParams->Write(out);
  if (w < 0) return ERR_MEM_ALLOC;
  std::string restrict, left, right;
  out.GetString("ROLL_CONFIG_RESTRICT_START_POS", restrict);
  const bool restricted = restrict == "true";
  // The default 0.5 matches neither limit, so a missing or unreadable value keeps single frame
  // mode off. With the restriction "true", left "0" and right "1" switch it on; left "0.2" does
  // not.
  double l = 0.5, r = 0.5;
  if (out.GetString("ROLL_CONFIG_START_AREA_LEFT", left) == 0) l = ParseDouble(left, 0.5);
  if (out.GetString("ROLL_CONFIG_START_AREA_RIGHT", right) == 0) r = ParseDouble(right, 0.5);
  singleFrameMode = restricted && l == 0.0 && r == 1.0;
  return w;
}

StatusCode ImgProcStep_FingerprintRolling_SW::GetParameter_Impl(ImgProcStepParam id, std::string& value) {
  if (!IsInitialized() || !rollMethod || !rollMethodParams) return ERR_CHANNEL_NOT_INITIALIZED;
  if (!_IdAccepted(id)) return ERR_INVALID_PARAM_VALUE;
  if (id == ROLL_CONFIG_ROLL_METHOD_TYPE) {
    value = std::to_string(rollMethodSelector);
    return STATUS_OK;
  }
  // The parameters can be read only as a whole, so all are written to a temporary archive and the
  // requested one is picked out by name.
  Archive_StringMapRandomAccess out(5, 5);
  rollMethodParams->Write(out);
  return out.GetString(ImgProcStepParamToString(id).c_str(), value) == 0 ? STATUS_OK
                                                                         : ERR_INVALID_PARAM_VALUE;
}

}  // namespace ORVA
