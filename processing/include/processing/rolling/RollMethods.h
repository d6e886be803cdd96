#pragma once
// The eight roll methods (resolution x merge kind x axis) with their parameter archive, and the
// factory that builds one by type (1 to 8).
#include <cstdint>

#include "foundation/Archive.h"
#include "processing/rolling/RollMerge_Flex.h"
#include "processing/rolling/RollMerge_LeastError.h"
#include "processing/rolling/RollMethod.h"
#include "processing/rolling/RollTracker.h"

// The archive face shared by the three families: the start-area keys, and the local shift size
// for the least-error methods.
template <class Tracker, class Merge>
class RollMethod_ArcTempl : public RollMethod_Templ<Tracker, Merge>, public IArchivableObject {
 public:
  explicit RollMethod_ArcTempl(int32_t kind) : RollMethod_Templ<Tracker, Merge>(kind) {}
  int32_t Read(IReadableArchive& a) override;
  int32_t Write(IWritableArchive& a) override;
};

class RollMethod_FlexArc : public RollMethod_ArcTempl<RollTracker_LanaSW_Horz, RollMerge_Flex_Horz> {
 public:
  explicit RollMethod_FlexArc(int32_t kind);
};
class RollMethod_LeastErrorArc : public RollMethod_ArcTempl<RollTracker_LanaSW_Horz, RollMerge_LeastError> {
 public:
  explicit RollMethod_LeastErrorArc(int32_t kind);
};
class RollMethod_VerticalFlexArc : public RollMethod_ArcTempl<RollTracker_LanaSW_Vert, RollMerge_Flex_Vert> {
 public:
  explicit RollMethod_VerticalFlexArc(int32_t kind);
};

class RollMethod_Flex_500ppi : public RollMethod_FlexArc {
 public:
  RollMethod_Flex_500ppi(int32_t kind, bool altParams);
};
class RollMethod_Flex_KA1 : public RollMethod_FlexArc {
 public:
  RollMethod_Flex_KA1(int32_t kind, bool altParams);
};
class RollMethod_Flex_KA3 : public RollMethod_Flex_KA1 {
 public:
  using RollMethod_Flex_KA1::RollMethod_Flex_KA1;
};
class RollMethod_FlexVertical_500ppi : public RollMethod_VerticalFlexArc {
 public:
  RollMethod_FlexVertical_500ppi(int32_t kind, bool altParams);
};
class RollMethod_FlexVertical_1000ppi : public RollMethod_VerticalFlexArc {
 public:
  RollMethod_FlexVertical_1000ppi(int32_t kind, bool altParams);
};
class RollMethod_LeastError_500ppi : public RollMethod_LeastErrorArc {
 public:
  RollMethod_LeastError_500ppi(int32_t kind, bool altParams);
};
class RollMethod_LeastError_KA1 : public RollMethod_LeastErrorArc {
 public:
  RollMethod_LeastError_KA1(int32_t kind, bool altParams);
};
class RollMethod_LeastError_KA3 : public RollMethod_LeastError_KA1 {
 public:
  using RollMethod_LeastError_KA1::RollMethod_LeastError_KA1;
};

// Types 1 to 8 (see the table of roll-method types); null for any other type.
IRollMethod* CreateRollMethod(int32_t type, int32_t rollMethodKind, bool altParams,
                              IArchivableObject** paramsOut);

// Roll-method parameters as they come in from the step's text archive.
constexpr const char* kRollKeyLocalShift = "ROLL_CONFIG_LER_LOCALSHIFT_SIZE";
constexpr const char* kRollKeyRestrict = "ROLL_CONFIG_RESTRICT_START_POS";
constexpr const char* kRollKeyLeft = "ROLL_CONFIG_START_AREA_LEFT";
constexpr const char* kRollKeyRight = "ROLL_CONFIG_START_AREA_RIGHT";
