#include "layout_server/CommandLine.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

const char kDefaultBindAddress[] = "127.0.0.1";

namespace {

const char* const kValueOptions[] = {"-b", "-t"};

bool isValueOption(const char* argument) {
  for (const char* option : kValueOptions)
    if (std::strcmp(argument, option) == 0) return true;
  return false;
}

std::string optionValue(int argc, char** argv, const char* option, const std::string& otherwise) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], option) == 0) return argv[i + 1];
  return otherwise;
}

}  // namespace

uint16_t parseCommandLine(int argc, char** argv) {
  if (argc <= 1) return kDefaultPort;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "-p", 2) != 0) continue;
    if (i + 1 >= argc) return 0;
    std::istringstream in(argv[i + 1]);
    int value = 0;
    if (!(in >> value)) return 0;
    return value >= 1024 && value <= 65535 ? static_cast<uint16_t>(value) : 0;
  }
  // Without the port switch the other options, each with its value, keep the default port.
  bool option = false;
  for (int i = 1; i < argc; ++i) {
    if (!isValueOption(argv[i])) continue;
    if (i + 1 >= argc) return 0;
    option = true;
    ++i;
  }
  return option ? kDefaultPort : 0;
}

std::string parseBindAddress(int argc, char** argv) {
  return optionValue(argc, argv, "-b", kDefaultBindAddress);
}

std::string parseTemplateFolder(int argc, char** argv) {
  return optionValue(argc, argv, "-t", "");
}

bool isServerListening(uint16_t port) {
  if (port == 0) return false;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

std::string usageText(int argc, char** argv) {
  std::string text;
  for (int i = 0; i < argc; ++i) text += std::string(argv[i]) + " ";
  text += "\nOptions:";
  text += "\n  -p <number> ... start listening on port <number> (valid: 1024...65535, default: 9191)";
  text += "\n  -b <address> ... listen on <address> (default: 127.0.0.1)";
  text += "\n  -t <folder> ... serve local templates only from under <folder>";
  return text;
}
