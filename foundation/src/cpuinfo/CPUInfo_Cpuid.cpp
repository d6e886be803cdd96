/*
 * Identifies the processor through CPUID leaves and keeps the result in a CPUInfo object.
 * QueryCPUInfo() reads registers from a Source, Decode() turns them into vendor, signature fields,
 * feature bits and a name, and the object copies these into its own members, which the simple
 * getters return. Until a query succeeds those getters give empty text, zero or false.
 * ProcessorSource() supplies the Source backed by the real instructions. GetIdentifier() and the
 * timing methods go back to the Source themselves.
 */
#include "foundation/CPUInfo_Cpuid.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

#include "platform/clock.h"

namespace cpuid {
namespace {

// EAX of this leaf holds the highest extended leaf number.
constexpr uint32_t kExtendedMax = 0x80000000;

class Processor : public Source {
 public:
  bool Available() override {
#if defined(__x86_64__) || defined(__i386__)
    // The compiler's helper returns the highest supported basic leaf, or 0 when the processor has
    // no CPUID instruction.
    return __get_cpuid_max(0, nullptr) != 0;
#else
    return false;
#endif
  }
  Registers Leaf(uint32_t leaf) override {
    Registers r;
#if defined(__x86_64__) || defined(__i386__)
    __cpuid(leaf, r.eax, r.ebx, r.ecx, r.edx);
#endif
    return r;
  }
  uint64_t TimeStamp() override {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return 0;
#endif
  }
  int64_t PerformanceFrequency() override {
    int64_t f = 0;
    platform::QueryPerformanceFrequency(&f);
    return f;
  }
  int64_t PerformanceCounter() override {
    int64_t t = 0;
    platform::QueryPerformanceCounter(&t);
    return t;
  }
};

void copyText(char* to, size_t size, const std::string& from) {
  // strncpy adds no terminator when the text fills the space, hence the explicit zero below. With
  // size 4, "ABCDE" is cut to "ABC"; size must be at least 1.
  std::strncpy(to, from.c_str(), size - 1);
  to[size - 1] = '\0';
}

void appendRegister(std::string& text, uint32_t value) {
  // Lowest byte first: 0x756E6547 appends "Genu". Zero bytes are appended too, so text always
  // grows by four.
  for (int i = 0; i < 4; ++i) text += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// One name per model, from a list of (model, name) pairs.
struct ModelName {
  uint16_t model;
  const char* name;
};
template <size_t N>
const char* byModel(const ModelName (&names)[N], uint16_t model) {
  // A list may have gaps; a model missing from it gives "unknown", not the nearest entry.
  for (const auto& n : names)
    if (n.model == model) return n.name;
  return "unknown";
}

const char* intel(uint16_t family, uint16_t model, uint16_t familyExtension, uint16_t modelExtension) {
  static const ModelName k4[] = {{0, "INTEL 486 DX-25/33"}, {1, "INTEL 486 DX-50"}, {2, "INTEL 486 SX"},
                                 {3, "INTEL 486 DX2"},      {4, "INTEL 486 SL"},    {5, "INTEL 486 SX2"},
                                 {7, "INTEL 486 DX2-WB"},   {8, "INTEL 486 DX4"},   {9, "INTEL 486 DX4-WB"}};
  static const ModelName k5[] = {{0, "INTEL Pentium 60/66 A-step"}, {1, "INTEL Pentium 60/66"},
                                 {2, "INTEL Pentium 75-200"},       {3, "INTEL OverDrive PODP5V83"},
                                 {4, "INTEL Pentium MMX"},          {7, "INTEL Mobile Pentium 75-200"},
                                 {8, "INTEL Mobile Pentium MMX"}};
  static const ModelName k6[] = {{1, "INTEL  Pentium Pro A-Step"},     {2, "INTEL  Pentium Pro"},
                                 {3, "INTEL  Pentium II Klamath"},     {5, "INTEL  Pentium II Deschutes"},
                                 {6, "INTEL  Celeron Mendocino"},      {7, "INTEL  Pentium III Katmai"},
                                 {8, "INTEL  Pentium III Coppermine"}, {9, "INTEL  Mobile Pentium III"},
                                 {10, "INTEL  Pentium III (0.18um)"},  {11, "INTEL  Pentium III (0.13um)"}};
  // The family-15 names carry U+FFFD where a micro sign was meant.
  static const ModelName k15[] = {{0, "INTEL Pentium IV (0.18 \xEF\xBF\xBDm)"},
                                  {1, "INTEL Pentium IV (0.18 \xEF\xBF\xBDm)"},
                                  {2, "INTEL Pentium IV (0.13 \xEF\xBF\xBDm)"},
                                  {3, "INTEL Pentium IV (0.09 \xEF\xBF\xBDm)"}};
  switch (family) {
    case 4:
      return byModel(k4, model);
    case 5:
      return byModel(k5, model);
    case 6:
      return byModel(k6, model);
    case 7:
      return "INTEL Itanium";
    case 15:
      if (familyExtension == 1) return "INTEL Itanium 2 (IA-64)";
      if (familyExtension == 0) return byModel(k15, modelExtension);
      return "unknown";
    default:
      return "unknown";
  }
}

const char* amd(uint16_t family, uint16_t model, uint16_t familyExtension, uint16_t modelExtension) {
  static const ModelName k4[] = {{3, "AMD 486 DX2"},    {7, "AMD 486 DX2-WB"}, {8, "AMD 486 DX4"},
                                 {9, "AMD 486 DX4-WB"}, {14, "AMD Am5x86-WT"}, {15, "AMD Am5x86-WB"}};
  static const ModelName k5[] = {{0, "AMD K5 SSA5"}, {1, "AMD K5"},   {2, "AMD K5"},
                                 {3, "AMD K5"},      {6, "AMD K6"},   {7, "AMD K6"},
                                 {8, "AMD K6-2"},    {9, "AMD K6-3"}, {13, "AMD K6-3+"}};
  static const ModelName k6[] = {
      {0, "AMD Athlon (25um)"}, {1, "AMD Athlon (25um)"},       {2, "AMD Athlon (18um)"},
      {3, "AMD Duron"},         {4, "AMD Athlon Thunderbird"},  {6, "AMD Athlon Palamino"},
      {7, "AMD Duron Morgan"},  {8, "AMD Athlon Thoroughbred"}, {10, "AMD Athlon Barton"}};
  static const ModelName k15[] = {{4, "AMD Athlon 64"}, {5, "AMD Athlon 64FX Operon"}};
  switch (family) {
    case 4:
      return byModel(k4, model);
    case 5:
      return byModel(k5, model);
    case 6:
      return byModel(k6, model);
    case 15:
      return familyExtension == 0 ? byModel(k15, modelExtension) : "unknown";
    default:
      return "unknown";
  }
}

}  // namespace

// One shared instance, built on first use; it has no state of its own.
Source& ProcessorSource() {
  static Processor processor;
  return processor;
}

// The vendor must match the full CPUID text exactly. The results are string literals, so the
// pointer stays valid for the whole run.
const char* ProcessorName(const std::string& vendor, uint16_t family, uint16_t model,
                          uint16_t familyExtension, uint16_t modelExtension) {
  if (vendor == "GenuineIntel") return intel(family, model, familyExtension, modelExtension);
  if (vendor == "AuthenticAMD") return amd(family, model, familyExtension, modelExtension);
  if (vendor == "CyrixInstead") return "Cyrix";
  if (vendor == "CentaurHauls") return "Centaur";
  return "unknown";
}

Decoded Decode(const Registers& leaf0, const Registers& leaf1, uint32_t extendedEdx) {
  Decoded d;
  // CPUID leaf 0 spells the vendor in the order EBX, EDX, ECX: "Genu", "ineI", "ntel".
  appendRegister(d.vendor, leaf0.ebx);
  appendRegister(d.vendor, leaf0.edx);
  appendRegister(d.vendor, leaf0.ecx);
  d.vendor = d.vendor.c_str();  // stops at a zero byte, as the stored text does
  const uint32_t signature = leaf1.eax;
  if (leaf1.edx & (1u << 23)) d.features |= kFeatureMMX;
  // 3DNow! is reported in the extended leaf's EDX, unlike the other features, which come from leaf
  // 1.
  if (extendedEdx & (1u << 31)) d.features |= kFeature3DNow;
  if (leaf1.edx & (1u << 25)) d.features |= kFeatureSSE;
  if (leaf1.edx & (1u << 26)) d.features |= kFeatureSSE2;
  if (leaf1.ecx & 1u) d.features |= kFeatureSSE3;
  // A signature of 0x686 gives family 6, model 8 and stepping 6, which intel() names as a Pentium
  // III Coppermine.
  d.family = (signature >> 8) & 0xF;
  d.model = (signature >> 4) & 0xF;
  d.stepping = signature & 0xF;
  d.familyExtension = d.family == 15 ? static_cast<uint16_t>((signature >> 16) & 0xFF0) : 0;
  d.modelExtension = d.model == 15 ? static_cast<uint16_t>((signature >> 12) & 0xF) : 0;
  d.processorName = ProcessorName(d.vendor, d.family, d.model, d.familyExtension, d.modelExtension);
  return d;
}

// Only the address is kept, so source must outlive this object.
CPUInfo::CPUInfo(Source& source) : source_(&source) {
  clear();
}

void CPUInfo::clear() {
  std::memset(vendor_, 0, sizeof vendor_);
  std::memset(processorName_, 0, sizeof processorName_);
  // Zero means not measured, so the next GetMeasuredMHz() measures again.
  ticksPerSecond_ = 0;
  family_ = model_ = stepping_ = familyExtension_ = modelExtension_ = 0;
  features_ = 0;
}

bool CPUInfo::QueryCPUInfo() {
  // Returning before clear() keeps the values of an earlier query when the source is unavailable.
  if (!source_->Available()) return false;
  clear();
  const Registers leaf0 = source_->Leaf(0);
  const Registers leaf1 = source_->Leaf(1);
  // Leaf 0x80000001 is read only when the top bit of the answer shows that extended leaves exist;
  // otherwise 0 is used and 3DNow! counts as absent.
  const uint32_t extended =
      (source_->Leaf(kExtendedMax).eax & 0x80000000u) ? source_->Leaf(0x80000001).edx : 0;
  const Decoded d = Decode(leaf0, leaf1, extended);
  copyText(vendor_, sizeof vendor_, d.vendor);
  copyText(processorName_, sizeof processorName_, d.processorName);
  family_ = d.family;
  model_ = d.model;
  stepping_ = d.stepping;
  familyExtension_ = d.familyExtension;
  modelExtension_ = d.modelExtension;
  features_ = d.features;
  return true;
}

uint64_t CPUInfo::GetTicksPerSecond() {
  const int64_t frequency = source_->PerformanceFrequency();
  // Busy-waits for one second by the performance counter. The time stamp is taken before the
  // deadline is set, so the result covers the full second plus the small cost of the calls around
  // it.
  const uint64_t start = source_->TimeStamp();
  const int64_t end = source_->PerformanceCounter() + frequency;
  while (source_->PerformanceCounter() < end) {
  }
  return source_->TimeStamp() - start;
}

uint64_t CPUInfo::GetMeasuredMHz() {
  // The one-second measurement is kept for later calls. A source whose time stamp stays at 0 gives
  // 0 and so waits again on each call.
  if (ticksPerSecond_ == 0) ticksPerSecond_ = GetTicksPerSecond();
  return static_cast<uint64_t>(static_cast<int64_t>(ticksPerSecond_) / 1048576);
}

std::string CPUInfo::GetProcessorName() {
  return processorName_;
}
std::string CPUInfo::GetVendor() {
  return vendor_;
}
uint16_t CPUInfo::GetFamily() {
  return family_;
}
uint16_t CPUInfo::GetModel() {
  return model_;
}
uint16_t CPUInfo::GetStepping() {
  return stepping_;
}
bool CPUInfo::HasMMX() {
  return features_ & kFeatureMMX;
}
bool CPUInfo::HasSSE() {
  return features_ & kFeatureSSE;
}
bool CPUInfo::HasSSE2() {
  return features_ & kFeatureSSE2;
}
bool CPUInfo::Has3DNow() {
  return features_ & kFeature3DNow;
}
bool CPUInfo::HasSSE3() {
  return features_ & kFeatureSSE3;
}

bool CPUInfo::GetIdentifier(std::string* text) {
  // All three brand leaves must exist; if the highest extended leaf is lower, *text is left
  // untouched.
  if (source_->Leaf(kExtendedMax).eax < 0x80000004u) return false;
  std::string brand;
  // Four registers of four characters per leaf make 3 x 16 = 48 characters.
  for (uint32_t leaf = 0x80000002; leaf <= 0x80000004; ++leaf) {
    const Registers r = source_->Leaf(leaf);
    appendRegister(brand, r.eax);
    appendRegister(brand, r.ebx);
    appendRegister(brand, r.ecx);
    appendRegister(brand, r.edx);
  }
  // c_str() guarantees a final zero even if all 48 bytes are used, so skipping leading blanks
  // stops within the string.
  const char* start = brand.c_str();  // the 48 characters end at their first zero
  while (*start == ' ') ++start;
  *text = start;
  return true;
}

}  // namespace cpuid
