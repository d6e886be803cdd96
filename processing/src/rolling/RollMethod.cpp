/*
 * Runs a roll session and, in the queued variant, merges frames with a delay. After
 * BeginProcessing, each frame goes through the tracker and is queued with the tracker state before
 * and after it; the oldest queued frame then decides what is merged. Snapshots of the merged image
 * are queued as well, so that the final result can come from a moment before the roll ended. A
 * return value other than ROLL_CONTINUE from ProcessFrame closes the session.
 */
#include "processing/rolling/RollMethod.h"

#include "foundation/TraceChannel.h"

int32_t RollMethod::Init(const SIZE* size) {
  if (size) imageSize = *size;
  initialised = true;
  return ROLL_COMPLETE;
}

void RollMethod::Exit() {
  initialised = false;
  processing = false;
}

int32_t RollMethod::BeginProcessing(Img8Bit* res, int32_t) {
  result = res;
  properties.clear();
  // A null image counts as a failed fill, so no session starts without an image to write to.
  const int16_t r = res ? res->Fill(255) : int16_t(-1);
  if (r != 0) {
    FingerRollTrace("RollMethod").Error("*** BeginProcessing(): Img8Bit::Fill() failed with code %d\n", r);
    result = nullptr;
    processing = false;
    return ROLL_IMAGE_FAILED;
  }
  processing = true;
  return ROLL_COMPLETE;
}

void RollMethod::FinishProcessing() {
  result = nullptr;
  processing = false;
}

// The extra frame slot is for the current frame. With 10 merged and 4 queued frames, the queues
// hold 5 frames and 7 snapshots. mergedFrameCount must not be below queuedFrameCount, or no useful
// snapshot capacity is left.
RollMethod_Queued::RollMethod_Queued(int32_t kind_, int32_t mergedFrameCount, int32_t queuedFrameCount)
    : RollMethod(kind_),
      frameCapacity(size_t(queuedFrameCount) + 1),
      mergedCapacity(size_t(mergedFrameCount - queuedFrameCount + 1)) {}

int32_t RollMethod_Queued::BeginProcessing(Img8Bit* res, int32_t rollDirection) {
  // A restart without EndProcessing still has the old tracker and merge. They must go before the
  // base call, which can reset processing.
  if (processing) {
    DeleteMerge();
    DeleteTracker();
  }
  const int32_t r = RollMethod::BeginProcessing(res, rollDirection);
  if (r != ROLL_COMPLETE) return r;
  frames.clear();
  merged.clear();
  firstFrame = true;
  CreateTracker(rollDirection);
  CreateMerge(res);
  return ROLL_COMPLETE;
}

int32_t RollMethod_Queued::ProcessFrame(ImgProps& props, Img8Bit* frame, double rollTime) {
  const int32_t r = ProcessFrameStd(frame, rollTime);
  if (r == ROLL_CONTINUE) {
    props.clear();
    UpdateMetaInfo(props);
  } else {
    // This clears processing, so further frames are refused with ROLL_IMAGE_FAILED until
    // BeginProcessing succeeds again.
    EndProcessing();
    props.clear();
    GetMetaInfo(props);
  }
  return r;
}

void RollMethod_Queued::EndProcessing() {
  DeleteMerge();
  DeleteTracker();
  RollMethod::FinishProcessing();
}

int32_t RollMethod_Queued::_CopyToResult(const Img8Bit& image) {
  const int16_t r = result->CopyFrom(image, true, image.IsBottomUp());
  if (r != 0) {
    FingerRollTrace("RollMethod_Queued")
        .Error("ProcessFrameStd(): *** Img8Bit::CopyFrom() failed with code %d\n", r);
    return ROLL_IMAGE_FAILED;
  }
  return ROLL_COMPLETE;
}

