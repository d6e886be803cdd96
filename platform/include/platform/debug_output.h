#pragma once
// The system debugger output (what OutputDebugString gives): low-level diagnostics of the
// transports go here, not to a trace channel. Written to stderr when ORVA_DEBUG_OUTPUT is set
// to a non-empty value other than "0"; discarded otherwise.
#include <string>

namespace platform {

void OutputDebugString(const std::string& text);
bool DebugOutputEnabled();

}  // namespace platform
