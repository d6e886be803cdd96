/*
 * Lets exposure code run without a device: text commands read and change a few values held in
 * memory, and a host paints image frames on request. The host's LUT, shutter and illumination
 * parts send through the firmware object it owns, so a value set through a part comes back in the
 * next query. Tests make commands fail by their text and host actions by their event name. All
 * frames handed out are one buffer, so a pointer kept from an earlier call shows the newest
 * picture.
 */
#pragma once
// A scanner firmware for the exposure tests (shutter, illumination, LUT, correction, averaging,
// status word, scan table) and a channel stand-in whose own actions ("<start>", "<mode 4>", ...)
// land in the same transcript as the commands.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../parts/PartsScanner.h"
#include "channel/CalibrationRects.h"
#include "channel/CaptureModeSettings.h"
#include "channel/ExposureHost.h"
#include "channel/Illumination.h"
#include "channel/LUT.h"
#include "channel/MicroScanSettings.h"
#include "channel/Shutter.h"
#include "foundation/TraceChannel.h"
#include "image/Img8Bit.h"
#include "processing/SharedChannelData.h"

namespace exposure_test {

class Firmware : public parts_test::PartsScanner {
 public:
  Firmware() {
    Init();
    // Default shutter 300 in the register pair.
    registers[226] = 0x2C;
    // Register 226 holds the low byte and 227 the high byte: 0x01 * 256 + 0x2C = 256 + 44 = 300,
    // the same as the shutter field's 0x12c.
    registers[227] = 0x01;
    // The earlier handler is copied before it is replaced; calling fallback from inside the new
    // one would recurse without end. The new handler keeps this, so the object must stay where it
    // was built.
    auto base = fallback;
    fallback = [this, base](const std::string& c) { return answer(c, base); };
  }

  uint32_t shutter = 0x12c, illumination = 0x80, lutLower = 0x200, lutUpper = 0x780;
  std::string correction = "0 1";     // "cor" answer: the second number is the correction mode
  uint32_t status = 0;                // "ds"
  int avgPolls = 1;                   // "avg" answers unfinished this many times after each "cor"
  std::map<std::string, int> refuse;  // command text -> refusals left
  // Answers a command first when set (a simulated scanner behind the fake); false: not its own.
  std::function<bool(const std::string&, device_io_test::Reply*)> forward;

  // Commands sent, without the access-level words.
  std::vector<std::string> commands() const {
    // The host's own events are in sent too, so they appear in the result in their place among the
    // commands.
    std::vector<std::string> out;
    for (const auto& c : sent)
      if (c.compare(0, 3, "pw ") != 0) out.push_back(c);
    return out;
  }

 private:
  device_io_test::Reply answer(const std::string& c,
                               const std::function<device_io_test::Reply(const std::string&)>& base) {
    // Refusals come first and match the whole text, arguments included: an entry for "cor 6"
    // leaves "cor 2" alone. A count of 2 refuses twice and lets the third attempt through. A
    // refused command changes no value.
    auto r = refuse.find(c);
    if (r != refuse.end() && r->second > 0) {
      --r->second;
      return {0, 1, "#ERR refused"};
    }
    device_io_test::Reply forwarded;
    // A command handled here never reaches the values below, so they do not follow what the
    // forwarded scanner is told.
    if (forward && forward(c, &forwarded)) return forwarded;
    auto hex = [](uint32_t v) {
      char b[16];
      std::snprintf(b, sizeof b, "%x", v);
      return std::string(b);
    };
    // Reads the hexadecimal argument that starts at character at: "psh 1f4" with at 4 gives 500.
    auto arg = [&](size_t at) { return static_cast<uint32_t>(std::strtoul(c.c_str() + at, nullptr, 16)); };
    if (c == "psh") return {0, 0, hex(shutter)};
    // The comma operator stores the value first and then returns an empty reply; the other setters
    // in this form work the same way.
    if (c.compare(0, 4, "psh ") == 0) return shutter = arg(4), device_io_test::Reply{};
    if (c == "pli") return {0, 0, hex(illumination)};
    if (c.compare(0, 4, "pli ") == 0) return illumination = arg(4), device_io_test::Reply{};
    if (c == "lut") return {0, 0, "42 " + hex(lutLower) + " " + hex(lutUpper)};
    if (c.compare(0, 7, "lut 42 ") == 0) {
      char* end = nullptr;
      // The first conversion leaves end behind the lower value and the second goes on from there,
      // skipping the blank: "lut 42 200 780" gives 0x200 and 0x780.
      lutLower = static_cast<uint32_t>(std::strtoul(c.c_str() + 7, &end, 16));
      lutUpper = static_cast<uint32_t>(std::strtoul(end, nullptr, 16));
      return {};
    }
    if (c == "cor") return {0, 0, correction};
    // Restarts the countdown but leaves the correction string alone; a test that wants another
    // mode reported sets it itself.
    if (c.compare(0, 4, "cor ") == 0) return pending_ = avgPolls, device_io_test::Reply{};
    // With avgPolls at 1, the first poll after a "cor " command answers "0" and the second "8".
    // Later polls push the counter below zero and still answer "8".
    if (c == "avg") return {0, 0, pending_-- > 0 ? "0" : "8"};
    if (c == "ds") return {0, 0, hex(status)};
    if (c.compare(0, 3, "ds ") == 0) return status = arg(3), device_io_test::Reply{};
    // Accepted without keeping the argument; the transcript is the only trace of these commands.
    if (c.compare(0, 4, "avg ") == 0 || c.compare(0, 4, "sdi ") == 0 || c.compare(0, 4, "ctp ") == 0 ||
        c.compare(0, 4, "ofc ") == 0 || c.compare(0, 4, "aic ") == 0)
      return {};
    return base(c);
  }
  int pending_ = 0;
};

inline ORVA::LutLimits limits() {
  return {0, 2047, 512, 1920, 1408, 15, 0.0, 8};
}

// Frames painted by a callback: number n counts every frame the host handed out.
class Host : public ORVA::ExposureHost {
 public:
  Host()
      : lut(&fw, limits()),
        shutterPart(&fw, {"psh", 1000, 226, 227, 0, 0, 0, 0}),
        illuminationPart(&fw, {"pli", 1, 0}) {
    frame.Alloc(width, height, false);
    frame.SetResolution(500, 500);
  }
  // The copy of the current mode shares its micro-scan settings: it lets go first.
  ~Host() override { current.Reset(); }

