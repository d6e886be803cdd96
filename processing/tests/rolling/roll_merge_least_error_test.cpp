#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "processing/rolling/RollMerge_Flex.h"
#include "processing/rolling/RollMerge_LeastError.h"
#include "roll_test_util.h"

namespace rolltest {
namespace {

using Merge = RollMerge_LeastError;

// A skin texture without periodic ridges, so that block matching has one answer.
std::vector<uint8_t> Texture(int32_t w, int32_t h, uint32_t seed = 7) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(30, 170);
  std::vector<uint8_t> t(size_t(w) * h);
  for (auto& v : t) v = uint8_t(d(rng));
  // A light blur gives the blocks structure larger than a pixel.
  std::vector<uint8_t> out(t);
  for (int32_t y = 1; y + 1 < h; ++y)
    for (int32_t x = 1; x + 1 < w; ++x) {
      int s = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) s += t[size_t(y + dy) * w + x + dx];
      out[size_t(y) * w + x] = uint8_t(s / 9);
    }
  return out;
}

// Frame k of a synthetic roll towards larger x: the contact rectangle [cx - 60, cx + 60] x [20, 279]
// moves by `speed` pixels per frame, the skin slides by `slip` pixels per frame. With fullSkin the
// skin fills the whole frame (no platen edge for the block matching to lock on) and only the
// bounds move.
struct SyntheticRoll {
  int32_t w = 400, h = 300, speed = 8, slip = 0;
  bool fullSkin = false;
  std::vector<uint8_t> tex = Texture(600, 300);
  RECT Bounds(int k) const { return RECT{100 + k * speed - 60, 20, 100 + k * speed + 60, 279}; }
  Img8Bit Make(int k) const {
    Img8Bit f = Frame(w, h);
    const RECT b = fullSkin ? RECT{0, 0, w - 1, h - 1} : Bounds(k);
    for (int32_t y = b.top; y <= b.bottom; ++y)
      for (int32_t x = b.left; x <= b.right; ++x)
        f.GetLine(y)[x] = tex[size_t(y) * 600 + (x - k * slip + 100)];
    return f;
  }
};

int32_t Prop(const ImgProps& p, const char* key) {
  int32_t v = -99999;
  EXPECT_TRUE(ImgProps_GetInt(p, v, key)) << key;
  return v;
}

TEST(RollMergeLeastError, BoundingRectChecks) {
  struct Case {
    RECT bounds;
    int32_t result;
  } cases[] = {
      {{100, 20, 119, 200}, 8},  // 19 wide < 20
      {{100, 20, 120, 200}, 0},  // 20 wide: accepted (first frame)
      {{120, 20, 100, 200}, 7},  // left > right: several objects
      {{10, 20, 650, 200}, 8},   // wider than 600
      {{100, 20, 200, 39}, 8},   // 19 high
  };
  for (const Case& c : cases) {
    Img8Bit result = Frame(700, 300), frame = Frame(700, 300, kDark);
    Merge m(&result, Merge::Params());
    EXPECT_EQ(m.MergeImg(&frame, &c.bounds, 0.0, 0.0), c.result);
  }
}

TEST(RollMergeLeastError, SlowFramesAreSkippedAndTheDropTimed) {
  Img8Bit result = Frame(400, 300), frame = Frame(400, 300, kDark);
  Merge m(&result, Merge::Params());
  // Centres 150, 150.5, ...: half a pixel per frame, below minMovePerFrame over five centres.
  for (int k = 0; k < 8; ++k) {
    const RECT b{100 + k / 2, 20, 200 + (k + 1) / 2, 279};
    EXPECT_EQ(m.MergeImg(&frame, &b, 0.0, k * 0.04), 0);
  }
  ImgProps p;
  const int32_t res[2] = {500, 500};
  m.UpdateMetaInfo(p, res);
  EXPECT_EQ(Prop(p, "MaxDropDuration"), 280);  // from 0 (no move seen yet) to the last frame at 0.28 s
}

