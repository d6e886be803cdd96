// The cpuid processor description: register values from a table in, names and fields out.
#include <map>

#include <gtest/gtest.h>

#include "foundation/CPUInfo_Cpuid.h"

namespace {

using cpuid::Registers;

// Packs four characters as cpuid returns them, the first in the lowest byte: "Genu" becomes
// 0x756E6547. The casts to uint8_t keep a negative char from spreading sign bits over the other
// bytes.
uint32_t text4(const char* s) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

// Leaf 0 of a vendor text: EBX, EDX, ECX hold its three quarters in that order.
Registers vendorLeaf(const char* vendor) {
  Registers r;
  r.eax = 1;
  r.ebx = text4(vendor);
  r.edx = text4(vendor + 4);
  r.ecx = text4(vendor + 8);
  return r;
}

// Stands in for the processor and its clocks. CPUInfo goes on reading from the object it was
// given, so a test can change leaves, availability or counters between calls and see the effect.
class TableSource : public cpuid::Source {
 public:
  bool available = true;
  std::map<uint32_t, Registers> leaves;
  uint64_t tsc = 1000;
  int64_t counter = 0;

  bool Available() override { return available; }
  Registers Leaf(uint32_t leaf) override {
    auto it = leaves.find(leaf);
    // Uses find, not operator[], so that reading an absent leaf gives empty registers without
    // adding an entry to the table.
    return it == leaves.end() ? Registers{} : it->second;
  }
  // Each reading of the counter moves it by 1 and the time-stamp counter by 7.
  uint64_t TimeStamp() override { return tsc; }
  // At 100 counts per second and one count per reading, a measured second is over after 100
  // readings, without any real waiting.
  int64_t PerformanceFrequency() override { return 100; }
  int64_t PerformanceCounter() override {
    tsc += 7;
    return counter++;
  }
  // Spreads 48 bytes over leaves 0x80000002 to 0x80000004, 16 bytes each in the order EAX, EBX,
  // ECX, EDX. Shorter text is padded with zero bytes, so the last read, at offsets 44 to 47, stays
  // inside the string.
  void Brand(const std::string& brand) {
    std::string b = brand;
    b.resize(48, '\0');
    // Announces the last brand leaf as available; with a lower value GetIdentifier refuses to read
    // the text.
    leaves[0x80000000].eax = 0x80000004;
    for (uint32_t i = 0; i < 3; ++i)
      leaves[0x80000002 + i] =
          Registers{text4(&b[16 * i]), text4(&b[16 * i + 4]), text4(&b[16 * i + 8]), text4(&b[16 * i + 12])};
  }
};

// Builds the EAX value of leaf 1; signature(6, 8, 1) is 0x681. Bits 12 to 15 stay clear, so the
// cases that need them OR them in. Arguments are not masked, so one that is too wide would run
// into the next field.
uint32_t signature(uint32_t family, uint32_t model, uint32_t stepping, uint32_t extFamily = 0,
                   uint32_t extModel = 0) {
  return extFamily << 20 | extModel << 16 | family << 8 | model << 4 | stepping;
}

// The fields after name are expected results. The extensions are kept apart from family and model:
// signature(15, 1, 0, 1) still has family 15, with 16 as its family extension.
struct NameCase {
  const char* vendor;
  uint32_t signature;
  const char* name;
  uint16_t family, model, stepping, familyExtension, modelExtension;
};

TEST(CPUInfoCpuid, RegisterValuesGiveNamesAndFields) {
  const NameCase cases[] = {
      {"GenuineIntel", signature(4, 0, 2), "INTEL 486 DX-25/33", 4, 0, 2, 0, 0},
      {"GenuineIntel", signature(4, 9, 0), "INTEL 486 DX4-WB", 4, 9, 0, 0, 0},
      {"GenuineIntel", signature(4, 6, 0), "unknown", 4, 6, 0, 0, 0},
      {"GenuineIntel", signature(5, 4, 3), "INTEL Pentium MMX", 5, 4, 3, 0, 0},
      {"GenuineIntel", signature(6, 8, 1), "INTEL  Pentium III Coppermine", 6, 8, 1, 0, 0},
      {"GenuineIntel", signature(6, 11, 1), "INTEL  Pentium III (0.13um)", 6, 11, 1, 0, 0},
      {"GenuineIntel", signature(6, 15, 2), "unknown", 6, 15, 2, 0, 0},
      {"GenuineIntel", signature(7, 3, 0), "INTEL Itanium", 7, 3, 0, 0, 0},
      // Family 15: bits 20 to 27 land in bits 4 to 11 of the family extension.
      {"GenuineIntel", signature(15, 2, 0, 0, 0), "INTEL Pentium IV (0.18 \xEF\xBF\xBDm)", 15, 2, 0, 0, 0},
      {"GenuineIntel", signature(15, 15, 0, 0, 3) | 3u << 12, "INTEL Pentium IV (0.09 \xEF\xBF\xBDm)", 15, 15,
       0, 0, 3},
      {"GenuineIntel", signature(15, 1, 0, 1), "unknown", 15, 1, 0, 16, 0},
      {"GenuineIntel", signature(15, 1, 0, 0x0F), "unknown", 15, 1, 0, 0xF0, 0},
      {"AuthenticAMD", signature(4, 14, 0), "AMD Am5x86-WT", 4, 14, 0, 0, 0},
      {"AuthenticAMD", signature(5, 2, 0), "AMD K5", 5, 2, 0, 0, 0},
      {"AuthenticAMD", signature(5, 13, 0), "AMD K6-3+", 5, 13, 0, 0, 0},
      {"AuthenticAMD", signature(6, 1, 0), "AMD Athlon (25um)", 6, 1, 0, 0, 0},
      {"AuthenticAMD", signature(6, 10, 0), "AMD Athlon Barton", 6, 10, 0, 0, 0},
      {"AuthenticAMD", signature(15, 15, 0) | 5u << 12, "AMD Athlon 64FX Operon", 15, 15, 0, 0, 5},
      {"AuthenticAMD", signature(15, 4, 0), "unknown", 15, 4, 0, 0, 0},  // model extension only for model 15
      {"CyrixInstead", signature(5, 2, 0), "Cyrix", 5, 2, 0, 0, 0},
      {"CentaurHauls", signature(6, 9, 0), "Centaur", 6, 9, 0, 0, 0},
      {"HygonGenuine", signature(15, 15, 0), "unknown", 15, 15, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.vendor) + " " + std::to_string(c.signature));
    TableSource source;
    source.leaves[0] = vendorLeaf(c.vendor);
    source.leaves[1].eax = c.signature;
    cpuid::CPUInfo info(source);
    ASSERT_TRUE(info.QueryCPUInfo());
    EXPECT_EQ(c.vendor, info.GetVendor());
    EXPECT_EQ(c.name, info.GetProcessorName());
    EXPECT_EQ(c.family, info.GetFamily());
    EXPECT_EQ(c.model, info.GetModel());
    EXPECT_EQ(c.stepping, info.GetStepping());
    // The extensions are checked on the result of Decode, which takes register values directly and
    // needs no source.
    cpuid::Decoded d = cpuid::Decode(source.leaves[0], source.leaves[1], 0);
    EXPECT_EQ(c.familyExtension, d.familyExtension);
    EXPECT_EQ(c.modelExtension, d.modelExtension);
  }
}

