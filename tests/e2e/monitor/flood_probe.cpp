// A user that announces many clients of the device monitor: as user UID it sends COUNT connects
// over one command connection and opens the notification pipe of each one answered, writes
// "answered A refused R" to OUTPUT, and holds every pipe until SIGTERM.
// Usage: monitor_flood_probe UID COUNT OUTPUT
#include <signal.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/named_pipe.h"
#include "platform/utf16_text.h"

namespace {

const char kCommandPipe[] = "\\\\.\\pipe\\VLM_UnifiedDeviceMonitor";
const std::u16string kAnswerPrefix = u"p ";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: monitor_flood_probe UID COUNT OUTPUT\n");
    return 2;
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  const uid_t uid = static_cast<uid_t>(std::strtoul(argv[1], nullptr, 10));
  const int count = std::atoi(argv[2]);
  // The connection carries the user's credentials; files are still reached as the caller's.
  if (::seteuid(uid) != 0) {
    std::perror("monitor_flood_probe: seteuid");
    return 1;
  }
  ::setfsuid(0);
  std::unique_ptr<platform::PipeClient> command;
  if (platform::PipeClient::Open(kCommandPipe, platform::PipeAccess::Duplex, command) !=
      platform::err::kSuccess) {
    std::fprintf(stderr, "monitor_flood_probe: cannot open the command pipe\n");
    return 1;
  }
  std::vector<std::unique_ptr<platform::PipeClient>> held;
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
  std::ofstream(argv[3]) << "answered " << answered << " refused " << refused << std::endl;
  int sig = 0;
  sigwait(&set, &sig);
  return 0;
}
