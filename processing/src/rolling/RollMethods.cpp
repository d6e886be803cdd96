/*
 * Builds the concrete roll methods by pairing a tracker with a merge and setting their parameters
 * for a resolution. CreateRollMethod picks the class from a type number. The constructors here
 * apply alternative thresholds first and scale for 1000 ppi last, so the scaling acts on the
 * chosen base values. Read and Write exchange a few settings with an archive and do no scaling.
 */
#include "processing/rolling/RollMethods.h"

#include <type_traits>

namespace {

// Tracker list A (and B for the flexible methods) at 1000 ppi.
void ScaleTracker1000(RollTrackerParams& t, bool edges) {
  // Counts, distances and steps double, while objectThreshold and the start area fractions stay as
  // they are.
  t.minStartMove *= 2;
  t.rollEndBackMove *= 2;
  t.centerMinCount *= 2;
  t.centerMaxCount *= 2;
  t.rowMinCount *= 2;
  t.minRowRun *= 2;
  t.centerRowStepWaiting *= 2;
  t.centerRowStepRolling *= 2;
  if (edges) {
    t.edgeColStep *= 2;
    t.edgeRowStep *= 2;
  }
}

// Merge list C at 1000 ppi.
void ScaleMerge1000(RollMergeLeastErrorParams& m) {
  for (int32_t* v : {&m.minObjectWidth, &m.maxObjectWidth, &m.minObjectHeight, &m.errorRowStep,
                     &m.shiftMarginRows, &m.matchStepX, &m.matchStepY, &m.localShiftSize})
    *v *= 2;
  m.minMovePerFrame *= 2;
  m.seamStepPenalty *= 4;
  // Half sizes become 2v + 1, so a window of 2v + 1 grows to 4v + 3: a half size of 3 turns 7 into
  // 15.
  for (int32_t* v : {&m.errorHalfWidth, &m.blendHalfWidth, &m.contourSmoothHalf, &m.shiftSmoothHalf,
                     &m.trackSearchRangeX, &m.trackSearchRangeY, &m.fullSearchRangeX, &m.fullSearchRangeY})
    *v = 2 * *v + 1;
  // Set outright, so unlike the other fields it does not depend on the value held before.
  m.shiftSampleStep = 16;
}

}  // namespace

template <class Tracker, class Merge>
int32_t RollMethod_ArcTempl<Tracker, Merge>::Read(IReadableArchive& a) {
  if (!a.IsRandomAccess()) return ORVA::ERR_NOT_SUPPORTED;
  // The flexible merges have a plain int32_t as Params, without a localShiftSize member; if
  // constexpr keeps this access from being compiled for them.
  if constexpr (!std::is_same<typename Merge::Params, int32_t>::value)
    a.ReadInt(kRollKeyLocalShift, &this->mergeParams.localShiftSize);
  a.ReadBool(kRollKeyRestrict, &this->trackerParams.restrictStartPos);
  int32_t percent = 0;
  // Assigned only when the read succeeds, so otherwise the present fraction is kept. A stored 25
  // becomes 0.25.
  if (a.ReadInt(kRollKeyLeft, &percent) == 0) this->trackerParams.startAreaLeft = percent / 100.0;
  if (a.ReadInt(kRollKeyRight, &percent) == 0) this->trackerParams.startAreaRight = percent / 100.0;
  return 0;
}

template <class Tracker, class Merge>
int32_t RollMethod_ArcTempl<Tracker, Merge>::Write(IWritableArchive& a) {
  if (!a.IsRandomAccess()) return ORVA::ERR_NOT_SUPPORTED;
  if constexpr (!std::is_same<typename Merge::Params, int32_t>::value)
    a.WriteInt(kRollKeyLocalShift, this->mergeParams.localShiftSize);
  a.WriteBool(kRollKeyRestrict, this->trackerParams.restrictStartPos);
  // The cast cuts to whole percent: a start area of 1/3 is written as 33 and reads back as 0.33.
  a.WriteInt(kRollKeyLeft, int32_t(this->trackerParams.startAreaLeft * 100));
  a.WriteInt(kRollKeyRight, int32_t(this->trackerParams.startAreaRight * 100));
  return 0;
}

