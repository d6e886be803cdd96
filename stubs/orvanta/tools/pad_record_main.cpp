// orvanta-pad-record SERIAL: the pad record in the FRAM of the scanner with that serial number.
#include <boost/date_time/posix_time/posix_time.hpp>
#include <cstdio>
#include <exception>
#include <string>

#include "device/Manager.h"
#include "orvanta/PadRecord.h"

namespace {

// A default-constructed ptime is not_a_date_time, which is special and prints as "none". Other
// values print as year-month-day, such as 2024-03-05, without the time of day.
std::string dateText(const boost::posix_time::ptime& t) {
  return t.is_special() ? "none" : boost::gregorian::to_iso_extended_string(t.date());
}

int printRecord(ORVA::IManager* manager, const std::string& serial) {
  for (int32_t i = 0; i < manager->GetDeviceCount(); ++i) {
    ORVA::DeviceInfo info;
    // Only a negative code skips the entry; zero or a positive code goes on to the serial number
    // comparison.
    if (manager->GetDeviceInfo(i, &info) < 0 || info.serialNumber != serial) continue;
    ORVA::StatusCode code = orvanta::WithPadRecord(manager, static_cast<uint32_t>(i), [&](ORVA::IFram& fram) {
      uint8_t kind = 0;
      uint32_t count = 0, limit = 0;
      boost::posix_time::ptime fitted, due;
      ORVA::StatusCode read = fram.Read(&kind, &count, &fitted, &limit, &due);
      // A failed read prints no record. WithPadRecord hands this status back as its own result,
      // and it is reported once below.
      if (read != ORVA::STATUS_OK) return read;
      std::printf("%s (%s): kind %u, fitted %s at count %u, good for %u uses, due %s\n", serial.c_str(),
                  info.productName.c_str(), kind, dateText(fitted).c_str(), count, limit,
                  dateText(due).c_str());
      return read;
    });
    if (code != ORVA::STATUS_OK)
      std::fprintf(stderr, "orvanta-pad-record: %s: status %d\n", serial.c_str(), code);
    return code == ORVA::STATUS_OK ? 0 : 1;
  }
  std::fprintf(stderr, "orvanta-pad-record: no scanner %s\n", serial.c_str());
  return 1;
}

}  // namespace

// Exit status 0 means the record was printed, 1 that no scanner matched, access failed or an
// exception was caught, and 2 a wrong argument count.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: orvanta-pad-record SERIAL\n");
    return 2;
  }
  try {
    ORVA::IManager* manager = ORVA::InitManager();
    int rc = printRecord(manager, argv[1]);
    // By now WithPadRecord has released its device, so the manager goes last.
    ORVA::ExitManager();
    return rc;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvanta-pad-record: %s\n", e.what());
    return 1;
  }
}
