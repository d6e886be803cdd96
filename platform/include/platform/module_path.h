#pragma once
// Paths of the running executable and of loaded modules.
#include <string>

namespace platform {

// Full path of the executable; empty when it cannot be read.
std::string GetExecutablePath();

// Full path of a loaded module given by file name ("Orvanta.dll", "libfoo.so"); the name is
// matched as LoadLibrary maps it (see library.h). Empty when no such module is loaded.
std::string GetLoadedModulePath(const std::string& fileName);

// The folder of a path, with its trailing separator; empty for a path without a folder.
std::string DirectoryOf(const std::string& path);

}  // namespace platform
