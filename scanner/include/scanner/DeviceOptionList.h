#pragma once
// The scanner's device options: pairs of a one-byte type and value, stored as one tagged block of
// the option memory ("OptionCount", then type and value of each pair).
#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/Archive.h"
#include "scanner/StatusCode.h"

class TraceChannel;

namespace ORVA {

class IChannelMemory;

class DeviceOptionList : public IArchivableObject {
 public:
  ~DeviceOptionList() override = default;

  int32_t Read(IReadableArchive& archive) override;
  int32_t Write(IWritableArchive& archive) override;

  int32_t Find(uint8_t type, uint8_t* value) const;
  int32_t Set(uint8_t type, uint8_t value);
  int32_t Remove(uint8_t type);
  int32_t Clear();

  StatusCode LoadFromMemory(IChannelMemory* memory, int32_t tag);
  StatusCode SaveToMemory(IChannelMemory* memory, int32_t tag);
  void Dump(TraceChannel* trace) const;

  static bool IsValid(uint8_t type, uint8_t value);
  const std::vector<std::pair<uint8_t, uint8_t>>& Pairs() const { return pairs_; }

 private:
  std::vector<std::pair<uint8_t, uint8_t>> pairs_;
};

}  // namespace ORVA
