// Mailslots: path shapes, whole messages in order, one server per name, local and UDP hosts.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../sync/child_process.h"
#include "platform/mailslot.h"
#include "platform/runtime_dir.h"

using platform::MailslotClient;
using platform::MailslotServer;
using platform_test::ChildProcess;

namespace {

// Steps by 7 modulo 256, so seed 9 gives 9, 16, 23 and so on. The bytes repeat only after 256
// places, which makes lost or shifted parts visible, and different seeds tell messages apart.
std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> v(size);
  for (size_t i = 0; i < size; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
  return v;
}

// The word mailslot matches in any case and further backslashes belong to the name, as in "a\b".
// An empty host, an empty name or a single leading backslash is refused.
TEST(Mailslot, PathShapes) {
  struct Case {
    const char* path;
    bool ok;
    const char* host;
    const char* name;
  } cases[] = {
      {"\\\\.\\mailslot\\548TRACE", true, ".", "548TRACE"},
      {"\\\\WS-17\\MailSlot\\548TRACE", true, "WS-17", "548TRACE"},
      {"\\\\.\\mailslot\\a\\b", true, ".", "a\\b"},
      {"\\\\.\\mailslot\\", false, "", ""},
      {"\\\\.\\pipe\\548TRACE", false, "", ""},
      {"\\\\\\mailslot\\x", false, "", ""},
      {"\\.\\mailslot\\x", false, "", ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    std::string host, name;
    EXPECT_EQ(platform::ParseMailslotPath(c.path, &host, &name), c.ok) << c.path;
    if (c.ok) {
      EXPECT_EQ(host, c.host) << c.path;
      EXPECT_EQ(name, c.name) << c.path;
    }
  }
}

TEST(Mailslot, OpenFailsWithoutServer) {
  std::string error;
  MailslotClient c = MailslotClient::Open("\\\\.\\mailslot\\548TRACE", &error);
  EXPECT_FALSE(c.IsValid());
  EXPECT_FALSE(error.empty());
  // A client that failed to open may still be written to; the write just reports failure.
  EXPECT_FALSE(c.Write("x", 1));
}

TEST(Mailslot, MessagesArriveWholeAndInOrder) {
  MailslotServer server = MailslotServer::Create("548TRACE");
  ASSERT_TRUE(server.IsValid());
  MailslotClient client = MailslotClient::Open("\\\\.\\mailslot\\548TRACE");
  ASSERT_TRUE(client.IsValid());
  EXPECT_FALSE(client.IsRemote());
  // Includes an empty message, which must arrive as a message of its own, and one of 150000 bytes.
  // All six are written before the first read, so the mailslot has to hold them without a waiting
  // reader.
  const size_t sizes[] = {86, 0, 1, 2 * (1024 + 80), 60000, 150000};
  for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i)
    ASSERT_TRUE(client.Write(pattern(sizes[i], static_cast<uint8_t>(i)).data(), sizes[i])) << sizes[i];
  for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
    std::vector<uint8_t> got;
    ASSERT_TRUE(server.Read(&got, 10000));
    EXPECT_EQ(got, pattern(sizes[i], static_cast<uint8_t>(i))) << sizes[i];
  }
  std::vector<uint8_t> none;
  // Six were written and six read; a seventh would mean a message had been split or doubled.
  EXPECT_FALSE(server.Read(&none, 0));
}

