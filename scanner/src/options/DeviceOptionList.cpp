/*
 * Keeps a list of option type and value pairs and moves it to and from an archive or a channel
 * memory block. Set and Read both test pairs with IsValid, so out-of-range values stay out of the
 * list; Set reports them, while Read drops them silently. Saving writes the list into a byte
 * archive and stores that as one block, and loading does the reverse, replacing the current
 * contents.
 */
#include "scanner/DeviceOptionList.h"

#include <cstdio>
#include <string>

#include "foundation/ByteArrayArchive.h"
#include "foundation/FunctionTrace.h"
#include "scanner/ChannelMemory.h"
#include "scanner/EnumNames.h"

namespace ORVA {
namespace {

void indexedName(char (&name)[32], const char* base, int i) {
  // The index takes at least two digits, giving DevOpt_Typ00 and, past 99, DevOpt_Typ100. Read and
  // Write must build identical names so that fields can be matched by name.
  std::snprintf(name, sizeof name, "%s%02d", base, i);
}

}  // namespace

// Zero is refused for each option, and an unknown type is refused whatever its value.
bool DeviceOptionList::IsValid(uint8_t type, uint8_t value) {
  switch (type) {
    case DEVICE_OPTION_FLIP_IMAGE:
      return value >= 1 && value <= 4;
    case DEVICE_OPTION_GEO_CORR_PARAM_FORMAT:
      return value >= 1 && value <= 3;
    case DEVICE_OPTION_ILLUMINATION_COLOR:
    case DEVICE_OPTION_SCANNER_SURFACE:
    case DEVICE_OPTION_AUTOCAPTURE:
    case DEVICE_OPTION_HEATER_BOOST_MODE:
    case DEVICE_OPTION_SPOOF_DETECTION:
    case DEVICE_OPTION_SCANNER_PAD_REPLACEMENT:
      return value == 1 || value == 2;
    default:
      return false;
  }
}

// On a miss, value stays as the caller left it.
int32_t DeviceOptionList::Find(uint8_t type, uint8_t* value) const {
  for (const auto& p : pairs_) {
    if (p.first == type) {
      *value = p.second;
      return 0;
    }
  }
  return -1;
}

int32_t DeviceOptionList::Set(uint8_t type, uint8_t value) {
  if (!IsValid(type, value)) return -1;
  // A type already in the list is overwritten in place, so Set adds no second entry for it and the
  // order is kept.
  for (auto& p : pairs_) {
    if (p.first == type) {
      p.second = value;
      return 0;
    }
  }
  pairs_.emplace_back(type, value);
  return 0;
}

int32_t DeviceOptionList::Remove(uint8_t type) {
  for (auto it = pairs_.begin(); it != pairs_.end(); ++it) {
    if (it->first == type) {
      pairs_.erase(it);
      return 0;
    }
  }
  return -1;
}

int32_t DeviceOptionList::Clear() {
  pairs_.clear();
  return 0;
}

int32_t DeviceOptionList::Read(IReadableArchive& archive) {
  // Clearing first means a failed read leaves the pairs accepted before the error, not the old
  // list.
  pairs_.clear();
  uint16_t count = 0;
  int32_t result = archive.ReadUShort("OptionCount", &count);
  if (result != 0) return result;
  for (int i = 0; i < count; ++i) {
    char typeName[32], valueName[32];
    indexedName(typeName, "DevOpt_Typ", i);
    indexedName(valueName, "DevOpt_Val", i);
    uint8_t type = 0, value = 0;
    if ((result = archive.ReadUChar(typeName, &type)) != 0) return result;
    if ((result = archive.ReadUChar(valueName, &value)) != 0) return result;
    // Tested after both fields are consumed, so a rejected pair doesn't disturb the ones behind
    // it.
    if (IsValid(type, value)) pairs_.emplace_back(type, value);
  }
  return 0;
}

int32_t DeviceOptionList::Write(IWritableArchive& archive) {
  int32_t result = archive.WriteUShort("OptionCount", static_cast<uint16_t>(pairs_.size()));
  if (result != 0) return result;
  for (size_t i = 0; i < pairs_.size(); ++i) {
    char typeName[32], valueName[32];
    indexedName(typeName, "DevOpt_Typ", static_cast<int>(i));
    indexedName(valueName, "DevOpt_Val", static_cast<int>(i));
    if ((result = archive.WriteUChar(typeName, pairs_[i].first)) != 0) return result;
    if ((result = archive.WriteUChar(valueName, pairs_[i].second)) != 0) return result;
  }
  return 0;
}

StatusCode DeviceOptionList::LoadFromMemory(IChannelMemory* memory, int32_t tag) {
  if (!memory) return -1;
  ByteArrayArchive archive;
  if (memory->ReadBlock(static_cast<uint32_t>(tag), archive.GetData()) < 0) return ERR_DEVICE_READ_PARAM;
  int32_t result = Read(archive);
  // Negative archive results become the general read error, while positive codes pass through
  // unchanged.
  return result < 0 ? ERR_DEVICE_READ_PARAM : result;
}

StatusCode DeviceOptionList::SaveToMemory(IChannelMemory* memory, int32_t tag) {
  if (!memory) return -1;
  ByteArrayArchive archive;
  int32_t result = Write(archive);
  if (result != 0) return result;
  return memory->WriteBlock(archive.GetData(), static_cast<uint32_t>(tag), true);
}

void DeviceOptionList::Dump(TraceChannel* trace) const {
  FunctionTrace ft(trace, TRACE_INFO, "DeviceOptionList::Dump");
  ft.Printf(TRACE_INFO, "Options= %zu", pairs_.size());
  if (pairs_.empty()) return;
  std::string line;
  for (const auto& p : pairs_) {
    if (!line.empty()) line += "; ";
    // to_string promotes the byte-sized fields to int, so they print as numbers, for example Opt7=
    // 2; Opt9= 1.
    line += "Opt" + std::to_string(p.first) + "= " + std::to_string(p.second);
  }
  ft.Printf(TRACE_INFO, "%s", line.c_str());
}

}  // namespace ORVA
