/*
 * Drives a TFT display through drawing instructions of two 32-bit words, each sent as one text
 * command. The screen methods translate their parameters through lookup tables into an instruction
 * list, switch the display on if this object has not done so, and send the list in order. The
 * member screen_ remembers which composed screen was selected last; it decides whether a call may
 * keep parts of that screen or must select it afresh. Drawing symbols, LEDs or a plain colour
 * resets it. Screens built from parameters also wait a short while for a busy display first.
 */
#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "PartCommand.h"
#include "device/IDisplay.h"
#include "foundation/vlThreadSleep.h"
#include "scanner/EnumNames.h"

namespace ORVA {
namespace {

// One drawing instruction: low 32 bits (operation code and operand), high 32 bits.
using Instruction = std::pair<uint32_t, uint32_t>;
using List = std::vector<Instruction>;

// Differs from the screen numbers in use (0, 8, 16 and 32), so calls that keep values are refused
// in this state.
constexpr uint8_t kNoScreen = 0xFF;
constexpr int32_t kBusyWaitMs = 250;
constexpr int32_t kBusyPollMs = 20;

// A value missing from the table is not an error: the fallback is sent to the display. The screen
// methods rely on this for their "keep" values, which are left out of the tables on purpose of
// that rule.
uint32_t lookup(const std::map<int32_t, uint32_t>& table, int32_t value, uint32_t otherwise) {
  auto it = table.find(value);
  return it == table.end() ? otherwise : it->second;
}
// The keep value 9 is absent here and so becomes 255.
uint32_t tableA(int32_t v) {
  static const std::map<int32_t, uint32_t> t = {{0, 0}, {1, 0x11}, {2, 0x12}, {3, 0x13}, {4, 0x14},
                                                {5, 1}, {6, 2},    {7, 3},    {8, 4}};
  return lookup(t, v, 255);
}
// States 11, 14, 19 and 26 have no entry; symbolList handles them as "off" states before the
// result is used.
uint32_t tableB(int32_t v) {
  static const std::map<int32_t, uint32_t> t = {{3, 0x10},  {4, 0x11},  {5, 0x12},  {6, 0x13},  {7, 0x20},
                                                {8, 0x21},  {9, 0x22},  {10, 0x23}, {12, 0x30}, {13, 0x31},
                                                {15, 0x80}, {16, 0x81}, {17, 0x84}, {18, 0x85}, {20, 0},
                                                {21, 1},    {22, 2},    {23, 0xC0}, {24, 0xC1}, {25, 0xC2}};
  return lookup(t, v, 0xFFFF);
}
// The result has to fit 3 bits for fields(). The keep value 6, like other values out of range,
// becomes 7, all three bits set.
uint32_t tableC(int32_t v) {
  return v >= 0 && v <= 5 ? static_cast<uint32_t>(v) : 7;
}
uint32_t tableD(int32_t v) {
  static const std::map<int32_t, uint32_t> t = {{1, 0}, {2, 0x12}, {3, 1}, {4, 2},
                                                {5, 3}, {6, 4},    {7, 5}, {8, 6}};
  return lookup(t, v, 255);
}
uint32_t tableE(int32_t v) {
  static const std::map<int32_t, uint32_t> t = {{0, 0}, {1, 1}, {2, 0x22}, {3, 0x23}, {4, 0x24}, {5, 0x14}};
  return lookup(t, v, 255);
}
// The keep value 34 lies just past the last entry and gives 255.
uint32_t tableF(int32_t v) {
  static const std::map<int32_t, uint32_t> t = {
      {0, 0},   {1, 1},   {2, 13},  {3, 2},   {4, 26},  {5, 6},   {6, 27},  {7, 7},   {8, 10},
      {9, 11},  {10, 3},  {11, 4},  {12, 8},  {13, 12}, {14, 14}, {15, 5},  {16, 9},  {17, 16},
      {18, 17}, {19, 18}, {20, 19}, {21, 20}, {22, 21}, {23, 22}, {24, 23}, {25, 24}, {26, 25},
      {27, 28}, {28, 29}, {29, 32}, {30, 33}, {31, 37}, {32, 39}, {33, 35}};
  return lookup(t, v, 255);
}
// The gap at 11 is the keep value of the status screen, giving 255.
uint32_t tableG(int32_t v) {
  static const std::map<int32_t, uint32_t> t = {{0, 0},   {1, 35},  {2, 36},  {3, 37}, {4, 16},
                                                {5, 18},  {6, 19},  {7, 20},  {8, 21}, {9, 22},
                                                {10, 32}, {12, 40}, {13, 34}, {14, 42}};
  return lookup(t, v, 255);
}

// Nine 3-bit fields, the first the most significant.
uint32_t fields(std::initializer_list<int32_t> values) {
  uint32_t word = 0;
  // Nine values fill 27 bits, the first landing in bits 24 to 26. Nine keep values of 6 give
  // 0x7FFFFFF.
  for (int32_t v : values) word = (word << 3) | tableC(v);
  return word;
}

// Puts the symbol code above the operation byte 0x30: symbol(0x600) is 0x60030.
Instruction symbol(uint32_t code) {
  return {code * 256 + 0x30, 0};
}

// Each element accepts its own range of states. symbolList depends on this check, since it does
// not test the state itself.
bool validSymbol(int32_t element, int32_t state) {
  if (element == 1) return state == 1 || state == 2;
  if (element == 2 || element == 3) return state >= 3 && state <= 11;
  if (element == 4) return state >= 15 && state <= 19;
  if (element == 5) return state >= 12 && state <= 14;
  if (element >= 6 && element <= 21) return state >= 20 && state <= 22;
  if (element == 22) return state >= 23 && state <= 26;
  return false;
}

// The symbol list of a valid element and state.
List symbolList(int32_t element, int32_t state) {
  const uint32_t b = tableB(state);
  if (element == 1) {
    if (state == 1) return {{0x38, 0}, {0x3A, 0}, {0x3B, 0}, {0x830, 0}, {0x39, 0}};
    return {{0x3A, 0}, {0x3B, 0}, {0x4039, 0}};
  }
  // Each element owns a block of 16 codes: element 7 in state 21 gives 0x1000 + 16 + 1 = 0x1011.
  // Elements 14 to 21 follow the same scheme from 0x2000.
  if (element >= 6 && element <= 13) return {{0x38, 0}, symbol(0x1000 + 16 * (element - 6) + b), {0x39, 0}};
  if (element >= 14 && element <= 21) return {{0x38, 0}, symbol(0x2000 + 16 * (element - 14) + b), {0x39, 0}};
  // Elements with a group symbol: its own "off" state, else the group and the state's symbol.
  struct Group {
    int32_t element, offState;
    uint32_t group;
  };
  // Element 2 in state 11 draws the single symbol 0x601; in state 3 it draws 0x600 followed by
  // 0x10 from tableB.
  static const Group groups[] = {
      {2, 11, 0x600}, {3, 11, 0x400}, {4, 19, 0x200}, {5, 14, 0x500}, {22, 26, 0xF00}};
  for (const auto& g : groups) {
    if (g.element != element) continue;
    if (state == g.offState) return {{0x38, 0}, symbol(g.group + 1), {0x39, 0}};
    return {{0x38, 0}, symbol(g.group), symbol(b), {0x39, 0}};
  }
  return {};
}

class DisplayTFT : public IDisplay {
 public:
  // The item index starts one past the end, meaning no item chosen yet. This needs items_ to be
  // declared before item_, as members are built in declaration order.
  DisplayTFT(device_io::Device* transport, int32_t type, int32_t sizeValue)
      : transport_(transport), type_(type), sizeValue_(sizeValue), item_(items_.size()) {}
  // Sends commands, so the transport must still exist when the display is deleted. A display that
  // is off gets switched on for this.
  ~DisplayTFT() override { ShowSymbol(1, 2); }

