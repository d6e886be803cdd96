// The scenario language: one command per line, words separated by blanks, "#" starts a comment.
#include <chrono>
#include <cstring>
#include <sstream>

#include "module.h"
#include "payloads.h"
#include "text.h"
#include "vlmfinger/vlmfinger_format.h"

namespace kelvra_stub {
namespace {
namespace scenario {

using namespace kelv_event;

// A new event needs an entry here only to be scripted by name, since eventCode also takes its
// number.
const std::map<std::string, int32_t>& eventNames() {
  static const std::map<std::string, int32_t> names = {{"KELV_INIT_PROGRESS", kInitProgress},
                                                       {"KELV_PREVIEW", kPreview},
                                                       {"KELV_OBJECT_QUALITY", kObjectQuality},
                                                       {"KELV_OBJECT_COUNT", kObjectCount},
                                                       {"KELV_SCANNER_USERINPUT", kScannerUserInput},
                                                       {"KELV_SCANNER_USEROUTPUT", kScannerUserOutput},
                                                       {"KELV_ACQUISITION_STARTED", kAcquisitionStarted},
                                                       {"KELV_ACQUISITION_COMPLETED", kAcquisitionCompleted},
                                                       {"KELV_DATA_AVAILABLE", kDataAvailable},
                                                       {"KELV_SCANNER_DISCONNECTED", kScannerDisconnected},
                                                       {"KELV_SCANNER_CONNECT", kScannerConnect},
                                                       {"KELV_OBJECT_DETECTED", kObjectDetected},
                                                       {"KELV_DEVICE_COUNT", kDeviceCount}};
  return names;
}

bool eventCode(const std::string& word, int32_t& code) {
  auto it = eventNames().find(word);
  if (it != eventNames().end()) {
    code = it->second;
    return true;
  }
  char* end = nullptr;
  // Base 0 accepts decimal, hexadecimal and octal, so "0x10" gives 16. A word with trailing
  // characters, such as "12a", is refused.
  long v = std::strtol(word.c_str(), &end, 0);
  if (word.empty() || *end) return false;
  code = static_cast<int32_t>(v);
  return true;
}

// An event ready to be delivered: its values and the payload the record points to.
struct Event {
  std::string device;
  int32_t code = 0;
  Module::EventArgs args;
  bool hasRecord = false;
  KelvOutputData record{};
  std::vector<uint8_t> payload;