TEST(RollMergeLeastError, SeamTiesFollowTheRollDirection) {
  struct Case {
    int32_t direction;
    uint16_t middleTop;
    int32_t top;  // seam column in row 0
  } cases[] = {
      {0, 100, 0},  // equal diagonals: left for a roll towards larger x
      {1, 100, 2},  // right for a roll towards smaller x
      {0, 10, 1},   // straight and diagonal equal (10 = 0 + penalty): straight
  };
  for (const Case& c : cases) {
    Img8Bit result = Frame(3, 2);
    Merge m(&result, Merge::Params());
    m.SetMergeDirection(c.direction);
    const uint16_t rows[2][3] = {{0, c.middleTop, 0}, {1000, 0, 1000}};
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) m.ErrorImage().GetLine(y)[x] = rows[y][x];
    for (auto& row : m.Contour()) row = {0, 2};
    ASSERT_EQ(m.MinErrorPath(RECT{0, 0, 2, 1}), 0);
    EXPECT_EQ(m.GetPath()[1], 1);
    EXPECT_EQ(m.GetPath()[0], c.top) << c.direction << " " << c.middleTop;
  }
}

TEST(RollMergeLeastError, SeamThroughTheBackground) {
  struct Case {
    int32_t rows;
    int32_t blockedColumns;  // columns of every row at 65535
    int32_t result;
  } cases[] = {
      {50, 10, 10},  // every entry blocked: completely outside
      {250, 0, 11},  // a cheap seam outside a narrow contour in most of 250 rows
      {150, 0, 0},   // 150 rows: never rejected as partly outside
  };
  for (const Case& c : cases) {
    Img8Bit result = Frame(10, c.rows);
    Merge m(&result, Merge::Params());
    for (int y = 0; y < c.rows; ++y)
      for (int x = 0; x < 10; ++x)
        m.ErrorImage().GetLine(y)[x] = x < c.blockedColumns ? 65535 : (x == 0 ? 0 : 100);
    for (auto& row : m.Contour()) row = {5, 9};
    EXPECT_EQ(m.MinErrorPath(RECT{0, 0, 9, c.rows - 1}), c.result) << c.rows;
  }
}

TEST(RollMergeLeastError, ShortContourCannotBeSmoothed) {
  Img8Bit result = Frame(100, 100);
  Merge m(&result, Merge::Params());
  auto& contour = m.Contour();
  for (int y = 10; y <= 31; ++y) contour[y] = {20, 40};  // 21 rows apart: 2 x 10 + 1
  EXPECT_EQ(m.SmoothContour(RECT{5, 5, 90, 90}), 9);
  contour[32] = {20, 40};
  EXPECT_EQ(m.SmoothContour(RECT{5, 5, 90, 90}), 0);
  EXPECT_EQ(contour[12].right, -2);  // the ten rows at either end become empty
  EXPECT_EQ(contour[21].left, 20);
}

TEST(RollMergeLeastError, CrossFadeWithoutShift) {
  Img8Bit result = Frame(40, 1, 0), frame = Frame(40, 1, 250);
  Merge m(&result, Merge::Params());
  m.SetMergeDirection(0);
  m.Path()[0] = 20;
  m.BlendAlongPath(frame);
  const uint8_t* row = result.GetLine(0);
  EXPECT_EQ(row[15], 0);  // A up to s - 5
  for (int k = 0; k < 9; ++k) EXPECT_EQ(row[16 + k], (k + 1) * 250 / 10) << k;
  EXPECT_EQ(row[25], 250);  // B from s + 5 on
  EXPECT_EQ(row[39], 250);
}

TEST(RollMergeLeastError, FlatTemplateGivesNoMatch) {
  Img8Bit result = Frame(100, 100), flat = Frame(100, 100, 90);
  Merge m(&result, Merge::Params());
  const Merge::MatchResult r = m.BlockMatch(flat, flat, 50, 50, Merge::Shift(), 10, 4, 9, 2);
  EXPECT_EQ(r.quality, -2.0);
  EXPECT_EQ(r.shift.dx, 0);
}

TEST(RollMergeLeastError, BlockMatchFindsAKnownShift) {
  SyntheticRoll roll;
  roll.slip = 3;
  Img8Bit prev = roll.Make(0), cur = roll.Make(1);
  Img8Bit result = Frame(400, 300);
  Merge m(&result, Merge::Params());
  const Merge::MatchResult r = m.BlockMatch(prev, cur, 140, 150, Merge::Shift(), 10, 4, 9, 2);
  EXPECT_EQ(r.shift.dx, 3);
  EXPECT_EQ(r.shift.dy, 0);
  EXPECT_GT(r.quality, 0.9);
}

