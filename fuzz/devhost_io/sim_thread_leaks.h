#pragma once
// libFuzzer checks for leaks after an input while the simulated scanners' threads run on. A frame
// those threads are making is owned by a local of theirs alone for that while, and the check,
// taken beside them, can miss it and report the buffer as lost. Those two places are left out;
// every other allocation is still checked.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:sim::FrameAhead::run\n"
         "leak:sim::Ieee1394Scanner::sender\n";
}
