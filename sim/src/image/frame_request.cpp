/*
 * Builds the request for a frame from the scanner's current state. UpcomingFrameRequest only
 * looks, so frames can be planned ahead; TakeFrameRequest builds the same request for the next
 * frame, then advances the scan and clears the pending shot.
 */
#include "sim/frame_pipeline.h"
#include "sim/scanner_context.h"

namespace sim {

FrameRequest UpcomingFrameRequest(const ScannerContext& s, uint32_t frameNumber, bool rowMarks,
                                  size_t ahead) {
  FrameRequest r;
  const CameraModel& camera = CameraModelOf(s.model);
  r.mode = s.camera.mode;
  r.rowMarks = rowMarks;
  // The second family's rows end in zeros: no info line there.
  r.infoWidth = rowMarks ? camera.infoWidth : 0;
  r.biv = camera.biv;
  r.frameNumber = frameNumber;
  const ExposureKnobs knobs = ExposureKnobsOf(s.usbSerial);
  r.optics = OpticsOf(s.model, r.mode, s.channel, knobs);
  const CameraState& c = s.camera;
  // With scanNext 2 and ahead 1 this reads word 3; past the table's end the request stays a plain
  // frame.
  if (c.scanNext + ahead < c.scanWords.size()) {
    r.subFrame = true;
    r.scanWord = c.scanWords[c.scanNext + ahead];
    r.sampling = SamplingOfScanWord(r.scanWord, kScanGridX, kScanGridY, kScanUnitsPerPixel);
    ActuatorShift(r.scanWord, knobs, &r.shiftX, &r.shiftY);
  }
  return r;
}

FrameRequest TakeFrameRequest(ScannerContext& s, uint32_t frameNumber, bool rowMarks) {
  FrameRequest r = UpcomingFrameRequest(s, frameNumber, rowMarks, 0);
  CameraState& c = s.camera;
  c.shotPending = false;
  // The last sub-frame ends the scan, so the frame after it is a plain one.
  if (r.subFrame && ++c.scanNext == c.scanWords.size()) {
    c.scanWords.clear();
    c.scanNext = 0;
  }
  return r;
}

}  // namespace sim
