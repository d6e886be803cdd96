// Wardmon as an administrator runs it: copied into a service folder, installed with its own
// "/Service" switch, started and stopped with orva-sc; clients are processes of their own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "orva_test/env.h"
#include "platform/event_log.h"
#include "platform/guid.h"
#include "platform/named_pipe.h"
#include "platform/process.h"
#include "platform/service_control.h"
#include "platform/utf16_text.h"

namespace fs = std::filesystem;
namespace svc = platform::svc;
using platform::Process;

namespace {

const char kService[] = "UnifiedDeviceMonitor";
const char kUsb[] = "{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
const char kOtherClass[] = "{11111111-2222-3333-4444-555555555555}";
const char kPath[] = "\\\\?\\usb#vid_7a2e&pid_0103#SN0001#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

template <class F>
bool eventually(F f, int ms = 30000) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return f();
}

int run(const std::vector<std::string>& argv) {
  std::unique_ptr<Process> p;
  if (Process::Create(argv, p) != 0) return -1;
  p->Wait(-1);
  return p->ExitCode();
}

class Wardmon : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = orva_test::SubDir("service") + "/";
    for (const char* program : {"Wardmon", "monitor_argv_recorder"})
      fs::copy_file(orva_test::BinPath(program), folder_ + program, fs::copy_options::overwrite_existing);
    record_ = orva_test::TestDir() + "/argv.txt";
    setenv("ORVA_ARGV_RECORD", record_.c_str(), 1);  // the service inherits it, its rule commands too
    ASSERT_EQ(run({folder_ + "Wardmon", "/Service"}), 0);
  }
  void TearDown() override {
    for (auto& p : probes_) {
      ::kill(p->Id(), SIGKILL);
      p->Wait(-1);
    }
    run({orva_test::BinPath("orva-sc"), "stop", kService});
  }

  int start() { return run({orva_test::BinPath("orva-sc"), "start", kService}); }

  // A client process; returns its output file once it has connected.
  std::string probe() {
    std::string out = orva_test::TestDir() + "/probe" + std::to_string(probes_.size()) + ".txt";
    std::unique_ptr<Process> p;
    EXPECT_EQ(Process::Create({orva_test::BinPath("monitor_client_probe"), out}, p), 0u);
    probes_.push_back(std::move(p));
    EXPECT_TRUE(eventually([&] { return readFile(out).find("connected\n") != std::string::npos; }))
        << readFile(out);
    return out;
  }

  static void device(std::uint32_t type, const char* cls, const std::string& path,
                     std::uint32_t devType = 5) {
    platform::GuidBytes g{};
    ASSERT_TRUE(platform::GuidFromString(std::string(cls), g));
    ASSERT_EQ(
        svc::SendServiceEvent(kService, svc::kControlDeviceEvent, type,
                              svc::DeviceInterfaceBroadcastBytes(devType, g, platform::WidenText(path))),
        0u);
  }
  static void power(std::uint32_t type) {
    ASSERT_EQ(svc::SendServiceEvent(kService, svc::kControlPowerEvent, type, {}), 0u);
  }
  static int loggedLines(const std::string& text) {
    int n = 0;
    for (const auto& line : platform::ReadEventLog(kService)) n += line.find(text) != std::string::npos;
    return n;
  }
  static bool logged(const std::string& text) { return loggedLines(text) > 0; }
  void writeRules(const std::string& name, const std::string& text) { std::ofstream(folder_ + name) << text; }

  std::string folder_;
  std::string record_;
  std::vector<std::unique_ptr<Process>> probes_;
};

// devhost with its simulated bus, ended with the test.
class Devhost {
 public:
  static std::string Program() { return orva_test::BinPath("orva-devhost"); }
  Devhost() { Process::Create({Program()}, daemon_); }
  ~Devhost() {
    if (!daemon_) return;
    ::kill(daemon_->Id(), SIGTERM);
    daemon_->Wait(-1);
  }
  bool Ready() {
    return daemon_ && eventually([&] { return Ctl({"list"}) == 0; });
  }
  int Ctl(std::vector<std::string> words) {
    words.insert(words.begin(), {Program(), "ctl"});
    return run(words);
  }

 private:
  std::unique_ptr<Process> daemon_;
};

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

