#pragma once
// Thread priorities for the threads that stand in for hardware and for the kernel's side of a
// request (a simulated sensor's frame thread, the dispatch and completion of device requests,
// a transport's frame receiver): they must keep their pace whatever else the machine runs.

namespace platform {

// The calling thread takes the highest priority the process may use (what
// THREAD_PRIORITY_TIME_CRITICAL gives): a real-time policy where the process may use one, else
// the lowest nice value it may set; it keeps what it has where neither is allowed. `below` steps
// down from the top, for a helper that yields to the thread it serves.
void SetHighestThreadPriority(int below = 0);

}  // namespace platform
