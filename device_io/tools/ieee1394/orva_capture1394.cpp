// orva-capture1394: opens one IEEE 1394 scanner's transport, names its firmware, configures its
// image stream and takes one raw frame (saved as PNG when asked), then a sequence and an endless
// capture when asked. Exits 0 when every frame came and passed the frame check, 1 when not (the
// reason on standard error), 2 for a bad command line. The frame check: the marks are whole and a
// frame is not the one before it again (the transport puts the previous frame in place of a
// damaged one; frames the bus lost in between may make a new frame look so, and then only a frame
// that came soon enough after the one before it, or a sequence short enough, is judged). The
// endless capture runs over a ring larger than the one buffer the transport attaches at a time, by
// as many as come in 120 ms (six at least): a frame is judged only while its buffer and the one
// before it cannot have been refilled, and frames the check came too late for are counted as not
// checked.
//   orva-capture1394 [--sequence N] [--endless-frames N] [--png FILE] DEVICE_PATH
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "capture_check/capture_steps.h"
#include "capture_check/frame_marks.h"
#include "device_io/Device_IEEE1394.h"
#include "image/Img8Bit.h"

namespace {

constexpr int kStream = 0;
// The buffers the transport attaches at the driver at once.
constexpr int kAttachedAtDriver = 1;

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
  const capture_check::FrameCheck check = [=](const uint8_t* frame, const uint8_t* previous) {
    return capture_check::MarksFault(frame, previous, width, height);
  };
  capture_check::DeviceRing ring(device, kStream);
  result = device.AcquireImage(kStream);
  const uint8_t* frame = device.GetBuffer(kStream, 0);
  std::printf("single image: result %d, image number %d\n", result,
              result == 0 ? capture_check::ImageNumber(frame, width) : -1);
  if (result != 0) std::fprintf(stderr, "orva-capture1394: the single image failed: %d\n", result);
  if (png && result == 0) {
    int saved = savePng(frame, width, height, png);
    std::printf("frame saved as %s: %s\n", png, saved == 0 ? "ok" : "failed");
    if (saved != 0) result = -1;
  }
  if (result == 0 && sequence > 0) {
    const int64_t start = capture_check::SteadyMs();
    result = device.AcquireSquence(kStream, true);
    const bool repeatsTell =
        capture_check::NoTurnOfNumbers(sequence, capture_check::SteadyMs() - start, info.FrameTime);
    std::printf("sequence of %d: result %d, image numbers:", sequence, result);
    for (int i = 0; i < sequence; ++i) std::printf(" %d", capture_check::ImageNumber(ring.Buffer(i), width));
    std::printf("\n");
    result = capture_check::CheckSequence("orva-capture1394", result, ring, sequence, check, repeatsTell);
  }
  if (result == 0 && endlessFrames > 0) {
    // A ring hardly larger than what the transport has at the driver gives frames back to it before
    // they could be judged.
    const int endlessBuffers = capture_check::JudgedRingSize(buffers, kAttachedAtDriver, info.FrameTime);
    if (endlessBuffers != buffers)
      result = device.Config(kStream, device_io::CONFIG_ALLOCATE_BUFFERS, endlessBuffers);
    capture_check::EndlessJudge judge(ring, {endlessBuffers, kAttachedAtDriver, info.FrameTime, true}, check);
    if (result == 0) result = device.AcquireEndless(kStream);
    capture_check::EndlessRun run;
    if (result == 0) run = capture_check::RunEndless(device, kStream, endlessFrames, judge);
    if (result == 0) result = run.result;
    int stopped = device.StopAcqusition(kStream);
    std::printf("endless: %d frames, wait result %d, stop %d\n", run.frames, result, stopped);
    const bool judgedWell = capture_check::ReportEndless("orva-capture1394", endlessBuffers, judge);
    if (result != 0)
      std::fprintf(stderr, "orva-capture1394: the endless capture failed: %d\n", result);
    else if (!judgedWell)
      result = -1;
  }
  device.ReleaseBuffers(kStream);
  device.Exit();
  return result == 0 ? 0 : 1;
}
