#pragma once
// Processor description and features.
// The description values are those of the first processor, read from /proc/cpuinfo (or the file
// ORVA_CPUINFO_FILE names); only when that file cannot be read at all do they come from cpuid.
#include <cstdint>
#include <string>

namespace platform {

// Names of the description values.
constexpr const char* kProcessorNameValue = "ProcessorNameString";  // "model name"
constexpr const char* kProcessorVendorValue = "VendorIdentifier";   // "vendor_id"
constexpr const char* kProcessorIdentifierValue = "Identifier";     // "<arch> Family f Model m Stepping s"

// One text value; false when the processor description lacks it.
bool GetProcessorValue(const std::string& valueName, std::string* value);
// The nominal clock in MHz; false when unknown.
bool GetProcessorMHz(uint32_t* mhz);

// Feature numbers of the feature query.
constexpr uint32_t kFeatureMMX = 3;
constexpr uint32_t kFeatureSSE = 6;
constexpr uint32_t kFeature3DNow = 7;
constexpr uint32_t kFeatureSSE2 = 10;
constexpr uint32_t kFeatureSSE3 = 13;

// True when the processor offers the feature; false for unknown numbers.
bool IsProcessorFeaturePresent(uint32_t feature);

}  // namespace platform