  StatusCode SwitchOn() override { return switchTo(1); }
  StatusCode SwitchOff() override { return switchTo(0); }

  StatusCode ClearScreen(int32_t colour) override {
    StatusCode code = ensureOn();
    if (code < 0) return code;
    screen_ = kNoScreen;
    // The 24-bit colour sits above the operation byte 0x20: 0x0000FF becomes 0xFF20.
    const uint32_t fill = (static_cast<uint32_t>(colour) & 0xFFFFFF) * 256 + 0x20;
    return SendInstructions({{0x38, 0}, {0x3A, 0}, {0x3B, 0}, {fill, 0}, {0x39, 0}});
  }

  StatusCode ShowSymbol(int32_t element, int32_t state) override {
    // Checked first, so invalid arguments neither switch the display on nor forget the current
    // screen.
    if (!validSymbol(element, state)) return ERR_INVALID_PARAM_VALUE;
    StatusCode code = ensureOn();
    if (code < 0) return code;
    screen_ = kNoScreen;
    return SendInstructions(symbolList(element, state));
  }

  StatusCode ShowProgress(int32_t style, int32_t percent) override {
    StatusCode code = prepare();
    if (code < 0) return code;
    List list;
    // Style 2 updates a progress screen that is already showing and fails if another one is
    // current. The other styles start the screen anew with 0x81.
    if (style == 2) {
      if (screen_ != 0) return ERR_DEVICE_INVALID_PARAM;
    } else {
      list.push_back({0x81, 0});
    }
    screen_ = 0;
    const uint32_t c = style == 0 ? 0 : style == 1 ? 0x100 : 0xFF00;
    // The percentage fills the low byte below the style: style 1 at 50 percent gives 0x132, style
    // 2 gives 0xFF32. A percentage out of range is sent as 0.
    list.push_back({0x8082, percent >= 0 && percent <= 100 ? c | static_cast<uint32_t>(percent) : c});
    return SendInstructions(list);
  }

