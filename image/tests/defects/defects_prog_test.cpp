/*
 * Checks the 16-bit word format of correction programs and the classes that execute it. Words are
 * first tested as text, as calls of the virtual handlers and as archive data. Execute decodes a
 * program into cursor moves, repeats and corrections; DefectsProg_Corr applies these to an image
 * in place, and DefectsProg_Corr_Static writes a fixed value at the same positions. The cursor and
 * the repeat count carry over from word to word, so the order of the words matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../geometry/recording_archive.h"
#include "foundation/ByteArrayArchive.h"
#include "image/DefectsProg.h"

namespace {

using MP = DefectsProg::MicroProg;

MP Program(std::vector<uint16_t> words) {
  MP p;
  p.words = std::move(words);
  return p;
}

// The brightness is linear in x and y, so the mean of two opposite neighbours is the pixel itself.
// The sizes used keep it below 256: a 20 x 4 image ends at 190 + 9 = 199.
void Ramp(Img8Bit& img, int w, int h) {
  ASSERT_EQ(img.Alloc(w, h, false), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.GetLine(y)[x] = static_cast<uint8_t>(10 * x + 3 * y);
}

// Stands in for an image: each handler only notes its name and arguments, so a test sees how
// Execute splits the words and in which order it calls. The handlers return true, and the run goes
// on to the next word.
class Recorder : public DefectsProg {
 public:
  std::vector<std::string> calls;
  bool Begin(const MicroProg&) override { return Add("Begin"); }
  bool SetX(int32_t n) override { return Add("SetX " + std::to_string(n)); }
  bool SetY(int32_t n) override { return Add("SetY " + std::to_string(n)); }
  bool SetRepeat(int32_t n) override { return Add("Repeat " + std::to_string(n)); }
  bool Correct(uint8_t c, bool ax, bool ay) override {
    return Add("Correct " + std::to_string(c) + (ax ? " x" : "") + (ay ? " y" : ""));
  }
  bool End() override { return Add("End"); }
  bool Finish() override { return Add("Finish"); }

 private:
  bool Add(std::string s) {
    calls.push_back(std::move(s));
    return true;
  }
};

}  // namespace

TEST(DefectsProgWords, TextForms) {
  // The two top bits choose the form: 11 sets y, 10 sets x, 01 repeats, 00 corrects, and the other
  // 14 bits are the number. In a correction 0x2000 and 0x1000 are the x and y advance and the low
  // byte is the code; 0x1A4C shows that the bits between are ignored.
  const struct {
    uint16_t word;
    const char* text;
  } cases[] = {{0x2013, "COR 0x13,1,0"}, {0x0005, "COR 0x05,0,0"}, {0x1A4C, "COR 0x4c,0,1"},
               {0x3FFF, "COR 0xff,1,1"}, {0xC00A, "SETY 10"},      {0x0000, "COR 0"},
               {0x4005, "RPT 5"},        {0x7FFF, "RPT 16383"},    {0x8000, "SETX 0"},
               {0xBFFF, "SETX 16383"},   {0xFFFF, "SETY 16383"}};
  for (const auto& c : cases) EXPECT_EQ(MP::FormatWord(c.word), c.text) << std::hex << c.word;
}

TEST(DefectsProgWords, DispatchesEveryForm) {
  Recorder r;
  EXPECT_EQ(r.Execute(Program({})), 0);
  // Begin and Finish frame even an empty program, while End is called only for a zero word.
  EXPECT_EQ(r.calls, (std::vector<std::string>{"Begin", "Finish"}));
  Recorder s;
  // The zero word ends the run: the 0x8001 after it is not dispatched, but Finish still is. 0x3013
  // has both advance bits and code 0x13 = 19.
  s.Execute(Program({0x4003, 0x8005, 0xC007, 0x3013, 0x0000, 0x8001}));
  EXPECT_EQ(s.calls, (std::vector<std::string>{"Begin", "Repeat 3", "SetX 5", "SetY 7", "Correct 19 x y",
                                               "End", "Finish"}));
}

TEST(DefectsProgWords, ByteArchiveRoundTrip) {
  ByteArrayArchive in;
  // The high byte comes first: 0x80, 0x01 is the word 0x8001.
  in.GetData() = {0x80, 0x01, 0xC0, 0x02, 0x00, 0x13, 0x00, 0x00};
  MP p;
  ASSERT_EQ(p.Read(in), 0);
  EXPECT_EQ(p.words, (std::vector<uint16_t>{0x8001, 0xC002, 0x0013, 0x0000}));
  ByteArrayArchive out;
  ASSERT_EQ(p.Write(out), 0);
  EXPECT_EQ(out.GetData(), in.GetData());

  ByteArrayArchive cut;
  cut.GetData() = {0x80, 0x01, 0xC0, 0x02, 0x00, 0x13, 0x00};
  MP q;
  // Seven bytes hold three whole words and half of a fourth. Read reports the failure but keeps
  // the three it has.
  EXPECT_EQ(q.Read(cut), -1);
  EXPECT_EQ(q.words.size(), 3u);
}

TEST(DefectsProgWords, KeysAndDescriptions) {
  MP p;
  for (int i = 0; i < 12; ++i) p.words.push_back(static_cast<uint16_t>(0x8000 + i));
  RecordingArchive rec;
  ASSERT_EQ(p.Write(rec), 0);
  ASSERT_EQ(rec.values.size(), 12u);
  // Keys count up from 4000 in lower-case hexadecimal, so the eleventh word is 400a. Its
  // description is the text form of the word.
  EXPECT_EQ(rec.values[0].name, "4000");
  EXPECT_EQ(rec.values[9].name, "4009");
  EXPECT_EQ(rec.values[10].name, "400a");
  EXPECT_EQ(rec.values[10].description, "SETX 10");
  EXPECT_EQ(rec.values[10].type, "ushort");
}

TEST(DefectsProgCorr, RunAlongARowIsCutAtTheBorder) {
  Img8Bit img;
  Ramp(img, 10, 8);
  Img8Bit before(img);
  DefectsProg_Corr corr(&img, POINT{0, 0});
  corr.Execute(Program({0x4009, 0x8001, 0xC005, 0x204C, 0x0000}));
  // Repeat 9 makes ten steps from x = 1, so the cursor ends at 11. Steps at columns 9 and 10
  // change nothing, for want of a right neighbour or of a pixel, but they still advance.
  EXPECT_EQ(corr.CursorX(), 11);
  // Columns 1 .. 8 of row 5 from left to right, each from its left neighbour as just corrected.
  int left = before.GetLine(5)[0];
  for (int x = 1; x <= 8; ++x) {
    // The mean is cut to an integer. The left value is the one just written, because the run works
    // in place.
    const int expect = (left + before.GetLine(5)[x + 1]) >> 1;
    EXPECT_EQ(img.GetLine(5)[x], expect) << x;
    left = expect;
  }
  EXPECT_EQ(img.GetLine(5)[9], before.GetLine(5)[9]);
  for (int y : {4, 6})
    for (int x = 0; x < 10; ++x) EXPECT_EQ(img.GetLine(y)[x], before.GetLine(y)[x]);
}

TEST(DefectsProgCorr, RepeatAppliesToEveryFollowingCorrect) {
  Img8Bit img;
  Ramp(img, 20, 4);
  DefectsProg_Corr corr(&img, POINT{0, 0});
  corr.Execute(Program({0x4003, 0x8002, 0xC001, 0x2013, 0x2013}));
  // The repeat count is not used up by a correction: both words make four steps, and 2 + 4 + 4 =
  // 10.
  EXPECT_EQ(corr.CursorX(), 10);
  // Up/down of a vertical ramp gives the pixel itself back: check only the cursor and that
  // the run did not leave the row.
  corr.Execute(Program({0x4003, 0x8002, 0xC001, 0x1013}));
  // Four steps down from row 1 end at 5, beyond the last row 3; the cursor itself is not limited
  // to the image.
  EXPECT_EQ(corr.CursorY(), 5);
}

TEST(DefectsProgCorr, StaticValueBlackensExactlyTheAddressedPixels) {
  Img8Bit img;
  Ramp(img, 12, 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) img.GetLine(y)[x] |= 1;  // nothing is 0 before
  // A pixel keeps only the low byte of the value, so 0x100 is stored as 0. The offset (1, 2) is
  // added to the coordinates of the words.
  DefectsProg_Corr_Static corr(&img, POINT{1, 2}, 0x100);
  // Pixel (3+1, 4+2); a row run of 5 at (0+1, 0+2); a column run of 3 at (10+1, 5+2) cut at the bottom.
  corr.Execute(Program({0x4000, 0x8003, 0xC004, 0x0013, 0x4004, 0x8000, 0xC000, 0x2013, 0x4003, 0x800A,
                        0xC005, 0x1013, 0x0000}));
  std::vector<std::pair<int, int>> black;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x)
      if (img.GetLine(y)[x] == 0) black.emplace_back(x, y);
  const std::vector<std::pair<int, int>> expect = {{1, 2}, {2, 2},  {3, 2},  {4, 2}, {5, 2},
                                                   {4, 6}, {11, 7}, {11, 8}, {11, 9}};
  std::vector<std::pair<int, int>> sorted = expect;
  // The scan above collects row by row, so the expected list is put in the same order before the
  // comparison.
  std::sort(sorted.begin(), sorted.end(),
            [](auto a, auto b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });
  EXPECT_EQ(black, sorted);
}

TEST(DefectsProgCorr, NeverReadsOrWritesOutsideTheImage) {
  // Words from outside: neighbours beyond every edge, cursors beyond the image, negative offsets.
  Img8Bit img;
  Ramp(img, 6, 5);
  Img8Bit before(img);
  // These codes name a single neighbour, with the upper half-byte left 0. They are first used on a
  // pixel at the edge that lacks just that neighbour.
  const uint16_t up = 0x03, left = 0x0C, right = 0x04, down = 0x01;
  // With offset 0 the cursor starts on the edges. The negative offset puts cursors before the
  // first row and column, and (4, 3) pushes runs out at the right and bottom. The long diagonal
  // run at the end makes 16384 steps, nearly all of them outside.
  for (POINT offset : {POINT{0, 0}, POINT{-3, -2}, POINT{4, 3}}) {
    DefectsProg_Corr corr(&img, offset);
    corr.Execute(Program({0x4000,
                          0x8000,
                          0xC000,
                          up,
                          0x8000,
                          0xC002,
                          left,
                          0x8005,
                          0xC002,
                          right,
                          0x8002,
                          0xC004,
                          down,
                          0x4010,
                          0x8000,
                          0xC000,
                          uint16_t(0x2000 | left),
                          0xBFFF,
                          0xFFFF,
                          0x0013,
                          0x7FFF,
                          0x8000,
                          0xC000,
                          0x3055,
                          0x0000}));
  }
  // The only pixels a program above may change are those whose neighbours exist.
  EXPECT_EQ(img.GetLine(2)[0], before.GetLine(2)[0]);
  // No code here has a neighbour to read: (5, 2) is corrected from the right in the last column,
  // and (2, 4) from below in the last row.
  EXPECT_EQ(img.GetLine(2)[5], before.GetLine(2)[5]);
  EXPECT_EQ(img.GetLine(4)[2], before.GetLine(4)[2]);
  // An image without pixels is left alone.
  Img8Bit empty;
  DefectsProg_Corr none(&empty, POINT{0, 0});
  EXPECT_EQ(none.Execute(Program({0x8000, 0xC000, 0x0013})), 0);
  // A null image is accepted like an empty one: the program is run through and reports success.
  DefectsProg_Corr_Static noneStatic(nullptr, POINT{0, 0}, 0);
  EXPECT_EQ(noneStatic.Execute(Program({0x8000, 0xC000, 0x0013})), 0);
}