  // Declared ahead of the parts that receive its address, so it is built before them and destroyed
  // after them.
  Firmware fw;
  TraceChannel trace;
  std::string serial = "SN0001";
  ORVA::LUT_HW lut;
  ORVA::Shutter shutterPart;
  ORVA::Illumination illuminationPart;
  bool hasLut = true, hasShutter = true;
  // BackCorr() hands out the addresses of these two, so the code under test changes them directly
  // and a test can read the outcome here.
  bool valid = false, enabled = false;
  int32_t brightness = 0;
  ORVA::SharedChannelDataBackCorr* shared = nullptr;
  ORVA::CalibrationRects* rects = nullptr;
  int32_t testImage = 0;
  bool capturing = false, workerCapturing = false;
  // Not owned: whoever fills the vector keeps the modes alive while the host uses them.
  std::vector<ORVA::CaptureModeSettings*> modes;
  ORVA::CaptureModeSettings current;
  std::map<int32_t, bool> steps;
  int32_t width = 200, height = 160;
  Img8Bit frame;
  std::function<void(Img8Bit&, int)> paint = [](Img8Bit& f, int) { f.Fill(0xC0); };
  int framesTaken = 0;
  // Frames the ring refilled while they were held: their lower half is the next frame's.
  std::set<int> overwritten;
  std::map<std::string, int> failAt;  // "<event>" -> result of that host action
  std::vector<int32_t> pauses;

  void note(const std::string& what) { fw.sent.push_back(what); }
  // The event is noted before the lookup, so a failing action is in the transcript too. Unlike
  // refuse, an entry is not used up: the action fails each time until the test removes it.
  int outcome(const std::string& what) {
    note(what);
    auto it = failAt.find(what);
    return it == failAt.end() ? 0 : it->second;
  }