TEST(CPUInfoCpuid, FeatureBitsAndTheExtendedLeaf) {
  struct FeatureCase {
    uint32_t edx1, ecx1, maxExtended, edxExtended;
    bool mmx, sse, sse2, now3d, sse3;
  };
  // The rows set single bits to tie each flag to its place: in leaf 1, EDX bit 23 is MMX, 25 SSE
  // and 26 SSE2, and ECX bit 0 is SSE3; bit 31 of the extended EDX is 3DNow.
  const FeatureCase cases[] = {
      {1u << 23, 0, 0, 0, true, false, false, false, false},
      {1u << 25 | 1u << 26, 1, 0, 0, false, true, true, false, true},
      {0, 0, 0x80000001, 1u << 31, false, false, false, true, false},
      // Without the top bit in the highest extended leaf, leaf 0x80000001 is not read.
      {0, 0, 0x7FFFFFFF, 1u << 31, false, false, false, false, false},
      {~0u, ~0u, 0x80000008, ~0u, true, true, true, true, true},
  };
  for (const auto& c : cases) {
    TableSource source;
    source.leaves[0] = vendorLeaf("GenuineIntel");
    // The initialiser order is EAX, EBX, ECX, EDX, so ecx1 comes before edx1, unlike in
    // FeatureCase.
    source.leaves[1] = Registers{signature(6, 8, 0), 0, c.ecx1, c.edx1};
    source.leaves[0x80000000].eax = c.maxExtended;
    source.leaves[0x80000001].edx = c.edxExtended;
    cpuid::CPUInfo info(source);
    ASSERT_TRUE(info.QueryCPUInfo());
    EXPECT_EQ(c.mmx, info.HasMMX());
    EXPECT_EQ(c.sse, info.HasSSE());
    EXPECT_EQ(c.sse2, info.HasSSE2());
    EXPECT_EQ(c.now3d, info.Has3DNow());
    EXPECT_EQ(c.sse3, info.HasSSE3());
  }
}

