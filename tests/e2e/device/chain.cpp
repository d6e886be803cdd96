/*
 * Brings up a device daemon and the monitor service for a test, changes the plugged scanners by
 * control commands, and reads results back from the manager, the daemon's log or a scanner's
 * flash. The daemon starts first, then the service; teardown goes the other way, with the manager
 * closed before both. The manager is initialised only when a test first asks for it. Flags
 * remember what is up, so teardown also works after a setup that stopped half-way.
 */
#include "chain.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "devhost_daemon/ctl_client.h"
#include "orva_test/env.h"
#include "scanner/AccessLevel.h"

namespace fs = std::filesystem;

namespace device_e2e {
namespace {

// A file that cannot be opened gives an empty string, not an error.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Inside single quotes the shell leaves everything alone except the quote itself, which is closed,
// escaped and reopened: it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A failed assertion leaves only this helper; the failure is recorded, but the calling test runs
// on.
void ctl(const std::vector<std::string>& words) {
  std::string text;
  ASSERT_EQ(devhost_daemon::SendControl(words, &text), 0) << words[0] << ": " << text;
}

}  // namespace

// Reads in pieces of at most 128 bytes, so a size of 300 takes reads of 128, 128 and 44. Each
// answer is a colon followed by the data, hence the copy from answer + 1. The checks do not stop
// the loop, so the result has size bytes even after a failed read.
std::vector<uint8_t> ReadFlash(device_io::Device* transport, uint32_t address, size_t size) {
  std::vector<uint8_t> bytes;
  EXPECT_EQ(0, transport->Init());
  EXPECT_EQ(ORVA::STATUS_OK, ORVA::SetAccessLevel(transport, 1));
  for (size_t at = 0; at < size; at += 128) {
    uint32_t n = static_cast<uint32_t>(size - at < 128 ? size - at : 128);
    char command[40];
    std::snprintf(command, sizeof command, ":r%lx:%x:", static_cast<unsigned long>(address + at), n);
    uint8_t answer[256] = {};
    uint8_t status = 0;
    EXPECT_EQ(0, transport->ExecuteCmd(command, &status, device_io::ANSWER_BINARY, answer));
    EXPECT_EQ(0, status);
    EXPECT_EQ(':', answer[0]);
    bytes.insert(bytes.end(), answer + 1, answer + 1 + n);
  }
  ORVA::SetAccessLevel(transport, 0);
  transport->Exit();
  return bytes;
}

// The whole path is lower case, serial included, so a path from elsewhere must be lowered before
// it is compared.
std::string UsbPath(const std::string& serial) {
  return lower("\\\\?\\usb#vid_7a2e&pid_0103#" + serial + "#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
}

// Output goes through two files in the test's directory that each run overwrites, so runs must not
// overlap. out and err may be null; -1 means there was no normal exit.
int Chain::Run(const std::vector<std::string>& argv, std::string* out, std::string* err) {
  std::string line;
  for (const auto& a : argv) line += quote(a) + " ";
  std::string outPath = orva_test::TestDir() + "/run.out", errPath = orva_test::TestDir() + "/run.err";
  line += ">" + quote(outPath) + " 2>" + quote(errPath);
  int status = std::system(line.c_str());
  if (out) *out = readFile(outPath);
  if (err) *err = readFile(errPath);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Chain::SetUp() {
  // The daemon inherits this process's standard error: point it at the command log meanwhile.
  commandLog_ = orva_test::TestDir() + "/devhost.log";
  int log = ::open(commandLog_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(log, 0);
  int saved = ::dup(2);
  ::dup2(log, 2);
  ::close(log);
  // An exception is held back here so that standard error is restored first; the empty daemon_
  // then fails the assertion below, where its message can be seen.
  try {
    daemon_ = std::make_unique<devhost_daemon::DaemonProcess>(orva_test::BinPath("orva-devhost"),
                                                              std::vector<std::string>{"--verbose"});
  } catch (...) {
  }
  ::dup2(saved, 2);
  ::close(saved);
  ASSERT_TRUE(daemon_) << "orva-devhost did not start";

  std::string folder = orva_test::SubDir("service") + "/";
  fs::copy_file(orva_test::BinPath("Wardmon"), folder + "Wardmon", fs::copy_options::overwrite_existing);
  ASSERT_EQ(Run({folder + "Wardmon", "/Service"}), 0);
  ASSERT_EQ(Run({orva_test::BinPath("orva-sc"), "start", "UnifiedDeviceMonitor"}), 0);
  monitorUp_ = true;
}

void Chain::TearDown() {
  if (managerUp_) ORVA::ExitManager();
  managerUp_ = false;
  StopMonitor();
  daemon_.reset();
}

// Clearing the flag makes a second call do nothing, so a test may stop the monitor itself before
// teardown.
void Chain::StopMonitor() {
  if (monitorUp_) Run({orva_test::BinPath("orva-sc"), "stop", "UnifiedDeviceMonitor"});
  monitorUp_ = false;
}

void Chain::Plug(const std::string& model, const std::string& serial) {
  ctl({"plug", model, serial});
}

void Chain::Unplug(const std::string& serial) {
  ctl({"unplug", serial});
}

ORVA::IManager* Chain::Manager() {
  if (!managerUp_) {
    ORVA::InitManager();
    managerUp_ = true;
  }
  return ORVA::GetManager();
}

bool Chain::WaitForCount(int32_t count) {
  ORVA::IManager* m = Manager();
  return Eventually([&] { return m->GetDeviceCount() == count; });
}

// The index holds only for the moment, since plugging or unplugging can change the list; look it
// up again after a change. Returns -1 if the serial is not listed.
int32_t Chain::IndexOf(const std::string& serial) {
  ORVA::IManager* m = Manager();
  for (int32_t i = 0; i < m->GetDeviceCount(); ++i) {
    ORVA::DeviceInfo info;
    if (m->GetDeviceInfo(i, &info) >= 0 && lower(info.devicePath) == UsbPath(serial)) return i;
  }
  return -1;
}

ORVA::DeviceInfo Chain::Info(const std::string& serial) {
  ORVA::DeviceInfo info;
  int32_t index = IndexOf(serial);
  EXPECT_GE(index, 0) << serial;
  if (index >= 0) {
    EXPECT_EQ(ORVA::STATUS_OK, Manager()->GetDeviceInfo(index, &info));
  }
  return info;
}

// Returns the commands logged for this serial since the previous call, without their prefix. The
// read position is shared by all serials, so lines of other scanners passed over here are not
// returned by a later call.
std::vector<std::string> Chain::TakeCommands(const std::string& serial) {
  std::string text = readFile(commandLog_);
  std::vector<std::string> commands;
  const std::string prefix = "orva-devhost: " + serial + ": ";
  std::istringstream in(text.substr(logRead_ < text.size() ? logRead_ : text.size()));
  logRead_ = text.size();
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, prefix.size(), prefix) == 0) commands.push_back(line.substr(prefix.size()));
  return commands;
}

}  // namespace device_e2e