  void Deliver(Module& m) {
    if (hasRecord) {
      // The pointers are set just before the call and not while parsing, because events are copied
      // into the thread's closure and an earlier pointer would still refer to the source event's
      // payload. They hold only while this event lives and its payload is unchanged.
      record.data = payload.empty() ? nullptr : payload.data();
      record.size = static_cast<uint32_t>(payload.size());
      args.record = &record;
    }
    m.Deliver(device, code, args);
  }
};

void setFinal(KelvOutputData& r, int32_t final) {
  // The final flag travels as a 32-bit integer in the first bytes of the reserved area, in the
  // machine's byte order.
  std::memcpy(r.reserved, &final, sizeof final);
}

// payload: "finger W H" (format 1), "bmp W H" (format 3), "corrupt" (format 1, no picture),
// "broken W H" (format 1, header without the runs), "bytes TEXT" (format 3), "format N", "none".
bool readPayload(std::istringstream& in, Event& e, uint32_t seed) {
  std::string kind;
  if (!(in >> kind)) kind = "none";
  // Without a record, Deliver leaves args.record null, so the callback gets an event with no
  // output data.
  if (kind == "none") return true;
  e.hasRecord = true;
  uint32_t w = 0, h = 0;
  if (kind == "finger" || kind == "bmp" || kind == "broken") {
    if (!(in >> w >> h)) return false;
    if (kind == "bmp") {
      e.record.format = 3;
      e.payload = BmpFinger(w, h, seed);
    } else {
      e.record.format = 1;
      e.payload = CompressedFinger(w, h, seed);
      if (kind == "broken") e.payload.resize(vlmfinger_format::kHeaderSize);
    }
  } else if (kind == "corrupt") {
    e.record.format = 1;
    e.payload = {'n', 'o', 't', ' ', 'a', ' ', 'f', 'i', 'n', 'g', 'e', 'r'};
  } else if (kind == "bytes") {
    std::string rest;
    std::getline(in, rest);
    e.record.format = 3;
    e.payload.assign(rest.begin(), rest.end());
  } else if (kind == "format") {
    if (!(in >> e.record.format)) return false;
    // The payload is a valid 8 by 8 compressed finger whatever the number, so only the format code
    // varies.
    e.payload = CompressedFinger(8, 8, seed);
  } else {
    return false;
  }
  return true;
}

bool readEvent(std::istringstream& in, Event& e, uint32_t seed) {
  std::string device, name;
  if (!(in >> device >> name) || !eventCode(name, e.code)) return false;
  // A dash stands for the empty device name, under which the generic events are registered.
  e.device = device == "-" ? std::string() : device;
  switch (e.code) {
    case kInitProgress:
      return static_cast<bool>(in >> e.args.progress);
    case kPreview:
    case kDataAvailable: {
      std::string which;
      in >> which;
      if (!readPayload(in, e, seed)) return false;
      // Any word but "final" marks the frame as not final. For example, "KELV_PREVIEW live finger
      // 320 400" carries 0 and "KELV_PREVIEW final finger 320 400" carries 1.
      setFinal(e.record, which == "final" ? 1 : 0);
      return true;
    }
    case kScannerUserOutput:
      if (!(in >> e.record.outputType)) return false;
      return readPayload(in, e, seed);
    case kObjectQuality:
      // Reads numbers up to the end of the line or the first word that is not one; an empty list
      // is accepted.
      for (int32_t v; in >> v;) e.args.values.push_back(v);
      return true;
    case kObjectCount:
    case kObjectDetected:
    case kDeviceCount:
      return static_cast<bool>(in >> e.args.number);
    case kScannerUserInput: {
      std::string rest;
      if (std::getline(in >> std::ws, rest) && rest != "none") {
        e.args.hasText = true;
        e.args.text = ToUtf16(Unescape(rest));
      }
      return true;
    }
    default:
      return true;
  }
}

std::string rest(std::istringstream& in) {
  std::string r;
  std::getline(in >> std::ws, r);
  return Unescape(r);
}

void plugEvents(Module& m, const std::string& id, bool plugged, int32_t count) {
  // The count is captured by value, so the event reports the number of devices at the time of the
  // command, even if the list changes before the thread runs. The device's own event goes out
  // first, then the generic count.
  m.Spawn([&m, id, plugged, count] {
    Module::EventArgs a;
    m.Deliver(id, plugged ? kScannerConnect : kScannerDisconnected, a);
    a.number = count;
    m.Deliver(std::string(), kDeviceCount, a);
  });
}

}  // namespace scenario
}  // namespace

// Sends one scripted acquisition on a module thread: started, previews, a final preview, the
// final image and completed. A cancel ends it after the current frame.
void RunAcquisition(const std::string& device) {
  using namespace scenario;
  Module& m = Module::Get();
  AcquisitionScript s;
  {
    std::lock_guard<std::mutex> lock(m.mutex);
    // The thread works on a copy, so a later acquisition command affects the next run and not this
    // one.
    s = m.acquisition;
    if (Device* d = m.FindDevice(device)) d->acquiring = true;
  }
  // Cleared before the thread starts: clearing it inside the thread could wipe out a cancel that
  // arrives right after this function returns.
  m.cancelAcquisition = false;
  m.Spawn([&m, device, s] {
    Module::EventArgs none;
    m.Deliver(device, kAcquisitionStarted, none);
    // The loop runs once more than there are previews. With 3 previews, i = 0, 1 and 2 send
    // previews and i = 3 sends the image; the final flag is set for i = 2 and i = 3. With 0
    // previews only the image is sent, and a negative number sends no frame at all.
    for (int i = 0; i <= s.previews && !m.cancelAcquisition; ++i) {
      Event e;
      e.device = device;
      e.code = i < s.previews ? kPreview : kDataAvailable;
      e.hasRecord = true;
      e.record.format = 1;
      e.payload = CompressedFinger(s.width, s.height, static_cast<uint32_t>(i));
      setFinal(e.record, i + 1 >= s.previews ? 1 : 0);
      e.Deliver(m);
      if (s.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(s.delayMs));
    }
    {
      std::lock_guard<std::mutex> lock(m.mutex);
      // The device is looked up again because it may have been unplugged, or the vector may have
      // moved its elements, while the frames were sent. The flag falls before the completed event,
      // so a callback for that event finds the device idle.
      if (Device* d = m.FindDevice(device)) d->acquiring = false;
    }
    m.Deliver(device, kAcquisitionCompleted, none);
  });
}

// The answer of the scanner's display to a design: a user-output event with the shown image.
void AnswerUserOutput(const std::string& device) {
  using namespace scenario;
  Module& m = Module::Get();
  UserOutputAnswer a;
  {
    std::lock_guard<std::mutex> lock(m.mutex);
    a = m.userOutput;
  }
  if (!a.enabled) return;
  m.Spawn([&m, device, a] {
    Event e;
    e.device = device;
    e.code = kScannerUserOutput;
    e.hasRecord = true;
    e.record.outputType = 3;
    // Only the format code comes from the script; the payload is a BMP whatever the code says.
    e.record.format = a.format;
    e.payload = BmpFinger(a.width, a.height, 5);
    e.Deliver(m);
  });
}

bool RunCommand(const std::string& text) {
  using namespace scenario;
  // A "#" cuts the line wherever it stands, also inside a text or XML value. A line left blank
  // counts as understood.
  std::string line = text.substr(0, text.find('#'));
  std::istringstream in(line);
  std::string cmd;
  if (!(in >> cmd)) return true;
  Module& m = Module::Get();
  if (cmd == "event" || cmd == "burst") {
    int count = 1;
    if (cmd == "burst" && !(in >> count)) return false;
    std::string eventLine = rest(in);
    // A negative count is treated as 0, which sends nothing and leaves the event text unchecked.
    std::vector<Event> events(static_cast<size_t>(count < 0 ? 0 : count));
    for (size_t i = 0; i < events.size(); ++i) {
      std::istringstream one(eventLine);
      // Every event is parsed before the thread starts, so a bad line sends nothing. The index
      // serves as the seed, which gives the frames of a burst different ridges.
      if (!readEvent(one, events[i], static_cast<uint32_t>(i))) return false;
    }
    // One thread sends the whole burst, which keeps its order. The lambda is mutable because
    // Deliver writes the pointers into the captured events.
    m.Spawn([&m, events]() mutable {
      for (Event& e : events) e.Deliver(m);
    });
    return true;
  }
  if (cmd == "wait") {
    // This must run before the mutex is taken below: an acquisition thread locks it to clear its
    // flag, so joining while holding it would deadlock.
    m.JoinAll();
    return true;
  }
  std::lock_guard<std::mutex> lock(m.mutex);
  if (cmd == "result") {
    std::string fn;
    int32_t code = 0;
    if (!(in >> fn >> code)) return false;
    m.results[fn] = code;
  } else if (cmd == "device" || cmd == "plug") {
    Device d;
    if (!(in >> d.id >> d.model >> d.serial >> d.interfaceName)) return false;
    // Ids are not checked for duplicates; "unplug" removes the first match only.
    m.devices.push_back(d);
    // "plug" adds the device as "device" does and also announces it, with the count that includes
    // the new entry.
    if (cmd == "plug") plugEvents(m, d.id, true, static_cast<int32_t>(m.devices.size()));
  } else if (cmd == "unplug") {
    std::string id;
    if (!(in >> id)) return false;
    for (auto it = m.devices.begin(); it != m.devices.end(); ++it)
      if (it->id == id) {
        // Erasing invalidates the iterator, so the loop has to stop here. An id that is not listed
        // removes nothing, yet its disconnect event is still sent with the unchanged count.
        m.devices.erase(it);
        break;
      }
    plugEvents(m, id, false, static_cast<int32_t>(m.devices.size()));
  } else if (cmd == "devicesxml") {
    m.devicesXml = rest(in);
  } else if (cmd == "property") {
    std::string id, name;
    if (!(in >> id >> name)) return false;
    std::string value = rest(in);
    Device* d = m.FindDevice(id);
    if (!d) return false;
    bool found = false;
    for (auto& p : d->properties)
      if (p.first == name) {
        p.second = value;
        found = true;
      }
    if (!found) d->properties.emplace_back(name, value);
  } else if (cmd == "propertiesxml") {
    std::string id;
    if (!(in >> id)) return false;
    m.propertiesXml[id] = rest(in);
  } else if (cmd == "apiprops") {
    m.apiProperties = rest(in);
  } else if (cmd == "acquisition") {
    std::string onOff;
    // Starts from the defaults and replaces the whole script at the end, so a refused line leaves
    // the previous one in force. A missing delay keeps the default of 40 ms.
    AcquisitionScript s;
    if (!(in >> onOff)) return false;
    s.enabled = onOff != "off";
    if (s.enabled) {
      // The first word is the number of previews. A word that is not a number reads as 0, which
      // sends the image alone.
      s.previews = std::atoi(onOff.c_str());
      if (!(in >> s.width >> s.height)) return false;
      in >> s.delayMs;
    }
    m.acquisition = s;
  } else if (cmd == "useroutput") {
    UserOutputAnswer a;
    std::string onOff;
    if (!(in >> onOff)) return false;
    a.enabled = onOff != "off";
    if (a.enabled) {
      // Here the word that is not "off" is the format code of the answer, so "useroutput 3 160
      // 120" enables it with format 3.
      a.format = static_cast<uint32_t>(std::atoi(onOff.c_str()));
      if (!(in >> a.width >> a.height)) return false;
    }
    m.userOutput = a;
  } else if (cmd == "clearlog") {
    m.log.clear();
  } else {
    return false;
  }
  return true;
}

}  // namespace kelvra_stub
