/*
 * Carries out the capture steps and turns their outcome into printed lines and return values.
 * RunEndless lets the judge look after each frame end, and ReportEndless reads the judge's totals
 * once that run is over. CheckSequence instead walks a finished ring, comparing neighbouring
 * frames.
 */
#include "capture_check/capture_steps.h"

#include <cstdio>

#include "capture_check/frame_marks.h"

namespace capture_check {

EndlessRun RunEndless(device_io::Device& device, int stream, int frames, EndlessJudge& judge) {
  EndlessRun run;
  int lateInRow = 0;
  while (run.frames < frames) {
    run.result = device.WaitforImageEnd(stream);
    if (run.result != 0) {
      // Counts late waits in a row, since any frame that arrives resets the number. A late wait
      // does not count towards frames, so only this call ends a run whose frames stop coming.
      if (!device_io::FrameEndOnlyLate(device, stream, ++lateInRow)) break;
      ++run.late;
      continue;
    }
    lateInRow = 0;
    ++run.frames;
    judge.FrameEnded();
  }
  if (run.late > 0) std::printf("endless: %d frame ends came late\n", run.late);
  return run;
}

bool ReportEndless(const char* program, int buffers, const EndlessJudge& judge) {
  std::printf("endless: %d frames came over %d buffers, %d checked, %d pass the frame check\n", judge.Came(),
              buffers, judge.Checked(), judge.Checked() - judge.Failed());
  if (judge.Failed() == 0) return true;
  std::fprintf(stderr, "%s: %d of %d checked endless frames failed the frame check, first %s\n", program,
               judge.Failed(), judge.Checked(), judge.FirstFailure().c_str());
  return false;
}

// For 10 frames at 20 ms each, 400 ms gives 22 < 25, so true; 460 ms gives 25 < 25, so false. An
// unknown frame time of 0 also gives false.
bool NoTurnOfNumbers(int frames, int64_t ms, int frameTimeMs) {
  // The sensor sends at most ms / frameTime + 2 frames meanwhile (two back to back after a delay);
  // a turn needs kImageNumbers - 1 of them lost between two frames of the sequence.
  return frameTimeMs > 0 && ms / frameTimeMs + 2 < frames + kImageNumbers - 1;
}

int CheckSequence(const char* program, int result, RingView& ring, int count, const FrameCheck& check,
                  bool repeatsTell) {
  int good = 0, unjudged = 0;
  std::string first;
  for (int i = 0; i < count; ++i) {
    // Frame i is read from buffer i without wrapping, so count must not exceed the ring.
    const FrameFault fault = check(ring.Buffer(i), i > 0 ? ring.Buffer(i - 1) : nullptr);
    if (fault.Good())
      ++good;
    else if (fault.again && !repeatsTell)
      ++unjudged;
    else if (first.empty())
      first = "frame " + std::to_string(i) + ": " + fault.why;
  }
  std::printf("sequence: %d of %d frames pass the frame check", good, count);
  if (unjudged > 0) std::printf(", %d not checked", unjudged);
  std::printf("\n");
  // The transport's own error takes precedence over frame faults, though the tally is printed
  // either way.
  if (result != 0) {
    std::fprintf(stderr, "%s: the sequence failed: %d\n", program, result);
    return result;
  }
  if (good + unjudged == count) return 0;
  // Frames that fail the check, or never came, are no capture.
  std::fprintf(stderr, "%s: %d of %d frames failed the frame check, first %s\n", program,
               count - good - unjudged, count, first.c_str());
  return -1;
}

}  // namespace capture_check
