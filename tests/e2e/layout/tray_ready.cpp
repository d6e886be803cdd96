// plavex-tray-ready <display> <wait-ms>: exits 0 once a tray host serves the display, else 1.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tray_probe.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: plavex-tray-ready <display> <wait-ms>\n");
    return 2;
  }
  const int waitMs = std::atoi(argv[2]);
  for (int waited = 0;; waited += 20) {
    if (plavex_e2e::trayOwned(argv[1])) return 0;
    if (waited >= waitMs) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}
