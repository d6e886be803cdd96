/*
 * Turns signed 32-bit result codes into text for display. A map that is built on the first lookup
 * and only read afterwards pairs each code with a fixed string. ResultCodeText searches that map,
 * and FormatResultLine puts a name and the code in hexadecimal in front of the text it returns.
 */
#include "api_test_app/ResultText.h"

#include <map>

namespace {

// The lambda fills a local map with loops and hands it over as a const static. C++ runs this
// initialization once even when several threads make the first call together, and the reference
// stays valid until static objects are destroyed.
const std::map<int32_t, const char*>& table() {
  static const std::map<int32_t, const char*> t = [] {
    std::map<int32_t, const char*> m = {
        {0, "Success"},
        {-1, "Failure"},
        {-19, "Resource missing"},
        {-20, "Data not ready"},
        {-21, "Thread creation fail"},
        {-22, "Invalid property category"},
        {-23, "Invalid property value"},
        {-24, "Invalid property name"},
        {-25, "Null pointer"},
        {-26, "Resource locked"},
        {-27, "File read failed"},
        {-28, "File open failed"},
        {-29, "Not supported"},
        {-30, "Memory allocation failure"},
        {-31, "Invalid parameter value"},
        {-32, "General fail"},
        {-64, "Visualization fail"},
        {-108, "Inappropriate physical device interface"},
        {-109, "Device incompatible with OS"},
        {-111, "Multi devices not supported"},
        {-112, "Device operation mode incorrect"},
        {-113, "No memory"},
        {-114, "Parameter read invalid"},
        {-115, "Parameter write failed"},
        {-116, "Parameter read failed"},
        {-117, "No hardware support"},
        {-118, "Device busy"},
        {-119, "Device invalid state"},
        {-120, "Device already in use"},
        {-121, "Not initialized"},
        {-122, "Device not active"},
        {-123, "No matching device"},
        {-124, "No device"},
        {-125, "Command execution timed out"},
        {-126, "Command execution failed"},
        {-127, "Device IO failed"},
        {-128, "Device failed"},
        {-231, "Channel no calibration rects"},
        {-232, "Channel not scanning"},
        {-233, "Channel scanner not adjusted"},
        {-234, "Channel invalid scan table"},
        {-235, "Channel no scan table"},
        {-236, "Channel invalid image data"},
        {-237, "Channel no heater"},
        {-238, "Channel no illumination"},
        {-239, "Channel no camera settings"},
        {-240, "Channel no LUT"},
        {-241, "Channel no shutter"},
        {-242, "Channel invalid capture mode"},
        {-243, "Channel already active"},
        {-244, "Channel already initialized"},
        {-245, "Ring buffer overflow"},
        {-246, "Stop capture failed"},
        {-247, "Capture time out"},
        {-248, "Capture failed"},
        {-249, "No capturing"},
        {-250, "Capture in progress"},
        {-251, "Channel busy"},
        {-252, "Channel not active"},
        {-253, "Channel not initialized"},
        {-254, "No matching channel"},
        {-255, "No channel"},
        {-256, "Acquisition fail"},
        {-503, "Incorrect width"},
        {-504, "roll merge path outside"},
        {-505, "Roll wrong intersection"},
        {-506, "Roll wrong bounds"},
        {-507, "Roll wrong orientation"},
        {-508, "Roll time out"},
        {-509, "Roll processing failure"},
        {-510, "No hand/finger detected"},
        {-511, "Generic image processing failure"},
        {-512, "Image processing failed"},
        {-1277, "Internal key in external layout parameter"},
        {-1278, "Duplicate key in layout parameter"},
        {-1279, "Empty key in layout parameter"},
        {-1280, "General layout rendering error"},
        {-2044, "General XML error"},
        {-2045, "XML integrity error"},
        {-2046, "XML parsing error"},
        {-2047, "XML without header"},
        {-2048, "XML error"},
    };
    // Codes the module defines without a text.
    auto blank = [&m](int32_t from, int32_t to) {
      // Both ends of the range are included. emplace leaves an existing key alone, so a code that
      // already has a text above keeps it if a range also covers it.
      for (int32_t c = from; c <= to; ++c) m.emplace(c, "");
    };
    // Arguments go from the lower to the higher value, so negative ranges start with the larger
    // magnitude: this one adds 11 entries. Swapped arguments would add none.
    blank(-1024, -1014);
    blank(-4096, -4095);
    blank(-4352, -4349);
    blank(0x10001, 0x10006);
    // 0x10007 lies between the two ranges and is not entered, so it reads as "Unknown error".
    blank(0x10008, 0x10011);
    for (int32_t c : {0x10100, 0x10101, 0x10102, 0x10104, 0x10108, 0x10110, 0x10120, 0x10121})
      m.emplace(c, "");
    return m;
  }();
  return t;
}

}  // namespace

// An empty result with listed set to true means a known code without a text; "Unknown error" comes
// with false. Callers that don't need the difference may pass null for listed.
QString ResultCodeText(int32_t code, bool* listed) {
  auto it = table().find(code);
  if (listed) *listed = it != table().end();
  return it == table().end() ? QStringLiteral("Unknown error") : QString::fromLatin1(it->second);
}

// The cast to unsigned gives negative codes their two's complement form: -19 with the name "Open"
// yields "Open : 0xffffffed : Resource missing". Small values are padded to eight digits, so 0
// shows as 0x00000000.
QString FormatResultLine(const QString& name, int32_t code) {
  // One pass over the pattern, so a name holding "%2" stays as it is.
  QString hex = QString::number(static_cast<uint32_t>(code), 16).rightJustified(8, QLatin1Char('0'));
  return QStringLiteral("%1 : 0x%2 : ").arg(name, hex) + ResultCodeText(code);
}
