// orva-capture1394: opens one IEEE 1394 scanner's transport, names its firmware, configures its
// image stream and takes one raw frame (saved as PNG when asked), then a sequence and an endless
// capture when asked.
//   orva-capture1394 [--sequence N] [--endless-frames N] [--png FILE] DEVICE_PATH
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "device_io/Device_IEEE1394.h"
#include "image/Img8Bit.h"

namespace {

constexpr int kStream = 0;

int usage() {
  std::fprintf(stderr,
               "usage: orva-capture1394 [--sequence N] [--endless-frames N] [--png FILE] DEVICE_PATH\n");
  return 2;
}

bool number(const char* text, int low, int high, int* value) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!end || *end || v < low || v > high) return false;
  *value = static_cast<int>(v);
  return true;
}

int savePng(const uint8_t* frame, uint32_t width, uint32_t height, const char* path) {
  Img8Bit image;
  if (image.Alloc(static_cast<int>(width), static_cast<int>(height), false) != 0) return -1;
  for (uint32_t row = 0; row < height; ++row)
    std::memcpy(image.GetLine(static_cast<int32_t>(row)), frame + size_t(row) * width, width);
  return image.Save(path);
}

}  // namespace

int main(int argc, char** argv) {
  int sequence = 0, endlessFrames = 0;
  const char* png = nullptr;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--sequence" && i + 1 < argc) {
      if (!number(argv[++i], 0, 64, &sequence)) return usage();
    } else if (a == "--endless-frames" && i + 1 < argc) {
      if (!number(argv[++i], 0, 100000, &endlessFrames)) return usage();
    } else if (a == "--png" && i + 1 < argc) {
      png = argv[++i];
    } else if (!path && a.rfind("--", 0) != 0) {
      path = argv[i];
    } else {
      return usage();
    }
  }
  if (!path) return usage();
  device_io::Device_IEEE1394 device(path);
  if (device.Init() != 0) {
    std::fprintf(stderr, "orva-capture1394: opening %s failed\n", path);
    return 1;
  }
  char version[1024] = {};
  int result = device.ExecuteCmd("v", nullptr, device_io::ANSWER_TEXT, version);
  std::printf("firmware: %s (result %d)\n", version, result);
  const int buffers = sequence > 0 ? sequence : 1;
  result =
      device.Config(kStream, device_io::CONFIG_QUERY_GEOMETRY | device_io::CONFIG_ALLOCATE_BUFFERS, buffers);
  device_io::ImageInfo info;
  device.GetImageInfo(&info, kStream);
  std::printf("stream %d: %d x %d, frame time %d ms, %d buffers (config: %d)\n", kStream, info.Width,
              info.Height, info.FrameTime, device.GetBufferCount(kStream), result);
  if (result != 0) return 1;
  const auto width = static_cast<uint32_t>(info.Width), height = static_cast<uint32_t>(info.Height);
  result = device.AcquireImage(kStream);
  const uint8_t* frame = device.GetBuffer(kStream, 0);
  std::printf("single image: result %d, image number %d\n", result,
              result == 0 ? frame[width - 8] & 0x0F : -1);
  if (png && result == 0) {
    int saved = savePng(frame, width, height, png);
    std::printf("frame saved as %s: %s\n", png, saved == 0 ? "ok" : "failed");
    if (saved != 0) result = -1;
  }
  if (result == 0 && sequence > 0) {
    result = device.AcquireSquence(kStream, true);
    std::printf("sequence of %d: result %d, image numbers:", sequence, result);
    for (int i = 0; i < sequence; ++i)
      std::printf(" %d", device.GetBuffer(kStream, static_cast<uint16_t>(i))[width - 8] & 0x0F);
    std::printf("\n");
  }
  if (result == 0 && endlessFrames > 0) {
    result = device.AcquireEndless(kStream);
    int frames = 0;
    while (result == 0 && frames < endlessFrames) {
      result = device.WaitforImageEnd(kStream);
      if (result == 0) ++frames;
    }
    int stopped = device.StopAcqusition(kStream);
    std::printf("endless: %d frames, wait result %d, stop %d\n", frames, result, stopped);
  }
  device.ReleaseBuffers(kStream);
  device.Exit();
  return result == 0 ? 0 : 1;
}
