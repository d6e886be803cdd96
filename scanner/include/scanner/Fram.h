#pragma once
// The pad-replacement record in the scanner's FRAM: fitting date, usage count at fitting and the
// number of uses the pad is good for.
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <cstdint>

#include "scanner/StatusCode.h"

namespace device_io {
class Device;
}

namespace ORVA {

struct PadKind {
  uint8_t kind;
  uint32_t defaultLimit;
  int32_t lifetimeDays;
};

class IFram {
 public:
  virtual StatusCode Read(uint8_t* kind, uint32_t* fittedCount, boost::posix_time::ptime* fitted,
                          uint32_t* limit, boost::posix_time::ptime* due) = 0;
  virtual StatusCode WriteToday(uint8_t kind, uint32_t count, bool record) = 0;
  virtual bool IsDue(uint32_t currentCount) = 0;
  virtual ~IFram() = default;
};

class Fram : public IFram {
 public:
  explicit Fram(device_io::Device* command) : command_(command) {}

  StatusCode Read(uint8_t* kind, uint32_t* fittedCount, boost::posix_time::ptime* fitted, uint32_t* limit,
                  boost::posix_time::ptime* due) override;
  StatusCode WriteToday(uint8_t kind, uint32_t count, bool record) override;
  bool IsDue(uint32_t currentCount) override;

  // The calendar date stored in register 0, or not_a_date_time when it is not a valid one.
  static boost::posix_time::ptime DecodeDate(uint32_t register0);
  static uint32_t EncodeRegister0(uint8_t kind, int year, int month, int day);

 private:
  StatusCode readRegister(uint32_t number, uint32_t* value);
  StatusCode writeRegister(uint32_t number, uint32_t value);

  device_io::Device* command_;
};

}  // namespace ORVA