TEST(Mailslot, ConcurrentWritersNeverMix) {
  MailslotServer server = MailslotServer::Create("548TRACE");
  ASSERT_TRUE(server.IsValid());
  constexpr int kWriters = 4, kEach = 300;
  constexpr size_t kSize = 2200;
  std::vector<std::unique_ptr<ChildProcess>> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.push_back(std::make_unique<ChildProcess>([w](ChildProcess&) {
      MailslotClient c = MailslotClient::Open("\\\\.\\mailslot\\548TRACE");
      if (!c.IsValid()) return 1;
      std::vector<uint8_t> msg(kSize);
      for (int i = 0; i < kEach; ++i) {
        // Fills the message with one byte holding the writer in its top two bits and the running
        // number in the lower six: writer 2 at i = 70 gives 128 + 6 = 134. Four writers use up the
        // range, as 3 * 64 + 63 is 255.
        for (size_t k = 0; k < kSize; ++k) msg[k] = static_cast<uint8_t>(w * 64 + (i % 64));
        if (!c.Write(msg.data(), msg.size())) return 2;
      }
      return 0;
    }));
  }
  // Counts the messages received from each writer. Writers may interleave freely, but each one's
  // own messages must keep their order.
  std::vector<int> next(kWriters, 0);
  for (int n = 0; n < kWriters * kEach; ++n) {
    std::vector<uint8_t> got;
    ASSERT_TRUE(server.Read(&got, 30000)) << "after " << n << " messages";
    ASSERT_EQ(got.size(), kSize);
    // Undoes the writers' packing: 134 / 64 is writer 2 and 134 % 64 is 6, which matches a count
    // of 70 modulo 64.
    int w = got[0] / 64;
    ASSERT_LT(w, kWriters);
    for (uint8_t b : got) ASSERT_EQ(b, got[0]) << "mixed message";
    EXPECT_EQ(got[0] % 64, next[static_cast<size_t>(w)] % 64) << "writer " << w << " out of order";
    ++next[static_cast<size_t>(w)];
  }
  // The exit code tells where a writer failed: 1 for opening, 2 for writing.
  for (auto& w : writers) EXPECT_EQ(w->Wait(), 0);
}

TEST(Mailslot, OneServerPerNameAndADeadOneIsReplaced) {
  ChildProcess child([](ChildProcess& self) {
    MailslotServer s = MailslotServer::Create("548TRACE");
    // Tells the parent that the name is taken, so its own attempt cannot come first.
    self.Send(s.IsValid() ? 's' : 'x');
    // Keeps the server open until the child is killed, so its destructor never runs and nothing is
    // tidied up.
    pause();
    return 0;
  });
  ASSERT_EQ(child.Receive(), 's');
  std::string error;
  EXPECT_FALSE(MailslotServer::Create("548TRACE", &error).IsValid());
  EXPECT_NE(error.find("already exists"), std::string::npos) << error;
  child.Kill();
  // Waits for the child's end, since its hold on the name lasts as long as the process.
  child.Wait();
  EXPECT_FALSE(MailslotClient::Open("\\\\.\\mailslot\\548TRACE").IsValid());  // nobody reads there
  MailslotServer again = MailslotServer::Create("548TRACE");
  ASSERT_TRUE(again.IsValid());
  MailslotClient c = MailslotClient::Open("\\\\.\\mailslot\\548TRACE");
  ASSERT_TRUE(c.Write("ok", 2));
  std::vector<uint8_t> got;
  ASSERT_TRUE(again.Read(&got, 10000));
  EXPECT_EQ(std::string(got.begin(), got.end()), "ok");
}

TEST(Mailslot, ForkedChildNeitherKeepsNorRemovesTheMailslot) {
  MailslotServer server = MailslotServer::Create("548TRACE");
  ASSERT_TRUE(server.IsValid());
  {
    ChildProcess child([&server](ChildProcess&) {
      // Must give up just this process's copy. The parent's server goes on, which the client
      // opened below confirms.
      server.Close();  // the child's copy
      return 0;
    });
    ASSERT_EQ(child.Wait(), 0);
  }
  MailslotClient c = MailslotClient::Open("\\\\.\\mailslot\\548TRACE");
  ASSERT_TRUE(c.IsValid());
  // Forked while the server is open and kept alive until it receives 'q', so it spans the parent's
  // Close and the new Create.
  ChildProcess holder([](ChildProcess& self) {
    self.Send('r');
    self.Receive();
    return 0;
  });
  // Until the child's fork handlers have run it still shares the lock.
  ASSERT_EQ(holder.Receive(), 'r');
  server.Close();
  // The holder is still running here. Had it kept its inherited copy of the lock, the name would
  // still be taken.
  EXPECT_TRUE(MailslotServer::Create("548TRACE").IsValid());  // the child holds no claim on the name
  holder.Send('q');
  EXPECT_EQ(holder.Wait(), 0);
}

