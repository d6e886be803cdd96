/*
 * Runs the processes behind one transport test and reads back what the simulated firmware was
 * told. SetUp starts the daemon with its standard error going to a log file, control commands then
 * plug scanners or inject faults, and PathOf waits for the resulting device path. TakeCommands
 * picks one scanner's commands out of that log, from an offset kept between calls. StartMonitor is
 * optional, and TearDown stops the monitor before the daemon.
 */
#include "transport_chain.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "devhost_daemon/ctl_client.h"
#include "device_io/Device.h"
#include "device_io/ScannerInterfaceClasses.h"
#include "orva_test/env.h"
#include "platform/device_interface.h"

namespace fs = std::filesystem;

namespace transport_e2e {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string quote(const std::string& s) {
  std::string q = "'";
  // A quote inside the word closes the string, adds an escaped quote and reopens it: a'b becomes
  // 'a'\''b'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

int run(const std::vector<std::string>& argv) {
  std::string line;
  for (const auto& a : argv) line += quote(a) + " ";
  line += ">" + quote(orva_test::TestDir() + "/run.out") + " 2>&1";
  int status = std::system(line.c_str());
  // -1 stands for a shell that could not be started or did not exit normally, so it never equals a
  // real exit code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

void Chain::SetUp() {
  // The daemon inherits this process's standard error: point it at the command log meanwhile.
  commandLog_ = orva_test::TestDir() + "/devhost.log";
  int log = ::open(commandLog_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(log, 0);
  int saved = ::dup(2);
  ::dup2(log, 2);
  ::close(log);
  // A throw must not skip the two calls that give this process its own standard error back;
  // daemon_ then stays null and the assertion below reports it.
  try {
    daemon_ = std::make_unique<devhost_daemon::DaemonProcess>(orva_test::BinPath("orva-devhost"),
                                                              std::vector<std::string>{"--verbose"});
  } catch (...) {
  }
  ::dup2(saved, 2);
  ::close(saved);
  ASSERT_TRUE(daemon_) << "orva-devhost did not start";
}

void Chain::StartMonitor() {
  std::string folder = orva_test::SubDir("service") + "/";
  fs::copy_file(orva_test::BinPath("Wardmon"), folder + "Wardmon", fs::copy_options::overwrite_existing);
  ASSERT_EQ(run({folder + "Wardmon", "/Service"}), 0);
  ASSERT_EQ(run({orva_test::BinPath("orva-sc"), "start", "UnifiedDeviceMonitor"}), 0);
  monitorUp_ = true;
}

void Chain::TearDown() {
  if (monitorUp_) run({orva_test::BinPath("orva-sc"), "stop", "UnifiedDeviceMonitor"});
  monitorUp_ = false;
  daemon_.reset();
}

void Chain::Ctl(const std::vector<std::string>& words) {
  std::string text;
  // A failed assertion leaves only this function, so the calling test runs on unless it checks for
  // the failure.
  ASSERT_EQ(devhost_daemon::SendControl(words, &text), 0) << words[0] << ": " << text;
}

std::string Chain::PathOf(const std::string& serial, const char* interfaceClass) {
  std::string found;
  // The enclosing # signs make the whole serial match: TRA1 does not find TRA10.
  const std::string wanted = "#" + lower(serial) + "#";
  Eventually([&] {
    std::vector<std::string> paths;
    platform::EnumerateDeviceInterfaces(interfaceClass, &paths);
    for (const auto& p : paths)
      if (lower(p).find(wanted) != std::string::npos) found = p;
    return !found.empty();
  });
  return found;
}

std::vector<std::string> Chain::TakeCommands(const std::string& serial) {
  std::string text = readFile(commandLog_);
  std::vector<std::string> commands;
  const std::string prefix = "orva-devhost: " + serial + ": ";
  // The offset is shared by all serials, so a call for one scanner also consumes the others' new
  // lines. With 120 bytes read of 300, this scans bytes 120 to 299.
  std::istringstream in(text.substr(logRead_ < text.size() ? logRead_ : text.size()));
  logRead_ = text.size();
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, prefix.size(), prefix) == 0) commands.push_back(line.substr(prefix.size()));
  return commands;
}

int NextFrameEnd(device_io::Device& device, int stream) {
  // Generous: a stream that runs on a loaded machine brings a frame long before.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int result = device.WaitforImageEnd(stream);
  // The deadline is checked only between waits, and a stopped stream ends the loop with the last
  // wait's result.
  while (result != 0 && device.IsStreamActive(stream) && std::chrono::steady_clock::now() < end)
    result = device.WaitforImageEnd(stream);
  return result;
}

}  // namespace transport_e2e
