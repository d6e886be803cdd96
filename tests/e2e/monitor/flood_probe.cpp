// A user that takes far more of the device monitor than its share, as user UID, in one of two ways:
//   clients      sends COUNT connects over one command connection and opens the notification pipe
//                of each one answered; writes "answered A refused R" to OUTPUT.
//   connections  opens COUNT command connections and says nothing on them; writes "opened O
//                refused R" (R: not opened within 20 s), then "ended E in T ms" once the service
//                has ended E of them (at most 60 s later).
// Holds whatever it still has until SIGTERM.
// Usage: monitor_flood_probe UID clients|connections COUNT OUTPUT
#include <signal.h>
#include <sys/fsuid.h>
#include <unistd.h>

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

int floodClients(int count, const char* output, Pipes& held) {
  std::unique_ptr<platform::PipeClient> command;
  if (platform::PipeClient::Open(kCommandPipe, platform::PipeAccess::Duplex, command) !=
      platform::err::kSuccess) {
    std::fprintf(stderr, "monitor_flood_probe: cannot open the command pipe\n");
    return 1;
  }
  int answered = 0, refused = 0;
  for (int i = 0; i < count; ++i) {
    const std::string id = "flood-" + std::to_string(::getpid()) + "-" + std::to_string(i);
    const auto bytes = platform::EncodeUtf16le(platform::WidenText("c 1 " + id), false);
    std::vector<std::uint8_t> answer;
    if (command->Write(bytes.data(), bytes.size(), 10000) != platform::err::kSuccess ||
        command->Read(answer, 30000) != platform::err::kSuccess) {
      std::fprintf(stderr, "monitor_flood_probe: no answer to connect %d\n", i);
      return 1;
    }
    const std::u16string text = platform::UpToNul(platform::DecodeUtf16le(answer));
    if (text.compare(0, kAnswerPrefix.size(), kAnswerPrefix) != 0) {
      ++refused;
      continue;
    }
    std::unique_ptr<platform::PipeClient> notifications;
    if (platform::PipeClient::Open(platform::Utf8Text(text.substr(kAnswerPrefix.size())),
                                   platform::PipeAccess::Inbound, notifications) != platform::err::kSuccess) {
      std::fprintf(stderr, "monitor_flood_probe: cannot open the notification pipe of %s\n", id.c_str());
      return 1;
    }
    held.push_back(std::move(notifications));
    ++answered;
  }
  held.push_back(std::move(command));
  std::ofstream(output) << "answered " << answered << " refused " << refused << std::endl;
  return 0;
}

int floodConnections(int count, const char* output, Pipes& held) {
  int refused = 0;
  for (int i = 0; i < count; ++i) {
    std::unique_ptr<platform::PipeClient> pipe;
    // A busy pipe is waited for as a client does, so the user really asks for every connection.
    platform::ErrorCode e = platform::err::kPipeBusy;
    for (int waited = 0; waited < 20000 && e == platform::err::kPipeBusy; waited += 10) {
      e = platform::PipeClient::Open(kCommandPipe, platform::PipeAccess::Duplex, pipe);
      if (e == platform::err::kPipeBusy) ::usleep(10 * 1000);
    }
    if (e == platform::err::kSuccess)
      held.push_back(std::move(pipe));
    else
      ++refused;
  }
  std::ofstream out(output);
  out << "opened " << held.size() << " refused " << refused << std::endl;
  // The service ends a connection by closing it: a read fails. Nothing is ever sent.
  const auto begin = std::chrono::steady_clock::now();
  const auto deadline = begin + std::chrono::seconds(60);
  std::vector<bool> ended(held.size(), false);
  std::size_t endedCount = 0;
  while (endedCount < held.size() && std::chrono::steady_clock::now() < deadline) {
    for (std::size_t i = 0; i < held.size(); ++i) {
      std::vector<std::uint8_t> m;
      if (!ended[i] && held[i]->Read(m, 0) == platform::err::kBrokenPipe) {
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

}  // namespace

int main(int argc, char** argv) {
  const bool clients = argc == 5 && std::strcmp(argv[2], "clients") == 0;
  if (argc != 5 || (!clients && std::strcmp(argv[2], "connections") != 0)) {
    std::fprintf(stderr, "usage: monitor_flood_probe UID clients|connections COUNT OUTPUT\n");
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
  Pipes held;
  const int rc = clients ? floodClients(count, argv[4], held) : floodConnections(count, argv[4], held);
  if (rc != 0) return rc;
  int sig = 0;
  sigwait(&set, &sig);
  return 0;
}
