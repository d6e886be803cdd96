/*
 * Translates numeric codes into display names through constant tables, and firmware block names
 * back into codes. The ToString functions hand their table to one shared binary search, so those
 * tables must stay in ascending code order without duplicates; a code that isn't found gives the
 * fallback text. Other functions give out whole tables, including the value names that belong to a
 * given device option. The tables are constant, so calls share no mutable state.
 */
#include "scanner/EnumNames.h"

#include <cstring>
#include <iterator>

namespace ORVA {
namespace {

// Numbering starts at 1, so code 0 is reported as UNKNOWN. A new entry must go where its code
// belongs, because the search discards part of the table at each comparison.
const CodeName kDeviceTypes[] = {
    {1, "ORVAR7A"},
    {2, "ORVAR7B"},
    {3, "ORVAR5B"},
    {4, "ORVAHALVIK_USB"},
    {5, "ORVAR5A"},
    {6, "QUORL_Q4"},
    {7, "ORVAHALVIK_A"},
    {8, "ORVAHALVIK_B"},
    {9, "DEPRECATED_ORVAR1"},
    {10, "DEPRECATED_ORVAR1A"},
    {11, "DEPRECATED_ORVAR1B"},
    {12, "QUORL_Q4B"},
    {13, "ORVAHALVIK_C"},
    {14, "ORVAHALVIK_D"},
    {15, "ORVAMOSKEL"},
    {16, "ORVAR7C"},
    {17, "MOSKEL_ID"},
    {18, "MOSKEL"},
    {19, "ORVAR7C_V1"},
    {20, "ORVAR7C_V2"},
    {21, "ORVAR5C"},
    {22, "HALVIK_12"},
    {23, "MOSKEL_ID_V2"},
    {24, "HALVIK_OEM"},
    {25, "HALVIK_2"},
    {26, "HALVIK_3"},
    {27, "ORVAR7"},
};

// Code 22 has no entry and gives UNKNOWN; gaps are allowed as long as the codes keep rising.
const CodeName kChannelTypes[] = {
    {0, "NONE"},
    {1, "KA1"},
    {2, "KA2"},
    {3, "KA3"},
    {4, "KA2_V1"},
    {5, "R5B"},
    {6, "R5A"},
    {7, "Q4"},
    {8, "HALVIK_A"},
    {9, "HALVIK_B"},
    {10, "DEPRECATED_ORVAR1"},
    {11, "HALVIK_D"},
    {12, "MOSKEL"},
    {13, "R7C"},
    {14, "MOSKEL_ID_V0"},
    {15, "MOSKEL_V1"},
    {16, "R7C_MTF"},
    {17, "R5C"},
    {18, "HALVIK_TIR12"},
    {19, "HALVIK_VSD12"},
    {20, "MOSKEL_ID_V2"},
    {21, "HALVIK_TIR"},
    {23, "R7_MTF"},
};

// NONE is code 1 in this table, unlike the tables where it is 0, so a zero mode reads as UNKNOWN.
const CodeName kCaptureModes[] = {
    {1, "NONE"},
    {2, "FINGER_PREVIEW"},
    {3, "FINGER_FLAT_1000"},
    {4, "FINGER_FLAT_0500"},
    {5, "FINGER_ROLL_1000"},
    {6, "FINGER_ROLL_0500"},
    {7, "TENPRINT_PREVIEW"},
    {8, "TENPRINT_1000"},
    {9, "TENPRINT_0500"},
    {10, "PALMPRINT_PREVIEW"},
    {11, "PALMPRINT_1000"},
    {12, "PALMPRINT_0500"},
    {13, "FULLHAND_PREVIEW"},
    {14, "FULLHAND_1000"},
    {15, "FULLHAND_0500"},
    {16, "EVALUATION"},
    {17, "PXR1_VROLL_1000"},
    {18, "PXR1_VROLL_0500"},
    {19, "TENPRINT_PREVIEW_LOW"},
    {20, "PALMPRINT_PREVIEW_LOW"},
    {21, "OPT_BRIGHTNESS"},
    {22, "EVALUATION_PREVIEW"},
    {23, "OPTICAL_ADJUSTMENT"},
    {24, "BACKGROUND_CORRECTION"},
    {25, "FINGER_ROLL_FLEXIBLE_0500"},
    {26, "RAW_PREVIEW_LOW"},
    {27, "RAW_PREVIEW"},
    {28, "RAW"},
    {29, "LENS_EVALUATION"},
};

// Code 0 is a named entry here, so the fallback is reached just for values outside 0 to 24.
const CodeName kStepTypes[] = {
    {0, "IMGPROCSTEP_DEFAULT"},
    {1, "IMGPROCSTEP_BACKGROUND_CORRECTION"},
    {2, "IMGPROCSTEP_CONTRAST_OPTIMIZATION"},
    {3, "IMGPROCSTEP_GEOCORR"},
    {4, "IMGPROCSTEP_MTFFILTER"},
    {5, "IMGPROCSTEP_DEFECTPIXEL"},
    {6, "IMGPROCSTEP_REMOVE_LINEANALYZER"},
    {7, "IMGPROCSTEP_SECTION_TO_FULL_IMAGE"},
    {8, "IMGPROCSTEP_FINGERPRINT_ROLLING"},
    {9, "IMGPROCSTEP_DOWN_SCALE"},
    {10, "IMGPROCSTEP_PERFECT_IMAGE"},
    {11, "IMGPROCSTEP_FILL_AREA"},
    {12, "IMGPROCSTEP_AVERAGE_IMAGES"},
    {13, "IMGPROCSTEP_TWEAK_IMAGE"},
    {14, "IMGPROCSTEP_SHIFT_IMAGE"},
    {15, "IMGPROCSTEP_PIXELSLOPEOFFSETCORR"},
    {16, "IMGPROCSTEP_CROP_IMAGE"},
    {17, "IMGPROCSTEP_FLIP_IMAGE"},
    {18, "IMGPROCSTEP_BACKCORR_AND_CONTRASTOPT"},
    {19, "IMGPROCSTEP_INTERLACE"},
    {20, "IMGPROCSTEP_ROTATE_IMAGE"},
    {21, "IMGPROCSTEP_UP_SCALE"},
    {22, "IMGPROCSTEP_OPTICAL_ADJUSTMENT"},
    {23, "IMGPROCSTEP_LOAD_IMAGE"},
    {24, "IMGPROCSTEP_CROP_IMAGE_DYNAMIC"},
};

const CodeName kStepParams[] = {
    {1, "ROLL_CONFIG_ROLL_METHOD_TYPE"},
    {2, "ROLL_CONFIG_RESTRICT_START_POS"},
    {3, "ROLL_CONFIG_LER_LOCALSHIFT_SIZE"},
    {4, "ROLL_CONFIG_START_AREA_LEFT"},
    {5, "ROLL_CONFIG_START_AREA_RIGHT"},
    {6, "FILLAREA_CONFIG_FILLTYPE"},
    {7, "FILLAREA_CONFIG_DELTA"},
    {8, "FILLAREA_CONFIG_FILLVALUE"},
    {9, "SHIFT_CONFIG_Y_OFFSET_NO_PAD"},
    {10, "SHIFT_CONFIG_Y_OFFSET_PAD"},
    {11, "AVERAGE_IMAGES_IMAGE_COUNT"},
    {12, "OPTICAL_ADJUSTMENT_STRIPE_COUNT"},
    {13, "OPTICAL_ADJUSTMENT_STRIPE_HEIGHT"},
    {14, "OPTICAL_ADJUSTMENT_STRIPE_POSITIONS"},
    {15, "LOAD_IMAGE_FILENAME"},
    {16, "LOAD_IMAGE_LINEORDER"},
};

const CodeName kFillTypes[] = {
    {1, "FILL_BOTTOM_ROWS"}, {2, "FILL_TOP_ROWS"}, {3, "FILL_LEFT_COLUMNS"}, {4, "FILL_RIGHT_COLUMNS"}};

// Codes 3, 5 and 10 are absent, so an entry's position can't stand in for its code: the
// autocapture entry sits at index 2 but has code 4. This table is given out through view and isn't
// searched by lookup.
const CodeName kDeviceOptions[] = {
    {1, "DEVICE_OPTION_ILLUMINATION_COLOR"}, {2, "DEVICE_OPTION_SCANNER_SURFACE"},
    {4, "DEVICE_OPTION_AUTOCAPTURE"},        {6, "DEVICE_OPTION_HEATER_BOOST_MODE"},
    {7, "DEVICE_OPTION_FLIP_IMAGE"},         {8, "DEVICE_OPTION_GEO_CORR_PARAM_FORMAT"},
    {9, "DEVICE_OPTION_SPOOF_DETECTION"},    {11, "DEVICE_OPTION_SCANNER_PAD_REPLACEMENT"},
};
// The value tables from here to kSpoofDetection start at 1, and their ranges match what
// DeviceOptionList::IsValid accepts. A value added here must be added there too, or it will have a
// name but still be refused.
const CodeName kIlluminationColors[] = {{1, "ILLUMINATION_COLOR_RED"}, {2, "ILLUMINATION_COLOR_GREEN"}};
const CodeName kScannerSurfaces[] = {{1, "SCANNER_SURFACE_GLASS"}, {2, "SCANNER_SURFACE_SILICONE_PAD"}};
const CodeName kAutocapture[] = {{1, "AUTOCAPTURE_DISABLED"}, {2, "AUTOCAPTURE_ENABLED"}};
const CodeName kHeaterBoost[] = {{1, "HEATER_BOOST_MODE_DISABLED"}, {2, "HEATER_BOOST_MODE_ENABLED"}};
const CodeName kFlipImage[] = {{1, "FLIP_IMAGE_DISABLED"},
                               {2, "FLIP_IMAGE_HORIZONTAL"},
                               {3, "FLIP_IMAGE_VERTICAL"},
                               {4, "FLIP_IMAGE_HORIZONTAL_VERTICAL"}};
const CodeName kGeoFormats[] = {{1, "GEO_CORR_PARAM_FORMAT_LEGACY_Q4"},
                                {2, "GEO_CORR_PARAM_FORMAT_ORVA_Q4"},
                                {3, "GEO_CORR_PARAM_FORMAT_ORVA_DROMMEL"}};
const CodeName kSpoofDetection[] = {{1, "SPOOF_DETECTION_DISABLED"}, {2, "SPOOF_DETECTION_STATIC_FEATURES"}};

// Given out whole by MemoryBlockTypeNames; no function here turns a single one of these codes into
// text.
const CodeName kMemoryBlocks[] = {
    {1, "MEMORY_BLOCK_DEVICE_OPTIONS"},   {2, "MEMORY_BLOCK_CAMERA_HEAD"},
    {3, "MEMORY_BLOCK_CHANNEL_PARAMS"},   {4, "MEMORY_BLOCK_DEFECT_PIXEL_PARAMS"},
    {5, "MEMORY_BLOCK_GEO_CORR_PARAMS"},  {6, "MEMORY_BLOCK_IQE_PARAMS"},
    {7, "MEMORY_BLOCK_Q2_DEVICE_PARAMS"}, {8, "MEMORY_BLOCK_CACHE_FILE"},
    {9, "MEMORY_BLOCK_CAMERA_HEAD_2"},    {10, "MEMORY_BLOCK_BASECAM_1"},
    {11, "MEMORY_BLOCK_BASECAM_2"},
};

// These texts also serve as input keys, since FirmwareBlockTypeFromString compares them exactly,
// spaces and case included. Changing one stops the old spelling from being recognised, and a
// repeated text would resolve to the earlier entry.
const CodeName kFirmwareBlocks[] = {
    {1, "90F474 user"},        {2, "90F474 EP1K100"},
    {3, "EPCS Palm"},          {4, "EPCS Finger"},
    {5, "MB-CONF-SPI"},        {6, "CAMERA_PLD_R7B"},
    {7, "GEOTAB_64K"},         {8, "FPTAB_512K"},
    {9, "CAMERA_PLD_R5A"},     {10, "TFT_DISPLAY_IMAGES_4M"},
    {11, "CY7C68013 user"},    {12, "MB-CONF-EP3C5"},
    {13, "USER_R7C"},          {14, "FPGA_R7C"},
    {15, "TFT_DISPLAY_R7C"},   {16, "CAMERA_PLD_R7C"},
    {17, "FPGA_REVD_R7C"},     {18, "FX3_USER"},
    {19, "FX3_GEO"},           {20, "FX3_FPC"},
    {21, "FX3_FPGA"},          {22, "FX3_TFT"},
    {23, "HALVIK_USER"},       {24, "HALVIK_FPGA"},
    {25, "HALVIK_GEOPARAM"},   {26, "HALVIK_TFT1"},
    {27, "HALVIK_TFT2"},       {28, "MOSKEL_ID_V2_PICTOGRAM"},
    {29, "MOSKEL_ID_V2_FPGA"}, {30, "HALVIK_OEM_FPGA"},
};

// In this table and the four after it, 0 is NONE and the codes have no gaps, so UNKNOWN appears
// for negative codes and for codes past the last entry.
const CodeName kBeeperTypes[] = {{0, "NONE"},
                                 {1, "GENERIC"},
                                 {2, "GENERIC_VOLUME_2"},
                                 {3, "GENERIC_VOLUME_4"},
                                 {4, "GENERIC_VOLUME_64"},
                                 {5, "GENERIC_VOLUME_256"}};
const CodeName kDisplayTypes[] = {{0, "NONE"}, {1, "PD024OX8"}, {2, "1000PPI"}, {3, "BITMAP"}};
const CodeName kSignalLEDTypes[] = {
    {0, "NONE"},   {1, "ORVA"}, {2, "STATUS"}, {3, "DISPLAY_EMULATION"}, {4, "DISPLAY_EMULATION_1000PPI"},
    {5, "DISPLAY"}};
const CodeName kUserInputTypes[] = {{0, "NONE"},       {1, "2_BTN"}, {2, "5_BTN"},        {3, "2_BTN_NO_FSW"},
                                    {4, "FOOTSWITCH"}, {5, "4_BTN"}, {6, "TOUCH_DISPLAY"}};
const CodeName kEventCounterTypes[] = {{0, "NONE"}, {1, "GENERIC"}};

// N is deduced from the array, so the search bounds follow the table when entries are added.
template <size_t N>
std::string lookup(const CodeName (&table)[N], int32_t code, const char* fallback) {
  // The candidates are the half-open range from low up to high. For code 22 in kChannelTypes the
  // probes hit codes 11, 17, 20, 23 and 21, after which the range is empty and the fallback is
  // returned.
  size_t low = 0, high = N;
  while (low < high) {
    size_t middle = (low + high) / 2;
    if (table[middle].code == code) return table[middle].text;
    // The probed entry is already ruled out, so low moves past it; high may stay on it because
    // high is exclusive. Without the plus one, a range of one entry would never shrink and the
    // loop would not end.
    if (table[middle].code < code)
      low = middle + 1;
    else
      high = middle;
  }
  return fallback;
}

template <size_t N>
CodeNameTable view(const CodeName (&table)[N]) {
  // Passes on the array's address and length. The arrays have static storage, so that address
  // stays valid for the whole run.
  return {table, N};
}

}  // namespace

std::string DeviceTypeToString(int32_t c) {
  return lookup(kDeviceTypes, c, "UNKNOWN");
}
std::string ChannelTypeToString(int32_t c) {
  return lookup(kChannelTypes, c, "UNKNOWN");
}
std::string CaptureModeToString(int32_t c) {
  return lookup(kCaptureModes, c, "UNKNOWN");
}
// This function and the next two have their own fallback texts, so a caller can't detect an
// unknown code by comparing with UNKNOWN alone.
std::string ImgProcStepTypeToString(int32_t c) {
  return lookup(kStepTypes, c, "IMGPROCSTEP_UNKNOWN");
}
std::string ImgProcStepParamToString(int32_t c) {
  return lookup(kStepParams, c, "PROC_STEP_PARAM_UNKNOWN");
}
std::string FillTypeToString(int32_t c) {
  return lookup(kFillTypes, c, "FILL_TYPE_UNKOWN");
}
std::string BeeperTypeToString(int32_t c) {
  return lookup(kBeeperTypes, c, "UNKNOWN");
}
std::string DisplayTypeToString(int32_t c) {
  return lookup(kDisplayTypes, c, "UNKNOWN");
}
std::string SignalLEDTypeToString(int32_t c) {
  return lookup(kSignalLEDTypes, c, "UNKNOWN");
}
std::string UserInputTypeToString(int32_t c) {
  return lookup(kUserInputTypes, c, "UNKNOWN");
}
std::string EventCounterTypeToString(int32_t c) {
  return lookup(kEventCounterTypes, c, "UNKNOWN");
}

// Returns the code of the entry that matches exactly: FX3_GEO gives 19, while fx3_geo or an empty
// string gives defaultCode.
int32_t FirmwareBlockTypeFromString(const std::string& text, int32_t defaultCode) {
  // A linear scan is needed because the table is ordered by code, not by text.
  for (const auto& record : kFirmwareBlocks)
    if (text.size() == std::strlen(record.text) && text.compare(record.text) == 0) return record.code;
  return defaultCode;
}

CodeNameTable DeviceOptionTypeNames() {
  return view(kDeviceOptions);
}
CodeNameTable MemoryBlockTypeNames() {
  return view(kMemoryBlocks);
}
CodeNameTable FirmwareBlockTypeNames() {
  return view(kFirmwareBlocks);
}

CodeNameTable DeviceOptionValueNames(int32_t option) {
  switch (option) {
    case DEVICE_OPTION_ILLUMINATION_COLOR:
      return view(kIlluminationColors);
    case DEVICE_OPTION_SCANNER_SURFACE:
      return view(kScannerSurfaces);
    case DEVICE_OPTION_AUTOCAPTURE:
      return view(kAutocapture);
    case DEVICE_OPTION_HEATER_BOOST_MODE:
      return view(kHeaterBoost);
    case DEVICE_OPTION_FLIP_IMAGE:
      return view(kFlipImage);
    case DEVICE_OPTION_GEO_CORR_PARAM_FORMAT:
      return view(kGeoFormats);
    case DEVICE_OPTION_SPOOF_DETECTION:
      return view(kSpoofDetection);
    // Reached for unknown options and also for the pad replacement option, which is listed in
    // kDeviceOptions but has no value table. Callers must accept a null table of length 0.
    default:
      return {nullptr, 0};
  }
}

}  // namespace ORVA
