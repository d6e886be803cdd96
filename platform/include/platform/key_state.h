#pragma once
// The asynchronous key state of the desktop: which virtual keys are down now. Nothing here reads a
// real keyboard; tests and demos set the table.
#include <cstdint>

namespace platform {

// The top bit (0x8000) is set while the key is down; 0 otherwise and for codes outside 0..255.
int16_t GetAsyncKeyState(int32_t virtualKey);
// Presses (true) or releases a virtual key in the table.
void SetAsyncKeyState(int32_t virtualKey, bool down);

}  // namespace platform
