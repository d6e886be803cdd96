// Firmware command exchanges from a process of its own: opens the USB transport of a scanner,
// writes READY_FILE, waits until GO_FILE exists, then sends the given commands in turn for the
// given rounds and checks every answer against the one given. Prints "EXCHANGES wrong WRONG" and
// exits 0 when every answer was its own, 1 when not, 2 for a bad command line.
//   e2e_exchange_probe PATH READY_FILE GO_FILE ROUNDS COMMAND=ANSWER...
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "device_io/Device_Usb.h"

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: e2e_exchange_probe PATH READY_FILE GO_FILE ROUNDS COMMAND=ANSWER...\n");
    return 2;
  }
  std::vector<std::pair<std::string, std::string>> exchanges;
  for (int i = 5; i < argc; ++i) {
    std::string pair = argv[i];
    size_t eq = pair.find('=');
    if (eq == std::string::npos) return 2;
    exchanges.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
  }
  const int rounds = std::atoi(argv[4]);
  device_io::Device_Usb device(argv[1]);
  if (int r = device.Init(); r != 0) {
    std::fprintf(stderr, "e2e_exchange_probe: opening failed: %d\n", r);
    return 1;
  }
  std::ofstream(argv[2]) << "ready\n";
  while (::access(argv[3], F_OK) != 0) ::usleep(10000);
  int done = 0, wrong = 0;
  for (int round = 0; round < rounds; ++round) {
    for (const auto& [command, expected] : exchanges) {
      char answer[1024] = {};
      int r = device.ExecuteCmd(command.c_str(), nullptr, device_io::ANSWER_TEXT, answer);
      ++done;
      if (r != 0 || expected != answer) {
        if (wrong++ == 0)
          std::fprintf(stderr, "e2e_exchange_probe: \"%s\" gave %d \"%s\"\n", command.c_str(), r, answer);
      }
    }
  }
  device.Exit();
  std::printf("%d wrong %d\n", done, wrong);
  return wrong ? 1 : 0;
}
