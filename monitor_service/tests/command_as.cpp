// Sends one command to the monitor service as another user and prints the answer: the connection
// carries that user's credentials while the files are still reached as the caller (root) reaches
// them. Usage: monitor_command_as UID COMMAND
#include <sys/fsuid.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "monitor_service/monitor_message.h"
#include "platform/named_pipe.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: monitor_command_as UID COMMAND\n");
    return 2;
  }
  const uid_t uid = static_cast<uid_t>(std::strtoul(argv[1], nullptr, 10));
  if (::seteuid(uid) != 0) {
    std::perror("monitor_command_as: seteuid");
    return 1;
  }
  ::setfsuid(0);
  std::unique_ptr<platform::PipeClient> pipe;
  if (platform::PipeClient::Open(monitor_service::kCommandPipeName, platform::PipeAccess::Duplex, pipe) !=
      platform::err::kSuccess) {
    std::fprintf(stderr, "monitor_command_as: cannot open the command pipe\n");
    return 1;
  }
  const auto bytes = monitor_service::EncodeUtf16le(monitor_service::Widen(argv[2]), false);
  std::vector<std::uint8_t> answer;
  if (pipe->Write(bytes.data(), bytes.size(), 10000) != platform::err::kSuccess ||
      pipe->Read(answer, 30000) != platform::err::kSuccess) {
    std::fprintf(stderr, "monitor_command_as: no answer\n");
    return 1;
  }
  std::printf("%s\n", monitor_service::ToUtf8(monitor_service::UpToNul(monitor_service::DecodeUtf16le(
                                                  answer.data(), answer.size())))
                          .c_str());
  return 0;
}
