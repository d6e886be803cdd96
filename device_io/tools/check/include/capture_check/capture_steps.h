#pragma once
// The parts of a capture tool's run that both tools share: the judged endless capture, the check
// of a sequence, and what is reported of them.
#include <cstdint>

#include "capture_check/endless_judge.h"
#include "device_io/Device.h"

namespace capture_check {

struct EndlessRun {
  int result = 0;  // of the wait that ended the run, else 0
  int frames = 0;  // frame ends waited for
  int late = 0;    // waits that ran out while the stream went on
};

// Waits for up to frames frame ends of the endless capture that runs on stream, judging after each;
// a wait that runs out while the stream goes on is counted as late and the next frame waited for.
EndlessRun RunEndless(device_io::Device& device, int stream, int frames, EndlessJudge& judge);

// Prints what the judgement found over the ring of buffers, and when frames failed the reason on
// standard error under the program's name; false when frames failed.
bool ReportEndless(const char* program, int buffers, const EndlessJudge& judge);

// True when a sequence of frames that took ms cannot have lost as many frames between two of its
// frames as make the image numbers come round.
bool NoTurnOfNumbers(int frames, int64_t ms, int frameTimeMs);

// The verdict on a sequence that ended with result: checks its count frames in the ring, each
// against the one before it, and prints how many pass. A frame that repeats the one before it is
// judged only when repeatsTell. A failed sequence gives its result, one whose frames fail -1, each
// with the reason on standard error; else 0.
int CheckSequence(const char* program, int result, RingView& ring, int count, const FrameCheck& check,
                  bool repeatsTell);

}  // namespace capture_check
