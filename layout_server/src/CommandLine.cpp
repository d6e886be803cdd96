#include "layout_server/CommandLine.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

const char kDefaultBindAddress[] = "127.0.0.1";

namespace {

const char* const kValueOptions[] = {"-b", "-c", "-t"};

bool isValueOption(const char* argument) {
  for (const char* option : kValueOptions)
    if (std::strcmp(argument, option) == 0) return true;
  return false;
}

bool isPortSwitch(const char* argument) {
  return std::strncmp(argument, "-p", 2) == 0;
}

// Index of the option's value, or 0 when the option is not given.
int valueIndex(int argc, char** argv, const char* option) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], option) == 0) return i + 1;
  return 0;
}

std::string optionValue(int argc, char** argv, const char* option, const std::string& otherwise) {
  const int at = valueIndex(argc, argv, option);
  return at ? argv[at] : otherwise;
}

// A whole number as a text stream reads an int; false for text that does not begin with one.
bool readNumber(const char* text, int& value) {
  std::istringstream in(text);
  return bool(in >> value);
}

bool isNumericAddress(const std::string& text) {
  in6_addr address{};
  return ::inet_pton(AF_INET, text.c_str(), &address) == 1 ||
         ::inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

std::string portError(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!isPortSwitch(argv[i])) continue;
    if (i + 1 >= argc) return std::string(argv[i]) + " needs a number from 1024 to 65535";
    return std::string(argv[i]) + " " + argv[i + 1] + ": not a number from 1024 to 65535";
  }
  for (int i = 1; i < argc; ++i)
    if (isValueOption(argv[i]) && i + 1 >= argc) return std::string(argv[i]) + " needs a value";
  return "no option given";
}

}  // namespace

uint16_t parseCommandLine(int argc, char** argv) {
  if (argc <= 1) return kDefaultPort;
  for (int i = 1; i < argc; ++i) {
    if (!isPortSwitch(argv[i])) continue;
    if (i + 1 >= argc) return 0;
    int value = 0;
    if (!readNumber(argv[i + 1], value)) return 0;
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

int parseMaxClients(int argc, char** argv) {
  const int at = valueIndex(argc, argv, "-c");
  int value = kDefaultMaxClients;
  if (at && !readNumber(argv[at], value)) return 0;
  return value >= 1 && value <= kMaxClientsLimit ? value : 0;
}

std::string commandLineError(int argc, char** argv) {
  if (parseCommandLine(argc, argv) == 0) return portError(argc, argv);
  const std::string address = parseBindAddress(argc, argv);
  if (!isNumericAddress(address)) return "-b " + address + ": not a numeric IPv4 or IPv6 address";
  if (parseMaxClients(argc, argv) == 0)
    return "-c " + optionValue(argc, argv, "-c", "") + ": not a number from 1 to " +
           std::to_string(kMaxClientsLimit);
  return {};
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
  text += "\n  -b <address> ... listen on <address>, a numeric IPv4 or IPv6 address such as 0.0.0.0 or ::1";
  text += " (default: 127.0.0.1)";
  text += "\n  -c <number> ... serve at most <number> clients at once, closing further connections";
  text += " (valid: 1..." + std::to_string(kMaxClientsLimit) +
          ", default: " + std::to_string(kDefaultMaxClients) + ")";
  text += "\n  -t <folder> ... serve local templates only from under <folder>";
  return text;
}
