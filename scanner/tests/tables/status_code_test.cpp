/*
 * Checks the names of status codes and the mapping of transport results onto them, with and
 * without the status byte of the answer.
 */
#include <gtest/gtest.h>

#include "device_io/Device.h"
#include "scanner/StatusCode.h"

namespace {

TEST(StatusCode, NamesAndDecimalFallback) {
  // Errors are negative and warnings positive. A code without a name comes back as its decimal
  // text, so gaps such as -617 to -619 and -649 stay readable in a log.
  struct Case {
    int32_t code;
    const char* text;
  } cases[] = {
      {0, "STATUS_OK"},
      {-609, "ERR_DEVICE_BUSY"},
      {-618, "-618"},
      {12345, "12345"},
      {1, "1"},
      {600, "WRN_OUTDATED_FIRMWARE"},
      {-663, "ERR_ROLL_TIMEOUT"},
      {-647, "ERR_CHANNEL_NO_ENDLESS_STREAMING"},
      {-648, "ERR_BRIGHTNESS_NOT_REACHED"},
      {-639, "ERR_CHANNEL_INVALID_IMAGE_DATA"},
      {-649, "-649"},
      {-9, "ERR_FILE_WRITE"},
      {-700, "ERR_INFIELDTEST_TEST_FAILED"},
      {701, "WRN_INFIELDTEST_SUITE_WRONG_DEVICETYPE"},
      {667, "WRN_ROLL_MERGE_PATH_OUTSIDE"},
      {-617, "-617"},
      {-619, "-619"},
  };
  for (const auto& c : cases) EXPECT_EQ(ORVA::StatusCodeToString(c.code), c.text) << c.code;
}

TEST(StatusCode, TransportResultMapping) {
  // -116 has a status of its own; other failures such as -1 and -812 share -600.
  EXPECT_EQ(ORVA::StatusFromComm(-116), -618);
  EXPECT_EQ(ORVA::StatusFromComm(-1), -600);
  EXPECT_EQ(ORVA::StatusFromComm(-812), -600);
  EXPECT_EQ(ORVA::StatusFromComm(0), 0);
  // A text answer longer than its buffer is a bad answer, not a failed exchange.
  EXPECT_EQ(ORVA::StatusFromComm(device_io::kAnswerTooLong), ORVA::ERR_DEVICE_READ_PARAM);
  // A stream start refused while another transport streams: the scanner is busy, not broken.
  EXPECT_EQ(ORVA::StatusFromComm(device_io::kStreamBusy), ORVA::ERR_DEVICE_BUSY);

  // The status byte counts only when the exchange succeeded: -5 with the flag set stays -600,
  // while 0 with it set becomes -601.
  uint8_t set = 1, clear = 0;
  EXPECT_EQ(ORVA::StatusFromCommFlag(-116, &set), -618);
  EXPECT_EQ(ORVA::StatusFromCommFlag(-5, &set), -600);
  EXPECT_EQ(ORVA::StatusFromCommFlag(0, &set), -601);
  EXPECT_EQ(ORVA::StatusFromCommFlag(0, &clear), 0);
  EXPECT_EQ(ORVA::StatusFromCommFlag(device_io::kAnswerTooLong, &clear), ORVA::ERR_DEVICE_READ_PARAM);
}

}  // namespace