TEST_F(Wardmon, StartedByHandItEndsWithTheControllerError) {
  EXPECT_EQ(run({folder_ + "Wardmon"}), 1063 & 0xFF);
}

TEST_F(Wardmon, TwoClientsAreToldOfArrivalsRemovalsAndPower) {
  ASSERT_EQ(start(), 0);
  std::string a = probe(), b = probe();
  device(0x8000, kUsb, kPath);
  device(0x8004, kUsb, kPath);
  device(0x8000, kOtherClass, kPath);  // nobody registered this class
  power(4);
  power(10);  // a power-source change is only logged
  power(18);
  const std::string expected = "connected\narrival " + std::string(kUsb) + " " + lower(kPath) + "\nremoval " +
                               lower(kPath) + "\nsuspend\nresume\n";
  for (const auto& out : {a, b})
    EXPECT_TRUE(eventually([&] { return readFile(out) == expected; })) << readFile(out);
}

TEST_F(Wardmon, ClientsThatLeaveOrDieAreDropped) {
  ASSERT_EQ(start(), 0);
  std::string a = probe(), b = probe();
  ::kill(probes_[1]->Id(), SIGKILL);  // b dies
  probes_[1]->Wait(-1);
  ::kill(probes_[0]->Id(), SIGTERM);  // a leaves with "d"
  EXPECT_TRUE(probes_[0]->Wait(60000));
  EXPECT_EQ(probes_[0]->ExitCode(), 0) << readFile(a);
  EXPECT_NE(readFile(a).find("stopped"), std::string::npos);
  // The service keeps serving the next client.
  std::string c = probe();
  device(0x8000, kUsb, kPath);
  EXPECT_TRUE(eventually([&] { return readFile(c).find("arrival") != std::string::npos; }));
  EXPECT_EQ(readFile(b).find("arrival"), std::string::npos);
}

TEST_F(Wardmon, ARawClientThatVanishesFreesItsName) {
  ASSERT_EQ(start(), 0);
  auto connect = [](std::unique_ptr<platform::PipeClient>& pipe) {
    EXPECT_EQ(platform::PipeClient::Open("\\\\.\\pipe\\VLM_UnifiedDeviceMonitor",
                                         platform::PipeAccess::Duplex, pipe),
              0u);
    auto msg = platform::EncodeUtf16le(u"c 1 ghost-1", false);
    EXPECT_EQ(pipe->Write(msg.data(), msg.size(), 10000), 0u);
    std::vector<std::uint8_t> answer;
    EXPECT_EQ(pipe->Read(answer, 30000), 0u);
    return platform::UpToNul(platform::DecodeUtf16le(answer));
  };
  std::unique_ptr<platform::PipeClient> command, notifications;
  ASSERT_EQ(connect(command), u"p \\\\.\\pipe\\VLM_udev_ghost-1");
  ASSERT_EQ(platform::PipeClient::Open("\\\\.\\pipe\\VLM_udev_ghost-1", platform::PipeAccess::Inbound,
                                       notifications),
            0u);
  notifications.reset();  // what a crash does to its descriptors
  command.reset();
  EXPECT_TRUE(eventually([&] {
    std::unique_ptr<platform::PipeClient> again;
    return connect(again) == u"p \\\\.\\pipe\\VLM_udev_ghost-1";
  }));
}

