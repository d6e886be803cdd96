// A user that takes far more of the device monitor than its share, as user UID, in one of these ways:
//   clients            sends COUNT connects over one command connection and opens the notification
//                      pipe of each one answered; writes "answered A refused R" to OUTPUT.
//   long-ids           the same with identifiers of 120 characters, whose pipe names are longer
//                      than a socket path may be.
//   connections        opens COUNT command connections and says nothing on them; writes "opened O
//                      refused R" (R: not opened within 20 s), then "ended E in T ms" once the
//                      service has ended E of them (at most 60 s later).
//   connection-cycles  fills its share of command connections, each kept by one command, frees one
//                      place, then COUNT times opens two connections and closes both; writes
//                      "cycles C refused R" (R: connections the service closed at once).
//   client-cycles      fills its share of clients (their notification pipes opened), frees one,
//                      then COUNT times connects two clients and disconnects the one answered;
//                      writes "cycles C refused R".
//   unread             opens COUNT command connections and sends commands on each, never reading
//                      the answers, until the service's sending toward each is full; writes
//                      "unread U" (U: connections found full within 120 s).
// Holds whatever it still has until SIGTERM.
// Usage: monitor_flood_probe UID MODE COUNT OUTPUT
#include <linux/sockios.h>
#include <signal.h>
#include <sys/fsuid.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/named_pipe.h"
#include "platform/utf16_text.h"

namespace {

const char kCommandPipe[] = "\\\\.\\pipe\\VLM_UnifiedDeviceMonitor";
const std::u16string kAnswerPrefix = u"p ";
using Pipes = std::vector<std::unique_ptr<platform::PipeClient>>;

// A command connection of its own socket, for what the pipe client does not show: the bytes of
// its commands the service has not read yet (SIOCOUTQ) and of the answers it has not read itself
// (SIOCINQ).
struct Socket {
  int fd;
  explicit Socket(const std::string& path) : fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0)) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof addr.sun_path) return;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int queued(unsigned long request) const {
    int n = 0;
    return ::ioctl(fd, request, &n) == 0 ? n : -1;
  }
};

// What a flood keeps until the end.
struct Holdings {
  Pipes pipes;
  std::vector<std::unique_ptr<Socket>> sockets;
};

// A busy pipe is waited for as a client does, so the user really asks for every connection.
std::unique_ptr<platform::PipeClient> openCommandPipe() {
  std::unique_ptr<platform::PipeClient> pipe;
  platform::ErrorCode e = platform::err::kPipeBusy;
  for (int waited = 0; waited < 20000 && e == platform::err::kPipeBusy; waited += 10) {
    e = platform::PipeClient::Open(kCommandPipe, platform::PipeAccess::Duplex, pipe);
    if (e == platform::err::kPipeBusy) ::usleep(10 * 1000);
  }
  if (e != platform::err::kSuccess) pipe.reset();
  return pipe;
}

std::vector<std::uint8_t> commandBytes(const std::string& text) {
  return platform::EncodeUtf16le(platform::WidenText(text), false);
}

// The answer to one command; empty when the pipe ended first.
std::u16string ask(platform::PipeClient& pipe, const std::string& command) {
  const auto bytes = commandBytes(command);
  std::vector<std::uint8_t> answer;
  pipe.Write(bytes.data(), bytes.size(), 10000);
  if (pipe.Read(answer, 30000) != platform::err::kSuccess) return {};
  return platform::UpToNul(platform::DecodeUtf16le(answer));
}

// Whether the service kept a new connection: it answers a command on it.
bool kept(std::unique_ptr<platform::PipeClient>& pipe) {
  return pipe && !ask(*pipe, "d ~probe~").empty();
}

enum class Answer { Refused, Kept, Failed };

// Opens and keeps the notification pipe of the client an answer names.
Answer holdClient(const std::u16string& answer, Pipes& held) {
  if (answer.compare(0, kAnswerPrefix.size(), kAnswerPrefix) != 0) return Answer::Refused;
  std::unique_ptr<platform::PipeClient> notifications;
  if (platform::PipeClient::Open(platform::Utf8Text(answer.substr(kAnswerPrefix.size())),
                                 platform::PipeAccess::Inbound, notifications) != platform::err::kSuccess) {
    std::fprintf(stderr, "monitor_flood_probe: cannot open a notification pipe\n");
    return Answer::Failed;
  }
  held.push_back(std::move(notifications));
  return Answer::Kept;
}

