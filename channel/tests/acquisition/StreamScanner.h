#pragma once
// A scanner with an image stream for the acquisition worker's tests: frames are produced one per
// permit the test grants (or at once while free running), painted by a callback, into 16-byte
// aligned buffers of the configured geometry.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "device_io/FrameCount.h"
#include "device_test/FakeScanner.h"

#if defined(__SANITIZE_THREAD__)
#define ORVA_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVA_TEST_TSAN 1
#endif
#endif
#ifdef ORVA_TEST_TSAN
extern "C" void AnnotateIgnoreWritesBegin(const char* file, int line);
extern "C" void AnnotateIgnoreWritesEnd(const char* file, int line);
#endif

namespace acquisition_test {

class StreamScanner : public device_test::FakeScanner, public device_io::FrameCount {
 public:
  StreamScanner() : FakeScanner("V85.45", "SN4711") {
    Init();
    stream().flags = 0;
    stream().bufferCount = 0;
  }
  ~StreamScanner() override { FreeBuffers(); }

  device_io::ImageInfo geometry{16, 8, 0, 0, 0, 100, 0, 0, 0, 0};
  // Paints frame `number` (counted from 1 for the stream, from 0 in a sequence) into a buffer.
  std::function<void(uint8_t*, uint64_t number)> paint = [](uint8_t* b, uint64_t n) { b[0] = uint8_t(n); };
  std::atomic<bool> freeRunning{false};
  // WaitforImageEnd fails instead of producing this frame, and the stream ends with it as the
  // real transport's does.
  std::atomic<int> failAtFrame{-1};
  // A stream that ends (failing so, or stopped while it runs) cuts the read of its next frame off
  // half-way: the first half of that frame is in the buffer after the newest.
  std::atomic<bool> cutOffAtEnd{false};
  // The next waits for a frame end run out after lateWaitMs while the stream goes on: their
  // frames come late.
  std::atomic<int> lateWaits{0};
  std::atomic<int> lateWaitMs{50};
  std::atomic<int> frameEndWaitMs{2000};  // the longest wait for a frame end
  // The next frame end of the stream finds this many frames written (at least one): its reader
  // was held back while they came.
  std::atomic<int> heldBackFor{1};
  // After this many frames of the stream the next one goes to the first buffer again while the
  // count runs on, as a transport does that restarts its stream within a capture (-1: never).
  std::atomic<int> restartAfterFrame{-1};
  // The stop finishes one more frame first, after the reader's last look, then cuts off the next.
  std::atomic<bool> finishAtStop{false};
  std::atomic<int> startResult{0};   // what AcquireEndless answers; non-zero starts nothing
  std::atomic<int> startDelayMs{0};  // AcquireEndless answers after this long
  std::atomic<int> stopDelayMs{0};   // a stream that takes this long to stop
  // What StopAcqusition answers; non-zero leaves the stream running, as a firmware busy on "isp".
  std::atomic<int> stopResult{0};
  std::atomic<int> stops{0};  // StopAcqusition calls
  // A sequence whose frames all end before the first wait: their ends are signalled once, so a
  // second wait times out, and stops the transfer as the real transport does.
  std::atomic<bool> sequenceInOneBurst{false};
  int configs = 0;

