// The user-interface commands of the simulated firmware, command by command.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/AccessWords.h"
#include "image/Img24Bit.h"
#include "orva_test/env.h"
#include "sim/usb_scanner.h"
#include "sim_test/CommandScanner.h"

namespace {

// A HALVIK 3 by default: the model with the colour display.
class Scanner : public sim_test::Scanner {
 public:
  explicit Scanner(const std::string& model = "HALVIK_3", const std::string& serial = "UI0001")
      : sim_test::Scanner(model, serial) {}
  // Direct view of the simulated state, for effects that a command's answer does not carry.
  sim::UiState& ui() { return usb->context().ui; }
};

TEST(SimBeeper, LoudnessFormsAndBeepsGoToTheLog) {
  Scanner s;
  for (const char* c : {"bvol 7f", "beep 03", "beep ff02", "beep 1a", "beep 2003f", "beep 85"})
    EXPECT_EQ(s.run(c).status, 0) << c;
  // The volume carries over between commands. The longer forms ff02 and 2003f log only a volume
  // change to their low byte, 02 and 3f, and the next beep is logged with that volume.
  EXPECT_EQ(s.ui().beeps, (std::vector<std::string>{"volume 7f", "beep 03 volume 7f", "volume 02",
                                                    "beep 1a volume 02", "volume 3f", "beep 85 volume 3f"}));
  EXPECT_NE(s.run("beep xyz").status, 0);
  // Read as hex like the 7f above, 100 is one more than a byte can hold.
  EXPECT_NE(s.run("bvol 100").status, 0);
}

TEST(SimEventCounter, ClearNeedsLevelFourAndTheGuardAndTheLogNeverShowsIt) {
  Scanner s;
  const std::string guard = access_words::Get(access_words::Secret::EventCounterGuard);
  EXPECT_EQ(s.run("ic 2").status, 0);
  EXPECT_EQ(s.run("ic 2").status, 0);
  EXPECT_EQ(s.run("rc 2").answer, "2");
  EXPECT_NE(s.run("rc 7").status, 0);
  EXPECT_NE(s.run("cc " + guard + "2").status, 0);  // level 0
  // ASSERT rather than EXPECT, because the checks below mean nothing unless level 4 was reached.
  ASSERT_EQ(s.run("pw " + access_words::LevelWord(4)).status, 0);
  EXPECT_NE(s.run("cc 00000002").status, 0);  // wrong guard
  // The refused clears left the count at 2, so the 0 further down can only come from the accepted
  // one.
  EXPECT_EQ(s.run("rc 2").answer, "2");
  EXPECT_EQ(s.run("cc " + guard + "2").status, 0);
  EXPECT_EQ(s.run("rc 2").answer, "0");
  for (const auto& line : s.log) EXPECT_EQ(line.find(guard), std::string::npos) << line;
  // Three attempts were made: one at level 0, one with the wrong guard and one that succeeded.
  // Each is logged masked, whatever its outcome.
  EXPECT_EQ(std::count(s.log.begin(), s.log.end(), "cc ***"), 3);
}

TEST(SimLeds, HousingAndPanelWords) {
  Scanner s;
  EXPECT_EQ(s.run("sl 3").status, 0);
  EXPECT_EQ(s.run("sl").answer, "3");
  EXPECT_EQ(s.run("sx 12 1f000000").status, 0);
  EXPECT_EQ(s.ui().panel1, 0x12u);
  EXPECT_EQ(s.ui().panel2, 0x1F000000u);
  // The command needs both panel words; a single one is refused.
  EXPECT_NE(s.run("sx 12").status, 0);
}

TEST(SimDisplay, InstructionsDecodedAndBusyAfterEachList) {
  Scanner s;
  EXPECT_EQ(s.run("tft 01").status, 0);
  EXPECT_TRUE(s.ui().tft.on);
  EXPECT_EQ(s.run("tft 80").answer, "0 0");
  for (const char* c :
       {"tft 00000038 00000000", "tft 00060030 00000000", "tft 00102030 00000000", "tft 00000039 00000000"})
    EXPECT_EQ(s.run(c).status, 0) << c;
  // The low byte selects the instruction and the bits above it carry the value: 00060030 without
  // its low byte 30 is 600, and 00102030 gives 1020.
  EXPECT_EQ(s.ui().tft.shown, (std::vector<std::string>{"symbol 600", "symbol 1020"}));
  // The first poll after the list reports busy and the second reports idle again, so the order of
  // these two lines matters.
  EXPECT_EQ(s.run("tft 80").answer, "1 0");
  EXPECT_EQ(s.run("tft 80").answer, "0 0");
  EXPECT_EQ(s.run("tft 00002081 00000000").status, 0);
  // Same split as above: 2081 is instruction 81 with the value 20.
  EXPECT_EQ(s.ui().tft.screen, 0x20);
  EXPECT_EQ(s.run("tft 000d0239 00000000").status, 0);
  EXPECT_EQ(s.ui().tft.log.back(), "close frames differ");
  EXPECT_EQ(s.run("tft 000000ff").answer, "query 0");
  EXPECT_EQ(s.run("tft 12").answer, "1");
  EXPECT_NE(s.run("tft 7").status, 0);
  EXPECT_EQ(s.run("tsi 1").status, 0);
  EXPECT_TRUE(s.ui().bitmapOn);
}

TEST(SimInput, TouchReportsKeysAndTheKeyByte) {
  Scanner s;
  // An empty queue answers with empty text; reports then come out one per command, oldest first.
  EXPECT_EQ(s.run("tr").answer, "");
  s.ui().touchReports.push_back("81 01 P 1 2 0 Z 0 0 0");
  s.ui().touchReports.push_back("80 00 P 1 2 0 Z 0 0 0");
  EXPECT_EQ(s.run("tr").answer, "81 01 P 1 2 0 Z 0 0 0");
  EXPECT_EQ(s.run("tr").answer, "80 00 P 1 2 0 Z 0 0 0");
  EXPECT_EQ(s.run("tr").answer, "");
  EXPECT_EQ(s.run("km 9f").status, 0);
  EXPECT_EQ(s.ui().keyMask, 0x9F);
  // 84 lies wholly inside the mask 9f (84 & 9f = 84), so the expected byte is the same with or
  // without the mask applied.
  s.usb->context().PressKeys(0x84);
  EXPECT_EQ(s.run("fk").answer, "84");
  EXPECT_EQ(s.usb->context().registers[0xF0], 0x84);
}

// Sends each word low byte first, one byte per Feed call, so the framebuffer has to keep half a
// word between calls.
void words(sim::Framebuffer& fb, std::initializer_list<uint16_t> list) {
  for (uint16_t w : list) {
    uint8_t b[2] = {static_cast<uint8_t>(w & 0xFF), static_cast<uint8_t>(w >> 8)};
    fb.Feed(b, 1);  // in odd pieces too
    fb.Feed(b + 1, 1);
  }
}

TEST(SimFramebuffer, PicturesShowOnTheirPageWordLastRowFirst) {
  sim::Framebuffer fb;
  const std::string png = orva_test::TestDir() + "/display.png";
  fb.SetOutput(png);
  words(fb, {0xE401});  // the page word alone shows nothing new
  EXPECT_EQ(fb.Pictures(), 0);
  // A 2 x 2 picture: bottom row first.
  words(fb, {0x8000, 0x9000, 0xA002, 0xB002, 0x7C00, 0x03E0, 0x001F, 0x7FFF});
  EXPECT_EQ(fb.Pictures(), 0);
  // The picture's pixels are complete by now, but it counts as shown only when the page word
  // arrives.
  words(fb, {0xE401});
  EXPECT_EQ(fb.Pictures(), 1);
  // Pixels hold five bits per colour, red highest: 7C00 is red 31, which widens to 255. It was
  // sent first, so it lands at x 0 of the bottom row, y 1.
  EXPECT_EQ(fb.Pixel(0, 1), (std::array<uint8_t, 3>{255, 0, 0}));
  EXPECT_EQ(fb.Pixel(1, 1), (std::array<uint8_t, 3>{0, 255, 0}));
  EXPECT_EQ(fb.Pixel(0, 0), (std::array<uint8_t, 3>{0, 0, 255}));
  EXPECT_EQ(fb.Pixel(1, 0), (std::array<uint8_t, 3>{255, 255, 255}));
  // The first pixel to the right of the 2 x 2 picture stays black.
  EXPECT_EQ(fb.Pixel(2, 0), (std::array<uint8_t, 3>{0, 0, 0}));
  Img24Bit image;
  FILE* f = std::fopen(png.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(image.LoadPNG(f, false), 0);
  std::fclose(f);
  // The file holds the whole 800-pixel-wide display, not just the small picture.
  EXPECT_EQ(image.GetWidth(), 800);
  EXPECT_EQ(image.GetLine(1)[2], 255);  // red of (0, 1)

  // A fill covers the whole picture; a picture cut short shows nothing.
  words(fb, {0x8000, 0x9000, 0xA000 | 800, 0xB000 | 480, 0xF00F, 0xE410});
  EXPECT_EQ(fb.Pictures(), 2);
  EXPECT_EQ(fb.LastPage(), 0xE410);
  // The last pixel of an 800 x 480 picture, so the fill must have reached the far corner.
  EXPECT_EQ(fb.Pixel(799, 479), (std::array<uint8_t, 3>{0, 0, 255}));
  words(fb, {0x8000, 0x9000, 0xA002, 0xB002, 0x7C00, 0xE401});
  EXPECT_EQ(fb.Pictures(), 2);
  // One pixel of four arrived. The spot keeps the fill's blue instead of turning red, so the
  // partial picture was dropped whole.
  EXPECT_EQ(fb.Pixel(0, 1), (std::array<uint8_t, 3>{0, 0, 255}));
}

}  // namespace
