/*
 * Sounds the scanner's beeper at a volume given in percent. SetVolume looks the percentage up in a
 * table chosen by beeper type and stores a hardware code; Beep later adds that code to the beep
 * command or sends it just ahead. A silent or disabled beeper accepts Beep calls without sending
 * anything.
 */
#include <algorithm>
#include <utility>
#include <vector>

#include "PartCommand.h"
#include "device/IBeeper.h"
#include "scanner/EnumNames.h"

namespace ORVA {
namespace {

struct VolumeStep {
  // The lowest percentage at which the code applies; it holds up to the next threshold.
  uint32_t threshold;  // percent
  int32_t code;        // -1: silent
};

std::vector<VolumeStep> volumeTable(int32_t type) {
  switch (type) {
    case BEEPER_GENERIC_VOLUME_2:
      return {{0, -1}, {50, 0}, {100, 128}};
    case BEEPER_GENERIC_VOLUME_4:
      return {{0, -1}, {1, 0}, {50, 1}, {75, 2}, {100, 3}};
    case BEEPER_GENERIC_VOLUME_64:
      return {{0, -1}, {1, 8}, {25, 16}, {50, 32}, {75, 48}, {100, 63}};
    case BEEPER_GENERIC_VOLUME_256:
      return {{0, -1}, {1, 31}, {25, 63}, {50, 127}, {75, 191}, {100, 255}};
    default:
      return {};
  }
}

class Beeper : public IBeeper {
 public:
  Beeper(device_io::Device* transport, int32_t type)
      : transport_(transport), type_(type), table_(volumeTable(type)) {
    // Highest threshold first, so the first step not above the percentage is the one.
    std::sort(table_.begin(), table_.end(),
              [](const VolumeStep& a, const VolumeStep& b) { return a.threshold > b.threshold; });
    // Needs the sorted table, so it follows the sort. For BEEPER_GENERIC it just leaves the code
    // at 0.
    SetVolume(50);
  }

  void Enable(bool enable) override { enabled_ = enable; }

  StatusCode Beep(int32_t code) override {
    if (!enabled_ || volumeCode_ < 0) return STATUS_OK;
    const auto c = static_cast<unsigned long>(code);
    switch (type_) {
      case BEEPER_GENERIC_VOLUME_2:
        // The volume is added to the beep code: code 5 at 100 percent gives 0x05 + 0x80, sent as
        // "beep 85".
        return parts::Send(transport_,
                           parts::Format("beep %02lx", c + static_cast<unsigned long>(volumeCode_)));
      case BEEPER_GENERIC_VOLUME_4:
        // For this type and the next two, the volume goes out as its own command first. Its result
        // is dropped; the caller gets that of the beep.
        parts::Send(transport_, parts::Format("beep ff%02x", static_cast<unsigned>(volumeCode_)));
        break;
      case BEEPER_GENERIC_VOLUME_64:
        parts::Send(transport_, parts::Format("beep 200%02x", static_cast<unsigned>(volumeCode_)));
        break;
      case BEEPER_GENERIC_VOLUME_256:
        parts::Send(transport_, parts::Format("bvol %02x", static_cast<unsigned>(volumeCode_)));
        break;
      default:
        break;
    }
    return parts::Send(transport_, parts::Format("beep %02lx", c));
  }

  int32_t GetBeeperType() override { return type_; }

  StatusCode SetVolume(uint32_t percent) override {
    // Comes before the range check, so this type reports missing support for any percentage.
    if (type_ == BEEPER_GENERIC) {
      volumeCode_ = 0;
      return ERR_NO_HARDWARE_SUPPORT;
    }
    if (percent > 100) return ERR_INVALID_PARAM_VALUE;
    // Finds the first step not above the percentage, which works only on the descending order. For
    // BEEPER_GENERIC_VOLUME_4, 60 percent skips 100 and 75, stops at 50 and gives code 1.
    auto step = std::partition_point(table_.begin(), table_.end(),
                                     [&](const VolumeStep& s) { return s.threshold > percent; });
    volumeCode_ = step == table_.end() ? 0 : step->code;
    return STATUS_OK;
  }

 private:
  device_io::Device* transport_;
  int32_t type_;
  bool enabled_ = true;
  int32_t volumeCode_ = 0;
  std::vector<VolumeStep> table_;
};

}  // namespace

IBeeper* CreateBeeper(device_io::Device* transport, int32_t beeperType) {
  if (beeperType < BEEPER_GENERIC || beeperType > BEEPER_GENERIC_VOLUME_256) return nullptr;
  return new Beeper(transport, beeperType);
}

}  // namespace ORVA