  // Lets the stream produce n more frames.
  void Produce(int n) {
    std::lock_guard<std::mutex> lock(mutex_);
    permits_ += n;
    cv_.notify_all();
  }
  // Frames without permits from now on (lets a stopping worker leave its wait).
  void FreeRun() {
    std::lock_guard<std::mutex> lock(mutex_);
    freeRunning = true;
    cv_.notify_all();
  }
  // Waits until the stream has produced at least n frames.
  void WaitProduced(uint64_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return produced_ >= n; });
  }
  // Waits until the stream's reader has come back for the frame after frame n: it is done
  // with frame n and every one before.
  void WaitCounted(uint64_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return producedBeforeWait_ >= n; });
  }
  uint64_t produced() {
    std::lock_guard<std::mutex> lock(mutex_);
    return produced_;
  }

  int Config(int, int32_t actions, int32_t count) override {
    ++configs;
    FreeBuffers();
    stream().info = geometry;
    buffers_.assign(size_t(count) + 1, nullptr);
    for (int32_t i = 0; i < count; ++i) {
      size_t size = (size_t(geometry.Width) * geometry.Height + 15) / 16 * 16;
      buffers_[size_t(i)] = static_cast<uint8_t*>(std::aligned_alloc(16, size));
      std::memset(buffers_[size_t(i)], 0, size);
    }
    frames_.assign(size_t(count), std::vector<uint8_t>(size_t(geometry.Width) * geometry.Height, 0));
    records_.assign(size_t(count), device_io::BufferFrame{});
    stream().Buffer = buffers_.data();
    stream().bufferCount = count;
    return 0;
  }
  // As the transports do: the stream is stopped first, and a failed stop is the answer.
  int ReleaseBuffers(int) override {
    const int stopped = StopAcqusition(0);
    FreeBuffers();
    return stopped;
  }
  bool IsStreamActive(int) override { return active_.load(); }
  int AcquireEndless(int) override {
    if (startDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(startDelayMs.load()));
    if (startResult != 0) return startResult;
    std::lock_guard<std::mutex> lock(mutex_);
    active_ = true;
    sequence_ = false;
    permits_ = 0;
    startProduced_ = produced_;
    for (auto& r : records_) r = device_io::BufferFrame{};
    return 0;
  }
  int AcquireSquence(int, bool) override {
    std::lock_guard<std::mutex> lock(mutex_);
    sequence_ = true;
    sequenceStopped_ = false;
    last_ = -1;
    sequenceFrames_ = 0;
    return 0;
  }
  int StopAcqusition(int) override {
    if (stopDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(stopDelayMs.load()));
    std::lock_guard<std::mutex> lock(mutex_);
    ++stops;
    if (stopResult != 0) return stopResult;
    if (active_ && !sequence_ && finishAtStop && count() > 0) NextFrame();
    if (active_ && !sequence_) CutOff();
    active_ = false;
    cv_.notify_all();
    return 0;
  }
  int AcquireImage(int) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count() == 0) return -1;
    NextFrame();
    return 0;
  }
  int WaitforImageEnd(int) override {
    std::unique_lock<std::mutex> lock(mutex_);
    producedBeforeWait_ = produced_;
    cv_.notify_all();
    if (lateWaits > 0) {
      --lateWaits;
      if (sequence_) return -823;
      cv_.wait_for(lock, std::chrono::milliseconds(lateWaitMs.load()), [&] { return !active_; });
      return active_ ? -823 : -826;
    }
    if (sequence_ && sequenceInOneBurst) {
      if (sequenceFrames_ < count()) {
        while (sequenceFrames_ < count()) NextFrame();
        return 0;
      }
      sequenceStopped_ = true;
      last_ = -1;
      return -823;
    }
    if (sequence_) {
      if (sequenceFrames_ >= count()) return -823;
      NextFrame();
      return 0;
    }
    // Bounded as the real transport's wait is, so a stopping worker never hangs here.
    if (!cv_.wait_for(lock, std::chrono::milliseconds(frameEndWaitMs.load()),
                      [&] { return freeRunning || permits_ > 0 || !active_; }))
      return -823;
    if (!active_) return -826;
    if (failAtFrame >= 0 && produced_ + 1 == uint64_t(failAtFrame)) {
      CutOff();
      active_ = false;
      return -823;
    }
    if (!freeRunning) --permits_;
    for (int n = heldBackFor.exchange(1); n > 1; --n) NextFrame();
    NextFrame();
    return 0;
  }
  int WaitForSequenceEnd(int) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (sequenceStopped_) return -821;
    while (sequence_ && sequenceFrames_ < count()) NextFrame();
    return 0;
  }
  int GetLastNumber(int) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_;
  }
  uint64_t FramesWritten(int) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return produced_ - startProduced_;
  }
  bool GetBufferFrame(int, uint32_t buffer, device_io::BufferFrame* record) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (buffer >= records_.size()) return false;
    *record = records_[buffer];
    return true;
  }

 private:
  int32_t count() { return stream().bufferCount > 0 ? stream().bufferCount : 0; }
  void NextFrame() {
    const bool restart =
        !sequence_ && restartAfterFrame >= 0 && produced_ - startProduced_ == uint64_t(restartAfterFrame);
    last_ = restart ? 0 : (last_ + 1) % count();
    const uint64_t number = sequence_ ? uint64_t(sequenceFrames_++) : ++produced_;
    // Painted over the scanner's own last frame in this buffer: the host may have changed its copy.
    std::vector<uint8_t>& frame = frames_[size_t(last_)];
    paint(frame.data(), number);
    DmaWrite(buffers_[size_t(last_)], frame.data(), frame.size());
    records_[size_t(last_)] = {sequence_ ? number + 1 : number - startProduced_, false};
    // A running stream goes on into the next buffer at once, as a transport's next read does.
    if (active_ && !sequence_) records_[size_t((last_ + 1) % count())].writing = true;
    cv_.notify_all();
  }
  void CutOff() {
    if (!cutOffAtEnd || count() == 0) return;
    const int32_t next = (last_ + 1) % count();
    std::vector<uint8_t>& frame = frames_[size_t(next)];
    paint(frame.data(), produced_ + 1);
    DmaWrite(buffers_[size_t(next)], frame.data(), frame.size() / 2);
    records_[size_t(next)].writing = true;
  }
  // A scanner writes its ring while the host still reads earlier frames; the frame-number check
  // after processing is what catches a frame overwritten that way. These writes stand for the
  // scanner's, so the thread sanitizer is told not to track them.
  static void DmaWrite(uint8_t* to, const uint8_t* from, size_t size) {
#ifdef ORVA_TEST_TSAN
    AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
#endif
    std::memcpy(to, from, size);
#ifdef ORVA_TEST_TSAN
    AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
#endif
  }
  void FreeBuffers() {
    for (uint8_t* b : buffers_) std::free(b);
    buffers_.clear();
    frames_.clear();
    records_.clear();
    stream().Buffer = nullptr;
    stream().bufferCount = 0;
    last_ = -1;
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<uint8_t*> buffers_;
  std::vector<std::vector<uint8_t>> frames_;     // per buffer: painted here, then written into it
  std::vector<device_io::BufferFrame> records_;  // per buffer: the frame last finished in it
  std::atomic<bool> active_{false};
  bool sequence_ = false;
  bool sequenceStopped_ = false;
  int32_t sequenceFrames_ = 0;
  int permits_ = 0;
  uint64_t produced_ = 0;
  uint64_t producedBeforeWait_ = 0;
  uint64_t startProduced_ = 0;  // produced_ when the stream started
  int32_t last_ = -1;
};

}  // namespace acquisition_test