int announceClients(int count, const char* output, Holdings& held, std::size_t idLength) {
  std::unique_ptr<platform::PipeClient> command = openCommandPipe();
  if (!command) {
    std::fprintf(stderr, "monitor_flood_probe: cannot open the command pipe\n");
    return 1;
  }
  int answered = 0, refused = 0;
  for (int i = 0; i < count; ++i) {
    std::string id = "flood-" + std::to_string(::getpid()) + "-" + std::to_string(i) + "-";
    id.resize(std::max(id.size(), idLength), 'x');
    const std::u16string answer = ask(*command, "c 1 " + id);
    if (answer.empty()) {
      std::fprintf(stderr, "monitor_flood_probe: no answer to connect %d\n", i);
      return 1;
    }
    const Answer h = holdClient(answer, held.pipes);
    if (h == Answer::Failed) return 1;
    ++(h == Answer::Kept ? answered : refused);
  }
  held.pipes.push_back(std::move(command));
  std::ofstream(output) << "answered " << answered << " refused " << refused << std::endl;
  return 0;
}

int floodClients(int count, const char* output, Holdings& held) {
  return announceClients(count, output, held, 0);
}

int floodLongIds(int count, const char* output, Holdings& held) {
  return announceClients(count, output, held, 120);
}

int floodConnections(int count, const char* output, Holdings& held) {
  int refused = 0;
  for (int i = 0; i < count; ++i) {
    std::unique_ptr<platform::PipeClient> pipe = openCommandPipe();
    if (pipe)
      held.pipes.push_back(std::move(pipe));
    else
      ++refused;
  }
  std::ofstream out(output);
  out << "opened " << held.pipes.size() << " refused " << refused << std::endl;
  // The service ends a connection by closing it: a read fails. Nothing is ever sent.
  const auto begin = std::chrono::steady_clock::now();
  const auto deadline = begin + std::chrono::seconds(60);
  std::vector<bool> ended(held.pipes.size(), false);
  std::size_t endedCount = 0;
  while (endedCount < held.pipes.size() && std::chrono::steady_clock::now() < deadline) {
    for (std::size_t i = 0; i < held.pipes.size(); ++i) {
      std::vector<std::uint8_t> m;
      if (!ended[i] && held.pipes[i]->Read(m, 0) == platform::err::kBrokenPipe) {
        ended[i] = true;
        ++endedCount;
      }
    }
    ::usleep(20 * 1000);
  }
  out << "ended " << endedCount << " in "
      << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin)
             .count()
      << " ms" << std::endl;
  return 0;
}

int cycleConnections(int count, const char* output, Holdings& held) {
  int refused = 0;
  for (;;) {
    std::unique_ptr<platform::PipeClient> pipe = openCommandPipe();
    if (!kept(pipe)) {
      ++refused;
      break;
    }
    held.pipes.push_back(std::move(pipe));
  }
  if (!held.pipes.empty()) held.pipes.pop_back();
  for (int i = 0; i < count; ++i) {
    std::unique_ptr<platform::PipeClient> first = openCommandPipe();
    refused += !kept(first);
    std::unique_ptr<platform::PipeClient> second = openCommandPipe();
    refused += !kept(second);
  }
  std::ofstream(output) << "cycles " << count << " refused " << refused << std::endl;
  return 0;
}

