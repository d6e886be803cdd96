// A one-shot capture from a process of its own that then stays open: opens the USB transport of
// a scanner, sets up its stream, takes one image or one waited sequence, writes "took RESULT" to
// READY_FILE and keeps the transport open until GO_FILE exists. Exits 0 when the capture
// succeeded, 1 when not, 2 for a bad command line.
//   e2e_one_shot_probe PATH READY_FILE GO_FILE image|sequence
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "device_io/Device_Usb.h"

int main(int argc, char** argv) {
  const std::string what = argc == 5 ? argv[4] : "";
  if (what != "image" && what != "sequence") {
    std::fprintf(stderr, "usage: e2e_one_shot_probe PATH READY_FILE GO_FILE image|sequence\n");
    return 2;
  }
  constexpr int kStream = 0;
  device_io::Device_Usb device(argv[1]);
  int result = device.Init();
  if (result == 0)
    result = device.Config(kStream, device_io::CONFIG_QUERY_GEOMETRY | device_io::CONFIG_ALLOCATE_BUFFERS, 4);
  if (result == 0)
    result = what == "image" ? device.AcquireImage(kStream) : device.AcquireSquence(kStream, true);
  std::ofstream(argv[2]) << "took " << result << "\n";
  while (::access(argv[3], F_OK) != 0) ::usleep(10000);
  device.ReleaseBuffers(kStream);
  device.Exit();
  return result == 0 ? 0 : 1;
}
