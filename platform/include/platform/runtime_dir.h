#pragma once
// The one folder under which every named object of this system lives (locks, pipes, mailslot,
// service registry, devhost sockets): ORVA_RUNTIME_DIR, else $XDG_RUNTIME_DIR/orva, else
// orva-<uid> in the temporary folder.
#include <string>

namespace platform {

// The runtime folder, created (mode 0700) on first use. Read from the environment on every call,
// so a test that changes ORVA_RUNTIME_DIR sees the new folder.
std::string RuntimeDir();

// <runtime>/<area>, created on first use.
std::string RuntimeSubDir(const std::string& area);

// Turns an object name ("Global\ORVA_x", "VLM_UnifiedDeviceMonitor") into one file-name
// component: every byte outside [A-Za-z0-9._-] becomes %XX, so a name never becomes a path.
std::string EscapeObjectName(const std::string& name);

// <runtime>/<area>/<escaped name>.
std::string RuntimeObjectPath(const std::string& area, const std::string& name);

}  // namespace platform
