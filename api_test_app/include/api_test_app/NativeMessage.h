#pragma once
// The window message record a native event carries ("windows_generic_MSG"), and the power
// broadcast the window watches; the window makes them from the platform layer's power notifications.
#include <cstdint>

#include "platform/device_notify.h"

struct NativeWindowMessage {
  void* hwnd = nullptr;
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
  uint32_t time = 0;
  int32_t ptX = 0;
  int32_t ptY = 0;
};

constexpr uint32_t kWmPowerBroadcast = 0x218;  // WM_POWERBROADCAST
