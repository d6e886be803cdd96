#pragma once
// The Kelvra module bound at run time: its 23 functions by exact name, in binding order.
#include <string>

#include "foundation/DynLoadDLL.h"
#include "kelvra/kelvra_api.h"

#define KELVRA_ENTRY_POINTS(X)       \
  X(Kelv_AdjustAcquisitionProcess)   \
  X(Kelv_BeginAcquisitionProcess)    \
  X(Kelv_CancelAcquisition)          \
  X(Kelv_Close)                      \
  X(Kelv_CloseDevice)                \
  X(Kelv_Free)                       \
  X(Kelv_GetAPIProperties)           \
  X(Kelv_GetDeviceCount)             \
  X(Kelv_GetDevicesInfo)             \
  X(Kelv_GetProperties)              \
  X(Kelv_GetProperty)                \
  X(Kelv_IsDeviceAcquiring)          \
  X(Kelv_IsDeviceOpened)             \
  X(Kelv_IsDeviceReady)              \
  X(Kelv_Open)                       \
  X(Kelv_OpenDevice)                 \
  X(Kelv_RegisterDeviceCallback)     \
  X(Kelv_RenderGraphics)             \
  X(Kelv_RequestAcquisitionOverride) \
  X(Kelv_SetOutputData)              \
  X(Kelv_SetProperties)              \
  X(Kelv_SetProperty)                \
  X(Kelv_SetVisualizationWindow)

class DynLoadDLL_Kelvra : public DynLoadDLL {
 public:
  // The path is UTF-16; it reaches the loader as UTF-8.
  explicit DynLoadDLL_Kelvra(const std::u16string& path);
  ~DynLoadDLL_Kelvra() override;

  const std::u16string& path() const { return path_; }

#define KELVRA_MEMBER(name) name##_t name = nullptr;
  KELVRA_ENTRY_POINTS(KELVRA_MEMBER)
#undef KELVRA_MEMBER

 protected:
  // Looks up all 23 names; 0 when every one was found, else -903.
  int32_t ResolveEntryPoints() override;
  int32_t ClearEntryPoints() override;

 private:
  std::u16string path_;
};
