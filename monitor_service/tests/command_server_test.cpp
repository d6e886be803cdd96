// The command server over real pipes, with the system's device registrations replaced by a
// counting fake.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "monitor_service/dev_mon_module.h"
#include "monitor_service/monitor_message.h"
#include "orva_test/env.h"
#include "platform/event_log.h"

using namespace monitor_service;
using platform::PipeAccess;
using platform::PipeClient;
namespace err = platform::err;

namespace {

const std::u16string kUsb = u"{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
const std::u16string kOther = u"{11111111-2222-3333-4444-555555555555}";

platform::GuidBytes guid(const std::u16string& text) {
  platform::GuidBytes g{};
  EXPECT_TRUE(platform::GuidFromString(text, g));
  return g;
}

struct FakeDevices : DeviceEvents {
  std::mutex lock;
  int registers = 0, unregisters = 0;
  std::map<std::uintptr_t, platform::GuidBytes> live;
  std::uintptr_t next = 1;
  platform::ErrorCode Register(const platform::GuidBytes& cls, std::uintptr_t& handle) override {
    std::lock_guard<std::mutex> g(lock);
    ++registers;
    handle = next++;
    live[handle] = cls;
    return err::kSuccess;
  }
  platform::ErrorCode Unregister(std::uintptr_t handle) override {
    std::lock_guard<std::mutex> g(lock);
    ++unregisters;
    return live.erase(handle) ? err::kSuccess : err::kInvalidHandle;
  }
  platform::ErrorCode PresentInterfaces(const platform::GuidBytes&,
                                        std::vector<std::u16string>& paths) override {
    paths.clear();
    return err::kSuccess;
  }
  int counts(int& r, int& u) {
    std::lock_guard<std::mutex> g(lock);
    r = registers;
    u = unregisters;
    return static_cast<int>(live.size());
  }
};

std::vector<std::uint8_t> wire(const std::u16string& text, bool nul) {
  return EncodeUtf16le(text, nul);
}

// One command connection of a test client.
struct Connection {
  std::unique_ptr<PipeClient> pipe;
  Connection() {
    for (int i = 0; i < 500 && !pipe; ++i) {
      if (PipeClient::Open(kCommandPipeName, PipeAccess::Duplex, pipe) == err::kSuccess) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(pipe);
  }
  void sendBytes(const std::vector<std::uint8_t>& b) {
    ASSERT_EQ(pipe->Write(b.data(), b.size(), 10000), err::kSuccess);
  }
  void send(const std::u16string& text) { sendBytes(wire(text, false)); }
  std::vector<std::uint8_t> reply() {
    std::vector<std::uint8_t> m;
    EXPECT_EQ(pipe->Read(m, 30000), err::kSuccess);
    return m;
  }
  // The malformed message before this got no answer if the next reply is the probe's.
  void expectNoAnswer() {
    send(u"d ~probe~");
    EXPECT_EQ(reply(), wire(u"s err", true));
  }
};

class CommandServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ModuleOptions o;
    o.serviceFolder = orva_test::SubDir("svc") + "/";
    o.maxClients = 4;
    Adjust(o);
    module_ = std::make_unique<CVLM_DevMonModule>(o);
    ASSERT_TRUE(module_->StartServer(&devices_));
  }
  void TearDown() override { module_->StopServer(); }
  // Clients "A1" on a and "B1" on b, both registered for the USB class.
  static void connectBothToUsb(Connection& a, Connection& b) {
    a.send(u"c 1 A1");
    a.reply();
    b.send(u"c 1 B1");
    b.reply();
    for (auto* c : {&a, &b}) {
      c->send(std::u16string(u"r ") + (c == &a ? u"A1 " : u"B1 ") + kUsb);
      EXPECT_EQ(c->reply(), wire(u"s ok", true));
    }
  }
  virtual void Adjust(ModuleOptions&) {}
  static int loggedLines(const std::string& text) {
    int n = 0;
    for (const auto& line : platform::ReadEventLog(kServiceName)) n += line.find(text) != std::string::npos;
    return n;
  }
  static bool logged(const std::string& text) { return loggedLines(text) > 0; }
  // Whether the service kept the connection: it answers a command where a refused connection is
  // found closed.
  static bool served(Connection& c) {
    const auto probe = wire(u"d ~probe~", false);
    std::vector<std::uint8_t> m;
    return c.pipe && c.pipe->Write(probe.data(), probe.size(), 10000) == err::kSuccess &&
           c.pipe->Read(m, 30000) == err::kSuccess && m == wire(u"s err", true);
  }