TEST_F(Wardmon, RuleCommandsRunAtArrivalWithTheirArgumentVector) {
  writeRules("a.winrules", "[scanner]\nvid=VID_7A2E\nguid=" + std::string(kUsb) +
                               "\nrun=monitor_argv_recorder\narg1=$devicePath\narg2=-q\n"
                               "[outside]\nguid=" +
                               std::string(kUsb) +
                               "\nrun=../monitor_argv_recorder\narg1=x\n"
                               "[unreadable]\nguid=not-a-guid\nrun=monitor_argv_recorder\narg1=y\n"
                               "[other class]\nguid=" +
                               std::string(kOtherClass) + "\nrun=monitor_argv_recorder\narg1=z\n");
  ASSERT_EQ(start(), 0);
  device(0x8000, kUsb, kPath);
  device(0x8000, kUsb, "\\\\?\\usb#vid_7a2e&pid_0103#q\"uote#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
  device(0x8004, kUsb, kPath);     // no rule runs on removal
  std::string probeOut = probe();  // after the events: the record file is complete
  (void)probeOut;
  EXPECT_TRUE(eventually([&] { return logged("quotation mark"); }));
  EXPECT_EQ(readFile(record_), "argc=3\n" + folder_ + "monitor_argv_recorder\n" + kPath + "\n-q\n--\n");
  EXPECT_TRUE(logged("Rule command refused (run is not a file name in the service folder)"));
  EXPECT_TRUE(logged("Rule with unreadable guid skipped: not-a-guid"));
  EXPECT_TRUE(logged("Rule of another class not run: guid=" + std::string(kOtherClass) +
                     " run=monitor_argv_recorder device=" + kPath));
}

TEST_F(Wardmon, ABrokenRulesFileStopsTheStart) {
  writeRules("bad.winrules", "[a]\nthis is no key\n");
  EXPECT_NE(start(), 0);
  std::unique_ptr<svc::ServiceManager> m;
  ASSERT_EQ(svc::ServiceManager::Open(m), 0u);
  std::unique_ptr<svc::Service> s;
  ASSERT_EQ(m->OpenService(kService, s), 0u);
  svc::ServiceStatus status;
  ASSERT_TRUE(
      eventually([&] { return s->QueryStatus(status) == 0 && status.currentState == svc::kStopped; }));
  EXPECT_EQ(status.win32ExitCode, 0x80004005u);
  EXPECT_TRUE(logged("Parsing of rules failed"));
}

// The stop ends within what the service controller waits for it (it gives up once the service
// shows no progress for its wait hint and 30 s more), whatever the clients do.
TEST_F(Wardmon, TheStopEndsWithinTheControllersWait) {
  std::unique_ptr<platform::PipeClient> idle;
  struct Row {
    const char* what;
    std::function<void()> before;  // with the service running
    std::function<void()> after;   // once it has stopped
  } rows[] = {
      {"an idle client that has announced itself and waits between commands, as a connector does",
       [&] {
         probe();
         ASSERT_EQ(platform::PipeClient::Open("\\\\.\\pipe\\VLM_UnifiedDeviceMonitor",
                                              platform::PipeAccess::Duplex, idle),
                   0u);
         const auto hello = platform::EncodeUtf16le(u"c 1 idle-1", false);
         ASSERT_EQ(idle->Write(hello.data(), hello.size(), 10000), 0u);
         std::vector<std::uint8_t> m;
         ASSERT_EQ(idle->Read(m, 30000), 0u);
         EXPECT_EQ(platform::UpToNul(platform::DecodeUtf16le(m)), u"p \\\\.\\pipe\\VLM_udev_idle-1");
       },
       [&] {
         std::vector<std::uint8_t> m;
         EXPECT_EQ(idle->Read(m, 30000), 0u);
         EXPECT_EQ(m, std::vector<std::uint8_t>{0x78});
       }},
      // Each user at its share of command connections; the service has read every command sent and
      // cannot send any more toward them.
      {"five users' connections, 200 in all, whose answers are left unread",
       [&] {
         if (::geteuid() != 0) GTEST_SKIP() << "acting as other users needs root";
         std::vector<std::string> outputs;
         for (uid_t uid = 65530; uid <= 65534; ++uid) {
           outputs.push_back(orva_test::TestDir() + "/unread-" + std::to_string(uid) + ".txt");
           std::unique_ptr<Process> p;
           ASSERT_EQ(Process::Create({orva_test::BinPath("monitor_flood_probe"), std::to_string(uid),
                                      "unread", "40", outputs.back()},
                                     p),
                     0u);
           probes_.push_back(std::move(p));
         }
         for (const auto& out : outputs)
           EXPECT_TRUE(eventually([&] { return readFile(out) == "unread 40\n"; }, 120000)) << readFile(out);
       },
       [] {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(start(), 0);
    row.before();
    if (HasFatalFailure() || IsSkipped()) return;
    const int stopped = loggedLines("Service stopped");
    EXPECT_EQ(run({orva_test::BinPath("orva-sc"), "stop", kService}), 0);
    EXPECT_EQ(loggedLines("Service stopped"), stopped + 1);
    row.after();
  }
}

TEST_F(Wardmon, UnregServerRemovesTheService) {
  ASSERT_EQ(start(), 0);
  EXPECT_EQ(run({folder_ + "Wardmon", "/UnregServer"}), 0);
  std::unique_ptr<svc::ServiceManager> m;
  ASSERT_EQ(svc::ServiceManager::Open(m), 0u);
  std::unique_ptr<svc::Service> s;
  EXPECT_EQ(m->OpenService(kService, s), platform::err::kServiceDoesNotExist);
}

// The live path: devhost with simulated scanners, Wardmon, a client process.
TEST_F(Wardmon, ScannersPluggedAndUnpluggedUnderDevhost) {
  if (!fs::exists(Devhost::Program())) GTEST_SKIP() << "orva-devhost is not built";
  Devhost host;
  ASSERT_TRUE(host.Ready());
  auto ctl = [&](const std::vector<std::string>& words) { return host.Ctl(words); };
  ASSERT_EQ(ctl({"plug", "HALVIK_3", "SN0001"}), 0);
  const std::string first = "\\\\?\\usb#vid_7a2e&pid_0103#SN0001#" + std::string(kUsb);
  const std::string second = "\\\\?\\usb#vid_7a2e&pid_0103#SN0002#" + std::string(kUsb);
  writeRules("scanners.winrules", "[halvik]\nvid=VID_7A2E\npid=PID_0103\nguid=" + std::string(kUsb) +
                                      "\nrun=monitor_argv_recorder\narg1=$devicePath\narg2=\n");

  ASSERT_EQ(start(), 0);  // the start-up pass runs the rule for the scanner already present
  std::string out = probe();
  EXPECT_EQ(readFile(out), "arrival " + std::string(kUsb) + " " + lower(first) + "\nconnected\n");
  ASSERT_EQ(ctl({"plug", "HALVIK_3", "SN0002"}), 0);
  EXPECT_TRUE(eventually([&] { return readFile(out).find(lower(second)) != std::string::npos; }))
      << readFile(out);
  ASSERT_EQ(ctl({"unplug", "SN0001"}), 0);
  EXPECT_TRUE(eventually([&] { return readFile(out).find("removal " + lower(first)) != std::string::npos; }))
      << readFile(out);
  const std::string recorder = folder_ + "monitor_argv_recorder";
  EXPECT_TRUE(eventually([&] {
    return readFile(record_) ==
           "argc=2\n" + recorder + "\n" + first + "\n--\nargc=2\n" + recorder + "\n" + second + "\n--\n";
  })) << readFile(record_);

  EXPECT_EQ(run({orva_test::BinPath("orva-sc"), "stop", kService}), 0);
}

// Both clients of one class hear what devhost's bus and power manager really do.
TEST_F(Wardmon, TwoClientsAreToldOfDevhostPlugUnplugSuspendAndResume) {
  if (!fs::exists(Devhost::Program())) GTEST_SKIP() << "orva-devhost is not built";
  Devhost host;
  ASSERT_TRUE(host.Ready());
  ASSERT_EQ(host.Ctl({"plug", "HALVIK_3", "SN0001"}), 0);
  ASSERT_EQ(start(), 0);
  std::string a = probe(), b = probe();
  const std::string first = lower("\\\\?\\usb#vid_7a2e&pid_0103#SN0001#" + std::string(kUsb));
  const std::string second = lower("\\\\?\\usb#vid_7a2e&pid_0103#SN0002#" + std::string(kUsb));
  std::string expected = "arrival " + std::string(kUsb) + " " + first + "\nconnected\n";
  auto bothRead = [&](const std::string& text) {
    for (const auto& out : {a, b})
      EXPECT_TRUE(eventually([&] { return readFile(out) == text; })) << out << ":\n" << readFile(out);
  };
  bothRead(expected);
  // One step at a time, so the order of what each client hears is the order of the events.
  ASSERT_EQ(host.Ctl({"plug", "HALVIK_3", "SN0002"}), 0);
  bothRead(expected += "arrival " + std::string(kUsb) + " " + second + "\n");
  ASSERT_EQ(host.Ctl({"unplug", "SN0001"}), 0);
  bothRead(expected += "removal " + first + "\n");
  ASSERT_EQ(host.Ctl({"suspend"}), 0);
  bothRead(expected += "suspend\n");
  ASSERT_EQ(host.Ctl({"resume"}), 0);
  bothRead(expected += "resume\n");
}

TEST_F(Wardmon, AServiceThatDiesLeavesClientsWithTheirDevicesRemoved) {
  ASSERT_EQ(start(), 0);
  std::string out = probe();
  device(0x8000, kUsb, kPath);
  ASSERT_TRUE(eventually([&] { return readFile(out).find("arrival") != std::string::npos; }));
  std::unique_ptr<svc::ServiceManager> m;
  ASSERT_EQ(svc::ServiceManager::Open(m), 0u);
  std::unique_ptr<svc::Service> s;
  ASSERT_EQ(m->OpenService(kService, s), 0u);
  svc::ServiceStatus status;
  ASSERT_EQ(s->QueryStatus(status), 0u);
  ASSERT_GT(status.processId, 0);
  ::kill(status.processId, SIGKILL);
  EXPECT_TRUE(eventually([&] { return readFile(out).find("removal " + lower(kPath)) != std::string::npos; }))
      << readFile(out);
  EXPECT_TRUE(
      eventually([&] { return s->QueryStatus(status) == 0 && status.currentState == svc::kStopped; }));
}

TEST_F(Wardmon, TheCheckPointAdvancesWithEachStartUpRuleCommand) {
  if (!fs::exists(Devhost::Program())) GTEST_SKIP() << "orva-devhost is not built";
  Devhost host;
  ASSERT_TRUE(host.Ready());
  auto ctl = [&](const std::vector<std::string>& words) { return host.Ctl(words); };
  ASSERT_EQ(ctl({"plug", "HALVIK_3", "SN0001"}), 0);
  ASSERT_EQ(ctl({"plug", "HALVIK_3", "SN0002"}), 0);
  writeRules("slow.winrules",
             "[each]\nguid=" + std::string(kUsb) + "\nrun=monitor_argv_recorder\narg1=$devicePath\n");
  setenv("ORVA_ARGV_SLEEP_MS", "1500", 1);

  std::unique_ptr<svc::ServiceManager> m;
  ASSERT_EQ(svc::ServiceManager::Open(m), 0u);
  std::unique_ptr<svc::Service> s;
  ASSERT_EQ(m->OpenService(kService, s), 0u);
  ASSERT_EQ(s->Start(), 0u);
  svc::ServiceStatus status;
  std::uint32_t highest = 0;
  ASSERT_TRUE(eventually([&] {
    if (s->QueryStatus(status) != 0) return false;
    if (status.currentState == svc::kStartPending && status.checkPoint > highest) highest = status.checkPoint;
    return status.currentState == svc::kRunning;
  }));
  unsetenv("ORVA_ARGV_SLEEP_MS");
  // Two check points before the rules, then one per command (the second command's is seen
  // for as long as that command runs).
  EXPECT_GE(highest, 3u);
  const std::string record = readFile(record_);
  EXPECT_NE(record.find("SN0001"), std::string::npos) << record;
  EXPECT_NE(record.find("SN0002"), std::string::npos) << record;
}

// The connector's goodbye to a service that is gone fails; the device list's destructor must
// swallow that instead of ending the process.
TEST_F(Wardmon, ADeviceListOutlivingTheServiceIsDestroyedCleanly) {
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "service killed" : "service stopped");
    ASSERT_EQ(start(), 0);
    const std::string out = orva_test::TestDir() + (killed ? "/list-killed.txt" : "/list-stopped.txt");
    std::unique_ptr<Process> list;
    ASSERT_EQ(Process::Create({orva_test::BinPath("monitor_list_probe"), out}, list), 0u);
    ASSERT_TRUE(eventually([&] { return readFile(out) == "listed 0\n"; })) << readFile(out);

    std::unique_ptr<svc::ServiceManager> m;
    ASSERT_EQ(svc::ServiceManager::Open(m), 0u);
    std::unique_ptr<svc::Service> s;
    ASSERT_EQ(m->OpenService(kService, s), 0u);
    svc::ServiceStatus status;
    if (killed) {
      ASSERT_EQ(s->QueryStatus(status), 0u);
      ASSERT_GT(status.processId, 0);
      ::kill(status.processId, SIGKILL);
    } else {
      ASSERT_EQ(run({orva_test::BinPath("orva-sc"), "stop", kService}), 0);
    }
    ASSERT_TRUE(
        eventually([&] { return s->QueryStatus(status) == 0 && status.currentState == svc::kStopped; }));

    ::kill(list->Id(), SIGTERM);
    ASSERT_TRUE(list->Wait(60000));
    EXPECT_EQ(list->ExitCode(), 0) << readFile(out);
    EXPECT_EQ(readFile(out), "listed 0\ndestroyed\n");
  }
}

// One user that asks for far more than its share takes only that share of the service: whether it
// announces clients over one connection (and opens the pipe of each one it is given), holds idle
// command connections, or at its share takes and gives back its last place again and again,
// another user's device listing still works, and the event log names the user for its first
// refusal, then in at most one line a minute. Identifiers that can name no pipe are refused before
// anything is made for them, and leave the log as it was, but for a few lines at most.
TEST_F(Wardmon, OneUserCannotTakeEveryPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as a second user needs root";
  if (!fs::exists(Devhost::Program())) GTEST_SKIP() << "orva-devhost is not built";
  Devhost host;
  ASSERT_TRUE(host.Ready());
  ASSERT_EQ(host.Ctl({"plug", "HALVIK_3", "FLOOD001"}), 0);
  ASSERT_EQ(start(), 0);
  const auto checkCycles = [](int count, const std::string& output) {
    int cycles = -1, refused = -1;
    ASSERT_EQ(std::sscanf(readFile(output).c_str(), "cycles %d refused %d", &cycles, &refused), 2)
        << readFile(output);
    EXPECT_EQ(cycles, count);
    EXPECT_GE(refused, count) << "a cycle found a place it should not have";
  };
  struct Row {
    const char* what;
    uid_t uid;
    const char* mode;
    int count;
    const char* refusal;  // the line of its refusals; null: refused with no line at all
    // What the flood itself saw of the places it asked for (its output file).
    void (*check)(int count, const std::string& output);
  } rows[] = {
      {"clients over one connection", 65534, "clients", 300, "Client refused",
       [](int count, const std::string& output) {
         int answered = -1, refused = -1;
         ASSERT_EQ(std::sscanf(readFile(output).c_str(), "answered %d refused %d", &answered, &refused), 2)
             << readFile(output);
         EXPECT_EQ(answered + refused, count);
         EXPECT_GT(answered, 0);
         EXPECT_LE(answered, 64) << "one user holds " << answered << " places";
       }},
      {"identifiers too long for a pipe name, over one connection", 65534, "long-ids", 300, nullptr,
       [](int count, const std::string& output) {
         int answered = -1, refused = -1;
         ASSERT_EQ(std::sscanf(readFile(output).c_str(), "answered %d refused %d", &answered, &refused), 2)
             << readFile(output);
         EXPECT_EQ(answered, 0);
         EXPECT_EQ(refused, count);
       }},
      // Idle connections beyond the share are closed at once, those within it once their grace
      // has passed without a word.
      {"idle command connections", 65534, "connections", 255, "Command connection refused",
       [](int count, const std::string& output) {
         ASSERT_TRUE(eventually([&] { return readFile(output).find("ended") != std::string::npos; }, 120000));
         int opened = -1, refused = -1, ended = -1;
         ASSERT_EQ(std::sscanf(readFile(output).c_str(), "opened %d refused %d\nended %d", &opened, &refused,
                               &ended),
                   3)
             << readFile(output);
         EXPECT_EQ(opened + refused, count);
         EXPECT_GT(opened, 64) << "the flood never went past its share";
         EXPECT_EQ(ended, opened);
       }},
      // Each cycle opens a connection into the last place, a second one that is refused, and
      // closes both.
      {"open, open, close at the share of command connections", 65533, "connection-cycles", 300,
       "Command connection refused", checkCycles},
      // Each cycle announces a client into the last place, a second one that is refused, and says
      // "d" for the first.
      {"connect, connect, disconnect at the share of clients", 65532, "client-cycles", 300, "Client refused",
       checkCycles},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const auto began = std::chrono::steady_clock::now();
    const std::size_t linesBefore = platform::ReadEventLog(kService).size();
    const std::string refusal = row.refusal ? row.refusal : "";
    const std::string ofUser = refusal + ": user " + std::to_string(row.uid) + " ";
    const int before = loggedLines(refusal), beforeOfUser = loggedLines(ofUser);
    const std::string flood = orva_test::TestDir() + "/flood-" + row.mode + ".txt";
    std::unique_ptr<Process> p;
    ASSERT_EQ(Process::Create({orva_test::BinPath("monitor_flood_probe"), std::to_string(row.uid), row.mode,
                               std::to_string(row.count), flood},
                              p),
              0u);
    probes_.push_back(std::move(p));
    ASSERT_TRUE(eventually([&] { return readFile(flood).find('\n') != std::string::npos; }, 120000));

    const std::string listing = orva_test::TestDir() + "/listing.txt";
    // Bounded, so that a listing that is never served fails instead of hanging.
    const std::string list =
        "timeout 120 " + orva_test::BinPath("orva-list-devices") + " >" + listing + " 2>&1";
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      const int rc = run({"/bin/sh", "-c", list});
      EXPECT_EQ(rc, 0) << readFile(listing);
      EXPECT_NE(readFile(listing).find("flood001"), std::string::npos) << readFile(listing);
      if (rc != 0) break;
    }
    row.check(row.count, flood);
    if (!row.refusal) {
      EXPECT_LE(platform::ReadEventLog(kService).size(), linesBefore + 3);
    } else {
      // The first refusal is told, then at most one line a minute, each naming the user.
      const int lines = loggedLines(ofUser) - beforeOfUser;
      const auto minutes =
          std::chrono::duration_cast<std::chrono::minutes>(std::chrono::steady_clock::now() - began).count();
      EXPECT_GE(lines, 1);
      EXPECT_LE(lines, 1 + minutes);
      EXPECT_EQ(loggedLines(refusal) - before, lines);
    }
    ::kill(probes_.back()->Id(), SIGKILL);
    probes_.back()->Wait(-1);
    probes_.pop_back();
  }
}

