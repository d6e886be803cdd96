#pragma once
// The priority of the threads that keep a pace: a transport's frame receiver, the completion of
// device requests, and the threads that stand in for hardware and for the kernel's side of a
// request.

namespace platform {

// The calling thread takes the top of the ordinary scheduling range, the highest priority a
// user's thread has (what THREAD_PRIORITY_TIME_CRITICAL gives in a normal process): the lowest
// nice value the process may set (-20 with the privilege, else down to 20 - RLIMIT_NICE). Never a
// real-time policy: with the request loops real-time, every exchange with the device host took
// about ten times as long on a quiet machine. The thread keeps what it has where it may not go
// higher. `below` steps down from the top, for a helper that yields to the thread it serves.
void SetHighestThreadPriority(int below = 0);

}  // namespace platform
