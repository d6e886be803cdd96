/*
 * Moves the calibration rectangles between rects_ and a tagged block of channel memory, as a count
 * followed by named fields. Load reads the block into a byte archive and parses it with Read; Set
 * fills an archive with Write and stores it. Both directions pass through rects_.
 */
#include "channel/CalibrationRects.h"

#include "foundation/ByteArrayArchive.h"
#include "parts/FirmwareCommand.h"
#include "scanner/ChannelMemory.h"

namespace ORVA {

using part_command::Format;

// Stops at the first field that fails, leaving the rectangles completed so far in rects_. A count
// of 0 is an error here, not an empty list.
int32_t CalibrationRects::Read(IReadableArchive& a) {
  rects_.clear();
  uint8_t n = 0;
  int32_t status = a.ReadUChar("CalibLen", &n);
  if (status < 0) return status;
  if (n == 0) return ERR_CHANNEL_NO_CALIBRATION_RECTS;
  // Rectangle 3 comes from Calib_03l, Calib_03t, Calib_03r and Calib_03b. Write uses the same
  // names in the same order, so change both together.
  for (int k = 0; k < n; ++k) {
    CalibrationRect r;
    if ((status = a.ReadInt(Format("Calib_%02dl", k).c_str(), &r.left)) < 0) return status;
    if ((status = a.ReadInt(Format("Calib_%02dt", k).c_str(), &r.top)) < 0) return status;
    if ((status = a.ReadInt(Format("Calib_%02dr", k).c_str(), &r.right)) < 0) return status;
    if ((status = a.ReadInt(Format("Calib_%02db", k).c_str(), &r.bottom)) < 0) return status;
    rects_.push_back(r);
  }
  return STATUS_OK;
}

int32_t CalibrationRects::Write(IWritableArchive& a) {
  // The count is stored in one byte, so the size is checked before the cast narrows it.
  if (rects_.empty() || rects_.size() > kMaxCount) return ERR_INVALID_PARAM_VALUE;
  int32_t status = a.WriteUChar("CalibLen", static_cast<uint8_t>(rects_.size()));
  for (size_t k = 0; k < rects_.size() && status >= 0; ++k) {
    const int i = static_cast<int>(k);
    const CalibrationRect& r = rects_[k];
    if ((status = a.WriteInt(Format("Calib_%02dl", i).c_str(), r.left)) < 0) break;
    if ((status = a.WriteInt(Format("Calib_%02dt", i).c_str(), r.top)) < 0) break;
    if ((status = a.WriteInt(Format("Calib_%02dr", i).c_str(), r.right)) < 0) break;
    status = a.WriteInt(Format("Calib_%02db", i).c_str(), r.bottom);
  }
  return status;
}

// Writes out on success only. A block that cannot be read and one that cannot be parsed both count
// as having no rectangles.
StatusCode CalibrationRects::Load(std::vector<CalibrationRect>& out) {
  rects_.clear();
  if (!memory_) return ERR_NOT_SUPPORTED;
  ByteArrayArchive archive;
  if (memory_->ReadBlock(static_cast<uint32_t>(blockTag_), archive.GetData()) < 0)
    return ERR_CHANNEL_NO_CALIBRATION_RECTS;
  if (Read(archive) < 0 || rects_.empty()) return ERR_CHANNEL_NO_CALIBRATION_RECTS;
  out = rects_;
  return STATUS_OK;
}

StatusCode CalibrationRects::Set(const std::vector<CalibrationRect>& rects) {
  if (rects.empty() || rects.size() > kMaxCount) return ERR_INVALID_PARAM_VALUE;
  if (!memory_) return ERR_NOT_SUPPORTED;
  rects_ = rects;
  ByteArrayArchive archive;
  StatusCode code = Write(archive);
  if (code < 0) return code;
  return memory_->WriteBlock(archive.GetData(), static_cast<uint32_t>(blockTag_), true);
}

}  // namespace ORVA
