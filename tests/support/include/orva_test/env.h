#pragma once
// Per-process test environment: every test process gets a fresh folder of its own, with the
// runtime directory and the XDG folders inside it, so tests run in parallel and never meet.
#include <string>

namespace orva_test {

// Root of this process's folder (removed at exit unless ORVA_KEEP_TEST_DIR is set).
const std::string& TestDir();
// A subfolder of TestDir(), created on first use.
std::string SubDir(const std::string& name);
// Path of a program or library built beside the tests.
std::string BinPath(const std::string& program);
std::string LibPath(const std::string& file);
// Path of a file in the source tree.
std::string SourcePath(const std::string& relative);

}  // namespace orva_test
