/*
 * Programs the device's line analysis and decodes the results it leaves in the last columns of
 * each frame. SetGeometry must come first, since the decoders use the column numbers and frame
 * size it stores. Each decoder that takes a frame checks it against that size before it touches a
 * pixel. The base class reads whole values from fixed columns and compares the first row with the
 * last, while the BIV variant gathers its values from several rows, each marked with a tag.
 */
#include "channel/LineAnalyzer.h"

#include "image/Img8Bit.h"
#include "parts/FirmwareCommand.h"

namespace ORVA {

LineAnalyzer::LineAnalyzer(device_io::Device* comm, const LineAnalyzerConfig& config)
    : comm_(comm), config_(config) {}

StatusCode LineAnalyzer::Configure(int32_t width, int32_t height, int32_t offsetX, int32_t offsetY,
                                   int32_t lanaOffsX, int32_t lanaOffsY) {
  StatusCode code = SetGeometry(width, height, offsetX, offsetY, lanaOffsX, lanaOffsY);
  // Only negative codes end the configuration early; a positive one lets the next step run.
  if (code < 0) return code;
  if ((code = WriteWindowRegister()) < 0) return code;
  if ((code = ReadPixelMode()) < 0) return code;
  // Processing is left switched off here, so a caller that wants it must enable it afterwards.
  return EnableLanaProcessing(false);
}

StatusCode LineAnalyzer::SetGeometry(int32_t width, int32_t height, int32_t offsetX, int32_t offsetY,
                                     int32_t lanaOffsX, int32_t lanaOffsY) {
  width_ = width;
  height_ = height;
  offsetX_ = offsetX;
  offsetY_ = offsetY;
  windowStart_ = static_cast<uint32_t>(offsetX + lanaOffsX) & 0xFFFF;
  windowEnd_ = static_cast<uint32_t>(offsetX + width - config_.infoWidth - lanaOffsY) & 0xFFFF;
  // The result columns are counted back from the right edge: for a width of 200 they are 188, 190,
  // 192, 196 and 198.
  sectionXColumn_ = width - 12;
  sectionYColumn_ = width - 10;
  tagColumn_ = width - 8;
  areaColumn_ = width - 4;
  sumColumn_ = width - 2;
  return STATUS_OK;
}

StatusCode LineAnalyzer::WriteWindowRegister() {
  uint32_t current = 0;
  StatusCode code = part_command::SendHex(comm_, "lan", &current);
  if (code != STATUS_OK) return code;
  const uint32_t wanted = GetWindowRegister();
  // The register is written only when its content differs from the wanted window.
  if (current == wanted) return STATUS_OK;
  return part_command::Send(comm_, part_command::Format("lan %lx", static_cast<unsigned long>(wanted)));
}

StatusCode LineAnalyzer::ReadPixelMode() {
  uint32_t value = 0;
  StatusCode code = part_command::SendHex(comm_, "lp", &value);
  if (code != STATUS_OK) return code;
  pixelMode_ = (value & 1) ? 192 : 128;
  return STATUS_OK;
}

StatusCode LineAnalyzer::EnableLanaProcessing(bool enable) {
  uint32_t value = 0;
  StatusCode code = part_command::SendHex(comm_, "lp", &value);
  if (code != STATUS_OK) return code;
  // Only bit 0x80 changes, because the same register also holds the pixel mode in bit 0. Enabling
  // turns 0x41 into 0xC1.
  value = enable ? (value | 0x80u) : (value & ~0x80u);
  return part_command::Send(comm_, part_command::Format("lp %lx", static_cast<unsigned long>(value)));
}

// The minimum width of 12 keeps the leftmost result column, width - 12, from becoming negative.
bool LineAnalyzer::fits(const Img8Bit& frame) const {
  return frame.GetMemPtr() && frame.GetLinePtr() && frame.GetWidth() == width_ &&
         frame.GetHeight() == height_ && width_ >= 12 && height_ > 0;
}

// The low byte comes first: 0x34 followed by 0x12 gives 0x1234.
uint16_t LineAnalyzer::word(const uint8_t* row, int32_t lowColumn) {
  return static_cast<uint16_t>(row[lowColumn] | (row[lowColumn + 1] << 8));
}

StatusCode LineAnalyzer::GetSectionPosition(const Img8Bit& frame, int32_t* x, int32_t* y) {
  if (!fits(frame)) return ERR_INVALID_PARAM_VALUE;
  const uint8_t* first = frame.GetLine(0);
  const uint8_t* last = frame.GetLine(height_ - 1);
  *x = word(first, sectionXColumn_);
  *y = word(first, sectionYColumn_);
  // Both rows must carry the same position, otherwise the frame is reported as invalid. The
  // outputs are already written by then, so use them only on STATUS_OK.
  bool same = word(last, sectionXColumn_) == *x && word(last, sectionYColumn_) == *y;
  return same ? STATUS_OK : ERR_CHANNEL_INVALID_IMAGE_DATA;
}

StatusCode LineAnalyzer::CheckLineCopies(const Img8Bit& frame, int32_t* tag) {
  // Only the low four bits are the tag; the upper four are ignored in both rows.
  if (!fits(frame)) return ERR_INVALID_PARAM_VALUE;
  *tag = frame.GetLine(0)[tagColumn_] & 0x0F;
  bool same = (frame.GetLine(height_ - 1)[tagColumn_] & 0x0F) == *tag;
  return same ? STATUS_OK : ERR_CHANNEL_INVALID_IMAGE_DATA;
}

StatusCode LineAnalyzer::GetAreaColumns(int32_t* low, int32_t* high) const {
  *low = areaColumn_;
  *high = areaColumn_ + 1;
  return STATUS_OK;
}

StatusCode LineAnalyzer::GetPositionSumColumns(int32_t* low, int32_t* high) const {
  *low = sumColumn_;
  *high = sumColumn_ + 1;
  return STATUS_OK;
}

StatusCode LineAnalyzer_WithBIV::SetGeometry(int32_t width, int32_t height, int32_t offsetX, int32_t offsetY,
                                             int32_t lanaOffsX, int32_t lanaOffsY) {
  // The base class sets the frame size that fits() compares and the offsetX_ that
  // GetSectionPosition subtracts.
  StatusCode code = LineAnalyzer::SetGeometry(width, height, offsetX, offsetY, lanaOffsX, lanaOffsY);
  valueColumn_ = width - 7;
  rowTagColumn_ = width - 5;
  return code;
}

StatusCode LineAnalyzer_WithBIV::GetSectionPosition(const Img8Bit& frame, int32_t* x, int32_t* y) {
  if (!fits(frame)) return ERR_INVALID_PARAM_VALUE;
  uint8_t bytes[4] = {};
  const int32_t rows = height_ < kTaggedRows ? height_ : kTaggedRows;
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* row = frame.GetLine(r);
    int tag = row[rowTagColumn_] & 0x0F;
    // Tags 0 to 3 say which position byte the row carries, so the order of the rows does not
    // matter. A repeated tag overwrites the earlier byte, and a missing one leaves 0.
    if (tag < 4) bytes[tag] = row[valueColumn_];
  }
  *x = (bytes[0] | (bytes[1] << 8)) - offsetX_;
  *y = bytes[2] | (bytes[3] << 8);
  // x is made relative to the frame's offset: bytes 0x2C and 0x01 give 300, and an offset of 100
  // leaves 200. A position left of the offset turns negative and is refused.
  return (*x < 0 || *y < 0) ? ERR_CHANNEL_INVALID_IMAGE_DATA : STATUS_OK;
}

StatusCode LineAnalyzer_WithBIV::GetBivState(const Img8Bit& frame, int32_t* state) {
  if (!fits(frame)) return ERR_INVALID_PARAM_VALUE;
  int32_t value = 0;
  const int32_t rows = height_ < kTaggedRows ? height_ : kTaggedRows;
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* row = frame.GetLine(r);
    // Tag 15 marks the state; if several rows have it, the last one wins.
    if ((row[rowTagColumn_] & 0x0F) == 15) value = row[valueColumn_];
  }
  *state = (value >= 1 && value <= 3) ? value : 0;
  return STATUS_OK;
}

}  // namespace ORVA