// Two users at their shares at once, each refused again and again, then the stop: the lines of
// each user's refusals, written before "Service stopped", account for every refusal its flood saw,
// the last ones since the minute's line too.
TEST_F(Wardmon, EveryRefusalIsCountedByTheStop) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as other users needs root";
  ASSERT_EQ(start(), 0);
  struct Row {
    uid_t uid;
    const char* mode;
    const char* refusal;
    std::string output;
  } rows[] = {
      {65533, "connection-cycles", "Command connection refused: user 65533 ", ""},
      {65532, "client-cycles", "Client refused: user 65532 ", ""},
  };
  for (auto& row : rows) {
    row.output = orva_test::TestDir() + "/flood-" + row.mode + ".txt";
    std::unique_ptr<Process> p;
    ASSERT_EQ(Process::Create({orva_test::BinPath("monitor_flood_probe"), std::to_string(row.uid), row.mode,
                               "200", row.output},
                              p),
              0u);
    probes_.push_back(std::move(p));
  }
  for (const auto& row : rows)
    ASSERT_TRUE(eventually([&] { return readFile(row.output).find('\n') != std::string::npos; }, 120000))
        << row.mode;
  ASSERT_EQ(run({orva_test::BinPath("orva-sc"), "stop", kService}), 0);
  const std::vector<std::string> log = platform::ReadEventLog(kService);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mode);
    int cycles = -1, refused = -1;
    ASSERT_EQ(std::sscanf(readFile(row.output).c_str(), "cycles %d refused %d", &cycles, &refused), 2)
        << readFile(row.output);
    long accounted = 0;
    bool stopped = false, late = false;
    for (const auto& line : log) {
      stopped = stopped || line.find("Service stopped") != std::string::npos;
      if (line.find(row.refusal) == std::string::npos) continue;
      late = late || stopped;
      const auto counted = line.find("; ");
      accounted += counted == std::string::npos ? 1 : std::stol(line.substr(counted + 2));
    }
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(late) << "a count came after the stop";
    EXPECT_EQ(accounted, refused);
  }
}