int32_t RollMethod_Queued::ProcessFrameStd(Img8Bit* frame, double rollTime) {
  if (!processing || !frame || !GetTracker()) return ROLL_IMAGE_FAILED;
  if (firstFrame) {
    firstFrameTime = rollTime;
    firstFrame = false;
    resolution[0] = int32_t(frame->GetXResolution());
    resolution[1] = int32_t(frame->GetYResolution());
  }
  // Must be read before AnalyzeFrame, which can change it; the pair of states shows which
  // transition this frame caused.
  const int32_t stateBefore = GetTracker()->GetState();
  const RECT roi{0, 0, frame->GetWidth(), frame->GetHeight()};
  int32_t r = AnalyzeFrame(frame, &roi, rollTime - firstFrameTime);
  if (r != ROLL_COMPLETE) return r;
  while (!frames.empty() && frames.size() >= frameCapacity) frames.pop_front();
  // Room was made first, so the queue stays within frameCapacity. With a capacity of 1, the
  // current and the oldest frame are the same record.
  frames.emplace_back();
  FrameRecord& rec = frames.back();
  rec.stateBefore = stateBefore;
  rec.stateAfter = GetTracker()->GetState();
  rec.position = GetTracker()->GetPosition();
  rec.bounds = GetTracker()->GetBounds();
  rec.time = rollTime;
  if (const int16_t c = frames.back().image.CopyFrom(*frame, true, frame->IsBottomUp()); c != 0) {
    FingerRollTrace("RollMethod_Queued")
        .Error("ProcessFrameStd(): *** Img8Bit::CopyFrom() failed with code %d\n", c);
    return ROLL_IMAGE_FAILED;
  }
  const FrameRecord& cur = frames.back();
  const FrameRecord& oldest = frames.front();

  if (cur.stateBefore == ROLL_STATE_WAITING && cur.stateAfter == ROLL_STATE_ENDED) {
    FingerRollTrace("RollMethod_Queued").Error("*** ProcessFrameStd(): no object found in first frame!\n");
    return ROLL_NO_OBJECT_FIRST_FRAME;
  }
  if (cur.stateBefore == ROLL_STATE_ROLLING && cur.stateAfter == ROLL_STATE_ENDED) {
    // The start of the roll is still in the queue, so the roll was shorter than the merge delay.
    if (oldest.stateBefore == ROLL_STATE_WAITING) {
      FingerRollTrace("RollMethod_Queued")
          .Error("*** ProcessFrameStd(): too early roll end detected, bad start?!\n");
      return ROLL_END_TOO_EARLY;
    }
    // Zero left and right bounds are taken as a cleared platen. The oldest snapshot is then used,
    // being furthest from the end; otherwise the newest is. Frames still waiting in the queue are
    // not merged.
    const bool cleared = cur.bounds.left == 0 && cur.bounds.right == 0;
    if (merged.empty()) return ROLL_IMAGE_FAILED;  // a roll always merges its start frame
    const MergedEntry& entry = cleared ? merged.front() : merged.back();
    properties = entry.properties;
    ImgProps_SetBool(properties, "PlatenCleared", cleared);
    return _CopyToResult(entry.image);
  }

  if (oldest.stateBefore == ROLL_STATE_WAITING && oldest.stateAfter == ROLL_STATE_WAITING) {
    if ((r = _CopyToResult(oldest.image)) != ROLL_COMPLETE) return r;
    // Must be saved before preStart is overwritten, as the start branch below tests it.
    priorPreStartPosition = preStart.position;
    preStart.image = oldest.image;
    preStart.position = oldest.position;
    preStart.bounds = oldest.bounds;
    preStart.time = oldest.time;
    preStart.stateBefore = oldest.stateBefore;
    preStart.stateAfter = oldest.stateAfter;
    return ROLL_CONTINUE;
  }
  if (oldest.stateBefore == ROLL_STATE_WAITING && oldest.stateAfter == ROLL_STATE_ROLLING) {
    rollStartTime = rollTime;
    SetMergeDirection(GetTracker()->GetRollDirection());
    // The frame before the start is merged first at time 0, and its time becomes the zero point
    // for the frames that follow.
    if (priorPreStartPosition > 0.0) {
      rollStartTime = preStart.time;
      if ((r = MergeFrame(preStart, 0.0)) != ROLL_COMPLETE) return r;
      _StoreMergedFrame();
    }
  } else if (oldest.stateBefore == ROLL_STATE_WAITING) {
    return ROLL_CONTINUE;
  } else if (oldest.stateAfter != ROLL_STATE_ROLLING) {
    return ROLL_COMPLETE;
  }
  if ((r = MergeFrame(oldest, oldest.time - rollStartTime)) != ROLL_COMPLETE) return r;
  _StoreMergedFrame();
  properties = merged.back().properties;
  return ROLL_CONTINUE;
}

// Copies the result because later merges go on changing it, and drops the oldest snapshots first
// to stay within mergedCapacity.
void RollMethod_Queued::_StoreMergedFrame() {
  while (!merged.empty() && merged.size() >= mergedCapacity) merged.pop_front();
  merged.emplace_back();
  GetFrameMetaInfo(merged.back().properties);
  merged.back().image.CopyFrom(*result, true, result->IsBottomUp());
}

void RollMethod_Queued::WriteCsv(std::ostream& s, const ImgProps* p) {
  if (!p) {
    s << "'folder';";
    return;
  }
  // A missing folder still gets a field, which keeps the columns aligned.
  std::string folder;
  if (ImgProps_GetString(*p, folder, "SequenceFolder"))
    s << '\'' << folder << "';";
  else
    s << "'(not saved)';";
}
