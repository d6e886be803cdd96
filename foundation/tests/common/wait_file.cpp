/*
 * Reads, writes and polls small files through which processes signal each other. Polling rereads
 * the whole file each time, so a predicate may see a partly written one.
 */
#include "wait_file.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace ftest {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  // A file that cannot be opened gives an empty string, so waiting may begin before the file
  // exists.
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

bool WaitForFile(const std::string& path, const std::function<bool(const std::string&)>& done,
                 int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Checked before the deadline, so even a timeout of 0 reads once.
    if (done(ReadFile(path))) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool WaitForText(const std::string& path, const std::string& text, int timeoutMs) {
  return WaitForFile(
      path, [&](const std::string& s) { return s.find(text) != std::string::npos; }, timeoutMs);
}

}  // namespace ftest