  StatusCode ShowFixedScreen() override { return fixedScreen(0x8881); }
  StatusCode ShowFixedScreen2() override {
    if (type_ != DISPLAY_1000PPI) return ERR_NO_HARDWARE_SUPPORT;
    return fixedScreen(0x9881);
  }

  StatusCode ShowListScreen(const std::array<int32_t, 20>& p) override {
    StatusCode code = WaitWhileBusy(kBusyWaitMs);
    if (code < 0) return code;
    // True if at least one parameter asks to keep what is shown: 6 for the first, 9 for the
    // second, 6 for the rest.
    bool keep =
        p[0] == 6 || p[1] == 9 || std::any_of(p.begin() + 2, p.end(), [](int32_t v) { return v == 6; });
    List list;
    if ((code = selectScreen(keep, 16, 0x1081, list)) < 0) return code;
    // A value not in items_, such as the keep value 6, leaves the index past the end, so
    // ShowNextListItem then begins with the first item.
    item_ = static_cast<size_t>(std::find(items_.begin(), items_.end(), p[0]) - items_.begin());
    // The first parameter goes into the second byte, the other into the lowest: 2 and 5 give
    // 0x2201.
    list.push_back({0x82, tableE(p[0]) * 256 + tableA(p[1])});
    // The order is deliberate in the protocol words: within the first three fields the third
    // parameter leads, here and in the next instruction alike.
    list.push_back({0x182, fields({p[4], p[2], p[3], p[5], p[6], p[7], p[8], p[9], p[10]})});
    list.push_back({0x8282, fields({p[13], p[11], p[12], p[14], p[15], p[16], p[17], p[18], p[19]})});
    return SendInstructions(list);
  }

  // Steps through 2, 3, 4, 1 and round to 2 again, changing just the item on a list screen already
  // shown. The caller's item is written only on success and may be null.
  StatusCode ShowNextListItem(int32_t* item) override {
    if (screen_ != 16) return ERR_DEVICE_WRONG_OPERATION_MODE;
    size_t next = item_ + 1 >= items_.size() ? 0 : item_ + 1;
    int32_t value = items_[next];
    std::array<int32_t, 20> p;
    // All parameters begin as "keep"; the second one has its own keep value, 9.
    p.fill(6);
    p[0] = value;
    p[1] = 9;
    StatusCode code = ShowListScreen(p);
    if (code >= 0 && item) *item = value;
    return code;
  }

