// A device list in a process of its own: builds the list (which connects to the monitor service),
// writes "listed N", and on SIGTERM destroys it and writes "destroyed" before a normal exit.
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "device_io/DeviceList.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: monitor_list_probe OUTPUT\n");
    return 2;
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);  // before any thread starts

  std::ofstream out(argv[1], std::ios::app);
  std::unique_ptr<device_io::DeviceList> list;
  try {
    list = std::make_unique<device_io::DeviceList>(std::vector<device_io::DeviceFilter*>{});
  } catch (const std::exception& e) {
    out << "error " << e.what() << std::endl;
    return 3;
  }
  out << "listed " << list->GetCount() << std::endl;
  int sig = 0;
  sigwait(&set, &sig);
  list.reset();
  out << "destroyed" << std::endl;
  return 0;
}
