// orva-devhost: the kernel stand-in daemon of one runtime folder, and its control command.
//   orva-devhost [--verbose] [--plug MODEL:SERIAL]...
//   orva-devhost ctl COMMAND ...
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "devhost_daemon/control.h"
#include "devhost_daemon/ctl_client.h"
#include "devhost_daemon/server.h"
#include "platform/runtime_dir.h"

namespace {

// Asked for (--help): standard output and 0; after a bad command line: standard error and 2.
int usage(bool asked = false) {
  std::fprintf(asked ? stdout : stderr, "usage: orva-devhost [--verbose] [--plug MODEL:SERIAL]...\n%s",
               devhost_daemon::ControlUsage());
  return asked ? 0 : 2;
}

int control(int argc, char** argv) {
  std::vector<std::string> words(argv + 2, argv + argc);
  // The daemon reads a seed's file from its own folder: name it from ours.
  std::error_code ec;
  if (words.size() >= 4 && words[0] == "seed") {
    auto absolute = std::filesystem::absolute(words[3], ec);
    if (!ec) words[3] = absolute.string();
  }
  std::string text;
  int rc = devhost_daemon::SendControl(words, &text);
  if (!text.empty()) {
    std::FILE* out = rc == 0 ? stdout : stderr;
    std::fputs(text.c_str(), out);
    if (text.back() != '\n') std::fputc('\n', out);
  }
  return rc;
}

int serve(int argc, char** argv) {
  devhost_daemon::ServerOptions options;
  std::vector<std::vector<std::string>> plugs;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--verbose") {
      options.verbose = true;
    } else if (a == "--plug" && i + 1 < argc) {
      std::string spec = argv[++i];
      size_t colon = spec.find(':');
      if (colon == std::string::npos) return usage();
      plugs.push_back({"plug", spec.substr(0, colon), spec.substr(colon + 1)});
    } else {
      return usage();
    }
  }
  // Signals end the daemon through sigwait, never inside a devhost thread.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGUSR2);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  try {
    devhost_daemon::Server server(options);
    for (const auto& p : plugs) {
      auto r = devhost_daemon::RunControl(p, server.host(), server.scanners());
      if (!r.ok) {
        std::fprintf(stderr, "orva-devhost: plug %s %s: %s\n", p[1].c_str(), p[2].c_str(), r.text.c_str());
        return 1;
      }
    }
    server.Start();
    std::thread signalWaiter([&] {
      int sig = 0;
      sigwait(&stopSignals, &sig);
      if (sig != SIGUSR2) server.Stop();
    });
    std::fprintf(stderr, "orva-devhost: serving %s\n", platform::RuntimeDir().c_str());
    server.WaitForStop();
    // Wake the signal waiter if the stop came from a control command.
    pthread_kill(signalWaiter.native_handle(), SIGUSR2);
    signalWaiter.join();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orva-devhost: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "ctl") == 0) return control(argc, argv);
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
    return usage(true);
  return serve(argc, argv);
}
