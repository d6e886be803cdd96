#pragma once
// The processor description of the build that asks the processor itself: cpuid leaves decoded
// into vendor, signature fields, features and a name from a table, and the time-stamp counter
// measured against the performance counter. Same operations, in the same order, as the class of
// CPUInfo.h, without GetMHz; GetMeasuredMHz takes the slot that class leaves unimplemented.
#include <cstdint>
#include <string>

namespace cpuid {

struct Registers {
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

// Where the leaves and clocks come from: the processor (ProcessorSource), or a table in tests.
class Source {
 public:
  virtual ~Source() = default;
  virtual bool Available() = 0;
  virtual Registers Leaf(uint32_t leaf) = 0;
  virtual uint64_t TimeStamp() = 0;
  virtual int64_t PerformanceFrequency() = 0;
  virtual int64_t PerformanceCounter() = 0;
};
Source& ProcessorSource();

// Feature bits of CPUInfo's features word.
constexpr uint32_t kFeatureMMX = 1u << 0;
constexpr uint32_t kFeature3DNow = 1u << 1;
constexpr uint32_t kFeatureSSE = 1u << 2;
constexpr uint32_t kFeatureSSE2 = 1u << 3;
constexpr uint32_t kFeatureSSE3 = 1u << 4;

// What leaves 0, 1 and the EDX of 0x80000001 say (pure; no processor involved).
struct Decoded {
  std::string vendor;
  uint16_t family = 0, model = 0, stepping = 0, familyExtension = 0, modelExtension = 0;
  uint32_t features = 0;
  std::string processorName;
};
Decoded Decode(const Registers& leaf0, const Registers& leaf1, uint32_t extendedEdx);
// The processor-name table; "unknown" for anything it does not list.
const char* ProcessorName(const std::string& vendor, uint16_t family, uint16_t model,
                          uint16_t familyExtension, uint16_t modelExtension);

class CPUInfo {
 public:
  explicit CPUInfo(Source& source = ProcessorSource());

  // False, nothing changed, without cpuid; else resets and refills every member.
  virtual bool QueryCPUInfo();
  // Time-stamp ticks during one second of the performance counter (busy-waits that second).
  virtual uint64_t GetTicksPerSecond();
  // Ticks per second over 2^20, measured once.
  virtual uint64_t GetMeasuredMHz();
  virtual std::string GetProcessorName();
  virtual std::string GetVendor();
  virtual uint16_t GetFamily();
  virtual uint16_t GetModel();
  virtual uint16_t GetStepping();
  virtual bool HasMMX();
  virtual bool HasSSE();
  virtual bool HasSSE2();
  virtual bool Has3DNow();
  virtual bool HasSSE3();
  // The brand string without its leading blanks; false, text unchanged, without its leaves.
  virtual bool GetIdentifier(std::string* text);
  virtual ~CPUInfo() = default;

 private:
  void clear();

  Source* source_;
  char vendor_[20];
  char processorName_[84];
  uint64_t ticksPerSecond_;
  uint16_t family_, model_, stepping_, familyExtension_, modelExtension_;
  uint32_t features_;
};

}  // namespace cpuid