  TraceChannel* Logger() override { return &trace; }
  device_io::Device* Comm() override { return &fw; }
  const std::string& SerialNumber() override { return serial; }
  ORVA::ILUT* Lut() override { return hasLut ? &lut : nullptr; }
  ORVA::Shutter* ShutterPart() override { return hasShutter ? &shutterPart : nullptr; }
  ORVA::Illumination* IlluminationPart() override { return &illuminationPart; }
  bool AutoLutCapable() override { return false; }
  ORVA::StatusCode ChannelGetLUT(int32_t* lower, int32_t* upper) override {
    uint32_t l = 0, u = 0;
    ORVA::StatusCode code = lut.GetLUT(&l, &u);
    *lower = int32_t(l);
    *upper = int32_t(u);
    return code;
  }
  ORVA::StatusCode ChannelSetLUT(int32_t lower, int32_t upper, bool) override {
    return lut.SetLUT(uint32_t(lower), uint32_t(upper));
  }
  ORVA::StatusCode ChannelSetFullLUT(bool) override { return lut.SetFullLUT(); }
  ORVA::StatusCode EnableIlluminationControl(bool on) override { return outcome(on ? "<aic 1>" : "<aic 0>"); }
  ORVA::BackCorrFields BackCorr() override {
    ORVA::BackCorrFields f;
    f.valid = &valid;
    f.enabled = &enabled;
    f.channelSelectMask = 2;
    f.brightnessOptimization = brightness;
    f.shared = shared;
    return f;
  }
  int32_t TestImageMode() override { return testImage; }
  ORVA::CalibrationRects* CalibrationRectsPart() override { return rects; }
  int32_t ScanModeId() override { return 17; }
  bool IsCapturing() override { return capturing; }
  std::shared_ptr<void> RememberMode(bool restore) override {
    // A shared_ptr made from a null pointer and a deleter still runs the deleter when its last
    // copy goes, which marks the moment of the restore. Only the note is written, current is not
    // put back, and the host must outlive the token.
    note(restore ? "<remember>" : "<remember, no restore>");
    return std::shared_ptr<void>(nullptr, [this, restore](void*) {
      if (restore) note("<restore>");
    });
  }
  ORVA::StatusCode SetMode(int32_t mode) override {
    int code = outcome("<mode " + std::to_string(mode) + ">");
    if (code >= 0) {
      // current becomes a copy of the matching mode. A number that no entry has still succeeds and
      // leaves current as it was, as does a negative result.
      for (auto* m : modes)
        if (m->GetMode() == mode) current = *m;
    }
    return code;
  }
  ORVA::StatusCode DisableCorrectionSteps(bool exclude) override {
    return outcome(exclude ? "<calibration mode, no opt>" : "<calibration mode>");
  }
  // Asking about a type not seen before adds it to the map as false, so unknown steps count as
  // off.
  bool IsStepEnabled(int32_t type) override { return steps[type]; }
  ORVA::StatusCode EnableStep(int32_t type, bool on) override {
    steps[type] = on;
    return outcome("<step " + std::to_string(type) + (on ? " on>" : " off>"));
  }
  const std::vector<ORVA::CaptureModeSettings*>& Modes() override { return modes; }
  const ORVA::CaptureModeSettings& Current() override { return current; }
  ORVA::AcquisitionWorker* Worker() override { return nullptr; }
  bool IsWorkerCapturing() override { return workerCapturing; }
  ORVA::StatusCode StartWorker() override {
    int code = outcome("<start>");
    if (code >= 0) workerCapturing = true;
    return code;
  }
  ORVA::StatusCode StopWorker() override {
    // Cleared before the outcome is known, so even a stop that is made to fail leaves the worker
    // not capturing.
    workerCapturing = false;
    return outcome("<stop>");
  }
  void InvalidateImages(bool now) override { note(now ? "<invalidate now>" : "<invalidate>"); }
  ORVA::StatusCode NextFrame(Img8Bit** out, bool sequential) override {
    int code = outcome(sequential ? "<frame>" : "<newest frame>");
    // Any non-zero result, positive ones included, means no frame: out stays untouched and the
    // frame number does not advance.
    if (code != 0) return code;
    paintRingFrame();
    *out = &frame;
    return 0;
  }
  ORVA::StatusCode NextRingFrame(Img8Bit** out, uint64_t* sequence) override {
    ORVA::StatusCode code = NextFrame(out, true);
    *sequence = code == 0 ? static_cast<uint64_t>(framesTaken) : 0;  // 1 for frame 0
    return code;
  }
  bool IsFrameIntact(uint64_t sequence) override {
    // Sequence numbers are one above frame numbers, so sequence 5 asks about frame 4. Zero stands
    // for no frame and counts as intact.
    return sequence == 0 || overwritten.count(static_cast<int>(sequence) - 1) == 0;
  }
  void paintRingFrame() {
    const int n = framesTaken++;
    paint(frame, n);
    if (overwritten.count(n) == 0) return;
    Img8Bit next;
    next.Alloc(width, height, false);
    // Mimics a refill during reading: with height 160, rows 80 to 159 come from picture n + 1. The
    // callback therefore sees n + 1 here and again when that frame is really taken, so it should
    // depend on the number and not on how often it was called.
    paint(next, n + 1);
    for (int32_t y = height / 2; y < height; ++y)
      std::memcpy(frame.GetLine(y), next.GetLine(y), size_t(width));
  }
  ORVA::StatusCode TakeSingleImage(Img8Bit** out) override {
    int code = outcome("<single image>");
    if (code != 0) return code;
    // Single images share the running number with ring frames, but overwritten has no effect on
    // them.
    paint(frame, framesTaken++);
    *out = &frame;
    return 0;
  }
  ORVA::StatusCode ScanSubImages() override { return outcome("<scan>"); }
  ORVA::StatusCode ProcessFrame(const Img8Bit& in, Img8Bit& out) override {
    // Looked up without a note, so processing leaves no event in the transcript. Checking count
    // first keeps the lookup from adding an entry.
    int code = failAt.count("<process>") ? failAt["<process>"] : 0;
    if (code != 0) return code;
    return out.CopyFrom(in, true, in.IsBottomUp()) == 0 ? 0 : -660;
  }
  // Only records the length, so tests do not wait and can check the pauses asked for.
  void Pause(int32_t ms) override { pauses.push_back(ms); }
};

// A mode that asks for a background correction image.
inline std::unique_ptr<ORVA::CaptureModeSettings> backCorrMode(
    int32_t mode, int32_t avgParam, int32_t width, int32_t height,
    ORVA::IOffsetImageCorrectorHW* offset = nullptr) {
  // The caller owns the result. Host::modes takes plain pointers, so this one has to be kept while
  // the host lists the mode.
  auto s = std::make_unique<ORVA::CaptureModeSettings_WithBackCorrInit>(
      mode, 500, 500, 500, 500, 500, 500, 0, false, 0, 4, nullptr, nullptr, 0, 0, avgParam, offset);
  ORVA::ImageGeometry g;
  g.Width = width;
  g.Height = height;
  s->SetImageGeometry(g);
  return s;
}

}  // namespace exposure_test