  std::unique_ptr<PipeClient> openNotifications(const std::u16string& id) {
    std::unique_ptr<PipeClient> p;
    EXPECT_EQ(PipeClient::Open(ToUtf8(Widen(kNotificationPipePrefix) + id), PipeAccess::Inbound, p),
              err::kSuccess);
    return p;
  }
  std::u16string notification(PipeClient& p) {
    std::vector<std::uint8_t> m;
    EXPECT_EQ(p.Read(m, 30000), err::kSuccess);
    EXPECT_GE(m.size(), 2u);
    EXPECT_EQ(m.size() % 2, 0u);
    if (m.size() >= 2) {
      EXPECT_EQ(m[m.size() - 2], 0);
      EXPECT_EQ(m[m.size() - 1], 0);
    }
    return UpToNul(DecodeUtf16le(m.data(), m.size()));
  }
  // The answer to one command sent over a connection of its own as user uid.
  static std::string asUser(uid_t uid, const std::string& command) {
    // The leak checker cannot follow a process that changed its user.
    const std::string line = "ASAN_OPTIONS=detect_leaks=0 " + orva_test::BinPath("monitor_command_as") + " " +
                             std::to_string(uid) + " '" + command + "'";
    std::string out;
    if (FILE* p = ::popen(line.c_str(), "r")) {
      char buffer[256];
      while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
      ::pclose(p);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  template <class F>
  bool eventually(F f) {
    for (int i = 0; i < 1000; ++i) {
      if (f()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  FakeDevices devices_;
  std::unique_ptr<CVLM_DevMonModule> module_;
};

}  // namespace

TEST_F(CommandServer, CommandBytesAndTheirReplies) {
  const std::vector<std::uint8_t> none;
  const auto ok = wire(u"s ok", true), bad = wire(u"s err", true);
  auto withByte = [](std::u16string t) {
    auto b = EncodeUtf16le(t, false);
    b.push_back('!');
    return b;
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> message;
    std::vector<std::uint8_t> reply;  // empty: no answer
  } cases[] = {
      {"connect", wire(u"c 1 A", false), wire(u"p \\\\.\\pipe\\VLM_udev_A", true)},
      {"connect twice", wire(u"c 1 A", false), bad},
      {"version 2", wire(u"c 2 B", false), bad},
      {"no blank after version", wire(u"c 1B", false), bad},
      {"unknown letter", wire(u"x 1 A", false), none},
      {"no blank after letter", wire(u"cX1 A", false), none},
      {"upper-case letter", wire(u"D A", false), none},
      {"short (6 bytes)", wire(u"d Q", false), none},
      {"7 bytes", withByte(u"d A"), none},
      {"odd length", withByte(u"d AB"), bad},
      {"register", wire(u"r A " + kUsb, false), ok},
      {"register again", wire(u"r A " + kUsb, false), bad},
      {"register upper case", wire(u"r A {A5DCBF10-6530-11D2-901F-00C04FB951ED}", false), bad},
      {"register not a guid", wire(u"r A notaguid", false), bad},
      {"register short guid", wire(u"r A {a5dcbf10-6530-11d2-901f-00c04fb951e}", false), bad},
      {"register unknown client", wire(u"r Z " + kUsb, false), bad},
      {"register without class", wire(u"r AB", false), bad},
      {"register blank first", wire(u"r  " + kUsb, false), bad},
      {"unregister", wire(u"u A " + kUsb, false), ok},
      {"unregister again", wire(u"u A " + kUsb, false), bad},
      {"longest message", wire(u"d " + std::u16string(2046, u'x'), false), bad},
      {"disconnect of a one-character name (6 bytes)", wire(u"d A", false), none},
      {"connect two", wire(u"c 1 AB", false), wire(u"p \\\\.\\pipe\\VLM_udev_AB", true)},
      {"disconnect", wire(u"d AB", false), ok},
      {"disconnect again", wire(u"d AB", false), bad},
  };
  Connection c;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    c.sendBytes(k.message);
    if (k.reply.empty())
      c.expectNoAnswer();
    else
      EXPECT_EQ(c.reply(), k.reply);
  }
}

TEST_F(CommandServer, OverlongMessageEndsOnlyThatConnection) {
  Connection c;
  c.send(u"c 1 A1");
  c.reply();
  auto big = wire(u"d " + std::u16string(2047, u'x'), false);  // 4098 bytes
  c.sendBytes(big);
  std::vector<std::uint8_t> m;
  EXPECT_EQ(c.pipe->Read(m, 30000), err::kBrokenPipe);
  Connection next;
  next.send(u"c 1 B1");
  EXPECT_EQ(next.reply(), wire(u"p \\\\.\\pipe\\VLM_udev_B1", true));
}

// "c" over one connection, then r, u and d over another connection of the same user: a client
// that reconnected still owns its identifier. Another user cannot touch it.
TEST_F(CommandServer, IdentifiersBelongToTheUserThatAnnouncedThem) {
  Connection a, b;
  a.send(u"c 1 A1");
  a.reply();
  for (const auto& text : {u"r A1 " + kUsb, u"u A1 " + kUsb, std::u16string(u"d A1")}) {
    b.send(text);
    EXPECT_EQ(b.reply(), wire(u"s ok", true)) << ToUtf8(text);
  }
  EXPECT_EQ(module_->ClientCount(), 0u);
  a.send(u"c 1 A2");
  a.reply();
  // Opened, so that the client stays however long the second user's commands take to start.
  auto opened = openNotifications(u"A2");
  if (::geteuid() != 0) GTEST_SKIP() << "acting as a second user needs root";
  for (const char* text : {"r A2 {a5dcbf10-6530-11d2-901f-00c04fb951ed}", "d A2"})
    EXPECT_EQ(asUser(65534, text), "s err") << text;
  // The second user is served for identifiers of its own.
  EXPECT_EQ(asUser(65534, "c 1 U2"), "p \\\\.\\pipe\\VLM_udev_U2");
  EXPECT_EQ(module_->ClientCount(), 2u);
  a.send(u"d U2");
  EXPECT_EQ(a.reply(), wire(u"s err", true));
  a.send(u"d A2");
  EXPECT_EQ(a.reply(), wire(u"s ok", true));
}

TEST_F(CommandServer, TwoClientsShareOneSystemRegistration) {
  Connection a, b;
  connectBothToUsb(a, b);
  int r, u;
  EXPECT_EQ(devices_.counts(r, u), 1);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(module_->ClassCount(guid(kUsb)), 2);

  a.send(u"u A1 " + kUsb);
  EXPECT_EQ(a.reply(), wire(u"s ok", true));
  devices_.counts(r, u);
  EXPECT_EQ(u, 0);
  b.send(u"d B1");
  EXPECT_EQ(b.reply(), wire(u"s ok", true));
  EXPECT_EQ(devices_.counts(r, u), 0);
  EXPECT_EQ(u, 1);
  EXPECT_EQ(module_->ClassCount(guid(kUsb)), 0);
}

TEST_F(CommandServer, DisconnectReleasesEveryClass) {
  Connection a;
  a.send(u"c 1 A1");
  a.reply();
  for (const auto& cls : {kUsb, kOther}) {
    a.send(u"r A1 " + cls);
    EXPECT_EQ(a.reply(), wire(u"s ok", true));
  }
  a.send(u"d A1");
  EXPECT_EQ(a.reply(), wire(u"s ok", true));
  int r, u;
  EXPECT_EQ(devices_.counts(r, u), 0);
  EXPECT_EQ(u, 2);
  a.send(u"u A1 " + kUsb);
  EXPECT_EQ(a.reply(), wire(u"s err", true));
}

TEST_F(CommandServer, NotificationsGoToTheClientsOfTheClass) {
  Connection a, b;
  a.send(u"c 1 A1");
  a.reply();
  b.send(u"c 1 B1");
  b.reply();
  auto na = openNotifications(u"A1");
  auto nb = openNotifications(u"B1");
  ASSERT_TRUE(na && nb);
  b.send(u"r B1 " + kUsb);
  EXPECT_EQ(b.reply(), wire(u"s ok", true));

  const std::u16string path = u"\\\\?\\USB#VID_7A2E&PID_0103#SN1#{A5DCBF10-6530-11D2-901F-00C04FB951ED}";
  module_->NotifyClients(true, guid(kUsb), path);
  EXPECT_EQ(notification(*nb), u"a " + kUsb + u" \\\\?\\usb#vid_7a2e&pid_0103#sn1#" + kUsb);
  module_->NotifyClients(false, guid(kUsb), path);
  EXPECT_EQ(notification(*nb), u"r " + kUsb + u" \\\\?\\usb#vid_7a2e&pid_0103#sn1#" + kUsb);
  module_->BroadcastPower(true);
  module_->BroadcastPower(false);
  // A registered nothing: it gets only the power broadcasts.
  EXPECT_EQ(notification(*na), u"s unused unused");
  EXPECT_EQ(notification(*na), u"w unused unused");
  EXPECT_EQ(notification(*nb), u"s unused unused");
  EXPECT_EQ(notification(*nb), u"w unused unused");
}

TEST_F(CommandServer, ClosingTheCommandPipeKeepsTheClient) {
  {
    Connection a;
    a.send(u"c 1 A1");
    a.reply();
  }
  auto na = openNotifications(u"A1");
  ASSERT_TRUE(na);
  module_->BroadcastPower(true);
  EXPECT_EQ(notification(*na), u"s unused unused");
  EXPECT_EQ(module_->ClientCount(), 1u);
}

TEST_F(CommandServer, AClientWhoseNotificationPipeClosesIsDropped) {
  Connection a;
  a.send(u"c 1 A1");
  a.reply();
  a.send(u"r A1 " + kUsb);
  EXPECT_EQ(a.reply(), wire(u"s ok", true));
  openNotifications(u"A1").reset();  // the client died
  EXPECT_TRUE(eventually([&] { return module_->ClientCount() == 0; }));
  EXPECT_EQ(module_->ClassCount(guid(kUsb)), 0);
  a.send(u"d A1");
  EXPECT_EQ(a.reply(), wire(u"s err", true));
  // The name is free again, once the dropped client's pipe is closed (just after it left the list).
  EXPECT_TRUE(eventually([&] {
    a.send(u"c 1 A1");
    return a.reply() == wire(u"p \\\\.\\pipe\\VLM_udev_A1", true);
  }));
}

TEST_F(CommandServer, ConnectFailsWhenTheNotificationPipeCannotBeMade) {
  std::unique_ptr<platform::PipeServerInstance> squatter;
  platform::PipeServerOptions o;
  o.access = PipeAccess::Outbound;
  o.maxInstances = 1;
  ASSERT_EQ(platform::PipeServerInstance::Create("\\\\.\\pipe\\VLM_udev_C1", o, squatter), err::kSuccess);
  Connection c;
  c.send(u"c 1 C1");
  EXPECT_EQ(c.reply(), wire(u"s err", true));
  EXPECT_EQ(module_->ClientCount(), 0u);
  squatter.reset();
  c.send(u"c 1 C1");
  EXPECT_EQ(c.reply(), wire(u"p \\\\.\\pipe\\VLM_udev_C1", true));
}

// An identifier whose notification pipe can be no pipe here (its socket path would be too long) is
// refused at once, with no thread made for it: nothing is logged however often it comes. The
// longest identifier that fits is served.
TEST_F(CommandServer, AnIdentifierNoPipeCanHaveIsRefusedAtOnce) {
  const std::size_t lines = platform::ReadEventLog(kServiceName).size();
  Connection c;
  for (int i = 0; i < 300; ++i) {
    c.send(u"c 1 " + std::u16string(116, u'x') + Widen(std::to_string(1000 + i)));  // 120 characters
    ASSERT_EQ(c.reply(), wire(u"s err", true)) << i;
  }
  EXPECT_EQ(platform::ReadEventLog(kServiceName).size(), lines);
  const std::size_t taken = platform::PipeSocketPath(std::string(kNotificationPipePrefix) + "y").size() - 1;
  const std::size_t pathRoom = 107;  // a socket's address holds the path and its NUL
  if (taken >= pathRoom) GTEST_SKIP() << "the test folder leaves no room for an identifier";
  const std::u16string longest(pathRoom - taken, u'y');
  c.send(u"c 1 " + longest);
  EXPECT_EQ(c.reply(), wire(u"p " + Widen(kNotificationPipePrefix) + longest, true));
  c.send(u"c 1 " + longest + u"y");
  EXPECT_EQ(c.reply(), wire(u"s err", true));
}

TEST_F(CommandServer, ClientsAreCapped) {
  Connection c;
  for (int i = 0; i < 4; ++i) {
    c.send(u"c 1 N" + std::u16string(1, char16_t(u'0' + i)));
    EXPECT_EQ(c.reply()[0], 'p');
  }
  c.send(u"c 1 N9");
  EXPECT_EQ(c.reply(), wire(u"s err", true));
}

TEST_F(CommandServer, StopEndsWithAnIdleClientConnected) {
  Connection a;
  a.send(u"c 1 A1");
  a.reply();
  auto na = openNotifications(u"A1");
  ASSERT_TRUE(na);
  std::thread stopper([&] { module_->StopServer(); });
  std::vector<std::uint8_t> m;
  EXPECT_EQ(a.pipe->Read(m, 60000), err::kSuccess);
  EXPECT_EQ(m, std::vector<std::uint8_t>{0x78});
  // The client neither writes nor closes; the stop still ends.
  stopper.join();
  EXPECT_EQ(a.pipe->Read(m, 60000), err::kBrokenPipe);
  EXPECT_EQ(na->Read(m, 60000), err::kBrokenPipe);
  EXPECT_EQ(module_->ClientCount(), 0u);
}

// Right after it takes a connection the listener makes its next instance; a stop that comes
// meanwhile still ends it. A listener left waiting would keep the stop for ever: a connection of
// the test's own frees it then, so that the failure is told and the test goes on.
TEST_F(CommandServer, AStopRightAfterAConnectionEnds) {
  for (int i = 0; i < 300; ++i) {
    SCOPED_TRACE(i);
    { Connection taken; }
    std::this_thread::sleep_for(std::chrono::microseconds(i % 60 * 5));
    std::promise<void> stopped;
    std::thread stopper([&] {
      module_->StopServer();
      stopped.set_value();
    });
    const bool ended = stopped.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the stop waits for the listener";
    if (!ended) Connection rescue;
    stopper.join();
    if (!ended) return;
    ASSERT_TRUE(module_->StartServer(&devices_));
  }
}

class HeldClientEntry : public CommandServer {
 protected:
  void Adjust(ModuleOptions& o) override {
    o.beforeClientEntry = [this] {
      std::unique_lock<std::mutex> g(lock_);
      if (!hold_) return;
      atDoor_ = true;
      changed_.notify_all();
      changed_.wait(g, [&] { return !hold_; });
    };
  }
  void hold() {
    std::lock_guard<std::mutex> g(lock_);
    hold_ = true;
  }
  bool waitAtDoor() {
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, std::chrono::seconds(30), [&] { return atDoor_; });
  }
  void release() {
    std::lock_guard<std::mutex> g(lock_);
    hold_ = false;
    changed_.notify_all();
  }
  std::mutex lock_;
  std::condition_variable changed_;
  bool hold_ = false, atDoor_ = false;
};

// A "c" already past its connection's read when the stop begins, entering its client only once
// the stop has taken the clients: the client is refused, and nothing of it outlives the stop.
TEST_F(HeldClientEntry, AClientAnnouncedDuringTheStopDoesNotOutliveIt) {
  Connection idle, late;
  ASSERT_TRUE(served(idle));
  hold();
  late.send(u"c 1 late");
  ASSERT_TRUE(waitAtDoor());
  std::thread stopper([&] { module_->StopServer(); });
  // The shutdown byte comes once the stop has released every client it took.
  std::vector<std::uint8_t> m;
  EXPECT_EQ(idle.pipe->Read(m, 60000), err::kSuccess);
  EXPECT_EQ(m, std::vector<std::uint8_t>{0x78});
  release();
  // The late connection has its shutdown byte too; no pipe name comes, whatever else does.
  while (late.pipe->Read(m, 60000) == err::kSuccess) EXPECT_NE(m.size() > 1 ? m[0] : 0, 'p');
  stopper.join();
  EXPECT_EQ(module_->ClientCount(), 0u);
}

// Only a connection that gives no command within its grace is closed (what is no command does not
// count): a client whose first command comes late, and a client that is quiet between commands
// for longer than the grace, are served.
TEST_F(CommandServer, OnlyAConnectionThatNeverSpeaksIsClosed) {
  const int grace = module_->Options().commandReadGraceMs;
  struct Case {
    const char* what;
    int firstAfterMs;           // -1: never
    int quietAfterMs;           // between the first command and the next
    const char16_t* noCommand;  // sent first, when given
    bool noCommandAgain;        // and again every half grace while the connection stays
  } cases[] = {
      {"silent", -1, 0, nullptr, false},
      {"a message too short for a command, then silent", -1, 0, u"x", false},
      {"a message that is no command, then silent", -1, 0, u"x no command", false},
      {"messages that are no command, every half grace", -1, 0, u"x no command", true},
      {"first command late, within the grace", grace / 4, 0, nullptr, false},
      {"quiet between commands past the grace", 0, grace + grace / 2, nullptr, false},
  };
  int n = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Connection c;
    std::vector<std::uint8_t> m;
    if (k.noCommand) c.send(k.noCommand);
    if (k.firstAfterMs < 0) {
      // Closed by the service, not timed out here: messages that are no command get one grace in
      // all, however often they come.
      platform::ErrorCode end = c.pipe->Read(m, k.noCommandAgain ? grace / 2 : 30000);
      for (int i = 0; k.noCommandAgain && end == err::kTimeout && i < 6; ++i) {
        const auto again = wire(k.noCommand, false);
        if (c.pipe->Write(again.data(), again.size(), 10000) != err::kSuccess) {
          end = c.pipe->Read(m, 0);
          break;
        }
        end = c.pipe->Read(m, grace / 2);
      }
      EXPECT_EQ(end, err::kBrokenPipe);
      continue;
    }
    const std::u16string id = u"G" + Widen(std::to_string(n++));
    std::this_thread::sleep_for(std::chrono::milliseconds(k.firstAfterMs));
    c.send(u"c 1 " + id);
    EXPECT_EQ(c.reply(), wire(u"p \\\\.\\pipe\\VLM_udev_" + id, true));
    std::this_thread::sleep_for(std::chrono::milliseconds(k.quietAfterMs));
    c.send(u"d " + id);
    EXPECT_EQ(c.reply(), wire(u"s ok", true));
  }
}

TEST_F(CommandServer, FirstInstanceIsExclusive) {
  CVLM_DevMonModule second;
  FakeDevices other;
  EXPECT_FALSE(second.StartServer(&other));
  second.StopServer();
  Connection c;  // the first server still serves
  c.send(u"c 1 A1");
  EXPECT_EQ(c.reply()[0], 'p');
}

class ShortTimeouts : public CommandServer {
 protected:
  void Adjust(ModuleOptions& o) override {
    o.notificationWriteTimeoutMs = 1000;
    o.listenerRetryMs = 200;
    o.clientPipeOpenMs = 5000;  // a client on a busy machine opens its pipe late
    o.maxClients = 256;
    // One user here takes every instance of the pipe, and silent connections stay.
    o.maxCommandConnectionsPerUser = 255;
    o.commandReadGraceMs = 600000;
  }
};

// Clients that announce themselves and go without opening their notification pipe (or saying
// "d") fill the cap for a moment only: each is dropped when its pipe stays unopened, and a new
// client is served again.
TEST_F(ShortTimeouts, ClientsThatNeverOpenTheirPipeAreDropped) {
  int answered = 0, refused = 0;
  for (int i = 0; i < 260; ++i) {
    Connection c;
    c.send(u"c 1 gone" + Widen(std::to_string(i)));
    const auto r = c.reply();
    (r == wire(u"s err", true) ? refused : answered) += 1;
  }
  EXPECT_EQ(answered + refused, 260);
  EXPECT_TRUE(eventually([&] { return module_->ClientCount() == 0; }));
  EXPECT_TRUE(logged("Client pipe not opened within 5000 ms, client dropped: user "));
  Connection next;
  next.send(u"c 1 B1");
  EXPECT_EQ(next.reply(), wire(u"p \\\\.\\pipe\\VLM_udev_B1", true));
  auto nb = openNotifications(u"B1");
  ASSERT_TRUE(nb);
  module_->BroadcastPower(true);
  EXPECT_EQ(notification(*nb), u"s unused unused");
}

// A client that never reads its notification pipe is dropped once a write times out; the other
// client of the class, paced so that its own pipe never fills, is served throughout.
TEST_F(ShortTimeouts, AClientThatNeverReadsIsDroppedWhileAnotherIsServed) {
  Connection a, b;
  connectBothToUsb(a, b);
  auto stalled = openNotifications(u"A1");
  auto reader = openNotifications(u"B1");
  ASSERT_TRUE(stalled && reader);
  const std::u16string path = u"\\\\?\\usb#vid_7a2e&pid_0103#sn1#" + kUsb + u"-" + std::u16string(300, u'x');
  const std::u16string expected = u"a " + kUsb + u" " + path;
  int sent = 0;
  while (module_->ClientCount() == 2 && sent < 100000) {
    module_->NotifyClients(true, guid(kUsb), path);
    ++sent;
    ASSERT_EQ(notification(*reader), expected) << "after " << sent;
  }
  EXPECT_EQ(module_->ClientCount(), 1u) << sent << " notifications did not fill the stalled pipe";
  EXPECT_TRUE(logged("Write to client pipe failed"));
  // The dropped client finds the end of its pipe behind what did get through.
  std::vector<std::uint8_t> m;
  platform::ErrorCode e = err::kSuccess;
  for (int i = 0; i <= sent && e == err::kSuccess; ++i) e = stalled->Read(m, 30000);
  EXPECT_EQ(e, err::kBrokenPipe);
  module_->BroadcastPower(true);
  EXPECT_EQ(notification(*reader), u"s unused unused");
  a.send(u"d A1");
  EXPECT_EQ(a.reply(), wire(u"s err", true));
}

// With every command-pipe instance taken the listener cannot make the next one; it tries again
// after its delay and serves a new connection once an instance is free.
TEST_F(ShortTimeouts, TheListenerRetriesAFailedInstance) {
  std::vector<std::unique_ptr<Connection>> all;
  for (int i = 0; i < 255; ++i) {
    all.push_back(std::make_unique<Connection>());
    ASSERT_TRUE(all.back()->pipe) << i;
  }
  EXPECT_TRUE(eventually([&] { return logged("CreatePipe on client connect pipe failed"); }));
  all.front()->send(u"c 1 R1");
  EXPECT_EQ(all.front()->reply(), wire(u"p \\\\.\\pipe\\VLM_udev_R1", true));
  all.erase(all.begin() + 1);  // frees one instance
  Connection late;             // may wait in the socket's backlog until the retry makes an instance
  ASSERT_TRUE(late.pipe);
  late.send(u"c 1 L1");
  EXPECT_EQ(late.reply(), wire(u"p \\\\.\\pipe\\VLM_udev_L1", true));
}

class PerUserLimit : public CommandServer {
 protected:
  void Adjust(ModuleOptions& o) override {
    o.maxClients = 40;
    o.maxClientsPerUser = 16;
    o.clientPipeOpenMs = 600000;  // careless clients stay for the whole test
    o.maxCommandConnectionsPerUser = 8;
    o.commandReadGraceMs = 600000;  // so do silent connections
  }
  int refusals() {
    return loggedLines("Client refused: user " + std::to_string(::geteuid()) +
                       " has reached its limit of 16 clients");
  }
  int connectionRefusals() {
    return loggedLines("Command connection refused: user " + std::to_string(::geteuid()) +
                       " has reached its limit of 8 command connections");
  }
};

// Every client of one user counts against its share, whether it opened its notification pipe or
// not: the user's next client is refused until one of them leaves, another user is served
// throughout, and the event log tells the first refusal, not the next one within the minute.
TEST_F(PerUserLimit, OneUsersClientsTakeOnlyItsShare) {
  Connection flood;
  std::vector<std::unique_ptr<PipeClient>> opened;
  int answered = 0;
  for (int i = 0; i < 40; ++i) {
    const std::u16string id = u"flood" + Widen(std::to_string(i));
    flood.send(u"c 1 " + id);
    if (flood.reply()[0] != 'p') continue;
    ++answered;
    if (i % 2) opened.push_back(openNotifications(id));
  }
  EXPECT_EQ(answered, 16);
  EXPECT_EQ(refusals(), 1);
  flood.send(u"d flood1");
  EXPECT_EQ(flood.reply(), wire(u"s ok", true));
  flood.send(u"c 1 late1");
  EXPECT_EQ(flood.reply()[0], 'p');
  flood.send(u"c 1 late2");
  EXPECT_EQ(flood.reply(), wire(u"s err", true));
  EXPECT_EQ(refusals(), 1);
  if (::geteuid() != 0) GTEST_SKIP() << "acting as a second user needs root";
  EXPECT_EQ(asUser(65534, "c 1 other"), "p \\\\.\\pipe\\VLM_udev_other");
}

// One user's command connections, silent ones included, take only its share of the pipe's
// instances: its next connection is closed at once until one of its own ends, another user is
// served throughout, and the event log tells the first refusal, not the next one within the minute.
TEST_F(PerUserLimit, OneUsersConnectionsTakeOnlyItsShare) {
  std::vector<std::unique_ptr<Connection>> opened, kept;
  for (int i = 0; i < 20; ++i) opened.push_back(std::make_unique<Connection>());
  for (auto& c : opened)
    if (served(*c)) kept.push_back(std::move(c));
  EXPECT_EQ(kept.size(), 8u);
  EXPECT_EQ(connectionRefusals(), 1);
  kept.erase(kept.begin());  // one of the user's connections ends
  EXPECT_TRUE(eventually([&] {
    auto c = std::make_unique<Connection>();
    if (!served(*c)) return false;
    kept.push_back(std::move(c));
    return true;
  }));
  Connection over;
  EXPECT_FALSE(served(over));
  EXPECT_EQ(connectionRefusals(), 1);
  for (auto& c : kept) EXPECT_TRUE(served(*c));
  if (::geteuid() != 0) GTEST_SKIP() << "acting as a second user needs root";
  EXPECT_EQ(asUser(65534, "c 1 other"), "p \\\\.\\pipe\\VLM_udev_other");
}

class RefusalLines : public PerUserLimit {
 protected:
  static constexpr int kIntervalMs = 300;
  static constexpr int kWriteTimeoutMs = 50;
  void Adjust(ModuleOptions& o) override {
    PerUserLimit::Adjust(o);
    o.refusalLogIntervalMs = kIntervalMs;
    o.notificationWriteTimeoutMs = kWriteTimeoutMs;
  }
  // The refusals that the lines naming this user account for: one each, or the count it carries.
  static long accountedFor(const std::string& text, int& lines) {
    int also = 0;
    return accountedFor(text, lines, "", also);
  }
  // The same, and how many of those lines also say `also`, in one reading of the log: counts are
  // written as their intervals end, so a second reading may find more.
  static long accountedFor(const std::string& text, int& lines, const std::string& also, int& alsoLines) {
    long total = 0;
    lines = alsoLines = 0;
    for (const auto& line : platform::ReadEventLog(kServiceName)) {
      if (line.find(text) == std::string::npos) continue;
      ++lines;
      alsoLines += line.find(also) != std::string::npos;
      const auto counted = line.find("; ");
      total += counted == std::string::npos ? 1 : std::stol(line.substr(counted + 2));
    }
    return total;
  }
};

// A user at its share that takes and gives back its last place again and again is refused once a
// cycle; the event log gets its first refusal and then one line an interval at most, each line
// carrying the refusals since the one before, so that none is lost from the count.
TEST_F(RefusalLines, AUserAtItsShareIsCountedNotLoggedPerRefusal) {
  Connection command;  // the clients' connection, one of the user's own
  std::vector<std::unique_ptr<Connection>> held;
  std::size_t kept = 0;
  const auto connectionRefused = [&] {
    auto c = std::make_unique<Connection>();
    if (!served(*c)) return 1;
    held.push_back(std::move(c));
    return 0;
  };
  int named = 0;
  std::u16string last;
  const auto clientRefused = [&](const std::u16string& id) {
    command.send(u"c 1 " + id);
    const auto answer = command.reply();
    if (answer.empty() || answer[0] != 'p') return 1;
    last = id;
    return 0;
  };
  const auto disconnect = [&](const std::u16string& id) {
    command.send(u"d " + id);
    return command.reply() == wire(u"s ok", true);
  };
  struct Row {
    const char* what;
    const char* text;
    // Takes the user to its share and frees one place again; then one cycle. Each gives the
    // refusals it met.
    std::function<int()> fill, cycle;
  } rows[] = {
      {"command connections", "Command connection refused: user ",
       [&] {
         while (connectionRefused() == 0) {
         }
         held.pop_back();
         kept = held.size();
         return 1;
       },
       [&] {
         const int refused = connectionRefused() + connectionRefused();
         held.resize(kept);
         return refused;
       }},
      {"clients", "Client refused: user ",
       [&] {
         while (clientRefused(u"held" + Widen(std::to_string(named++))) == 0) {
         }
         EXPECT_TRUE(disconnect(last));
         return 1;
       },
       [&] {
         const int refused = clientRefused(u"cycling") + clientRefused(u"refused");
         EXPECT_TRUE(disconnect(last));
         return refused;
       }},
  };
  const std::string uid = std::to_string(::geteuid());
  for (auto& row : rows) {
    SCOPED_TRACE(row.what);
    using Clock = std::chrono::steady_clock;
    const auto began = Clock::now();
    long refused = row.fill();
    int cycles = 0;
    for (; cycles < 200 || Clock::now() - began < std::chrono::milliseconds(3 * kIntervalMs); ++cycles)
      refused += row.cycle();
    EXPECT_GE(refused, cycles);
    // A refusal an interval later, when the count of all before it may be written already: it is
    // written at once or counted in the next line, as the last line's time has it.
    std::this_thread::sleep_for(std::chrono::milliseconds(kIntervalMs + 50));
    refused += row.fill();
    int lines = 0;
    EXPECT_TRUE(eventually([&] { return accountedFor(row.text + uid + " ", lines) == refused; }))
        << accountedFor(row.text + uid + " ", lines) << " of " << refused << " refusals in the log";
    const auto intervals = (Clock::now() - began) / std::chrono::milliseconds(kIntervalMs);
    EXPECT_GE(lines, 2);
    EXPECT_LE(lines, 1 + intervals) << refused << " refusals in " << cycles << " cycles";
  }
}

// A burst of refusals, then silence: the refusals since the last line reach the log once the
// interval has passed, with no later refusal to bring them in; a second burst's reach it at the
// stop that follows at once.
TEST_F(RefusalLines, TheLastRefusalsOfABurstReachTheLogWithoutALaterOne) {
  std::vector<std::unique_ptr<Connection>> held;
  std::unique_ptr<Connection> command;
  int named = 0;
  struct Row {
    const char* what;
    const char* text;
    std::function<bool()> refused;  // takes one more place, if it is given
  } rows[] = {
      {"command connections", "Command connection refused: user ",
       [&] {
         held.push_back(std::make_unique<Connection>());
         return !served(*held.back());
       }},
      {"clients", "Client refused: user ",
       [&] {
         if (!command) command = std::make_unique<Connection>();
         command->send(u"c 1 n" + Widen(std::to_string(named++)));
         const auto answer = command->reply();
         return answer.empty() || answer[0] != 'p';
       }},
  };
  const std::string ofUser = std::to_string(::geteuid()) + " ";
  for (auto& row : rows) {
    SCOPED_TRACE(row.what);
    long refused = 0;
    const auto burst = [&] {
      // Up to the user's share, then on past it.
      for (int past = 0; past < 50;)
        if (row.refused()) ++refused, ++past;
    };
    burst();
    int lines = 0;
    EXPECT_TRUE(eventually([&] { return accountedFor(row.text + ofUser, lines) == refused; }))
        << accountedFor(row.text + ofUser, lines) << " of " << refused << " refusals in the log";
    burst();
    held.clear();
    command.reset();
    module_->StopServer();
    EXPECT_EQ(accountedFor(row.text + ofUser, lines), refused);
    EXPECT_GE(lines, 3);
    ASSERT_TRUE(module_->StartServer(&devices_));
  }
}

// Command connections that keep sending commands and never read the answers: every answer past
// what their pipes hold fails after the write time-out, over and over. The event log gets the
// user's first failed answer and then one line an interval at most, each naming the user and
// counting the failures since.
TEST_F(RefusalLines, AnswersLeftUnreadAreCountedNotLoggedPerAnswer) {
  std::vector<std::unique_ptr<Connection>> unread;
  for (int i = 0; i < 8; ++i) unread.push_back(std::make_unique<Connection>());  // the user's share
  std::vector<long> sent(unread.size());
  const auto command = wire(u"d ~unread~", false);
  const std::string failed = "Write answer to pipe failed";
  using Clock = std::chrono::steady_clock;
  const auto began = Clock::now();
  // Long enough for several intervals of failures, and for the line that counts them.
  for (auto polled = began; Clock::now() - began < std::chrono::seconds(60);) {
    for (std::size_t i = 0; i < unread.size(); ++i)
      if (unread[i]->pipe->Write(command.data(), command.size(), 0) == err::kSuccess) ++sent[i];
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (Clock::now() - polled < std::chrono::milliseconds(kIntervalMs)) continue;
    polled = Clock::now();
    if (Clock::now() - began >= std::chrono::milliseconds(4 * kIntervalMs) && loggedLines(failed) >= 2) break;
  }
  // Every command the service took got its answer or a failure: reading what arrived until the
  // answer to a last "c" tells the failures apart. That "c" goes only once the connection's
  // backlog is read and the pipe has stayed empty a while, so that its own answer meets an empty
  // pipe and cannot fail too, however late this thread reads it.
  long failures = 0;
  for (std::size_t i = 0; i < unread.size(); ++i) {
    Connection& c = *unread[i];
    const auto last = wire(u"c 1 last" + Widen(std::to_string(i)), false);
    bool lastSent = false;
    long answers = 0;
    for (std::vector<std::uint8_t> m; c.pipe->Read(m, 20 * kWriteTimeoutMs) == err::kSuccess;) ++answers;
    for (;;) {
      lastSent = lastSent || c.pipe->Write(last.data(), last.size(), 0) == err::kSuccess;
      std::vector<std::uint8_t> m;
      const platform::ErrorCode e = c.pipe->Read(m, lastSent ? 30000 : 10);
      if (e == err::kTimeout && !lastSent) continue;
      ASSERT_EQ(e, err::kSuccess);
      if (m[0] == 'p') break;
      ++answers;
    }
    failures += sent[i] - answers;
  }
  int lines = 0, naming = 0;
  const long accounted = accountedFor(failed, lines, ": user " + std::to_string(::geteuid()), naming);
  const auto intervals = (Clock::now() - began) / std::chrono::milliseconds(kIntervalMs);
  EXPECT_EQ(naming, lines) << "every line names the user";
  EXPECT_GE(lines, 2);
  EXPECT_LE(lines, 1 + intervals) << failures << " answers failed";
  // What failed after the last line waits for the next one.
  EXPECT_GT(accounted, lines);
  EXPECT_LE(accounted, failures);
}

class ClientLines : public RefusalLines {
 protected:
  static constexpr int kOpenMs = 2000;
  void Adjust(ModuleOptions& o) override {
    RefusalLines::Adjust(o);
    o.clientPipeOpenMs = kOpenMs;
  }
};

// What a user's clients cause on their notification pipes, again and again: pipes never opened,
// names whose pipe is there already, pipes never read. The event log gets the user's first line of
// each kind, then one line an interval at most, each naming the user and carrying the count since
// the line before, so that none is lost from the count.
TEST_F(ClientLines, WhatAUsersClientsCauseIsCountedNotLoggedPerClient) {
  Connection command;
  int named = 0;
  // Announces clients up to the user's share, each answered one handed to `then` at once; how many.
  const auto announce = [&](const std::function<void(const std::u16string&)>& then) {
    for (long n = 0;; ++n) {
      const std::u16string id = u"n" + Widen(std::to_string(named++));
      command.send(u"c 1 " + id);
      const auto answer = command.reply();
      if (answer.empty() || answer[0] != 'p') return n;
      if (then) then(id);
    }
  };
  const auto allDropped = [&] { EXPECT_TRUE(eventually([&] { return module_->ClientCount() == 0; })); };
  std::unique_ptr<platform::PipeServerInstance> squatter;
  platform::PipeServerOptions outbound;
  outbound.access = PipeAccess::Outbound;
  outbound.maxInstances = 1;
  ASSERT_EQ(platform::PipeServerInstance::Create("\\\\.\\pipe\\VLM_udev_taken", outbound, squatter),
            err::kSuccess);
  const std::u16string path = u"\\\\?\\usb#vid_7a2e&pid_0103#sn1#" + kUsb + u"-" + std::u16string(300, u'x');
  using Clock = std::chrono::steady_clock;
  const auto interval = std::chrono::milliseconds(kIntervalMs);
  struct Row {
    const char* what;
    const char* text;  // what every line of the kind says, before the user
    Clock::duration least;
    // Causes events of the kind, each one a line of its own before the rate; gives their count.
    std::function<long()> cycle;
  } rows[] = {
      {"clients announced and never opened, over several pipe-open times",
       "Client pipe not opened within 2000 ms", std::chrono::milliseconds(4 * kOpenMs),
       [&] {
         const long n = announce(nullptr);
         allDropped();
         return n;
       }},
      {"a name whose pipe is there already", "CreatePipe on client pipe failed", 3 * interval,
       [&] {
         command.send(u"c 1 taken");
         EXPECT_EQ(command.reply(), wire(u"s err", true));
         return 1L;
       }},
      {"notification pipes never read", "Write to client pipe failed", 3 * interval,
       [&] {
         std::vector<std::unique_ptr<PipeClient>> unread;
         announce([&](const std::u16string& id) {
           unread.push_back(openNotifications(id));
           command.send(u"r " + id + u" " + kUsb);
           EXPECT_EQ(command.reply(), wire(u"s ok", true));
         });
         // Until every pipe is full and its write has timed out.
         const auto giveUp = Clock::now() + std::chrono::seconds(60);
         while (module_->ClientCount() > 0 && Clock::now() < giveUp) {
           for (int i = 0; i < 64; ++i) module_->NotifyClients(true, guid(kUsb), path);
           std::this_thread::sleep_for(std::chrono::milliseconds(1));
         }
         allDropped();
         return static_cast<long>(unread.size());
       }},
  };
  const std::string user = ": user " + std::to_string(::geteuid());
  for (auto& row : rows) {
    SCOPED_TRACE(row.what);
    const auto began = Clock::now();
    long events = 0;
    while (Clock::now() - began < row.least) events += row.cycle();
    // Once an interval has passed, the next event brings in the count of all before it.
    std::this_thread::sleep_for(interval + std::chrono::milliseconds(50));
    const long beforeLast = events;
    events += row.cycle();
    int lines = 0, naming = 0;
    long accounted = 0;
    // The last cycle's events reach the log with no later one to bring them in.
    EXPECT_TRUE(eventually([&] {
      return (accounted = accountedFor(row.text, lines, user, naming)) > beforeLast;
    })) << accounted
        << " accounted for, " << beforeLast << " before the last cycle";
    const auto intervals = (Clock::now() - began) / interval;
    EXPECT_EQ(naming, lines) << "every line names the user";
    EXPECT_GE(lines, 2);
    EXPECT_LE(lines, 1 + intervals) << events << " events";
    EXPECT_LE(accounted, events);
  }
}
