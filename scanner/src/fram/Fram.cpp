/*
 * Keeps a pad's service record in three device registers: kind and fitting date packed in register
 * 0, the count at fitting in register 1, the permitted number of further counts in register 2.
 * Registers are read and written with text commands. WriteToday starts a record with the local
 * date or clears it; Read decodes it and derives the due date, and IsDue judges wear and age from
 * that result.
 */
#include "scanner/Fram.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "device_io/Device.h"
#include "foundation/AccessWords.h"

namespace ORVA {
namespace {

namespace pt = boost::posix_time;
namespace gr = boost::gregorian;

// Entry 0 stands for every kind that is not listed.
const PadKind kPadKinds[] = {{1, 8000, 1825}};

// Null means the kind is not listed; both callers then fall back to entry 0.
const PadKind* findKind(uint8_t kind) {
  for (const auto& k : kPadKinds)
    if (k.kind == kind) return &k;
  return nullptr;
}

// Packs two decimal digits into one byte: 24 becomes 2 * 16 + 4 = 0x24. Hundreds are dropped.
uint32_t bcd(int value) {
  return static_cast<uint32_t>((value / 10) % 10 * 16 + value % 10);
}

}  // namespace

// Reads the low 24 bits as packed decimal yymmdd and ignores the kind in the top byte: 0x01240315
// is 15 March 2024. A cleared register decodes to year 2000, which the lower bound of 2015 turns
// into "no date".
pt::ptime Fram::DecodeDate(uint32_t r) {
  int year = 2000 + 10 * ((r >> 20) & 0xF) + ((r >> 16) & 0xF);
  int month = 10 * ((r >> 12) & 0xF) + ((r >> 8) & 0xF);
  int day = 10 * ((r >> 4) & 0xF) + (r & 0xF);
  if (year < 2015 || month < 1 || month > 12 || day < 1 || day > 31) return pt::ptime(pt::not_a_date_time);
  // gr::date throws on a day the month lacks, such as 31 April, so the month's length is checked
  // before one is built.
  if (day > gr::gregorian_calendar::end_of_month_day(static_cast<unsigned short>(year),
                                                     static_cast<unsigned short>(month)))
    return pt::ptime(pt::not_a_date_time);
  return pt::ptime(gr::date(static_cast<unsigned short>(year), static_cast<unsigned short>(month),
                            static_cast<unsigned short>(day)));
}

// The inverse of DecodeDate. The two-digit year limits it to 2000 to 2099.
uint32_t Fram::EncodeRegister0(uint8_t kind, int year, int month, int day) {
  return static_cast<uint32_t>(kind) << 24 | bcd(year - 2000) << 16 | bcd(month) << 8 | bcd(day);
}

// The register number goes out in hexadecimal and the answer is parsed as hexadecimal. On failure
// *value is not written.
StatusCode Fram::readRegister(uint32_t number, uint32_t* value) {
  char command[24];
  std::snprintf(command, sizeof command, "spr %x", number);
  char answer[257] = {};
  int result = command_->ExecuteCmd(command, nullptr, device_io::ANSWER_TEXT, answer);
  StatusCode code = StatusFromComm(result);
  if (code != STATUS_OK) return code;
  char* end = nullptr;
  unsigned long parsed = std::strtoul(answer, &end, 16);
  // An answer without a hexadecimal number is no register value.
  if (end == answer) return ERR_DEVICE_READ_PARAM;
  *value = static_cast<uint32_t>(parsed);
  return STATUS_OK;
}

// The guard word comes first in the command, then the register number and the value, both in
// hexadecimal.
StatusCode Fram::writeRegister(uint32_t number, uint32_t value) {
  std::string command = "spw " + access_words::Get(access_words::Secret::FramGuard);
  char tail[32];
  std::snprintf(tail, sizeof tail, " %x %x", number, value);
  command += tail;
  // No status byte is asked for; a refused write (a wrong guard) still answers "#ERR".
  char answer[257] = {};
  int result = command_->ExecuteCmd(command.c_str(), nullptr, device_io::ANSWER_TEXT, answer);
  StatusCode code = StatusFromComm(result);
  if (code == STATUS_OK && std::strncmp(answer, "#ERR", 4) == 0) return ERR_COMMAND_FAILED;
  return code;
}

// Outputs are filled as the registers arrive, so after a failure some may be set and others not;
// use them only on STATUS_OK.
StatusCode Fram::Read(uint8_t* kind, uint32_t* fittedCount, pt::ptime* fitted, uint32_t* limit,
                      pt::ptime* due) {
  uint32_t r0 = 0;
  StatusCode code = readRegister(0, &r0);
  if (code != STATUS_OK) return code;
  *kind = static_cast<uint8_t>(r0 >> 24);
  *fitted = DecodeDate(r0);
  if (fitted->is_not_a_date_time()) *due = pt::ptime(pt::not_a_date_time);
  if ((code = readRegister(1, fittedCount)) != STATUS_OK) return code;
  if ((code = readRegister(2, limit)) != STATUS_OK) return code;
  // Without a fitting date the limit is returned as stored, even when 0; the default is filled in
  // only for dated records.
  if (fitted->is_not_a_date_time()) return STATUS_OK;
  const PadKind* entry = findKind(*kind);
  if (!entry) entry = &kPadKinds[0];
  if (*limit == 0) *limit = entry->defaultLimit;
  *due = *fitted + gr::days(entry->lifetimeDays);
  return STATUS_OK;
}

StatusCode Fram::WriteToday(uint8_t kind, uint32_t count, bool record) {
  if (!record) {
    // Every register is cleared; the first failure is the result, so a record that survived
    // is never reported erased.
    StatusCode first = STATUS_OK;
    for (uint32_t r = 0; r < 3; ++r) {
      StatusCode code = writeRegister(r, 0);
      if (first == STATUS_OK) first = code;
    }
    return first;
  }
  const PadKind* entry = findKind(kind);
  // An unlisted kind, or one without a default limit, is recorded under entry 0's kind, so Read
  // can return another kind than was passed here.
  if (!entry || entry->defaultLimit == 0) entry = &kPadKinds[0];
  gr::date today = gr::day_clock::local_day();
  StatusCode code =
      writeRegister(0, EncodeRegister0(entry->kind, today.year(), today.month().as_number(), today.day()));
  if (code != STATUS_OK) return code;
  if ((code = writeRegister(1, count)) != STATUS_OK) return code;
  return writeRegister(2, entry->defaultLimit);
}

// A record that cannot be read counts as not due.
bool Fram::IsDue(uint32_t currentCount) {
  uint8_t kind = 0;
  uint32_t fittedCount = 0, limit = 0;
  pt::ptime fitted, due;
  if (Read(&kind, &fittedCount, &fitted, &limit, &due) != STATUS_OK) return false;
  // With all registers cleared the sum is 0, so any count reaches it.
  if (currentCount >= static_cast<uint32_t>(fittedCount + limit)) return true;
  // A record without a valid date is never due by age.
  if (due.is_special()) return false;
  // Local time matches the local day stored by WriteToday; the pad falls due at midnight as the
  // due date begins.
  return pt::second_clock::local_time() >= due;
}

}  // namespace ORVA
