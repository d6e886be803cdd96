// Test helper: writes its argument vector, one argument a line, to the file named by
// ORVA_ARGV_RECORD (appending), then sleeps for ORVA_ARGV_SLEEP_MS if set.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

int main(int argc, char** argv) {
  const char* file = std::getenv("ORVA_ARGV_RECORD");
  if (file) {
    std::ofstream out(file, std::ios::app);
    out << "argc=" << argc << "\n";
    for (int i = 0; i < argc; ++i) out << argv[i] << "\n";
    out << "--\n";
  }
  if (const char* ms = std::getenv("ORVA_ARGV_SLEEP_MS"))
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(ms)));
  return 0;
}
