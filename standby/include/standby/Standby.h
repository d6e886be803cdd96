#pragma once
// HalvikStandby: switches one HALVIK scanner, chosen by its device path, to power-on or standby.
#include <ostream>

namespace standby {

// The whole program: 1 for too few arguments, 0 after a normal run, -1 when an exception left
// the device work.
int Run(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// Name of the single-instance lock.
extern const char kInstanceLockName[];

}  // namespace standby
