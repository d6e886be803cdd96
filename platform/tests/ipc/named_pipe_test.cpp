/*
 * Runs both ends of named pipes inside one process, over the socket files that stand for the pipe
 * names. Most tests start from a Pair, which creates a server instance, opens a client and then
 * accepts it; the others build the ends by hand to reach refusals, limits and one-way access. Some
 * tests also look at the file system, since a pipe's name, access rights and clean-up show there
 * as a socket, a lock file and their folder. The tests share one pipe name, so each has to drop
 * its instances before the next begins.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "platform/named_pipe.h"

namespace platform {

namespace {

const char kName[] = "\\\\.\\pipe\\test_pipe";

// Opens the client before the server calls Connect, so a single thread can do both: the client is
// already waiting when Connect runs. With Connect first, the thread would wait for a client it has
// yet to open.
struct Pair {
  std::unique_ptr<PipeServerInstance> server;
  std::unique_ptr<PipeClient> client;
  explicit Pair(PipeServerOptions o = {}) {
    EXPECT_EQ(PipeServerInstance::Create(kName, o, server), err::kSuccess);
    EXPECT_EQ(PipeClient::Open(kName, PipeAccess::Duplex, client), err::kSuccess);
    EXPECT_EQ(server->Connect(), err::kSuccess);
  }
};

}  // namespace

TEST(NamedPipe, MessagesKeepTheirBoundariesUpToTheReadLimit) {
  Pair p;
  // The four messages are written before the first read, so they have to queue as separate
  // messages. The sizes lie below, at and just above the read limit, with a short one last to show
  // where the next read starts.
  for (std::size_t size : {std::size_t(1), kPipeReadLimit, kPipeReadLimit + 1, std::size_t(3)}) {
    std::vector<std::uint8_t> m(size, 0x41);
    ASSERT_EQ(p.client->Write(m.data(), m.size(), 5000), err::kSuccess);
  }
  std::vector<std::uint8_t> got;
  EXPECT_EQ(p.server->Read(got), err::kSuccess);
  EXPECT_EQ(got.size(), 1u);
  EXPECT_EQ(p.server->Read(got), err::kSuccess);
  EXPECT_EQ(got.size(), kPipeReadLimit);
  // The message is one byte over the limit. What did not fit is dropped and not handed to the next
  // read, which would otherwise return 1 byte instead of 3.
  EXPECT_EQ(p.server->Read(got), err::kMoreData);
  EXPECT_EQ(p.server->Read(got), err::kSuccess);  // the next message is whole
  EXPECT_EQ(got.size(), 3u);
}

TEST(NamedPipe, NamesInstancesAndMissingPipes) {
  std::unique_ptr<PipeClient> c;
  EXPECT_EQ(PipeClient::Open(kName, PipeAccess::Duplex, c), err::kFileNotFound);
  EXPECT_EQ(PipeClient::Open("\\\\.\\mailslot\\x", PipeAccess::Duplex, c), err::kInvalidName);
  PipeServerOptions o;
  o.maxInstances = 2;
  o.firstInstance = true;
  std::unique_ptr<PipeServerInstance> a, b, d;
  ASSERT_EQ(PipeServerInstance::Create(kName, o, a), err::kSuccess);
  EXPECT_EQ(PipeServerInstance::Create(kName, o, b), err::kAccessDenied);  // first instance taken
  o.firstInstance = false;
  EXPECT_EQ(PipeServerInstance::Create(kName, o, b), err::kSuccess);
  // Two instances are open and maxInstances is 2, so the third is turned away as busy, not as
  // denied.
  EXPECT_EQ(PipeServerInstance::Create(kName, o, d), err::kPipeBusy);
  a.reset();
  b.reset();
  EXPECT_EQ(PipeClient::Open(kName, PipeAccess::Duplex, c),
            err::kFileNotFound);  // gone with its last instance
}

// A name is usable exactly when its socket path fits a socket's address; escaped bytes take three.
TEST(NamedPipe, UsableNamesAreThoseWhosePathFits) {
  const std::string prefix = "\\\\.\\pipe\\";
  // The name x adds one byte to the path, so taking one off leaves the length of the folder with
  // its slash.
  const std::size_t folder = PipeSocketPath(prefix + "x").size() - 1;
  // Guarantees a room of at least 4, so the room - 3 and room - 2 below cannot wrap around.
  ASSERT_LT(folder + 4, sizeof(sockaddr_un{}.sun_path));
  // One byte of sun_path is kept for the closing null. With the 108 bytes Linux has and a folder
  // part of 30, the room is 77.
  const std::size_t room = sizeof(sockaddr_un{}.sun_path) - 1 - folder;
  // With a room of 77, 74 letters and a blank escaped to three bytes fill it exactly, while 75
  // letters and the blank need 78.
  const struct {
    const char* what;
    std::string name;
    bool usable;
  } cases[] = {
      {"no pipe name", "\\\\.\\mailslot\\x", false},
      {"the longest that fits", prefix + std::string(room, 'a'), true},
      {"one byte longer", prefix + std::string(room + 1, 'a'), false},
      {"an escaped byte at the end of the room", prefix + std::string(room - 3, 'a') + " ", true},
      {"an escaped byte one past it", prefix + std::string(room - 2, 'a') + " ", false},
  };
  // The check and the actual creation have to agree on each name, so a caller can rely on
  // PipeNameUsable beforehand.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PipeNameUsable(c.name), c.usable);
    std::unique_ptr<PipeServerInstance> server;
    const ErrorCode made = PipeServerInstance::Create(c.name, {}, server);
    if (c.usable)
      EXPECT_EQ(made, err::kSuccess);
    else
      EXPECT_EQ(made, err::kInvalidName);
  }
}

TEST(NamedPipe, SocketIsNotWorldAccessibleAndNamesItsServer) {
  Pair p;
  struct stat st {};
  std::string path = PipeSocketPath(kName);
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  ASSERT_EQ(::stat(path.substr(0, path.rfind('/')).c_str(), &st), 0);
  // None of the bits for other users may be set on the folder, whatever the socket's own mode is.
  EXPECT_EQ(st.st_mode & 0007, 0u);
  PipePeer server;
  ASSERT_EQ(p.client->Server(server), err::kSuccess);
  // Both ends live in this process, so the server the client sees is the test itself.
  EXPECT_EQ(server.pid, ::getpid());
  EXPECT_EQ(server.uid, ::getuid());
}

// The pipe folder is the creating user's, with access for its group only, and a folder
// loosened by hand is tightened again by the next pipe.
TEST(NamedPipe, PipeFolderBelongsToItsUserAndAdmitsOnlyItsGroup) {
  std::string dir;
  {
    Pair p;
    std::string path = PipeSocketPath(kName);
    dir = path.substr(0, path.rfind('/'));
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::getuid());
    // The mask 07777 takes in the set-id and sticky bits as well, so a stray one of those fails
    // the test too.
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_uid, ::getuid());
  }
  // The first pair is gone by now, so the next one meets an existing folder with the wrong mode.
  ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
  Pair again;
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  std::vector<std::uint8_t> m{1, 2, 3};
  EXPECT_EQ(again.client->Write(m.data(), m.size(), 5000), err::kSuccess);
}

TEST(NamedPipe, StaleSocketFileIsReplaced) {
  std::string path = PipeSocketPath(kName);
  // An ordinary file sits where the socket has to go. Binding a Unix socket to an existing path
  // fails, so Create must remove the file first.
  std::ofstream(path) << "left by a dead process";
  std::unique_ptr<PipeServerInstance> s;
  EXPECT_EQ(PipeServerInstance::Create(kName, {}, s), err::kSuccess);
  std::unique_ptr<PipeClient> c;
  EXPECT_EQ(PipeClient::Open(kName, PipeAccess::Duplex, c), err::kSuccess);
}

// Sorted because readdir promises no order and the tests compare whole lists. Names starting with
// a dot are left out, and a folder that cannot be opened gives an empty list.
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') out.push_back(e->d_name);
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A closed pipe leaves no file behind; the first pipe of a process removes what dead processes
// left, and keeps what a live one holds.
TEST(NamedPipe, ClosedPipesLeaveNoFilesAndStaleOnesAreSwept) {
  const std::string socket = PipeSocketPath("\\\\.\\pipe\\VLM_udev_x");
  const std::string dir = socket.substr(0, socket.rfind('/'));
  for (const char* name : {"dead", "dead.lock", "alive", "alive.lock"}) std::ofstream(dir + "/" + name) << "";
  int held = open((dir + "/alive.lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // The held lock is what marks "alive" as in use; "dead.lock" exists too, but nobody has locked
  // it. An flock belongs to the opened file, so a second open of alive.lock conflicts with this
  // one even within the same process.
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  {
    Pair p;
    std::unique_ptr<PipeServerInstance> other;
    ASSERT_EQ(PipeServerInstance::Create("\\\\.\\pipe\\VLM_udev_x", {}, other), err::kSuccess);
    // Each open pipe accounts for two files, its socket and its lock, and the two "dead" files are
    // already gone.
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"VLM_udev_x", "VLM_udev_x.lock", "alive", "alive.lock",
                                                      "test_pipe", "test_pipe.lock"}));
  }
  EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"alive", "alive.lock"}));
  // Released after the last listing, because without the lock the "alive" files would count as
  // left over.
  close(held);
}

TEST(NamedPipe, CancelReleasesWaits) {
  std::unique_ptr<PipeServerInstance> s;
  ASSERT_EQ(PipeServerInstance::Create(kName, {}, s), err::kSuccess);
  std::thread t([&] { EXPECT_EQ(s->Connect(), err::kOperationAborted); });
  // Nothing tells whether the thread has reached Connect yet. The result must be the same either
  // way, so a Cancel that comes first has to be remembered.
  s->Cancel();
  t.join();

  // The instance s is still open, so this pair adds a second one under the same name.
  Pair p;
  std::thread r([&] {
    std::vector<std::uint8_t> m;
    EXPECT_EQ(p.client->Read(m), err::kOperationAborted);
  });
  p.client->Cancel();
  r.join();
}

TEST(NamedPipe, ClosedPeerAndStalledReader) {
  Pair p;
  std::vector<std::uint8_t> chunk(2048, 1);
  ErrorCode e = err::kSuccess;
  // Writes until the buffers are full and a write runs into its 50 ms limit. The bound of 100000
  // rounds, about 200 MB, keeps the loop finite should that never happen.
  for (int i = 0; i < 100000 && e == err::kSuccess; ++i) e = p.server->Write(chunk.data(), chunk.size(), 50);
  EXPECT_EQ(e, err::kTimeout);  // the client never reads
  // A timeout alone must not be taken for a closed peer.
  EXPECT_FALSE(p.server->PeerClosed());
  std::vector<std::uint8_t> m;
  EXPECT_EQ(p.server->Read(m, 50), err::kTimeout);  // nor writes
  p.client.reset();
  EXPECT_TRUE(p.server->PeerClosed());
  // Once the peer is gone the two directions report different errors: a write gets kNoData, a read
  // kBrokenPipe.
  EXPECT_EQ(p.server->Write(chunk.data(), chunk.size(), 50), err::kNoData);
  EXPECT_EQ(p.server->Read(m), err::kBrokenPipe);
}

TEST(NamedPipe, OneWayPipes) {
  PipeServerOptions o;
  // Access is named from each end's own view, so the server's Outbound pairs with the client's
  // Inbound.
  o.access = PipeAccess::Outbound;
  o.maxInstances = 1;
  std::unique_ptr<PipeServerInstance> s;
  ASSERT_EQ(PipeServerInstance::Create(kName, o, s), err::kSuccess);
  std::unique_ptr<PipeClient> c;
  ASSERT_EQ(PipeClient::Open(kName, PipeAccess::Inbound, c), err::kSuccess);
  ASSERT_EQ(s->Connect(), err::kSuccess);
  std::vector<std::uint8_t> m;
  EXPECT_EQ(s->Read(m), err::kAccessDenied);
  EXPECT_EQ(c->Write("x", 1), err::kAccessDenied);
  ASSERT_EQ(s->Write("x", 1, 1000), err::kSuccess);
  EXPECT_EQ(c->Read(m, 5000), err::kSuccess);
  EXPECT_EQ(s->Disconnect(), err::kSuccess);
  // The one message was read before the disconnect, so nothing is left to deliver and the read
  // reports the break.
  EXPECT_EQ(c->Read(m, 5000), err::kBrokenPipe);
}

}  // namespace platform
