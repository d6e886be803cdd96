#pragma once
// The reference values of the image-quality test, kept as one tagged block of a channel memory.
#include <cstdint>
#include <map>
#include <vector>

#include "foundation/Archive.h"
#include "scanner/StatusCode.h"

namespace ORVA {

class IChannelMemory;

struct ImageQualityTestParams {
  uint8_t version = 0;
  double pinX = 0.0;
  double pinY = 0.0;
  std::map<uint32_t, std::vector<double>> mtf;  // ascending by key
  std::vector<double> geo;
  std::vector<double> lin;
  std::vector<double> mtfVerticalRefMin;
  std::vector<double> mtfHorizontalRefMin;

  bool operator==(const ImageQualityTestParams& o) const {
    return version == o.version && pinX == o.pinX && pinY == o.pinY && mtf == o.mtf && geo == o.geo &&
           lin == o.lin && mtfVerticalRefMin == o.mtfVerticalRefMin &&
           mtfHorizontalRefMin == o.mtfHorizontalRefMin;
  }
};

class IqeParamsArchive : public IArchivableObject {
 public:
  IqeParamsArchive(IChannelMemory* memory, int32_t blockTag) : memory_(memory), blockTag_(blockTag) {}
  ~IqeParamsArchive() override = default;

  int32_t Read(IReadableArchive& archive) override;
  // -1 before anything is written when a list or the map has more elements than 16 bits count.
  int32_t Write(IWritableArchive& archive) override;

  StatusCode Get(ImageQualityTestParams& out);
  StatusCode Set(const ImageQualityTestParams& in);

 private:
  IChannelMemory* memory_;
  int32_t blockTag_;
  ImageQualityTestParams params_;
};

}  // namespace ORVA
