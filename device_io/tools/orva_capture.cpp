// orva-capture: opens one USB scanner's transport, configures its image stream, takes a
// sequence and an endless capture of raw frames and prints what came; one frame can be saved
// as PNG. Exits 0 when every frame came and passed the frame check, 1 when not (the reason on
// standard error; a scanner another process streams from gives the transport's busy result),
// 2 for a bad command line. The frame check: the family's marks are whole and, in the base
// family, a frame is not the one before it again (the transport puts the previous frame in place
// of a damaged one). The endless capture runs over a ring larger than the eight buffers the
// transport keeps at the driver, by as many as come in 120 ms (six at least), first taken once as
// an unchecked sequence: a frame is judged only while its buffer and the one before it cannot have
// been refilled, and frames the check came too late for are counted as not checked.
//   orva-capture [--second-family] [--buffers N] [--endless-frames N] [--png FILE] DEVICE_PATH
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "capture_check/capture_steps.h"
#include "capture_check/frame_marks.h"
#include "device_io/Device_Usb.h"
#include "device_io/Device_Usb_Us.h"
#include "image/Img8Bit.h"

namespace {

constexpr int kStream = 0;
// The most image reads the transport keeps queued at the driver.
constexpr int kReadsAtDriver = 8;

int usage() {
  std::fprintf(stderr,
               "usage: orva-capture [--second-family] [--buffers N] [--endless-frames N] [--png FILE] "
               "DEVICE_PATH\n");
  return 2;
}

bool number(const char* text, int low, int high, int* value) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!end || *end || v < low || v > high) return false;
  *value = static_cast<int>(v);
  return true;
}

// The image number of a buffer as text ("-" for the second family).
std::string imageNumber(device_io::Device_Usb& device, int buffer, bool secondFamily, uint32_t width) {
  if (secondFamily) return "-";
  return std::to_string(
      capture_check::ImageNumber(device.GetBuffer(kStream, static_cast<uint16_t>(buffer)), width));
}

// The family's frame check.
capture_check::FrameCheck frameCheck(device_io::Device_Usb& device, bool secondFamily, uint32_t width,
                                     uint32_t height) {
  if (!secondFamily)
    return [=](const uint8_t* frame, const uint8_t* previous) {
      return capture_check::MarksFault(frame, previous, width, height);
    };
  return [&device, width, height](const uint8_t* frame, const uint8_t*) -> capture_check::FrameFault {
    if (device.CheckFrame(frame, width, height) == 1) return {};
    return {"its row ends are not zero (data lost)"};
  };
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
  bool secondFamily = false;
  int buffers = 4, endlessFrames = 50;
  const char* png = nullptr;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--second-family") {
      secondFamily = true;
    } else if (a == "--buffers" && i + 1 < argc) {
      if (!number(argv[++i], 1, 64, &buffers)) return usage();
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

  std::unique_ptr<device_io::Device_Usb> device;
  if (secondFamily)
    device = std::make_unique<device_io::Device_Usb_Us>(path);
  else
    device = std::make_unique<device_io::Device_Usb>(path);
  if (int r = device->Init(); r != 0) {
    std::fprintf(stderr, "orva-capture: opening %s failed: %d\n", path, r);
    return 1;
  }
  int result =
      device->Config(kStream, device_io::CONFIG_QUERY_GEOMETRY | device_io::CONFIG_ALLOCATE_BUFFERS, buffers);
  device_io::ImageInfo info;
  device->GetImageInfo(&info, kStream);
  std::printf("stream %d: %d x %d, frame time %d ms, %d buffers (config: %d)\n", kStream, info.Width,
              info.Height, info.FrameTime, device->GetBufferCount(kStream), result);
  if (result != 0) return 1;
  const auto width = static_cast<uint32_t>(info.Width), height = static_cast<uint32_t>(info.Height);

  result = device->AcquireSquence(kStream, true);
  std::printf("sequence: result %d, next buffer %u, last buffer %d, image numbers:", result,
              device->GetActualImage(kStream), device->GetLastNumber(kStream));
  for (int i = 0; i < buffers; ++i) std::printf(" %s", imageNumber(*device, i, secondFamily, width).c_str());
  std::printf("\n");
  capture_check::DeviceRing ring(*device, kStream);
  const capture_check::FrameCheck check = frameCheck(*device, secondFamily, width, height);
  result = capture_check::CheckSequence("orva-capture", result, ring, buffers, check, true);
  if (png) {
    int last = device->GetLastNumber(kStream);
    int saved = last < 0 ? -1 : savePng(device->GetBuffer(kStream, last), width, height, png);
    std::printf("frame of buffer %d saved as %s: %s\n", last, png, saved == 0 ? "ok" : "failed");
    if (saved != 0) result = -1;
  }

  if (endlessFrames > 0 && result == 0) {
    // A ring hardly larger than what the transport has at the driver gives frames back to it before
    // they could be judged.
    const int endlessBuffers = capture_check::JudgedRingSize(buffers, kReadsAtDriver, info.FrameTime);
    if (endlessBuffers != buffers) {
      result = device->Config(kStream, device_io::CONFIG_ALLOCATE_BUFFERS, endlessBuffers);
      // The first frames into reads the transport never had queued can take longer than the
      // endless capture's wait of five frame times on a busy machine: a sequence over the ring (its
      // frames not checked) sets them up under its own wait first.
      if (result == 0) result = device->AcquireSquence(kStream, true);
      std::printf("endless: %d buffers, set up by a sequence over them: result %d\n", endlessBuffers, result);
    }
    auto start = std::chrono::steady_clock::now();
    capture_check::EndlessJudge judge(ring, {endlessBuffers, kReadsAtDriver, info.FrameTime}, check);
    if (result == 0) result = device->AcquireEndless(kStream);
    capture_check::EndlessRun run;
    if (result == 0) run = capture_check::RunEndless(*device, kStream, endlessFrames, judge);
    if (result == 0) result = run.result;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    device->StopAcqusition(kStream);
    std::printf("endless: %d frames in %.2f s (%.1f frames/s), wait result %d\n", run.frames, seconds,
                seconds > 0 ? run.frames / seconds : 0.0, result);
    const bool judgedWell = capture_check::ReportEndless("orva-capture", endlessBuffers, judge);
    if (result != 0)
      std::fprintf(stderr, "orva-capture: the endless capture failed: %d\n", result);
    else if (!judgedWell)
      result = -1;
  }
  if (secondFamily) {
    // What the overflow handling may have switched: the frame rate and its mark.
    char rate[1024] = {}, mark[1024] = {};
    device->ExecuteCmd("fsh", nullptr, device_io::ANSWER_TEXT, rate);
    device->ExecuteCmd("cr 11", nullptr, device_io::ANSWER_TEXT, mark);
    std::printf("frame rate setting (fsh): %s, register 0x11: %s\n", rate, mark);
  }
  device->ReleaseBuffers(kStream);
  device->Exit();
  return result == 0 ? 0 : 1;
}
