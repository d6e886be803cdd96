#pragma once
// Vertical image shift by a per-scanner number of rows, one offset for a platen with a silicone
// pad and one without, both kept in the channel memory. The firmware form has the scanner shift
// ("oy0"); the host form shifts and paints the uncovered rows.
#include <cstdint>
#include <string>

#include "foundation/Archive.h"
#include "processing/ImgProcStep.h"

namespace device_io {
class Device;
}

namespace ORVA {

class IChannelMemory;

class ImageOffsets : public IArchivableObject {
 public:
  ~ImageOffsets() override = default;
  // -611 when a value is missing.
  int32_t Read(IReadableArchive& archive) override;
  // -612 when the archive refuses a value.
  int32_t Write(IWritableArchive& archive) override;

  int32_t yOffsetNoPad = 0;
  int32_t yOffsetPad = 0;
};

class ImgProcStep_ShiftImage : public ImgProcStep {
 public:
  // Offsets accepted through the parameter interface.
  static constexpr uint32_t kMaxOffset = 200;

  ImgProcStep_ShiftImage(IChannelMemory* memory, int32_t blockTag, bool readRequired, device_io::Device* comm,
                         int32_t shiftMode, bool usePadOffset);
  ~ImgProcStep_ShiftImage() override;

  // "oy0" with the active offset (enable) or 0; -3 for a negative active offset.
  StatusCode SetFirmwareOffset(bool enable);

  const ImageOffsets& GetOffsets() const { return offsets_; }
  int32_t GetActiveOffset() const { return usePadOffset_ ? offsets_.yOffsetPad : offsets_.yOffsetNoPad; }

 protected:
  StatusCode Prepare_Impl(const SIZE* inputSize) override;
  StatusCode SetParameters_Impl(IReadableArchive& params, bool dryRun) override;
  StatusCode GetParameters_Impl(IWritableArchive& params) override;
  StatusCode VerifyParameters_Impl(IReadableArchive& params, IWritableArchive& details) override;
  StatusCode SetParameter_Impl(ImgProcStepParam id, const std::string& value) override;
  StatusCode GetParameter_Impl(ImgProcStepParam id, std::string& value) override;
  StatusCode TransformCoordObjPixelToImgPixel_Impl(const double in[2], double out[2]) override;
  StatusCode TransformCoordImgPixelToObjPixel_Impl(const double in[2], double out[2]) override;
  StatusCode TransformCoordSensorPixelToImgPixel_Impl(const double in[2], double out[2]) override;
  StatusCode TransformCoordImgPixelToSensorPixel_Impl(const double in[2], double out[2]) override;
  StatusCode TransformPixelObjToImg_Impl(const PixelList& in, PixelList& out) override;
  StatusCode TransformPixelImgToObj_Impl(const PixelList& in, PixelList& out) override;
  StatusCode TransformPixelSensorToImg_Impl(const PixelList& in, PixelList& out) override;
  StatusCode TransformPixelImgToSensor_Impl(const PixelList& in, PixelList& out) override;

  StatusCode _LoadOffsets();
  StatusCode _StoreOffsets();

  IChannelMemory* memory_;
  int32_t blockTag_;
  bool readRequired_;
  device_io::Device* comm_;
  int32_t shiftMode_;
  bool usePadOffset_;
  ImageOffsets offsets_;

 private:
  // Moves (x, y) by dy rows when the step is in the state named, else the identity.
  StatusCode _Shift(bool whenEnabled, double dy, const double in[2], double out[2]) const;
};

class ImgProcStep_ShiftImage_FW : public ImgProcStep_ShiftImage {
 public:
  ImgProcStep_ShiftImage_FW(IChannelMemory* memory, int32_t blockTag, bool readRequired, device_io::Device* comm,
                            int32_t shiftMode, bool usePadOffset);

 protected:
  StatusCode Init_Impl() override;
  StatusCode Enable_Impl(bool enable) override;
  StatusCode SetParameters_Impl(IReadableArchive& params, bool dryRun) override;
  StatusCode SetParameter_Impl(ImgProcStepParam id, const std::string& value) override;
};

class ImgProcStep_ShiftImage_SW : public ImgProcStep_ShiftImage {
 public:
  ImgProcStep_ShiftImage_SW(IChannelMemory* memory, int32_t blockTag, bool readRequired, device_io::Device* comm,
                            int32_t shiftMode, bool usePadOffset, uint8_t fillValue);

 protected:
  // The firmware never shifts while the host does.
  StatusCode Init_Impl() override;
  StatusCode Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst, ImgProcMetaInfo* meta) override;

 private:
  uint8_t fillValue_;
};

}  // namespace ORVA
