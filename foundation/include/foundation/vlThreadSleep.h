#pragma once
#include <cstdint>

namespace vlThread {

// 0 and -1 yield the processor once; a positive value waits that many milliseconds as an
// interruption point of the thread library; any other negative value returns at once.
void Sleep(int32_t milliseconds);

}  // namespace vlThread
