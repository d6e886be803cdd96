/*
 * Takes numbers out of version and revision texts and makes an integer key and a display text from
 * them. Both start from the number after the first 'V'. For one product name the revision also
 * counts: it is added to the key, or shown as a suffix when it reads as 0. Text without a number
 * gives 0 and large numbers saturate, so no text is rejected.
 */
#include "firmware_updater/FirmwareKey.h"

#include <cctype>
#include <climits>

namespace {

constexpr const char* kHalvik = "HALVIK";

// The number that follows the first c in text; 0 when c is not there.
int32_t numberAfter(const std::string& text, char c) {
  size_t at = text.find(c);
  return at == std::string::npos ? 0 : LeadingNumber(text.substr(at + 1));
}

int32_t saturatedAdd(int32_t a, int32_t b) {
  int64_t sum = int64_t(a) + b;
  return sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : static_cast<int32_t>(sum);
}

}  // namespace

int32_t LeadingNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    // Clamping to 2^31 after each digit keeps value * 10 within int64_t, and still lets
    // "-2147483648" come out exactly.
    if (value > int64_t(INT32_MAX) + 1) value = int64_t(INT32_MAX) + 1;
  }
  if (negative) value = -value;
  return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

int32_t FirmwareKey(const std::string& version, const std::string& productName, const std::string& revision) {
  int32_t key = numberAfter(version, 'V');
  if (productName == kHalvik) {
    int32_t rev = LeadingNumber(revision);
    if (rev >= 0) key = saturatedAdd(key, rev);
  }
  return key;
}

std::string DisplayedFirmwareVersion(const std::string& version, const std::string& productName,
                                     const std::string& revision) {
  std::string text =
      std::to_string(numberAfter(version, 'V')) + "." + std::to_string(numberAfter(version, '.'));
  if (productName == kHalvik && LeadingNumber(revision) == 0) text += " (rev. 0)";
  return text;
}
