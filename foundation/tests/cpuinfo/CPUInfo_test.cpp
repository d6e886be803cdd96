// CPU information: read once per process, failures retried, feature tests without a query.
// The description is process-wide, so each case runs in a fresh process of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "foundation/CPUInfo.h"
#include "orva_test/env.h"
#include "orva_test/one_case_per_process.h"

namespace {

[[maybe_unused]] const bool kOneCase =
    orva_test::OneCasePerProcess("the processor description is read once per process");

void useCpuinfo(const std::string& text) {
  std::string path = orva_test::TestDir() + "/cpuinfo";
  std::ofstream(path, std::ios::trunc) << text;
  setenv("ORVA_CPUINFO_FILE", path.c_str(), 1);
}

const char kFull[] =
    "processor\t: 0\n"
    "vendor_id\t: AuthenticAMD\n"
    "cpu family\t: 23\n"
    "model\t\t: 113\n"
    "model name\t: AMD Ryzen 7 3700X 8-Core Processor\n"
    "stepping\t: 0\n"
    "cpu MHz\t\t: 3599.7\n";

TEST(CPUInfo, ReadOncePerProcess) {
  useCpuinfo(kFull);
  CPUInfo first;
  ASSERT_TRUE(first.QueryCPUInfo());
  useCpuinfo("processor : 0\nmodel name : Changed\nvendor_id : Other\n");
  CPUInfo second;
  EXPECT_TRUE(second.QueryCPUInfo());
  EXPECT_EQ(second.GetProcessorName(), "AMD Ryzen 7 3700X 8-Core Processor");
  EXPECT_EQ(second.GetVendor(), "AuthenticAMD");
  EXPECT_EQ(second.GetFamily(), 23);
  EXPECT_EQ(second.GetModel(), 113);
  EXPECT_EQ(second.GetStepping(), 0);
  EXPECT_EQ(second.GetMHz(), 3600u);
  std::string name;
  EXPECT_TRUE(second.CopyProcessorName(&name));
  EXPECT_EQ(name, "AMD Ryzen 7 3700X 8-Core Processor");
}

TEST(CPUInfo, CopyBeforeAnyQueryIsEmpty) {
  useCpuinfo(kFull);
  CPUInfo info;
  std::string name = "x";
  EXPECT_FALSE(info.CopyProcessorName(&name));
  EXPECT_EQ(name, "");
  EXPECT_EQ(info.GetModel(), 0);  // no query behind it
  EXPECT_FALSE(info.CopyProcessorName(&name));
  EXPECT_EQ(info.GetFamily(), 23);  // this one queries
  EXPECT_TRUE(info.CopyProcessorName(&name));
}

TEST(CPUInfo, MissingVendorFailsAndIsRetried) {
  useCpuinfo("processor : 0\nmodel name : Name Only\ncpu family : 6\nmodel : 1\nstepping : 2\n");
  CPUInfo info;
  EXPECT_FALSE(info.QueryCPUInfo());
  std::string name;
  EXPECT_FALSE(info.CopyProcessorName(&name));
  EXPECT_EQ(name, "Name Only");  // read before the vendor failed
  useCpuinfo(kFull);
  EXPECT_TRUE(info.QueryCPUInfo());
  EXPECT_EQ(info.GetVendor(), "AuthenticAMD");
}

TEST(CPUInfo, OverlongNameFails) {
  useCpuinfo("processor : 0\nmodel name : " + std::string(260, 'n') + "\nvendor_id : V\n");
  EXPECT_FALSE(CPUInfo().QueryCPUInfo());
}

TEST(CPUInfo, MissingClockLeavesZero) {
  useCpuinfo("processor : 0\nmodel name : N\nvendor_id : V\ncpu family : 6\nmodel : 2\nstepping : 3\n");
  CPUInfo info;
  EXPECT_TRUE(info.QueryCPUInfo());
  EXPECT_EQ(info.GetMHz(), 0u);
  EXPECT_EQ(info.GetStepping(), 3);
}

TEST(CPUInfo, FeaturesOfAnX64Processor) {
#if defined(__x86_64__)
  CPUInfo info;
  EXPECT_TRUE(info.HasSSE2());
  EXPECT_TRUE(info.HasSSE());
  EXPECT_TRUE(info.HasMMX());
  std::string name;
  EXPECT_FALSE(info.CopyProcessorName(&name));  // feature tests do not query
#else
  GTEST_SKIP() << "x64 only";
#endif
}

TEST(CPUInfo, TicksPerSecondMatchTheCounter) {
  // Both clocks run from the same source, so at least one second of ticks passes; a loaded
  // machine may add a pause around the measured second, so no upper limit is asked for.
  uint32_t ticks = CPUInfo().GetTicksPerSecond();
  EXPECT_GE(ticks, 999u);
}

}  // namespace
