/*
 * Keeps typed values in a map of strings, where the first byte of a value is a type letter and the
 * rest its payload: raw bytes after 'L' and 'D', text after 'S', nothing after 'T' and 'F'. The
 * setters build that string and replace an earlier value under the same key. The getters look the
 * key up through Find and return whether it exists, not whether the payload could be read.
 * ImgProps_ToString chooses the output format by the letter.
 */
#include "image/ImgProps.h"

#include <cstring>
#include <sstream>

namespace {

// A null key counts as missing. The result points into the map, so it must not outlive the entry.
const std::string* Find(const ImgProps& map, const char* key) {
  if (!key) return nullptr;
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

// Payload of a fixed-size value; false when the stored value is too short to hold one (a key of
// another type), so nothing is read past its end.
template <class T>
bool Payload(const std::string& value, T& out) {
  if (value.size() < 1 + sizeof(T)) return false;
  // Copied bytewise because the payload begins at offset 1 and need not be aligned for T.
  std::memcpy(&out, value.data() + 1, sizeof(T));
  return true;
}

template <class T>
std::string Typed(char letter, T v) {
  // The number follows in the machine's own byte order: an int32_t makes 5 bytes in all, a double
  // 9.
  std::string value(1, letter);
  value.append(reinterpret_cast<const char*>(&v), sizeof(T));
  return value;
}

}  // namespace

bool ImgProps_SetInt(ImgProps& map, const char* key, int32_t value) {
  if (!key) return false;
  map[key] = Typed('L', value);
  return true;
}

bool ImgProps_SetDouble(ImgProps& map, const char* key, double value) {
  if (!key) return false;
  map[key] = Typed('D', value);
  return true;
}

bool ImgProps_SetBool(ImgProps& map, const char* key, bool value) {
  if (!key) return false;
  map[key] = value ? "T" : "F";
  return true;
}

bool ImgProps_GetInt(const ImgProps& map, int32_t& out, const char* key) {
  const std::string* v = Find(map, key);
  if (!v) return false;
  int32_t value = 0;
  // When the stored string is too short, as with the lone letter of a bool, out keeps the caller's
  // value although the function returns true.
  if (Payload(*v, value)) out = value;
  return true;
}

bool ImgProps_GetDouble(const ImgProps& map, double& out, const char* key) {
  const std::string* v = Find(map, key);
  if (!v) return false;
  double value = 0;
  if (Payload(*v, value)) out = value;
  return true;
}

bool ImgProps_GetBool(const ImgProps& map, bool& out, const char* key) {
  const std::string* v = Find(map, key);
  if (!v) return false;
  // A value that does not start with 'T' reads as false, numbers and text included.
  out = !v->empty() && (*v)[0] == 'T';
  return true;
}

bool ImgProps_GetString(const ImgProps& map, std::string& out, const char* key) {
  const std::string* v = Find(map, key);
  if (!v) return false;
  out = v->empty() ? std::string() : v->substr(1);
  return true;
}

std::string ImgProps_ToString(const ImgProps& map) {
  std::ostringstream s;
  for (const auto& [key, value] : map) {
    // Written before the value is examined, so an empty value or an unknown letter still shows as
    // " key=".
    s << ' ' << key << '=';
    if (value.empty()) continue;
    switch (value[0]) {
      case 'L': {
        int32_t v = 0;
        if (Payload(value, v)) s << v;
        break;
      }
      case 'D': {
        double v = 0;
        if (Payload(value, v)) s << v;
        break;
      }
      case 'T':
        s << "true";
        break;
      case 'F':
        s << "false";
        break;
      case 'S':
        s << value.substr(1);
        break;
      default:
        break;
    }
  }
  return s.str();
}