TEST(CPUInfoCpuid, WithoutCpuidNothingIsKnownAndNothingChanges) {
  TableSource source;
  source.leaves[0] = vendorLeaf("GenuineIntel");
  source.leaves[1].edx = ~0u;
  cpuid::CPUInfo info(source);
  // The leaves are filled in, so the failure can only come from Available(). It is switched off
  // after construction because the query itself has to ask.
  source.available = false;
  EXPECT_FALSE(info.QueryCPUInfo());
  EXPECT_FALSE(info.HasSSE2());
  EXPECT_EQ("", info.GetVendor());
  EXPECT_EQ("", info.GetProcessorName());
  source.available = true;
  ASSERT_TRUE(info.QueryCPUInfo());
  source.available = false;
  EXPECT_FALSE(info.QueryCPUInfo());
  EXPECT_TRUE(info.HasSSE2());  // a failed query keeps what the last one found
}

TEST(CPUInfoCpuid, BrandStringWithoutLeadingBlanks) {
  TableSource source;
  std::string text = "unchanged";
  cpuid::CPUInfo info(source);
  // No QueryCPUInfo comes first: GetIdentifier reads the extended leaves by itself.
  EXPECT_FALSE(info.GetIdentifier(&text));
  // One short of the last brand leaf, so the text would be incomplete; the call must fail and
  // leave the output alone.
  source.leaves[0x80000000].eax = 0x80000003;
  EXPECT_FALSE(info.GetIdentifier(&text));
  EXPECT_EQ("unchanged", text);
  source.Brand("       Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz");
  EXPECT_TRUE(info.GetIdentifier(&text));
  EXPECT_EQ("Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz", text);
  source.Brand(std::string(48, 'x'));  // all 48 characters used: terminated after them
  EXPECT_TRUE(info.GetIdentifier(&text));
  EXPECT_EQ(std::string(48, 'x'), text);
}

TEST(CPUInfoCpuid, MeasuredClockIsTicksPerSecondOver2To20AndMeasuredOnce) {
  TableSource source;
  source.leaves[0] = vendorLeaf("GenuineIntel");
  cpuid::CPUInfo info(source);
  ASSERT_TRUE(info.QueryCPUInfo());
  // 100 counter readings of the waiting loop plus the end-time reading, 7 ticks each.
  EXPECT_EQ(707u, info.GetTicksPerSecond());
  source.tsc = 0;
  source.counter = 0;
  EXPECT_EQ(0u, info.GetMeasuredMHz());  // 707 / 2^20
  // The measured value is 0 here, so a cache that took 0 for "not measured yet" would measure
  // again and move the counter.
  const int64_t readings = source.counter;
  EXPECT_EQ(0u, info.GetMeasuredMHz());
  EXPECT_EQ(readings, source.counter);  // cached: not measured again
}

TEST(CPUInfoCpuid, ThisProcessorHasSse2) {
  // The default constructor describes the processor the test runs on, so this case needs an x86
  // machine.
  cpuid::CPUInfo info;
  ASSERT_TRUE(info.QueryCPUInfo());
  EXPECT_TRUE(info.HasSSE2());  // every x86-64 processor
  EXPECT_FALSE(info.GetVendor().empty());
}

}  // namespace