  StatusCode ShowStatusScreen(const std::array<int32_t, 22>& p) override {
    StatusCode code = WaitWhileBusy(kBusyWaitMs);
    if (code < 0) return code;
    // The keep values differ by parameter because each must be one its table does not contain: 9,
    // 9, 11 and 34, then 6 for the 3-bit fields.
    bool keep = p[0] == 9 || p[1] == 9 || p[2] == 11 || p[3] == 34 ||
                std::any_of(p.begin() + 4, p.end(), [](int32_t v) { return v == 6; });
    List list;
    if ((code = selectScreen(keep, 32, 0x2081, list)) < 0) return code;
    list.push_back({0x82, tableA(p[0]) * 256 + tableA(p[1])});
    list.push_back({0x182, fields({p[6], p[4], p[5], p[7], p[8], p[9], p[10], p[11], p[12]})});
    list.push_back({0x282, fields({p[15], p[13], p[14], p[16], p[17], p[18], p[19], p[20], p[21]})});
    uint32_t last = tableG(p[2]) * 256 + tableF(p[3]);
    // The resolution goes above the two table bytes. Parameters 1 and 2 give 0x230D, and a
    // resolution of 500 raises that to 0x2230D.
    if (type_ == DISPLAY_1000PPI) last += (resolution_ == 500 ? 2u : resolution_ == 1000 ? 3u : 0u) * 65536;
    list.push_back({0x8382, last});
    return SendInstructions(list);
  }

  StatusCode ShowLEDs(int32_t a1, int32_t a2, int32_t b1, int32_t b2, int32_t c1, int32_t c2) override {
    StatusCode code = ensureOn();
    if (code < 0) return code;
    List list;
    frame(list, 0x238, a1, b1, c1);
    frame(list, 0x338, a2, b2, c2);
    bool differ = a1 != a2 || b1 != b2 || c1 != c2;
    // Two frames are sent, one per set of values. If the sets differ, the closing instruction
    // becomes 0xD0239 instead of 0x239.
    list.push_back({0x239 | (differ ? 0x0Du << 16 : 0u), 0});
    screen_ = kNoScreen;
    return SendInstructions(list);
  }

  StatusCode Query(int32_t identifier, std::string* answer) override {
    // Identifier 2 has a short command of its own, "tft 12". Others use the long form: 3 gives
    // "tft 000001ff", and an unknown one gives "tft 0000ffff".
    std::string command =
        identifier == 2
            ? parts::Format("tft %02lx", 0x12ul)
            : parts::Format("tft %06lx%02x", static_cast<unsigned long>(tableD(identifier)), 0xFFu);
    std::string text;
    StatusCode code = parts::SendText(transport_, command, &text, true);
    if (code == STATUS_OK && answer) *answer = text;
    return code;
  }

  int32_t GetType() override { return type_; }

  StatusCode SetResolutionMode(int32_t mode) override {
    if (type_ != DISPLAY_1000PPI) return ERR_NO_HARDWARE_SUPPORT;
    if (mode != 0 && mode != 500 && mode != 1000) return ERR_INVALID_PARAM_VALUE;
    // Nothing is sent here; the value takes effect with the next status screen.
    resolution_ = mode;
    return STATUS_OK;
  }

  // Stops at the first negative code, leaving the instructions before it already sent. An empty
  // list returns STATUS_OK. The pair {0x38, 0} goes out as "tft 00000038 00000000".
  StatusCode SendInstructions(const List& list) {
    StatusCode last = STATUS_OK;
    for (const auto& i : list) {
      last =
          parts::SendFlagged(transport_, parts::Format("tft %08lx %08lx", static_cast<unsigned long>(i.first),
                                                       static_cast<unsigned long>(i.second)));
      if (last < 0) return last;
    }
    return last;
  }

  StatusCode WaitWhileBusy(int32_t timeoutMs) {
    int32_t busy = 0;
    StatusCode code = busyQuery(&busy);
    // A limit of 250 ms allows 12 rounds of 20 ms. A display still busy after that is not an
    // error: STATUS_OK is returned and the caller goes on.
    for (int32_t round = 0; code == STATUS_OK && busy > 0 && round < timeoutMs / kBusyPollMs; ++round) {
      vlThread::Sleep(kBusyPollMs);
      code = busyQuery(&busy);
    }
    return code;
  }

