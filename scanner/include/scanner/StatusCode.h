#pragma once
// Result of nearly every device-model operation: 0 success, negative errors, positive warnings.
#include <cstdint>
#include <string>

namespace ORVA {

enum StatusCodes : int32_t {
  STATUS_OK = 0,
  ERR_INVALID_PARAM_VALUE = -1,
  ERR_MEM_ALLOC = -2,
  ERR_NOT_SUPPORTED = -3,
  ERR_FILE_OPEN = -4,
  ERR_FILE_READ = -5,
  ERR_FILE_WRITE = -9,

  ERR_DEVICE_IO = -600,
  ERR_COMMAND_FAILED = -601,
  ERR_COMMAND_TIMEOUT = -602,
  ERR_NO_DEVICE = -603,
  ERR_NO_MATCHING_DEVICE = -604,
  ERR_DEVICE_ACTIVE = -605,
  ERR_NOT_INITIALIZED = -606,
  ERR_IS_INITIALIZED = -607,
  ERR_DEVICE_INVALID_STATE = -608,
  ERR_DEVICE_BUSY = -609,
  ERR_NO_HARDWARE_SUPPORT = -610,
  ERR_DEVICE_READ_PARAM = -611,
  ERR_DEVICE_WRITE_PARAM = -612,
  ERR_DEVICE_INVALID_PARAM = -613,
  ERR_DEVICE_INSUFFICIENT_MEMORY = -614,
  ERR_DEVICE_WRONG_OPERATION_MODE = -615,
  ERR_MULTIPLE_DEVICES_NOT_SUPPORTED = -616,

  ERR_NO_CHANNEL = -620,
  ERR_NO_MATCHING_CHANNEL = -621,
  ERR_CHANNEL_NOT_INITIALIZED = -622,
  ERR_CHANNEL_NOT_ACTIVE = -623,
  ERR_CHANNEL_BUSY = -624,
  ERR_CAPTURE_IN_PROGRESS = -625,
  ERR_NOT_CAPTURING = -626,
  ERR_CAPTURE = -627,
  ERR_CAPTURE_TIMEOUT = -628,
  ERR_STOP_CAPTURE = -629,
  ERR_CAPTURE_BUFFER_FULL = -630,
  ERR_CHANNEL_ALREADY_INITIALIZED = -631,
  ERR_CHANNEL_ALREADY_ACTIVE = -632,
  ERR_CHANNEL_INVALID_CAPTURE_MODE = -633,
  ERR_CHANNEL_NO_SHUTTER = -634,
  ERR_CHANNEL_NO_LUT = -635,
  ERR_CHANNEL_NO_CAMERA_SETTINGS = -636,
  ERR_CHANNEL_NO_ILLUMINATION = -637,
  ERR_CHANNEL_NO_HEATER = -638,
  ERR_CHANNEL_INVALID_IMAGE_DATA = -639,
  ERR_CHANNEL_NO_SCAN_TABLE = -640,
  ERR_CHANNEL_INVALID_SCAN_TABLE = -641,
  ERR_CHANNEL_SCANNER_NOT_ADJUSTED = -642,
  ERR_CHANNEL_NOT_SCANNING = -643,
  ERR_CHANNEL_NO_CALIBRATION_RECTS = -644,
  ERR_CHANNEL_NO_BACK_CORR_IMAGE = -645,
  ERR_CHANNEL_DISABLE_DEVICE_CORR_STEP = -646,
  ERR_CHANNEL_NO_ENDLESS_STREAMING = -647,
  // A brightness search that ended outside its window (stuck at a limit twice, or out of rounds).
  ERR_BRIGHTNESS_NOT_REACHED = -648,

  ERR_IMG_PROCESSING = -660,
  ERR_NO_HAND_FINGER = -661,
  ERR_ROLL_PROC = -662,
  ERR_ROLL_TIMEOUT = -663,

  WRN_OUTDATED_FIRMWARE = 600,
  WRN_OPTICS_SURFACE_DIRTY = 601,
  WRN_NEED_MORE_INPUT_IMAGES = 602,
  WRN_ALREADY_INITIALIZED = 603,
  WRN_NO_OBJECT = 604,
  WRN_BAD_SCAN = 605,

  ERR_INFIELDTEST_TEST_FAILED = -700,
  WRN_INFIELDTEST_SUITE_WRONG_VERSION = 700,
  WRN_INFIELDTEST_SUITE_WRONG_DEVICETYPE = 701,

  WRN_ROLL_WRONG_ORIENT = 664,
  WRN_ROLL_WRONG_BOUNDS = 665,
  WRN_ROLL_WRONG_INTERSECT = 666,
  WRN_ROLL_MERGE_PATH_OUTSIDE = 667,
};

using StatusCode = int32_t;

// Returned when the transport is not on a high-speed link or reported -116; it has no name.
constexpr StatusCode STATUS_NOT_HIGH_SPEED = -618;
// The transport result that stands for "not high speed".
constexpr int32_t COMM_RESULT_NOT_HIGH_SPEED = -116;
// The transport result of a text answer longer than the caller's buffer: a bad answer, not a
// failed exchange.
constexpr int32_t COMM_RESULT_ANSWER_TOO_LONG = -611;

// The code's name, or its signed decimal text when the code has none.
std::string StatusCodeToString(int32_t code);

// Maps a transport result: -116 -> -618, an answer too long for its buffer ->
// ERR_DEVICE_READ_PARAM, other non-zero -> ERR_DEVICE_IO, 0 -> STATUS_OK.
StatusCode StatusFromComm(int32_t result);
// As StatusFromComm; a successful exchange whose status byte is set gives ERR_COMMAND_FAILED.
StatusCode StatusFromCommFlag(int32_t result, const uint8_t* statusByte);

}  // namespace ORVA