TEST(RollMergeLeastError, LiftOfTheTopEdge) {
  struct Case {
    std::vector<int32_t> tops;
    int32_t lift;
  } cases[] = {
      {{20, 21, 22, 23}, -1},         // only grows
      {{30, 28, 25, 20}, -1},         // only shrinks
      {{20, 20, 24, 30, 26, 20}, 6},  // rises after frame 1, falls back from frame 4
      {{20, 22}, -1},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<int32_t, int32_t>> tb;
    for (int32_t t : c.tops) tb.emplace_back(t, 280);
    EXPECT_EQ(Merge::MeasureLift(tb), c.lift);
  }
}

struct MergedRoll {
  ImgProps props;
  Img8Bit result = Frame(400, 300);
  std::vector<int32_t> results;
};

MergedRoll MergeAll(const SyntheticRoll& roll, int frames) {
  MergedRoll out;
  Merge m(&out.result, Merge::Params());
  m.SetMergeDirection(0);
  for (int k = 0; k < frames; ++k) {
    Img8Bit f = roll.Make(k);
    const RECT b = roll.Bounds(k);
    out.results.push_back(m.MergeImg(&f, &b, 0.0, k * 0.04));
  }
  const int32_t res[2] = {500, 500};
  m.GetFinalMetaInfo(out.props, res);
  return out;
}

TEST(RollMergeLeastError, SlidingSkinIsMeasured) {
  struct Case {
    int32_t slip;
    int32_t fwd, rev;
  } cases[] = {{0, 0, 0}, {3, int(3000 * 25.4 / 500), 0}, {-2, 0, int(2000 * 25.4 / 500)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slip);
    SyntheticRoll roll;
    roll.slip = c.slip;
    roll.fullSkin = true;
    MergedRoll r = MergeAll(roll, 20);
    for (int32_t v : r.results) ASSERT_EQ(v, 0);
    EXPECT_EQ(Prop(r.props, "ShiftGlobalFwd"), c.fwd);
    EXPECT_EQ(Prop(r.props, "ShiftGlobalRev"), c.rev);
    EXPECT_EQ(Prop(r.props, "ShiftGlobalVert"), 0);
    EXPECT_EQ(Prop(r.props, "TotalBoundsL"), 40);
    EXPECT_EQ(Prop(r.props, "TotalBoundsR"), 100 + 19 * 8 + 60);
    EXPECT_EQ(Prop(r.props, "LiftTopDiff"), -1);
    std::ostringstream csv;
    Merge::WriteCsv(csv, &r.props);
    EXPECT_EQ(csv.str(), "-1;" + std::to_string(c.fwd) + ";" + std::to_string(c.rev) + ";0;" +
                             std::to_string(Prop(r.props, "ShiftLocalFwd")) + ";" +
                             std::to_string(Prop(r.props, "ShiftLocalRev")) + ";0;");
  }
}

// Without slip every frame shows the skin where it touches the platen: the merged image must be
// that skin everywhere the finger rolled. The flexible merge copies it exactly; the least-error
// merge may blend a few rows with a shift where its blocks reach the platen edge of the contact,
// but never leaves a seam: almost every pixel is the skin's, and no pixel is off by more than
// the texture's contrast.
TEST(RollMergeLeastError, MergedRollIsContinuous) {
  SyntheticRoll roll;
  MergedRoll le = MergeAll(roll, 20);
  Img8Bit flex = Frame(400, 300);
  {
    const int32_t overlap = 30;
    RollMerge_Flex_Horz m(&flex, &overlap);
    m.SetMergeDirection(0);
    for (int k = 0; k < 20; ++k) {
      Img8Bit f = roll.Make(k);
      m.MergeImg(&f, nullptr, 100 + k * roll.speed, 0.0);
    }
  }
  struct Case {
    const char* name;
    const Img8Bit* image;
    int32_t right;
    double maxMismatchShare;
  } cases[] = {{"least-error", &le.result, 100 + 19 * 8 + 60, 0.005},
               {"flexible", &flex, 100 + 19 * 8 + 30, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int mismatches = 0, covered = 0;
    for (int32_t y = 40; y <= 259; ++y)
      for (int32_t x = 40; x <= c.right; ++x) {
        ++covered;
        const uint8_t skin = roll.tex[size_t(y) * 600 + x + 100];
        const uint8_t got = c.image->GetLine(y)[x];
        if (got != skin) ++mismatches;
        ASSERT_LT(got, 192) << x << "," << y;  // never background inside the rolled area
      }
    EXPECT_LE(mismatches, covered * c.maxMismatchShare);
  }
}

}  // namespace
}  // namespace rolltest
