#pragma once
// Per-test environment: every test gets a fresh folder of its own, with the runtime directory and
// the XDG folders inside it, so tests run in parallel and never meet, also when one process runs
// several of them.
#include <string>

namespace orva_test {

// Root of the running test's folder (removed at exit unless ORVA_KEEP_TEST_DIR is set).
const std::string& TestDir();
// Gives the test that starts next a fresh folder (the test main calls it before each test after
// the first; the first test has the folder made at the start of the process).
void StartNextTest();
// A subfolder of TestDir(), created on first use.
std::string SubDir(const std::string& name);
// Path of a program or library built beside the tests.
std::string BinPath(const std::string& program);
std::string LibPath(const std::string& file);
// Path of a file in the source tree.
std::string SourcePath(const std::string& relative);

}  // namespace orva_test
