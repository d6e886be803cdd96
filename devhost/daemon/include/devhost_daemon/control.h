#pragma once
// The control commands of devhost, as `orva-devhost ctl` sends them (one word per text):
//   plug MODEL SERIAL [--product 0xNNNN] [--remote-wakeup] [--bus usb|1394]
//   unplug SERIAL [--orderly]
//   suspend | resume | wake SERIAL
//   fault SERIAL stall|short|xact|vanish|noanswer|busy [--endpoint A] [--skip N] [--count N] [--length N]
//   fault SERIAL overflow|lost|corrupt [--skip N] [--count N]   (frames the sensor sends)
//   fault SERIAL packet|vanish|busy [--skip N] [--count N]   (an IEEE 1394 scanner: a lost
//                                                            isochronous packet, the device gone)
//   clear SERIAL
//   pnp SERIAL query-stop|cancel-stop|stop|start|query-remove|cancel-remove
//   list | models | stop
#include <cstdint>
#include <string>
#include <vector>

#include "devhost/host.h"
#include "devhost_daemon/scanners.h"

namespace devhost_daemon {

struct ControlResult {
  bool ok = true;
  std::string text;   // what the control command prints
  bool stop = false;  // the daemon is to end
};

// Parses a number in decimal or with 0x; false for anything else or beyond max.
bool ParseNumber(const std::string& text, uint64_t max, uint64_t* value);

ControlResult RunControl(const std::vector<std::string>& words, devhost::Host& host, Scanners& scanners);

// Usage lines of the control command.
const char* ControlUsage();

}  // namespace devhost_daemon
