/*
 * Answers questions about the processor: its name, vendor, identifier, clock rate and a few
 * instruction set features. The descriptive values come from the first block of a cpuinfo text
 * file, or from the CPUID instruction on x86 when that file cannot be opened. Both sources fill
 * one map with the same key names, so the lookups need not know which was used. Feature tests on
 * x86 ask CPUID directly and ignore the file; elsewhere they search its flags line. Nothing is
 * cached, so each query gathers its data again.
 */
#include "platform/processor.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define ORVA_HAVE_CPUID 1
#endif

namespace platform {
namespace {

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// ORVA_CPUINFO_FILE replaces the system file; set but empty, it counts as unset.
std::string cpuinfoFile() {
  const char* v = std::getenv("ORVA_CPUINFO_FILE");
  return v && *v ? std::string(v) : std::string("/proc/cpuinfo");
}

// The "key : value" lines of the first processor block; false when the file cannot be read.
bool readFirstBlock(std::map<std::string, std::string>* out) {
  std::ifstream in(cpuinfoFile());
  if (!in) return false;
  std::string line;
  bool any = false;
  while (std::getline(in, line)) {
    if (trim(line).empty()) {
      // Blank lines before the first pair are skipped; the first one after it ends the block, so
      // later processors are not read.
      if (any) break;
      continue;
    }
    // Only the first colon separates, so a value may itself contain colons.
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = trim(line.substr(0, colon));
    // The first occurrence of a key wins.
    if (key.empty() || out->count(key)) continue;
    (*out)[key] = trim(line.substr(colon + 1));
    any = true;
  }
  // A file that opens but holds no pairs still counts as read, so description() then returns an
  // empty map without trying CPUID.
  return true;
}

#ifdef ORVA_HAVE_CPUID
struct CpuidRegs {
  unsigned a = 0, b = 0, c = 0, d = 0;
  bool ok = false;
};

CpuidRegs cpuid(unsigned leaf) {
  CpuidRegs r;
  // __get_cpuid returns 0 for a leaf above the highest supported one; the registers then stay zero
  // and ok is false.
  r.ok = __get_cpuid(leaf, &r.a, &r.b, &r.c, &r.d) != 0;
  return r;
}

std::string regsText(const CpuidRegs& r) {
  unsigned order[4] = {r.a, r.b, r.c, r.d};
  return std::string(reinterpret_cast<const char*>(order), sizeof order);
}

void fromCpuid(std::map<std::string, std::string>* out) {
  CpuidRegs v = cpuid(0);
  if (v.ok) {
    // The vendor text is spread over the registers in the order b, d, c, four bytes each, without
    // a terminator; hence the fixed length of 12.
    unsigned parts[3] = {v.b, v.d, v.c};
    std::string vendor(reinterpret_cast<const char*>(parts), 12);
    (*out)["vendor_id"] = vendor;
  }
  CpuidRegs ext = cpuid(0x80000000u);
  // Leaf 0x80000000 reports the highest extended leaf in a. The brand text needs three leaves of
  // 16 bytes, up to 0x80000004.
  if (ext.ok && ext.a >= 0x80000004u) {
    std::string brand;
    for (unsigned leaf = 0x80000002u; leaf <= 0x80000004u; ++leaf) brand += regsText(cpuid(leaf));
    // Cuts the zero padding; with no zero byte, find gives npos and all 48 bytes are kept.
    brand = brand.substr(0, brand.find('\0'));
    (*out)["model name"] = trim(brand);
  }
  CpuidRegs one = cpuid(1);
  if (one.ok) {
    // For example, 0x000906EA gives family 6, stepping 10 and low model digit 0xE; the extended
    // digit 9 makes the model 0x9E, 158.
    unsigned family = (one.a >> 8) & 0xF, model = (one.a >> 4) & 0xF, stepping = one.a & 0xF;
    // The extended family is added only to a base of 0xF: 0x00A20F10 gives 15 + 10 = 25, with
    // model 0x21, 33.
    if (family == 0xF) family += (one.a >> 20) & 0xFF;
    if (family == 0x6 || family >= 0xF) model += ((one.a >> 16) & 0xF) << 4;
    (*out)["cpu family"] = std::to_string(family);
    (*out)["model"] = std::to_string(model);
    (*out)["stepping"] = std::to_string(stepping);
  }
}
#endif

std::map<std::string, std::string> description() {
  std::map<std::string, std::string> d;
  if (!readFirstBlock(&d)) {
#ifdef ORVA_HAVE_CPUID
    fromCpuid(&d);
#endif
  }
  return d;
}

// Chosen when compiling, not from the running processor; it begins the identifier text.
const char* architecture() {
#if defined(__x86_64__)
  return "Intel64";
#elif defined(__i386__)
  return "x86";
#elif defined(__aarch64__)
  return "ARMv8 (64-bit)";
#else
  return "Unknown";
#endif
}

}  // namespace

// False means an unknown value name or a missing key, and *value is then left untouched. A null
// value pointer only tests whether the value exists.
bool GetProcessorValue(const std::string& valueName, std::string* value) {
  std::map<std::string, std::string> d = description();
  std::string result;
  if (valueName == kProcessorNameValue) {
    auto it = d.find("model name");
    if (it == d.end()) return false;
    result = it->second;
  } else if (valueName == kProcessorVendorValue) {
    auto it = d.find("vendor_id");
    if (it == d.end()) return false;
    result = it->second;
  } else if (valueName == kProcessorIdentifierValue) {
    // All three numbers are required. The CPUID example above would read "Intel64 Family 6 Model
    // 158 Stepping 10" in a 64-bit x86 build.
    auto f = d.find("cpu family"), m = d.find("model"), s = d.find("stepping");
    if (f == d.end() || m == d.end() || s == d.end()) return false;
    result = std::string(architecture()) + " Family " + f->second + " Model " + m->second + " Stepping " +
             s->second;
  } else {
    return false;
  }
  if (value) *value = result;
  return true;
}

// Depends on the file's "cpu MHz" line: the CPUID path supplies no such key, so there the result
// is false.
bool GetProcessorMHz(uint32_t* mhz) {
  std::map<std::string, std::string> d = description();
  auto it = d.find("cpu MHz");
  if (it == d.end()) return false;
  char* end = nullptr;
  double v = std::strtod(it->second.c_str(), &end);
  // An unmoved end pointer means no number was found. A rate up to 4.0e9 still fits 32 bits after
  // rounding; 2599.998 becomes 2600.
  if (end == it->second.c_str() || v < 0 || v > 4.0e9) return false;
  if (mhz) *mhz = static_cast<uint32_t>(v + 0.5);
  return true;
}

#ifndef ORVA_HAVE_CPUID
namespace {

// Compares whole words, so looking for "sse" does not match "sse2".
bool cpuinfoFlag(const std::string& flag) {
  std::map<std::string, std::string> d;
  if (!readFirstBlock(&d)) return false;
  auto it = d.find("flags");
  if (it == d.end()) return false;
  std::istringstream words(it->second);
  std::string w;
  while (words >> w)
    if (w == flag) return true;
  return false;
}

}  // namespace
#endif

bool IsProcessorFeaturePresent(uint32_t feature) {
#ifdef ORVA_HAVE_CPUID
  CpuidRegs one = cpuid(1);
  switch (feature) {
    case kFeatureMMX:
      return one.ok && (one.d & bit_MMX);
    case kFeatureSSE:
      return one.ok && (one.d & bit_SSE);
    case kFeatureSSE2:
      return one.ok && (one.d & bit_SSE2);
    case kFeatureSSE3:
      return one.ok && (one.c & bit_SSE3);
    case kFeature3DNow: {
      CpuidRegs ext = cpuid(0x80000000u);
      // The highest extended leaf is checked first, because leaf 0x80000001 holds the 3DNow bit
      // and may not exist.
      if (!ext.ok || ext.a < 0x80000001u) return false;
      return (cpuid(0x80000001u).d & bit_3DNOW) != 0;
    }
    default:
      return false;
  }
#else
  switch (feature) {
    case kFeatureMMX:
      return cpuinfoFlag("mmx");
    case kFeatureSSE:
      return cpuinfoFlag("sse");
    case kFeatureSSE2:
      return cpuinfoFlag("sse2");
    case kFeatureSSE3:
      // Linux lists SSE3 under the name pni.
      return cpuinfoFlag("pni");
    case kFeature3DNow:
      return cpuinfoFlag("3dnow");
    default:
      return false;
  }
#endif
}

}  // namespace platform
