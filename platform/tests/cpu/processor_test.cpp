// Processor description from a cpuinfo file, and the feature query.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "orva_test/env.h"
#include "platform/processor.h"

namespace {

std::string writeFile(const std::string& name, const std::string& text) {
  std::string path = orva_test::TestDir() + "/" + name;
  // The temporary stream is closed at the end of this statement, so the text is in the file before
  // the path is returned.
  std::ofstream(path) << text;
  return path;
}

// The second entry differs in vendor, name and speed, so a reader that let later entries overwrite
// the first would fail the test.
const char kTwoProcessors[] =
    "processor\t: 0\n"
    "vendor_id\t: GenuineIntel\n"
    "cpu family\t: 6\n"
    "model\t\t: 158\n"
    "model name\t: Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz\n"
    "stepping\t: 10\n"
    "cpu MHz\t\t: 3191.6\n"
    "flags\t\t: fpu mmx sse sse2\n"
    "\n"
    "processor\t: 1\n"
    "vendor_id\t: OtherVendor\n"
    "model name\t: Second\n"
    "cpu MHz\t\t: 800.0\n";

TEST(Processor, DescriptionOfTheFirstProcessor) {
  setenv("ORVA_CPUINFO_FILE", writeFile("cpuinfo", kTwoProcessors).c_str(), 1);
  std::string v;
  ASSERT_TRUE(platform::GetProcessorValue(platform::kProcessorNameValue, &v));
  EXPECT_EQ(v, "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz");
  ASSERT_TRUE(platform::GetProcessorValue(platform::kProcessorVendorValue, &v));
  EXPECT_EQ(v, "GenuineIntel");
  ASSERT_TRUE(platform::GetProcessorValue(platform::kProcessorIdentifierValue, &v));
  // Put together from three separate fields of the file: family 6, model 158 and stepping 10.
  EXPECT_EQ(v, "Intel64 Family 6 Model 158 Stepping 10");
  uint32_t mhz = 0;
  ASSERT_TRUE(platform::GetProcessorMHz(&mhz));
  // 3191.6 is expected to round to the nearest whole number, not to be cut to 3191.
  EXPECT_EQ(mhz, 3192u);
  EXPECT_FALSE(platform::GetProcessorValue("Other", &v));
  unsetenv("ORVA_CPUINFO_FILE");
}

// The file has a name only. The preset values "kept" and 7 show that a failed query returns false
// and leaves its output alone.
TEST(Processor, MissingValuesAreReportedOneByOne) {
  setenv("ORVA_CPUINFO_FILE", writeFile("cpuinfo", "processor : 0\nmodel name : Only A Name\n").c_str(), 1);
  std::string v = "kept";
  EXPECT_TRUE(platform::GetProcessorValue(platform::kProcessorNameValue, &v));
  EXPECT_EQ(v, "Only A Name");
  v = "kept";
  EXPECT_FALSE(platform::GetProcessorValue(platform::kProcessorVendorValue, &v));
  EXPECT_FALSE(platform::GetProcessorValue(platform::kProcessorIdentifierValue, &v));
  EXPECT_EQ(v, "kept");
  uint32_t mhz = 7;
  EXPECT_FALSE(platform::GetProcessorMHz(&mhz));
  EXPECT_EQ(mhz, 7u);
  unsetenv("ORVA_CPUINFO_FILE");
}

// The path names a file that is not there. The values then depend on the machine running the test,
// so only their form is checked.
TEST(Processor, UnreadableFileFallsBackToTheProcessorItself) {
  setenv("ORVA_CPUINFO_FILE", (orva_test::TestDir() + "/absent").c_str(), 1);
  std::string v;
#if defined(__x86_64__)
  ASSERT_TRUE(platform::GetProcessorValue(platform::kProcessorVendorValue, &v));
  // The x86 CPUID vendor string is 12 characters long, 4 from each of three registers.
  EXPECT_EQ(v.size(), 12u);
  ASSERT_TRUE(platform::GetProcessorValue(platform::kProcessorIdentifierValue, &v));
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(v.rfind("Intel64 Family ", 0), 0u) << v;
#endif
  unsetenv("ORVA_CPUINFO_FILE");
}

TEST(Processor, Features) {
#if defined(__x86_64__)
  // MMX, SSE and SSE2 belong to the x86-64 baseline, so these hold on any machine that can run
  // this build.
  EXPECT_TRUE(platform::IsProcessorFeaturePresent(platform::kFeatureMMX));
  EXPECT_TRUE(platform::IsProcessorFeaturePresent(platform::kFeatureSSE));
  EXPECT_TRUE(platform::IsProcessorFeaturePresent(platform::kFeatureSSE2));
#endif
  // Numbers expected to be reported as absent on every architecture, hence outside the conditional
  // part.
  EXPECT_FALSE(platform::IsProcessorFeaturePresent(99));
  EXPECT_FALSE(platform::IsProcessorFeaturePresent(0));
}

}  // namespace
