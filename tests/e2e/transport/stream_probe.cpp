// An endless capture from a process of its own: opens the USB transport of a scanner, sets the
// camera mode CAM (hexadecimal), sets up the stream and starts streaming; writes "streaming
// RESULT" to READY_FILE and streams until GO_FILE exists. Then it waits for one more frame end
// (late ones pass while the stream runs) and writes "frame after go: RESULT" on standard output.
// Exits 0 when the stream ran throughout and still delivered, 1 when not, 2 for a bad command line.
//   e2e_stream_probe PATH CAM READY_FILE GO_FILE
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "device_io/Device_Usb.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: e2e_stream_probe PATH CAM READY_FILE GO_FILE\n");
    return 2;
  }
  constexpr int kStream = 0;
  device_io::Device_Usb device(argv[1]);
  int result = device.Init();
  const std::string cam = std::string("cam ") + argv[2];
  if (result == 0) result = device.ExecuteCmd(cam.c_str(), nullptr, device_io::ANSWER_NONE, nullptr);
  if (result == 0)
    result = device.Config(kStream, device_io::CONFIG_QUERY_GEOMETRY | device_io::CONFIG_ALLOCATE_BUFFERS, 4);
  if (result == 0) result = device.AcquireEndless(kStream);
  std::ofstream(argv[3]) << "streaming " << result << "\n";
  while (result == 0 && ::access(argv[4], F_OK) != 0) ::usleep(10000);
  if (result == 0) {
    // Generous: a frame end of a stream that runs comes within its frame time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
      result = device.IsStreamActive(kStream) ? device.WaitforImageEnd(kStream) : -1;
    } while (result != 0 && device.IsStreamActive(kStream) && std::chrono::steady_clock::now() < end);
    std::printf("frame after go: %d\n", result);
  }
  device.StopAcqusition(kStream);
  device.ReleaseBuffers(kStream);
  device.Exit();
  return result == 0 ? 0 : 1;
}