// A closed mailslot leaves no file behind, neither does one a killed server left once the next
// server of the folder has started.
TEST(Mailslot, ClosedOrDeadServersLeaveNoFiles) {
  const std::string dir = platform::RuntimeSubDir("mailslot");
  // Lists the folder anew on each call, leaving out names that start with a dot.
  auto files = [&] {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') out.push_back(e->d_name);
      closedir(d);
    }
    return out;
  };
  ChildProcess child([](ChildProcess& self) {
    MailslotServer s = MailslotServer::Create("DEADSLOT");
    self.Send(s.IsValid() ? 's' : 'x');
    pause();
    return 0;
  });
  ASSERT_EQ(child.Receive(), 's');
  // Killed while its mailslot is open, so the files of DEADSLOT stay behind for the next server to
  // remove.
  child.Kill();
  child.Wait();
  {
    MailslotServer s = MailslotServer::Create("548TRACE");
    ASSERT_TRUE(s.IsValid());
    // Two files belong to the live server; leftovers of DEADSLOT would raise the count.
    EXPECT_EQ(2u, files().size());
  }
  EXPECT_EQ(std::vector<std::string>{}, files());
}

TEST(Mailslot, WritesFailOnceTheServerIsGone) {
  MailslotServer server = MailslotServer::Create("548TRACE");
  MailslotClient c = MailslotClient::Open("\\\\.\\mailslot\\548TRACE");
  ASSERT_TRUE(c.Write("a", 1));
  server.Close();
  // The client opened earlier is still there, but a write must not report success when no server
  // can read it.
  EXPECT_FALSE(c.Write("b", 1));
}

TEST(Mailslot, OtherHostsAreReachedOverUdp) {
  MailslotServer server = MailslotServer::Create("548TRACE", nullptr, 0, "127.0.0.1");
  ASSERT_TRUE(server.IsValid());
  ASSERT_GT(server.UdpPort(), 0);
  // The client takes the port from this variable, so it is set to the one the server reports
  // before a client opens.
  setenv("ORVA_MAILSLOT_PORT", std::to_string(server.UdpPort()).c_str(), 1);
  EXPECT_EQ(platform::MailslotUdpPort(), server.UdpPort());
  // Both names lead to this machine, yet they go over UDP; the local way is taken for the host "."
  // above.
  for (const char* host : {"localhost", "127.0.0.1"}) {
    MailslotClient c = MailslotClient::Open(std::string("\\\\") + host + "\\mailslot\\548TRACE");
    ASSERT_TRUE(c.IsValid()) << host;
    EXPECT_TRUE(c.IsRemote());
    std::vector<uint8_t> msg = pattern(2300, 9);
    ASSERT_TRUE(c.Write(msg.data(), msg.size()));
    std::vector<uint8_t> got;
    ASSERT_TRUE(server.Read(&got, 10000)) << host;
    EXPECT_EQ(got, msg);
  }
  std::string error;
  // The ending .invalid is reserved and never resolves, so the failure does not depend on the
  // network.
  EXPECT_FALSE(MailslotClient::Open("\\\\no-such-host.invalid\\mailslot\\548TRACE", &error).IsValid());
  EXPECT_FALSE(error.empty());
  unsetenv("ORVA_MAILSLOT_PORT");
}

TEST(Mailslot, UdpPortSetting) {
  struct Case {
    const char* value;
    int port;
  } cases[] = {{nullptr, 20548}, {"6000", 6000}, {"0", 20548}, {"70000", 20548}, {"12x", 20548}};
  // A null value stands for an unset variable. Zero, a number above 65535 and digits followed by a
  // letter all fall back to 20548 instead of being cut or partly read.
  for (const Case& c : cases) {
    if (c.value)
      setenv("ORVA_MAILSLOT_PORT", c.value, 1);
    else
      unsetenv("ORVA_MAILSLOT_PORT");
    EXPECT_EQ(platform::MailslotUdpPort(), c.port) << (c.value ? c.value : "(unset)");
  }
  unsetenv("ORVA_MAILSLOT_PORT");
}

}  // namespace
