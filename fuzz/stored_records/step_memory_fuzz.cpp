// A scanner's memory as the correction steps read it at Init, then a frame through each: a
// stored model, table, defect program or correction list the steps accept must leave Execute
// within the frame, and one they refuse must leave them cleanly not initialised.
//
// Input: one byte of harness choices (the step, the memory format, the rows' order, lent frame
// memory, in place, strict limits), then the memory region's bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "device_io_test/ScriptedTransport.h"
#include "foundation/ByteArrayArchive.h"
#include "fuzz_support/region_io.h"
#include "image/GeoParams.h"
#include "image/GeoTrapez.h"
#include "image/Img8Bit.h"
#include "image/MTF_Filter.h"
#include "processing/ImgProcStep_PixelSlopeOffsetCorr_SW.h"
#include "processing/correction/ImgProcStep_DefectPixelCorr.h"
#include "processing/correction/ImgProcStep_GeoCorrTable.h"
#include "processing/correction/ImgProcStep_GeoCorrTrapez.h"
#include "processing/correction/ImgProcStep_MTFFilter.h"
#include "processing/correction/ImgProcStep_ShiftImage.h"
#include "scanner/ChannelMemory.h"

namespace {

constexpr int32_t kGeometryTag = 0x47434653;  // "GCFS"
constexpr int32_t kDefectTag = 0x44504653;    // "DPFS"
constexpr int32_t kSlopeTag = 0x50534F43;     // "PSOC"
constexpr int32_t kOffsetTag = 0x494F4653;    // "IOFS"
const SIZE kSource{60, 50};
const RECT kMarginRect{3, 4, 5, 6};
const ORVA::Rect kMargins(3, 4, 5, 6);

// 40 x 30 object pixels at source x 8.5.., y 6.25.. one pixel apart.
GeoParams_Table_Double defaultTable() {
  GeoParams_Table_Double t(kMarginRect, SIZE{40, 30}, kSource);
  t.Rows().resize(30);
  for (int32_t k = 0; k < 30; ++k)
    t.Rows()[static_cast<size_t>(k)] = GeoParams_Table_Double::Row{8.5, 1.0, 6.25 + (29 - k)};
  return t;
}

TrapezParams defaultTrapez() {
  TrapezParams p;
  p.Init(1);
  p.m_dCoeff32 = 0.001;
  p.m_aImgOriginX = 30;
  p.m_aImgOriginY = 25;
  p.objWidth = 40;
  p.objHeight = 30;
  p.m_aDestOriginX = 20;
  p.m_aDestOriginY = 15;
  return p;
}

MTF_Params sharpen() {
  MTF_Params p("fuzz", 1, 256, -1, 256, 257);
  p.type = 0;
  p.subFilterCount = 1;
  p.kernelSize = 2;
  p.vertCoeffs[0][0] = p.horzCoeffs[0][0] = 1400;
  p.vertCoeffs[0][1] = p.horzCoeffs[0][1] = -100;
  p.vertCoeffs[0][2] = p.horzCoeffs[0][2] = 50;
  p.weights[0] = 1.0;
  p.NormalizeCoeffs();
  return p;
}

// strict: dog ears of two pixels at most, and the trapezoid step without the ear fill.
std::unique_ptr<ORVA::ImgProcStep> makeStep(int which, bool strict, ORVA::IChannelMemory* memory,
                                            device_io::Device* comm) {
  const int32_t limit = strict ? 2 : 1000;
  const int32_t dogEarLimit[2] = {limit, limit};
  switch (which) {
    case 0:
      if (strict)
        return std::make_unique<ORVA::ImgProcStep_GeoCorrTrapez_SW>(memory, kGeometryTag, true,
                                                                    defaultTrapez(), kSource, kMargins);
      return std::make_unique<ORVA::ImgProcStep_GeoCorrTrapez_SW>(memory, kGeometryTag, true, defaultTrapez(),
                                                                  kSource, kMargins, dogEarLimit, true, true);
    case 1:
      return std::make_unique<ORVA::ImgProcStep_GeoCorrTable_SW>(memory, kGeometryTag, true, defaultTable(),
                                                                 1);
    case 2:
      return std::make_unique<ORVA::ImgProcStep_GeoCorrTable_FW>(memory, kGeometryTag, true, defaultTable(),
                                                                 1);
    case 3:
      return std::make_unique<ORVA::ImgProcStep_GeoCorrTable_Q4_SW>(memory, kGeometryTag, true,
                                                                    defaultTable(), dogEarLimit, true, true);
    case 4:
      return std::make_unique<ORVA::ImgProcStep_MTFFilterMasked_SW>(memory, kGeometryTag, true,
                                                                    defaultTable(), 1, sharpen(), sharpen());
    case 5:
      return std::make_unique<ORVA::ImgProcStep_DefectPixelCorr_SW>(memory, kDefectTag, true, false);
    case 6:
      return std::make_unique<ORVA::ImgProcStep_PixelSlopeOffsetCorr_SW>(1);
    default:
      return std::make_unique<ORVA::ImgProcStep_ShiftImage_SW>(memory, kOffsetTag, true, comm, 1, true, 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 256 * 1024) return 0;
  const uint8_t choice = data[0];
  const int32_t format = (choice & 8) ? ORVA::MEMORY_FORMAT_UNTAGGED : ORVA::MEMORY_FORMAT_TAGGED;
  std::vector<uint8_t> region(data + 1, data + size);
  ORVA::ChannelMemory memory(
      new fuzz_support::RegionIO(&region, 1, fuzz_support::RegionIO::Access::kReadOnly), 1, format, nullptr,
      "fuzz");
  // The shift step tells the firmware to leave the rows alone; the transport takes it.
  device_io_test::ScriptedTransport comm;
  comm.Init();
  std::unique_ptr<ORVA::ImgProcStep> step = makeStep(choice & 7, choice & 128, &memory, &comm);
  if (step->Init(&kSource) != 0) return 0;
  if ((choice & 7) == 6) {
    // The correction list reaches the step as its parameters, from the block the channel reads.
    std::vector<uint8_t> block;
    memory.ReadBlock(static_cast<uint32_t>(kSlopeTag), block);
    ByteArrayArchive verified, details, params;
    verified.GetData() = block;
    step->VerifyParameters(verified, details);
    params.GetData() = block;
    step->SetParameters(params, false);
  }
  SIZE out{};
  if (step->GetResultImageSize(&kSource, &out) != 0 || out.cx <= 0 || out.cy <= 0 || out.cx > 4096 ||
      out.cy > 4096)
    return 0;
  // Frame memory of the image's own, or lent by the caller (bottom-up rows either way).
  const bool bottomUp = choice & 16;
  Img8Bit src, dst;
  std::vector<uint8_t> lent;
  if (choice & 32) {
    lent.assign(static_cast<size_t>(kSource.cx) * kSource.cy, 0);
    src.SetMemPtr(lent.data(), bottomUp, kSource.cx, kSource.cy);
  } else {
    src.Alloc(kSource.cx, kSource.cy, bottomUp);
  }
  for (int32_t y = 0; y < kSource.cy; ++y)
    for (int32_t x = 0; x < kSource.cx; ++x) src.GetLine(y)[x] = static_cast<uint8_t>(x * 7 + y * 13);
  dst.Alloc(out.cx, out.cy, bottomUp);
  Img8Bit* target = step->CanRunInPlace() && (choice & 64) ? &src : &dst;
  if (target == &src && (out.cx != kSource.cx || out.cy != kSource.cy)) target = &dst;
  step->Execute(ORVA::PROC_BEGIN, &src, target, nullptr);
  step->Execute(ORVA::PROC_NEXT, &src, target, nullptr);
  step->Exit();
  return 0;
}
