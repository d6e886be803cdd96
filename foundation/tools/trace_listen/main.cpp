// orva-trace-listen: the trace viewer's receiving end. Creates the mailslot "548TRACE" and the
// viewer window marker "ZtqTraceWindow", then prints every record it receives, one per line.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/mailslot.h"
#include "platform/window_marker.h"
#include "trace_decode.h"

namespace {

// The handler does no more than set this flag, since little else is allowed inside a signal
// handler. The main loop looks at it between reads, so a stop request takes effect after the
// current Read returns.
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) {
  g_stop = 1;
}

void Usage(std::FILE* to = stderr) {
  std::fprintf(to,
               "usage: orva-trace-listen [--output FILE] [--hex] [--udp-port PORT] [--ready-file FILE]\n"
               "                         [--count N] [--idle-exit MS]\n"
               "  --output FILE      append the records to FILE instead of the standard output\n"
               "  --hex              print each message's bytes in hexadecimal instead of its text\n"
               "  --udp-port PORT    also receive records from other computers (0: any free port)\n"
               "  --ready-file FILE  write \"ready udp=<port>\" to FILE once the mailslot is up\n"
               "  --count N          stop after N messages\n"
               "  --idle-exit MS     stop after MS milliseconds without a message\n");
}

// Accepts a decimal number only if it fills the whole text and lies within min and max. "80x"
// fails on the leftover x, an empty text because nothing was consumed, and a value too big for
// long through errno, which strtol sets but does not clear. On failure *out keeps its old value.
bool ParseNumber(const char* text, long min, long max, long* out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno || !end || *end || end == text || v < min || v > max) return false;
  *out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string output, readyFile;
  bool hex = false;
  // -1 stands for an option that was not given: no UDP port, no message limit, no idle limit.
  // ParseNumber's lower bounds keep users from entering it.
  long udpPort = -1, count = -1, idleExit = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that lacks its value matches none of the branches below and ends in the usage
    // message with exit code 2.
    const bool hasValue = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 0;
    } else if (arg == "--hex") {
      hex = true;
    } else if (arg == "--output" && hasValue) {
      output = argv[++i];
    } else if (arg == "--ready-file" && hasValue) {
      readyFile = argv[++i];
    } else if (arg == "--udp-port" && hasValue) {
      if (!ParseNumber(argv[++i], 0, 65535, &udpPort)) {
        std::fprintf(stderr, "orva-trace-listen: bad UDP port \"%s\"\n", argv[i]);
        return 2;
      }
    } else if (arg == "--count" && hasValue) {
      if (!ParseNumber(argv[++i], 1, 1L << 30, &count)) {
        std::fprintf(stderr, "orva-trace-listen: bad count \"%s\"\n", argv[i]);
        return 2;
      }
    } else if (arg == "--idle-exit" && hasValue) {
      if (!ParseNumber(argv[++i], 1, 1L << 30, &idleExit)) {
        std::fprintf(stderr, "orva-trace-listen: bad idle time \"%s\"\n", argv[i]);
        return 2;
      }
    } else {
      Usage();
      return 2;
    }
  }

  // Installed before the ready file appears, so whoever waits for that file can send SIGTERM and
  // still get an orderly end.
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);

  std::string error;
  platform::MailslotServer server =
      platform::MailslotServer::Create("548TRACE", &error, static_cast<int>(udpPort));
  if (!server.IsValid()) {
    std::fprintf(stderr, "orva-trace-listen: cannot create the mailslot: %s\n", error.c_str());
    return 1;
  }
  // The mailslot already exists at this point, so a writer that sees the marker has something to
  // send to.
  platform::WindowMarker marker = platform::WindowMarker::Create("ZtqTraceWindow");
  if (!marker.IsValid()) {
    std::fprintf(stderr, "orva-trace-listen: cannot announce the viewer window\n");
    return 1;
  }

  std::FILE* out = stdout;
  if (!output.empty()) {
    // Append mode keeps the records of earlier runs in the same file.
    out = std::fopen(output.c_str(), "a");
    if (!out) {
      std::fprintf(stderr, "orva-trace-listen: cannot open \"%s\": %s\n", output.c_str(),
                   std::strerror(errno));
      return 1;
    }
  }
  // Comes after the mailslot, the marker and the output file, because others take this file as the
  // sign that they may start sending. UdpPort gives the actual port when 0 was requested.
  if (!readyFile.empty()) {
    std::ofstream ready(readyFile, std::ios::trunc);
    ready << "ready udp=" << server.UdpPort() << "\n";
    if (!ready) {
      std::fprintf(stderr, "orva-trace-listen: cannot write \"%s\"\n", readyFile.c_str());
      return 1;
    }
  }
  std::fprintf(stderr, "orva-trace-listen: listening on \\\\.\\mailslot\\548TRACE (udp %d)\n",
               server.UdpPort());

  long received = 0;
  auto lastMessage = std::chrono::steady_clock::now();
  std::vector<uint8_t> message;
  while (!g_stop && (count < 0 || received < count)) {
    // The short time-out brings the loop round regularly, even in silence, to check g_stop and the
    // idle limit.
    if (!server.Read(&message, 200)) {
      // With --idle-exit 1000 the loop ends at the first empty read more than 1000 ms after the
      // last message, or after the loop began if none has come.
      if (idleExit > 0 &&
          std::chrono::steady_clock::now() - lastMessage > std::chrono::milliseconds(idleExit))
        break;
      continue;
    }
    lastMessage = std::chrono::steady_clock::now();
    ++received;
    const std::string line = hex ? trace_listen::HexOf(message) : trace_listen::DecodeRecord(message, true);
    // Flushing after every record lets another process follow the file while this one runs, and it
    // reports a write error at the record concerned.
    if (std::fprintf(out, "%s\n", line.c_str()) < 0 || std::fflush(out) != 0) {
      std::fprintf(stderr, "orva-trace-listen: cannot write a record: %s\n", std::strerror(errno));
      return 1;
    }
  }
  // fclose can still report a write error, so its result decides the exit code too.
  if (out != stdout && std::fclose(out) != 0) {
    std::fprintf(stderr, "orva-trace-listen: cannot write \"%s\": %s\n", output.c_str(),
                 std::strerror(errno));
    return 1;
  }
  return 0;
}