int cycleClients(int count, const char* output, Holdings& held) {
  std::unique_ptr<platform::PipeClient> command = openCommandPipe();
  if (!command) {
    std::fprintf(stderr, "monitor_flood_probe: cannot open the command pipe\n");
    return 1;
  }
  const std::string prefix = "cycle-" + std::to_string(::getpid()) + "-";
  int refused = 0;
  std::string last;
  for (int i = 0;; ++i) {
    const std::string id = prefix + "held" + std::to_string(i);
    // An opened pipe keeps the client for as long as the test runs.
    const Answer h = holdClient(ask(*command, "c 1 " + id), held.pipes);
    if (h == Answer::Failed) return 1;
    if (h == Answer::Refused) {
      ++refused;
      break;
    }
    last = id;
  }
  if (ask(*command, "d " + last) != u"s ok") {
    std::fprintf(stderr, "monitor_flood_probe: %s not disconnected\n", last.c_str());
    return 1;
  }
  for (int i = 0; i < count; ++i) {
    std::vector<std::string> answered;
    for (const char* name : {"a", "b"}) {
      const std::string id = prefix + name;
      if (ask(*command, "c 1 " + id).compare(0, kAnswerPrefix.size(), kAnswerPrefix) == 0)
        answered.push_back(id);
      else
        ++refused;
    }
    for (const auto& id : answered) ask(*command, "d " + id);
  }
  held.pipes.push_back(std::move(command));
  std::ofstream(output) << "cycles " << count << " refused " << refused << std::endl;
  return 0;
}

int leaveUnread(int count, const char* output, Holdings& held) {
  const std::string path = platform::PipeSocketPath(kCommandPipe);
  for (int i = 0; i < count; ++i) {
    held.sockets.push_back(std::make_unique<Socket>(path));
    if (held.sockets.back()->fd < 0) {
      std::fprintf(stderr, "monitor_flood_probe: connection %d not opened\n", i);
      return 1;
    }
  }
  // One command at a time on each connection, its answer left unread. Once the service has read a
  // command and its answer does not come, the service's sending toward it is full; nothing more
  // is sent there, so the service has no command of it left to read.
  const auto command = commandBytes("d ~unread~");
  using Clock = std::chrono::steady_clock;
  const auto giveUp = Clock::now() + std::chrono::seconds(120);
  struct State {
    int answers = -1;  // bytes of answers waiting here when the last command went
    Clock::time_point sent;
    bool full = false;
  };
  std::vector<State> states(held.sockets.size());
  std::size_t full = 0;
  while (full < states.size() && Clock::now() < giveUp) {
    for (std::size_t i = 0; i < states.size(); ++i) {
      State& st = states[i];
      Socket& s = *held.sockets[i];
      if (st.full) continue;
      const int waiting = s.queued(SIOCINQ);
      if (st.answers >= 0 && waiting <= st.answers) {
        // Not yet answered: full once the command has been read and no answer came for a while.
        if (s.queued(SIOCOUTQ) == 0 && Clock::now() - st.sent > std::chrono::seconds(2)) {
          st.full = true;
          ++full;
        }
        continue;
      }
      if (::send(s.fd, command.data(), command.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
        std::fprintf(stderr, "monitor_flood_probe: a command was not taken\n");
        return 1;
      }
      st.answers = waiting;
      st.sent = Clock::now();
    }
    ::usleep(1000);
  }
  std::ofstream(output) << "unread " << full << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using Flood = int (*)(int, const char*, Holdings&);
  static const struct {
    const char* name;
    Flood flood;
  } kModes[] = {
      {"clients", floodClients},         {"long-ids", floodLongIds},
      {"connections", floodConnections}, {"connection-cycles", cycleConnections},
      {"client-cycles", cycleClients},   {"unread", leaveUnread},
  };
  Flood flood = nullptr;
  for (const auto& m : kModes)
    if (argc == 5 && std::strcmp(argv[2], m.name) == 0) flood = m.flood;
  if (!flood) {
    std::fprintf(
        stderr,
        "usage: monitor_flood_probe UID clients|long-ids|connections|connection-cycles|client-cycles|unread "
        "COUNT OUTPUT\n");
    return 2;
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  const uid_t uid = static_cast<uid_t>(std::strtoul(argv[1], nullptr, 10));
  const int count = std::atoi(argv[3]);
  // The connection carries the user's credentials; files are still reached as the caller's.
  if (::seteuid(uid) != 0) {
    std::perror("monitor_flood_probe: seteuid");
    return 1;
  }
  ::setfsuid(0);
  Holdings held;
  const int rc = flood(count, argv[4], held);
  if (rc != 0) return rc;
  int sig = 0;
  sigwait(&set, &sig);
  return 0;
}
