#pragma once
// The scanner's user-interface parts as the firmware keeps them: beeper, event counters, housing
// LEDs and LED panel, the TFT display's instruction decoder, the bitmap display's framebuffer,
// touch reports and keys.
#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

// The colour display of the bitmap models: pictures arrive as 16-bit words on bulk OUT.
class Framebuffer {
 public:
  static constexpr int kWidth = 800;
  static constexpr int kHeight = 480;

  Framebuffer();
  // Bulk OUT bytes, in any pieces.
  void Feed(const uint8_t* data, size_t length);
  // Each completed picture is also written there as PNG (empty: not written).
  void SetOutput(const std::string& pngPath);
  std::string Output() const;

  // What the display shows: 8-bit red, green, blue of a pixel.
  std::array<uint8_t, 3> Pixel(int x, int y) const;
  // Pictures shown so far, and the page word of the last one.
  int Pictures() const;
  uint16_t LastPage() const;

 private:
  void word(uint16_t w);
  void show();

  mutable std::mutex lock_;
  std::vector<uint8_t> shown_;  // rgb rows, top first
  std::vector<uint8_t> drawn_;  // the picture being received
  enum class Stage { Idle, Header2, Width, Height, Body } stage_ = Stage::Idle;
  int width_ = 0, height_ = 0;
  size_t pixels_ = 0;
  bool complete_ = false;
  bool haveOdd_ = false;
  uint8_t odd_ = 0;
  int pictures_ = 0;
  uint16_t lastPage_ = 0;
  std::string output_;
};

// <runtime>/sim/display-<serial>.png: where a plugged scanner's display picture is kept.
std::string DisplayPicturePath(const std::string& usbSerial);

struct TftDisplay {
  bool on = false;
  int screen = -1;  // last selected screen, -1 none
  bool listOpen = false;
  std::vector<std::string> list;   // decoded instructions of the open list
  std::vector<std::string> shown;  // the last list closed
  uint32_t busyAnswers = 0;        // busy queries still answered busy
  std::vector<std::string> log;    // every decoded instruction
};

struct UiState {
  std::vector<std::string> beeps;  // the beeper's log: "beep 03 volume 7f"
  uint32_t volume = 0xff;
  std::array<uint32_t, 7> counters{};
  uint32_t leds = 0;                // "sl"
  uint32_t panel1 = 0, panel2 = 0;  // "sx"
  TftDisplay tft;
  bool bitmapOn = false;                 // "tsi 1"
  std::deque<std::string> touchReports;  // answers of "tr", oldest first
  uint8_t keyMask = 0;                   // "km"
  uint8_t keys = 0;                      // keys down: "fk" and byte 0xF0 of the register block
  Framebuffer framebuffer;
};

}  // namespace sim
