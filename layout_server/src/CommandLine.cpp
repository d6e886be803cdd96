#include "layout_server/CommandLine.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

const char kDefaultBindAddress[] = "127.0.0.1";

namespace {

const char* const kValueOptions[] = {"-b", "-c", "-t"};
const char kPortSwitch[] = "-p";

bool isPortSwitch(const char* argument) {
  return std::strncmp(argument, kPortSwitch, 2) == 0;
}

bool isValueOption(const char* argument) {
  if (isPortSwitch(argument)) return true;
  for (const char* option : kValueOptions)
    if (std::strcmp(argument, option) == 0) return true;
  return false;
}

bool isOption(const char* argument, const char* option) {
  return std::strcmp(option, kPortSwitch) == 0 ? isPortSwitch(argument) : std::strcmp(argument, option) == 0;
}

constexpr int kUnknown = -1;

// Calls visit(option index, value index) for every option in order: value index 0 for an option
// without its value, kUnknown for an argument that only looks like an option. Stops when visit
// returns true.
template <class Visit>
void walkOptions(int argc, char** argv, Visit visit) {
  for (int i = 1; i < argc; ++i) {
    if (isValueOption(argv[i])) {
      // An option right after another is taken for a forgotten value, not for the value.
      const bool hasValue = i + 1 < argc && !isValueOption(argv[i + 1]);
      if (visit(i, hasValue ? i + 1 : 0)) return;
      if (hasValue) ++i;
    } else if (argv[i][0] == '-') {
      if (visit(i, kUnknown)) return;
    }
  }
}

// Index of the value of the option's first use; 0 when it is not given, kUnknown when it is
// given without its value.
int valueIndex(int argc, char** argv, const char* option) {
  int at = 0;
  walkOptions(argc, argv, [&](int i, int value) {
    if (value == kUnknown || !isOption(argv[i], option)) return false;
    at = value == 0 ? kUnknown : value;
    return true;
  });
  return at;
}

std::string optionValue(int argc, char** argv, const char* option, const std::string& otherwise) {
  const int at = valueIndex(argc, argv, option);
  return at > 0 ? argv[at] : otherwise;
}

// The first option that is unknown or lacks its value, and why.
std::string optionError(int argc, char** argv) {
  std::string error;
  walkOptions(argc, argv, [&](int i, int value) {
    if (value == kUnknown)
      error = std::string(argv[i]) + ": unknown option";
    else if (value == 0)
      error = std::string(argv[i]) +
              (isPortSwitch(argv[i]) ? " needs a number from 1024 to 65535" : " needs a value");
    return !error.empty();
  });
  return error;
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

// Where a server bound to the address answers this host: a wildcard at its family's loopback, a
// mapped IPv4 address as that IPv4 address. False for text that is no numeric address.
bool probeAddress(const std::string& text, uint16_t port, sockaddr_storage& probe, socklen_t& length) {
  probe = {};
  in6_addr v6{};
  in_addr v4{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    if (!IN6_IS_ADDR_V4MAPPED(&v6)) {
      auto& a = reinterpret_cast<sockaddr_in6&>(probe);
      a.sin6_family = AF_INET6;
      a.sin6_port = htons(port);
      a.sin6_addr = IN6_IS_ADDR_UNSPECIFIED(&v6) ? in6addr_loopback : v6;
      length = sizeof a;
      return true;
    }
    std::memcpy(&v4, v6.s6_addr + 12, sizeof v4);
  } else if (::inet_pton(AF_INET, text.c_str(), &v4) != 1) {
    return false;
  }
  auto& a = reinterpret_cast<sockaddr_in&>(probe);
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = v4.s_addr == htonl(INADDR_ANY) ? htonl(INADDR_LOOPBACK) : v4.s_addr;
  length = sizeof a;
  return true;
}

std::string portError(int argc, char** argv) {
  const int at = valueIndex(argc, argv, kPortSwitch);
  if (at > 0) return std::string(argv[at - 1]) + " " + argv[at] + ": not a number from 1024 to 65535";
  return "no option given";
}

}  // namespace

uint16_t parseCommandLine(int argc, char** argv) {
  if (argc <= 1) return kDefaultPort;
  if (!optionError(argc, argv).empty()) return 0;
  const int at = valueIndex(argc, argv, kPortSwitch);
  if (at > 0) {
    int value = 0;
    if (!readNumber(argv[at], value)) return 0;
    return value >= 1024 && value <= 65535 ? static_cast<uint16_t>(value) : 0;
  }
  // Without the port switch the other options keep the default port.
  for (const char* option : kValueOptions)
    if (valueIndex(argc, argv, option) > 0) return kDefaultPort;
  return 0;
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
  if (at == kUnknown || (at > 0 && !readNumber(argv[at], value))) return 0;
  return value >= 1 && value <= kMaxClientsLimit ? value : 0;
}

std::string commandLineError(int argc, char** argv) {
  const std::string options = optionError(argc, argv);
  if (!options.empty()) return options;
  if (parseCommandLine(argc, argv) == 0) return portError(argc, argv);
  const std::string address = parseBindAddress(argc, argv);
  if (!isNumericAddress(address)) return "-b " + address + ": not a numeric IPv4 or IPv6 address";
  if (parseMaxClients(argc, argv) == 0)
    return "-c " + optionValue(argc, argv, "-c", "") + ": not a number from 1 to " +
           std::to_string(kMaxClientsLimit);
  return {};
}

bool isServerListening(uint16_t port, const std::string& bindAddress) {
  if (port == 0) return false;
  sockaddr_storage address{};
  socklen_t length = 0;
  if (!probeAddress(bindAddress, port, address, length)) return false;
  const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The probe leaves from the address itself: one this host does not have fails here at once,
  // where a connect could wait minutes for a remote host.
  sockaddr_storage local = address;
  if (local.ss_family == AF_INET)
    reinterpret_cast<sockaddr_in&>(local).sin_port = 0;
  else
    reinterpret_cast<sockaddr_in6&>(local).sin6_port = 0;
  bool connected = false;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), length) == 0 &&
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) == 0) {
    // A server whose queue is full lets the connect wait for minutes: not known to be there then;
    // binding the port tells.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
      connected = true;
    } else if (errno == EINPROGRESS) {
      pollfd ready{fd, POLLOUT, 0};
      int error = 0;
      socklen_t size = sizeof error;
      connected = ::poll(&ready, 1, kServerProbeMs) == 1 &&
                  ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
  }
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
