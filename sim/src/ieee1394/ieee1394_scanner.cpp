/*
 * Presents a simulated scanner on an IEEE 1394 bus. The host writes command text into a window,
 * starts it by writing its length in quadlets, polls the status and reads the answer, all through
 * Read and Write. Meanwhile a sender thread transmits frames at the sensor's pace; starting and
 * stopping the stream arms or disarms the frame maker and sets flags that wake it. Command text,
 * stream state, bus and pending faults each have their own lock.
 */
#include "sim/ieee1394_scanner.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/thread_priority.h"

namespace sim {

using devhost::ieee1394::Response;

namespace {

// Called from the initialiser list, so a bad configuration throws before the sender thread exists.
const Model& requireModel(const ScannerConfig& config) {
  if (!config.model) throw std::invalid_argument("no scanner model");
  std::string why;
  if (!ValidUsbSerial(config.serial, &why)) throw std::invalid_argument(why);
  return *config.model;
}

void putBig(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

uint32_t getBig(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Whether [offset, offset + length) lies in the window at base of size bytes.
bool inside(uint32_t offset, uint32_t length, uint32_t base, uint32_t size) {
  // Subtracting avoids the overflow that offset + length could have, and the length test before it
  // keeps size - length from wrapping. With base 0x100 and size 0x40, 16 bytes at 0x130 fit (0x30
  // <= 0x30), but 20 do not (0x30 > 0x2C).
  return offset >= base && length <= size && offset - base <= size - length;
}

CameraMode streamMode(const Model& model) {
  CameraState camera;
  StartCamera(model, camera);
  return camera.mode;
}

}  // namespace

Ieee1394Scanner::Ieee1394Scanner(const ScannerConfig& config)
    : model_(requireModel(config)),
      serial_(config.serial),
      state_(config.statePath.empty() ? StatePathForSerial(config.serial) : config.statePath),
      context_(model_, serial_, state_, *this),
      firmware_(FirmwareCommands(), context_),
      commandText_(kCommandTextSize, 0),
      frames_(model_.geometry, FrameStyle::kRowMarks),
      maker_(serial_, true, streamMode(model_)) {
  context_.device.bootFirmware = config.bootFirmware;
  frames_.SetProducer(
      [this](uint32_t number, std::vector<uint8_t>& frame) { return produceFrame(number, frame); });
  // Started last, because the sender uses the members and the frame producer set up above.
  worker_ = std::thread([this] { sender(); });
}

Ieee1394Scanner::~Ieee1394Scanner() {
  {
    // Set under the lock so that the sender cannot miss it between testing its condition and going
    // to sleep. The join then waits for a frame still being sent.
    std::lock_guard<std::mutex> guard(streamLock_);
    stopping_ = true;
  }
  streamWake_.notify_all();
  worker_.join();
}

std::string Ieee1394Scanner::UnitName() const {
  std::string unit = "mod_" + model_.name;
  for (char& c : unit) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return unit;
}

// Bit 0 is busy, bits 8 to 15 the answer's length in quadlets, and the status byte starts at bit
// 16. An answer of 5 bytes with status 0 gives 0x200. The length is capped at 255 to keep it out
// of the status bits. Each call uses up one busy poll of the firmware.
uint32_t Ieee1394Scanner::statusQuadlet() {
  std::array<uint8_t, 6> s = firmware_.ReadStatus();
  const uint32_t busy = s[0] | s[1] << 8;
  const uint32_t answerBytes = s[2] | s[3] << 8;
  const uint32_t status = s[4];
  const uint32_t quadlets = std::min<uint32_t>((answerBytes + 3) / 4, 0xFF);
  return (busy ? 1u : 0u) | quadlets << 8 | status << 16;
}

void Ieee1394Scanner::startCommand(uint32_t quadlets) {
  std::vector<uint8_t> text;
  {
    // The text is copied so that the window lock is free again while the command runs.
    std::lock_guard<std::mutex> guard(windowLock_);
    const size_t n = std::min<size_t>(size_t(quadlets) * 4, commandText_.size());
    text.assign(commandText_.begin(), commandText_.begin() + n);
  }
  // The padding zeros are no part of the command; the firmware drops them from text commands.
  std::string head(reinterpret_cast<const char*>(text.data()),
                   strnlen(reinterpret_cast<const char*>(text.data()), text.size()));
  if (head.compare(0, 4, "iss ") == 0) {
    // "iss %x" names the channel in its low byte: frames go out there.
    unsigned long value = std::strtoul(head.c_str() + 4, nullptr, 16);
    // The channel is set before the command is submitted, so a stream it starts uses the new
    // channel from its first frame. The mask keeps the 64 channels of the bus: "iss 105" gives
    // channel 5.
    std::lock_guard<std::mutex> guard(streamLock_);
    channel_ = static_cast<uint32_t>(value & 0x3F);
  }
  firmware_.Submit(text.data(), text.size());
}

// The two single registers answer only to 4-byte reads; other lengths are tried against the
// windows and end as an address error if none holds the whole range.
Response Ieee1394Scanner::Read(uint32_t offset, uint8_t* data, uint32_t length) {
  if (length == 0) return Response::kComplete;
  if (offset == kBusOptions && length == 4) {
    // max_rec, and a link of 400 Mbit/s in the speed bits.
    putBig(data, kMaxRec << 12 | 2);
    return Response::kComplete;
  }
  if (offset == kCommandStatus && length == 4) {
    putBig(data, statusQuadlet());
    return Response::kComplete;
  }
  if (inside(offset, length, kAnswer, kAnswerSize)) {
    std::string answer = firmware_.Answer();
    // Bytes past the answer read as zero, so a host can fetch whole quadlets: 8 bytes of a 5-byte
    // answer end in three zeros. While the firmware is busy the window is all zeros.
    std::memset(data, 0, length);
    const uint32_t from = offset - kAnswer;
    if (from < answer.size())
      std::memcpy(data, answer.data() + from, std::min<size_t>(length, answer.size() - from));
    return Response::kComplete;
  }
  if (inside(offset, length, kBlock, kBlockSize)) {
    std::memcpy(data, context_.registers.data() + (offset - kBlock), length);
    return Response::kComplete;
  }
  return Response::kAddressError;
}

Response Ieee1394Scanner::Write(uint32_t offset, const uint8_t* data, uint32_t length) {
  if (length == 0) return Response::kComplete;
  if (offset == kCommandStatus && length == 4) {
    // Only the low byte counts, so the product is at most 1020 and cannot overflow.
    const uint32_t quadlets = getBig(data) & 0xFF;
    if (quadlets == 0 || quadlets * 4 > kCommandTextSize) return Response::kDataError;
    startCommand(quadlets);
    return Response::kComplete;
  }
  if (inside(offset, length, kCommandText, kCommandTextSize)) {
    // Storing text runs nothing; the host must write the text first and the quadlet count after
    // it.
    std::lock_guard<std::mutex> guard(windowLock_);
    std::memcpy(commandText_.data() + (offset - kCommandText), data, length);
    return Response::kComplete;
  }
  return Response::kAddressError;
}

void Ieee1394Scanner::SetTransmitter(devhost::ieee1394::IsochTransmitter* bus) {
  // The sender holds this lock while it transmits, so once this returns the previous transmitter
  // is no longer in use here.
  std::lock_guard<std::mutex> guard(busLock_);
  bus_ = bus;
}

void Ieee1394Scanner::StartStreaming() {
  // Armed before the flag is set, so that the sender does not ask for a frame of the new stream
  // too early.
  maker_.Arm();
  std::lock_guard<std::mutex> guard(streamLock_);
  // Makes a stream that is already running begin a new frame and a new schedule as well.
  restart_ = true;
  streaming_ = true;
  streamWake_.notify_all();
}

// Does not wait for the sender: a frame already begun may still go out after this returns.
void Ieee1394Scanner::StopStreaming() {
  maker_.Disarm();
  std::lock_guard<std::mutex> guard(streamLock_);
  streaming_ = false;
  streamWake_.notify_all();
}

bool Ieee1394Scanner::Streaming() const {
  std::lock_guard<std::mutex> guard(streamLock_);
  return streaming_;
}

uint32_t Ieee1394Scanner::Channel() const {
  std::lock_guard<std::mutex> guard(streamLock_);
  return channel_;
}

// Also counts frames that were made while no transmitter was set.
uint64_t Ieee1394Scanner::FramesSent() const {
  std::lock_guard<std::mutex> guard(streamLock_);
  return sent_;
}

// Called once per frame. With skip 2 and count 1, two frames pass, the third gets the fault and
// later ones are normal.
FrameFault Ieee1394Scanner::takeFrameFault() {
  std::lock_guard<std::mutex> guard(faultLock_);
  if (faultCount_ == 0) return FrameFault::kNone;
  if (faultSkip_ > 0) {
    --faultSkip_;
    return FrameFault::kNone;
  }
  --faultCount_;
  return faultKind_;
}

// Replaces whatever was pending; kNone cancels it.
void Ieee1394Scanner::InjectFrameFault(FrameFault kind, uint32_t skip, uint32_t count) {
  std::lock_guard<std::mutex> guard(faultLock_);
  faultKind_ = kind;
  faultSkip_ = skip;
  faultCount_ = kind == FrameFault::kNone ? 0 : count;
}

Geometry Ieee1394Scanner::produceFrame(uint32_t number, std::vector<uint8_t>& frame) {
  FrameRequest request;
  // Only the request is taken from the scanner's state here; the pixels are made from it after
  // Inspect has returned.
  firmware_.Inspect([&](ScannerContext& s) {
    request = maker_.Begin(s, number);
    upcoming_ = number + 1;
  });
  maker_.Make(request, frame);
  return model_.geometry;
}

void Ieee1394Scanner::sender() {
  using Clock = std::chrono::steady_clock;
  // The sensor's pace holds ahead of the ordinary threads of a busy machine.
  platform::SetHighestThreadPriority();
  const Geometry& g = model_.geometry;
  // A packet size of 0 counts as 1, as the rounding below divides by it. A frame of 1000 bytes in
  // packets of 300 becomes 1200.
  const uint64_t packet = g.packetSize ? g.packetSize : 1;
  // A frame goes out as whole packets: its end is padded with zeros.
  std::vector<uint8_t> frame((g.FrameSize() + packet - 1) / packet * packet, 0);
  Clock::time_point due = Clock::now();
  bool restart = false;  // the frame source starts a new frame next
  std::unique_lock<std::mutex> guard(streamLock_);
  for (;;) {
    streamWake_.wait(guard, [this] { return stopping_ || streaming_; });
    if (stopping_) return;
    // The request moves to the local flag, which survives a broken-off wait below until a frame is
    // really started.
    if (restart_) {
      restart = true;
      restart_ = false;
      due = Clock::now();
    }
    // "fsh" scales the sensor's rate as on USB.
    const uint32_t rate = frameRate_;
    // A frame time of 100 at twice the default rate gives 50000 microseconds; a rate of 0 counts
    // as the default.
    const auto frameTime =
        std::chrono::microseconds(uint64_t(g.frameTime) * 1000 * UsbScanner::kDefaultFrameRate /
                                  (rate ? rate : UsbScanner::kDefaultFrameRate));
    // True means that something changed before the frame was due, so the loop judges the state
    // again.
    if (streamWake_.wait_until(guard, due, [this] { return stopping_ || !streaming_ || restart_; })) continue;
    // Counting from the due time keeps small delays from adding up. If the sender is more than a
    // frame late, it goes on from now instead of sending the missed frames in a burst.
    due = std::max(due + frameTime, Clock::now());
    const uint32_t channel = channel_;
    // The frame is made from the state as it starts, which a command holds while it starts or
    // stops the stream: no stream lock meanwhile.
    guard.unlock();
    if (restart) frames_.Restart();
    restart = false;
    frames_.SetNextFrameFault(takeFrameFault());
    uint64_t at = 0;
    // The source stands at a frame start before the first read, so the test has to come after it.
    // A read of 0 bytes also ends the frame.
    do {
      uint32_t n = frames_.Read(frame.data() + at,
                                static_cast<uint32_t>(std::min<uint64_t>(frame.size() - at, UINT32_MAX)));
      at += n;
      if (n == 0) break;
    } while (!frames_.AtFrameStart() && at < frame.size());
    // The buffer is reused, so a frame that came out short would otherwise carry the tail of the
    // one before.
    std::fill(frame.begin() + static_cast<std::ptrdiff_t>(at), frame.end(), 0);
    {
      std::lock_guard<std::mutex> bus(busLock_);
      if (bus_) bus_->Transmit(channel, frame.data(), static_cast<uint32_t>(frame.size()));
    }
    guard.lock();
    ++sent_;
  }
}

}  // namespace sim