// The template members are defined in this source file, so a tracker and merge pair used from
// another one must be instantiated here to link.
template class RollMethod_ArcTempl<RollTracker_LanaSW_Horz, RollMerge_Flex_Horz>;
template class RollMethod_ArcTempl<RollTracker_LanaSW_Horz, RollMerge_LeastError>;
template class RollMethod_ArcTempl<RollTracker_LanaSW_Vert, RollMerge_Flex_Vert>;

RollMethod_FlexArc::RollMethod_FlexArc(int32_t kind) : RollMethod_ArcTempl(kind) {
  mergeParams = 30;
}
RollMethod_LeastErrorArc::RollMethod_LeastErrorArc(int32_t kind) : RollMethod_ArcTempl(kind) {}
RollMethod_VerticalFlexArc::RollMethod_VerticalFlexArc(int32_t kind) : RollMethod_ArcTempl(kind) {
  mergeParams = 30;
}

RollMethod_Flex_500ppi::RollMethod_Flex_500ppi(int32_t kind, bool altParams) : RollMethod_FlexArc(kind) {
  if (altParams) trackerParams.objectThreshold = 160;
}

RollMethod_Flex_KA1::RollMethod_Flex_KA1(int32_t kind, bool altParams) : RollMethod_FlexArc(kind) {
  if (altParams) trackerParams.objectThreshold = 160;
  ScaleTracker1000(trackerParams, true);
  // Turns the 30 set by the base constructor into 60.
  mergeParams *= 2;
}

RollMethod_FlexVertical_500ppi::RollMethod_FlexVertical_500ppi(int32_t kind, bool altParams)
    : RollMethod_VerticalFlexArc(kind) {
  trackerParams.startAreaLeft = trackerParams.startAreaRight = 1.0 / 3.0;
  if (altParams) trackerParams.objectThreshold = 160;
}

RollMethod_FlexVertical_1000ppi::RollMethod_FlexVertical_1000ppi(int32_t kind, bool altParams)
    : RollMethod_VerticalFlexArc(kind) {
  trackerParams.startAreaLeft = trackerParams.startAreaRight = 1.0 / 3.0;
  if (altParams) trackerParams.objectThreshold = 160;
  ScaleTracker1000(trackerParams, true);
  mergeParams *= 2;
}

RollMethod_LeastError_500ppi::RollMethod_LeastError_500ppi(int32_t kind, bool altParams)
    : RollMethod_LeastErrorArc(kind) {
  if (altParams) {
    trackerParams.objectThreshold = 160;
    trackerParams.centerMinCount = 32;
    // The tracker and the merge hold separate thresholds, so a change to one must be repeated in
    // the other to keep them equal.
    mergeParams.objectThreshold = 160;
  }
}

RollMethod_LeastError_KA1::RollMethod_LeastError_KA1(int32_t kind, bool altParams)
    : RollMethod_LeastErrorArc(kind) {
  if (altParams) {
    trackerParams.objectThreshold = 160;
    trackerParams.centerMinCount = 32;
    mergeParams.objectThreshold = 160;
  }
  // Runs after the block above, so an alternative centerMinCount of 32 ends up as 64. Passing
  // false leaves edgeColStep and edgeRowStep at their base values.
  ScaleTracker1000(trackerParams, false);
  ScaleMerge1000(mergeParams);
}

// The caller owns the new object. *paramsOut is a second interface to that same object, so it must
// not be deleted separately. An unknown type returns nullptr and leaves *paramsOut unwritten.
IRollMethod* CreateRollMethod(int32_t type, int32_t kind, bool altParams, IArchivableObject** paramsOut) {
  auto give = [paramsOut](auto* m) -> IRollMethod* {
    if (paramsOut) *paramsOut = m;
    return m;
  };
  switch (type) {
    case 1:
      return give(new RollMethod_LeastError_KA1(kind, altParams));
    case 2:
      return give(new RollMethod_Flex_KA1(kind, altParams));
    case 3:
      return give(new RollMethod_LeastError_KA3(kind, altParams));
    case 4:
      return give(new RollMethod_Flex_KA3(kind, altParams));
    case 5:
      return give(new RollMethod_LeastError_500ppi(kind, altParams));
    case 6:
      return give(new RollMethod_Flex_500ppi(kind, altParams));
    case 7:
      return give(new RollMethod_FlexVertical_1000ppi(kind, altParams));
    case 8:
      return give(new RollMethod_FlexVertical_500ppi(kind, altParams));
    default:
      return nullptr;
  }
}
