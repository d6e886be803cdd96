/*
 * Builds a table in which each entry creates a channel part on a fake scanner, makes one call on
 * it and lists the exact commands expected. Small factory functions supply the part
 * configurations, so entries differ only in store mode and call. A test loads an entry's answers
 * into the scanner first, then calls run and compares the code and what was sent. Every entry
 * raises the access level and ends with pw(0), and the failure tests use positions in the command
 * list as the steps to refuse, so the order and the repeats both matter.
 */
#pragma once
// The part operations the transcript and failure tables run, each with the scanner answers it
// needs and the commands the part must send.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "PartsScanner.h"
#include "channel/CameraSettings.h"
#include "channel/Heater.h"
#include "channel/Illumination.h"
#include "channel/LUT.h"
#include "channel/LineAnalyzer.h"
#include "channel/MicroScanSettings.h"
#include "channel/Shutter.h"
#include "scanner/Dates.h"

namespace parts_test {

// run is called once per refused step, each time with a new scanner, so it must build its part
// afresh and keep nothing between calls. A command has a single answer, which a repeated command
// such as "gxy" gets again.
struct Operation {
  std::string name;
  std::map<std::string, std::string> answers;  // command -> answer text
  std::function<ORVA::StatusCode(PartsScanner&)> run;
  std::vector<std::string> commands;  // what the part sends, in order
  ORVA::StatusCode result = 0;
};

// The configurations of the KA2 palm channel.
inline ORVA::IlluminationConfig illumination(int32_t storeMode = 0) {
  // Store mode 0 puts the guard word in front of the value in one "pli" command; mode 1 sends the
  // plain value and then "!pli".
  return {"pli", 1, storeMode};
}
inline ORVA::ChannelPartConfig shutter(int32_t storeMode = 0) {
  // With store mode 0 the store ends with "psh" and the guard word; with mode 2 the armed "ini1"
  // is sent a second time instead.
  return {"psh", 1000, 226, 227, 0, 0, 0, storeMode};
}
inline ORVA::CameraSettingsConfig camera() {
  return {4, "pgn", ORVA::NO_FW_CMD, "pofs", "cr 0", 0};
}
inline ORVA::LutLimits lutLimits(double fraction = 0.1) {
  return {0, 2047, 512, 1920, 1408, 15, fraction, 8};
}
inline ORVA::MicroScanSettings microScan() {
  const int32_t grid[2] = {2, 2}, units[2] = {800, 800}, shift[2] = {2, 2};
  // The scan table starts empty, so what an operation knows of it comes from its own read or
  // write.
  return ORVA::MicroScanSettings(grid, 0.2, 0.1, units, shift, {});
}

// Each word holds x in the upper half and y in the lower, a grid index digit followed by a
// three-digit actuator value. 0x1390 is index 1 at 0x390, which is 400 above 0x200, or half a
// pixel at 800 units. The order goes round the grid: (0,0), (1,0), (1,1), (0,1).
const std::vector<uint32_t> kTable = {0x02000200, 0x13900200, 0x13901390, 0x02001390};

// 15 December 2026, 10 o'clock local time.
inline std::time_t fixedNow() {
  struct tm t = ORVA::StringToDate("2026121510");
  // -1 lets mktime work out daylight saving itself, so that the hour converts back to 10 in any
  // time zone.
  t.tm_isdst = -1;
  return std::mktime(&t);
}

// Operations that raise an access level, with answers under which they succeed.
inline std::vector<Operation> LevelFramedOperations() {
  using namespace ORVA;
  const std::string storeGuard = guard(access_words::Secret::ShutterStoreGuard);
  const std::string illuGuard = guard(access_words::Secret::IlluminationStoreGuard);
  const std::string camGuard = guard(access_words::Secret::CameraStoreGuard);
  // Numbers go out in hex: 120 as 78, 300 as 12c. Illumination's Set reads the level back through
  // a second level frame, hence the nested pw(4) and two pw(0). Offset -5 becomes 85, the sign in
  // bit 0x80, and arming "ini1" adds 0x80000 to the 12 that was read.
  return {
      {"IlluminationGet",
       {{"pli", "80"}},
       [](PartsScanner& s) {
         int32_t level = 0;
         return Illumination(&s, illumination()).Get(&level);
       },
       {pw(4), "pli", pw(0)}},
      {"IlluminationSetReadsBack",
       {{"pli", "78"}},
       [](PartsScanner& s) { return Illumination(&s, illumination()).Set(120, false); },
       {pw(4), "pli 78", pw(4), "pli", pw(0), pw(0)}},
      {"IlluminationStoreCarriesTheGuard",
       {{"pli", "78"}},
       [](PartsScanner& s) { return Illumination(&s, illumination()).Set(120, true); },
       {pw(4), "pli " + illuGuard + "0078", pw(4), "pli", pw(0), pw(0)}},
      {"IlluminationStoreModeOne",
       {{"pli", "78"}},
       [](PartsScanner& s) { return Illumination(&s, illumination(1)).Set(120, true); },
       {pw(4), "pli 78", "!pli", pw(4), "pli", pw(0), pw(0)}},
      {"ShutterStoreArmsIni1",
       {{"ini1", "12"}},
       [](PartsScanner& s) { return Shutter(&s, shutter()).Set(300, true); },
       {"psh 12c", pw(4), "ini1", "ini1 80012", "psh " + storeGuard, pw(0)}},
      {"ShutterStoreModeTwoSendsIni1Twice",
       {{"ini1", "12"}},
       [](PartsScanner& s) { return Shutter(&s, shutter(2)).Set(300, true); },
       {"psh 12c", pw(4), "ini1", "ini1 80012", "ini1 80012", pw(0)}},
      {"GainStored",
       {},
       [](PartsScanner& s) { return CameraSettings(&s, camera()).SetSensorAmpGain(3, 0x50, true); },
       {pw(4), "pgn 3 50", "pgn 3 " + camGuard, pw(0)}},
      {"OffsetSignAndMagnitude",
       {},
       [](PartsScanner& s) { return CameraSettings(&s, camera()).SetSensorAmpOffset(2, -5, false); },
       {pw(4), "pofs 2 85", pw(0)}},
      {"ScanTableRead",
       {{"sat 0", "2200"}, {"gxy", "2000200"}},
       [](PartsScanner& s) { return microScan().ReadScanTable(&s); },
       {pw(1), "sat 0", "gxy", "gxy", "gxy", "gxy", "gxy", pw(0)}},
      {"ScanTableWriteWithDate",
       {{"sat 0", "0"}, {"sat 1", "2200"}, {"gat", "1234"}},
       [](PartsScanner& s) {
         MicroScanSettings m = microScan();
         // The clock must be set before the write, or "skd" would carry the real time and match no
         // fixed text.
         m.SetClock(fixedNow);
         return m.WriteScanTable(&s, kTable, true);
       },
       {pw(4), "sat 0", "sat 1", "wxy 02000200", "wxy 02000200", "wxy 13900200", "wxy 13901390",
        "wxy 02001390", "wxy ffffffff", "gat", "skd 2026121510", "svt 1234", pw(0)}},
      {"ShiftOffsetsWrite",
       {{"sat 0", "2200"}},
       [](PartsScanner& s) {
         // Each axis packs the shift and its actuator units: 5 in the top digit, then 5 * 800 =
         // 4000 = fa0, giving 5fa0 twice.
         const int32_t shift[2] = {5, 5};
         return microScan().WriteShiftOffsets(&s, shift);
       },
       {pw(4), "sat 0", "shi 5fa05fa0", pw(0)}},
      {"ShiftOffsetsRead",
       {{"sat 0", "2200"}, {"shi", "5FA05FA0"}},
       [](PartsScanner& s) {
         // Zeros ensure that an output left unwritten is noticed. -9999 replaces only a success
         // code, so a refusal still reports its own error.
         int32_t shift[2] = {0, 0};
         StatusCode code = microScan().ReadShiftOffsets(&s, shift);
         return code == 0 && (shift[0] != 5 || shift[1] != 5) ? -9999 : code;
       },
       {pw(1), "sat 0", "shi", pw(0)}},
      {"AdjustmentDate",
       {{"sat 0", "2200"}, {"gkd", "2026121510"}},
       [](PartsScanner& s) {
         struct tm date {};
         StatusCode code = microScan().GetAdjustmentDate(&s, &date);
         // struct tm counts years from 1900 and months from 0, so 126 and 11 mean December 2026.
         return code == 0 && (date.tm_year != 126 || date.tm_mon != 11 || date.tm_hour != 10) ? -9999 : code;
       },
       {pw(1), "sat 0", "gkd", pw(0)}},
  };
}

}  // namespace parts_test
