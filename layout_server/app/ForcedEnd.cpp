/*
 * Ends the process for the first caller with one direct write and _exit, while later callers wait
 * forever.
 */
#include "ForcedEnd.h"

#include <unistd.h>

#include <atomic>

void endByForce(int code, const std::string& reason) {
  static std::atomic<bool> ending{false};
  // A handled signal makes pause return, hence the loop.
  if (ending.exchange(true))
    for (;;) ::pause();
  const std::string line = "Plavex: " + reason + " (exit code " + std::to_string(code) + ")\n";
  (void)!::write(STDERR_FILENO, line.data(), line.size());
  ::_exit(code);
}