 private:
  StatusCode busyQuery(int32_t* busy) {
    std::string answer;
    StatusCode code = parts::SendText(transport_, parts::Format("tft %02x", 0x80u), &answer, true);
    if (code != STATUS_OK) return code;
    int second = 0;
    // Both numbers must be present for the answer to count, although only the first is used.
    if (std::sscanf(answer.c_str(), "%d %d", busy, &second) != 2) return ERR_DEVICE_READ_PARAM;
    return STATUS_OK;
  }
  StatusCode switchTo(uint8_t on) {
    StatusCode code = parts::SendFlagged(transport_, parts::Format("tft %02x", static_cast<unsigned>(on)));
    // The remembered state changes only when the command succeeded. Either switch also forgets the
    // current screen, so keep values need a fresh selection afterwards.
    if (code == STATUS_OK) {
      on_ = on;
      screen_ = kNoScreen;
    }
    return code;
  }
  // The state starts as off, so the first drawing sends a switch-on even if the display is already
  // lit.
  StatusCode ensureOn() { return on_ == 0 ? SwitchOn() : STATUS_OK; }
  // The busy wait and switch-on of the screen operations.
  StatusCode prepare() {
    StatusCode code = WaitWhileBusy(kBusyWaitMs);
    return code < 0 ? code : ensureOn();
  }
  // Keep values need the screen already current; else the list starts by selecting it.
  StatusCode selectScreen(bool keep, uint8_t screen, uint32_t select, List& list) {
    // Tested before switching on: a display that is off has no current screen, so a keep request
    // fails without sending anything more.
    if (keep && screen_ != screen) return ERR_DEVICE_INVALID_PARAM;
    StatusCode code = ensureOn();
    if (code < 0) return code;
    if (!keep) list.push_back({select, 0});
    screen_ = screen;
    return STATUS_OK;
  }
  StatusCode fixedScreen(uint32_t instruction) {
    StatusCode code = prepare();
    if (code < 0) return code;
    screen_ = 8;
    return SendInstructions({{instruction, 0}});
  }
  void frame(List& list, uint32_t open, int32_t a, int32_t b, int32_t c) {
    list.push_back({open, 0});
    // Values without a symbol of their own are drawn with code 0xFFFF here and in the symbols that
    // follow.
    list.push_back(symbol(a == 0 ? 0x7F0 : a == 1 ? 0x7F3 : 0xFFFF));
    list.push_back(symbol(b == 0 ? 0x7F8 : b == 2 ? 0x7F9 : b == 3 ? 0x7FA : 0xFFFF));
    if (type_ == DISPLAY_1000PPI)
      list.push_back(symbol(c == 0 ? 0x7D0 : c == 4 ? 0x7D2 : c == 5 ? 0x7D3 : 0xFFFF));
  }

  device_io::Device* transport_;
  int32_t type_;
  [[maybe_unused]] int32_t sizeValue_;  // kept as the device gives it
  uint8_t on_ = 0;
  uint8_t screen_ = kNoScreen;
  const std::vector<int32_t> items_{2, 3, 4, 1};
  size_t item_;
  int32_t resolution_ = 0;
};

}  // namespace

// Sends nothing to the device; the caller owns the result and gets null for other display types.
IDisplay* CreateDisplayTFT(device_io::Device* transport, int32_t displayType, int32_t sizeValue) {
  if (displayType != DISPLAY_PD024OX8 && displayType != DISPLAY_1000PPI) return nullptr;
  return new DisplayTFT(transport, displayType, sizeValue);
}

// Accepts null, so the result of CreateDisplayTFT can be passed on unchecked. Failures of the two
// calls are not reported.
void StartDisplayTFT(IDisplay* display) {
  if (!display) return;
  display->SwitchOn();
  display->ShowSymbol(1, 2);
}

}  // namespace ORVA
