#pragma once
// How Plavex ends when it cannot end in order, and its exit codes besides 0 (an orderly end)
// and 1 (it did not start).
#include <string>

// Still running SignalPipe::kEndGraceSeconds after it was told to end.
constexpr int kExitNotEndedInTime = 2;
// The window thread stayed away from its event loop for WindowWatch::kStuckMs.
constexpr int kExitWindowStuck = 3;

// Writes "Plavex: ", the reason and the code as one line on standard error and ends the process at once
// with the code, running no destructor (the window thread may be stuck inside one). Of two
// threads that get here the first decides; the other waits for the end.
[[noreturn]] void endByForce(int code, const std::string& reason);
