/*
 * Stores each value as text under its name and parses that text again when it is read, so values
 * can be read in any order and a later write to a name replaces the earlier text. The typed
 * writers format their value and hand it to SetString, while the typed readers fetch the text with
 * Find and run it through a string stream. Both sides must therefore agree on format and locale. A
 * call returns 0 on success and -1 for a null name, a missing entry or text that does not parse.
 */
#include "foundation/Archive_StringMapRandomAccess.h"

#include <sstream>
#include <stdexcept>

namespace {

// With userLocale false the result is never imbued, and the streams keep the global locale in
// force when they are built. With it true, a locale the system cannot supply makes the constructor
// throw.
std::locale FloatLocale(bool userLocale) {
  if (!userLocale) return std::locale();
  try {
    return std::locale("");
  } catch (const std::runtime_error&) {
    throw std::runtime_error("bad locale name");
  }
}

// Needs a type wider than 8 bits: a stream prints an int8_t or uint8_t as a character, so 65 would
// be stored as "A". The 8-bit writers widen first for this reason.
template <class T>
std::string IntegerText(T value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

}  // namespace

Archive_StringMapRandomAccess::Archive_StringMapRandomAccess(int32_t floatPrecision, int32_t doublePrecision,
                                                             bool userLocale)
    : floatPrecision_(floatPrecision),
      doublePrecision_(doublePrecision),
      userLocale_(userLocale),
      floatLocale_(FloatLocale(userLocale)) {}

// The pointer refers to the text inside the map, so use it before that entry is written again.
const std::string* Archive_StringMapRandomAccess::Find(const char* name) const {
  if (!name) return nullptr;
  auto it = values_.find(name);
  return it == values_.end() ? nullptr : &it->second;
}

// Extraction stops at the first character that does not fit, so "12abc" read as an integer gives
// 12. A number out of range for Parsed fails: "70000" read as int16_t returns -1.
template <class Parsed, class T>
int32_t Archive_StringMapRandomAccess::ReadNumber(const char* name, T* value, bool floating) {
  const std::string* text = Find(name);
  if (!text) return -1;
  std::istringstream in(*text);
  // Must mirror WriteFloating: a text written with a decimal comma, such as "1,5", would otherwise
  // stop parsing at the comma and give 1.
  if (floating && userLocale_) in.imbue(floatLocale_);
  Parsed parsed{};
  in >> parsed;
  // A text that does not parse leaves the target unchanged (no failure reported as success).
  if (in.fail()) return -1;
  *value = static_cast<T>(parsed);
  return 0;
}

int32_t Archive_StringMapRandomAccess::ReadInt(const char* name, int32_t* value) {
  return ReadNumber<int32_t>(name, value, false);
}
int32_t Archive_StringMapRandomAccess::ReadShort(const char* name, int16_t* value) {
  return ReadNumber<int16_t>(name, value, false);
}
// Eight-bit values parse as 32-bit numbers and keep their low 8 bits.
int32_t Archive_StringMapRandomAccess::ReadChar(const char* name, int8_t* value) {
  // Extracting straight into an int8_t would take one character, not a number. The text "200"
  // parses to 200, keeps 0xC8 and comes out as -56.
  int32_t wide;
  if (ReadNumber<int32_t>(name, &wide, false) != 0) return -1;
  *value = static_cast<int8_t>(static_cast<uint8_t>(wide & 0xFF));
  return 0;
}
int32_t Archive_StringMapRandomAccess::ReadUInt(const char* name, uint32_t* value) {
  return ReadNumber<uint32_t>(name, value, false);
}
int32_t Archive_StringMapRandomAccess::ReadUShort(const char* name, uint16_t* value) {
  return ReadNumber<uint16_t>(name, value, false);
}
int32_t Archive_StringMapRandomAccess::ReadUChar(const char* name, uint8_t* value) {
  // Larger numbers wrap instead of failing: "300" gives 300 & 0xFF = 44.
  uint32_t wide;
  if (ReadNumber<uint32_t>(name, &wide, false) != 0) return -1;
  *value = static_cast<uint8_t>(wide & 0xFF);
  return 0;
}
int32_t Archive_StringMapRandomAccess::ReadDouble(const char* name, double* value) {
  return ReadNumber<double>(name, value, true);
}
int32_t Archive_StringMapRandomAccess::ReadFloat(const char* name, float* value) {
  return ReadNumber<float>(name, value, true);
}

// With boolalpha only the words for true and false are accepted, so a stored "1" returns -1 and
// leaves the target alone.
int32_t Archive_StringMapRandomAccess::ReadBool(const char* name, bool* value) {
  const std::string* text = Find(name);
  if (!text) return -1;
  std::istringstream in(*text);
  in >> std::boolalpha;
  bool parsed = false;
  in >> parsed;
  if (in.fail()) return -1;
  *value = parsed;
  return 0;
}

int32_t Archive_StringMapRandomAccess::WriteInt(const char* name, int32_t value, const char*) {
  return SetString(name, IntegerText(value));
}
int32_t Archive_StringMapRandomAccess::WriteShort(const char* name, int16_t value, const char*) {
  return SetString(name, IntegerText(value));
}
int32_t Archive_StringMapRandomAccess::WriteChar(const char* name, int8_t value, const char*) {
  return SetString(name, IntegerText(static_cast<int32_t>(value)));
}
int32_t Archive_StringMapRandomAccess::WriteUInt(const char* name, uint32_t value, const char*) {
  return SetString(name, IntegerText(value));
}
int32_t Archive_StringMapRandomAccess::WriteUShort(const char* name, uint16_t value, const char*) {
  return SetString(name, IntegerText(value));
}
int32_t Archive_StringMapRandomAccess::WriteUChar(const char* name, uint8_t value, const char*) {
  return SetString(name, IntegerText(static_cast<uint32_t>(value)));
}

// With std::fixed the precision counts digits after the decimal point, not significant digits. At
// precision 2, 0.1234 is stored as "0.12", and that rounded value is what a later read returns.
template <class T>
int32_t Archive_StringMapRandomAccess::WriteFloating(const char* name, T value, int32_t precision) {
  std::ostringstream out;
  if (userLocale_) out.imbue(floatLocale_);
  out.precision(precision);
  out << std::fixed << value;
  return SetString(name, out.str());
}

int32_t Archive_StringMapRandomAccess::WriteDouble(const char* name, double value, const char*) {
  return WriteFloating(name, value, doublePrecision_);
}
int32_t Archive_StringMapRandomAccess::WriteFloat(const char* name, float value, const char*) {
  return WriteFloating(name, value, floatPrecision_);
}
int32_t Archive_StringMapRandomAccess::WriteBool(const char* name, bool value, const char*) {
  return SetString(name, value ? "true" : "false");
}

int32_t Archive_StringMapRandomAccess::GetString(const char* name, std::string* text) const {
  const std::string* stored = Find(name);
  if (!stored || !text) return -1;
  *text = *stored;
  return 0;
}

// The typed writers all end here, so a null name makes each of them return -1 with nothing stored.
// The last argument is ignored.
int32_t Archive_StringMapRandomAccess::SetString(const char* name, const std::string& text, int32_t) {
  if (!name) return -1;
  values_[name] = text;
  return 0;
}
