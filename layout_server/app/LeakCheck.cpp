#include "LeakCheck.h"

#include "SignalPipe.h"

// Present only where the leak checker is linked in; its later calls and the check at exit then
// do nothing.
extern "C" __attribute__((weak)) void __lsan_do_leak_check();

void checkLeaksOutsideTheGrace() {
  if (!__lsan_do_leak_check) return;
  const SignalPipe::CountHeld held;
  __lsan_do_leak_check();
}
