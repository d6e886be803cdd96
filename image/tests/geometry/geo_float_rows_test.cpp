/*
 * Compares the vectorised float row code with plain scalar stepping, from the arithmetic up to
 * whole images. The first two tests check that a run of repeated additions of dx can be replaced
 * by exact multiples of one rounded step, and when such a run is refused. The third feeds the same
 * awkward start and step pairs to the fast and plain row functions and compares bytes. The last
 * runs a complete Transform twice, the second time with the instruction set limited. That limit
 * outlives the call that sets it, so the scope object that sets it must also lift it.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "geometry/GeoCorr_FloatRows.h"
#include "image/GeoCorr.h"

namespace {

using geo_detail::FloatRowArgs;

// Spacing of doubles around s. frexp yields a fraction in [0.5, 1), so the last of the 53
// significand bits weighs 2^(e - 53): for 1500, e is 11 and the result 2^-42. The sign of s plays
// no part.
double Ulp(double s) {
  int e;
  std::frexp(s, &e);
  return std::ldexp(1.0, e - 53);
}

// The plain form for the rest of the scope.
struct PlainOnly {
  PlainOnly() { geo_detail::LimitFloatRowInstructionSet(0); }
  // Sets level 1 instead of the level found on entry, so these scopes must not be nested: the
  // inner one would lift the limit of the outer.
  ~PlainOnly() { geo_detail::LimitFloatRowInstructionSet(1); }
};

// A row of n bytes right before an inaccessible page (or right after one), so that any read past
// its end (or before its start) faults, vector gathers included.
class GuardedRow {
 public:
  GuardedRow(size_t n, bool guardAfter) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Whole pages for the data plus one for the guard. With 4096-byte pages, n = 5000 takes 8192 +
    // 4096 bytes.
    size_ = (n + page - 1) / page * page + page;
    void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::runtime_error("mmap failed");
    base_ = static_cast<uint8_t*>(p);
    if (guardAfter) {
      mprotect(base_ + size_ - page, page, PROT_NONE);
      // The row ends exactly at the guard page, which leaves its start unaligned: for n = 5000 it
      // begins at offset 3192.
      data_ = base_ + size_ - page - n;
    } else {
      mprotect(base_, page, PROT_NONE);
      // Here the row starts on a page boundary, so only reads before it fault at once; a short
      // read past its end stays within the mapped page.
      data_ = base_ + page;
    }
  }
  ~GuardedRow() { munmap(base_, size_); }
  // A copy would unmap the same pages a second time.
  GuardedRow(const GuardedRow&) = delete;
  GuardedRow& operator=(const GuardedRow&) = delete;
  uint8_t* data() const { return data_; }

 private:
  uint8_t* base_;
  uint8_t* data_;
  size_t size_;
};

// Start and step pairs around the awkward places: zero, the source edges, binade edges, ties.
std::vector<std::pair<double, double>> Starts(std::mt19937_64& rng, int32_t srcW) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double steps[] = {
      1.0,  -1.0,   1.6669950738917123,  -1.69,    0.37, -0.37, 1e-9, -1e-9, 1e-17, 0.0, 3.0001,
      -7.5, 1e-300, double(srcW) * 0.61, 1.0 / 3.0};
  const double places[] = {0.0,
                           -0.0004,
                           -1.0,
                           -1.0 - 1e-13,
                           1e-12,
                           0.5,
                           1.0,
                           2.0,
                           255.9,
                           1024.0,
                           2048.0,
                           4096.0,
                           double(srcW - 1),
                           double(srcW) - 1e-9,
                           double(srcW),
                           -37.2};
  std::vector<std::pair<double, double>> out;
  for (double p : places)
    for (double d : steps) {
      out.push_back({p, d});
      out.push_back({std::nextafter(p, -1e9), d});
      // The jitter fills the low significand bits of both values, which the round numbers above
      // leave mostly zero.
      out.push_back({p + 3e-4 * (unit(rng) - 0.5), d * (1 + 1e-6 * (unit(rng) - 0.5))});
      out.push_back({p - 40.0 * d, d});  // crosses p on the way
    }
  // Steps that land exactly on a power of two from above, where the grid below is finer.
  for (double p : {1.0, 1024.0, 2048.0}) {
    // Counted in u from p, the first pair runs 5, 4, 3, 2, 1, as -1.3 rounds to -1. The next sum,
    // -0.3, falls on the half-u grid below p and becomes -0.5, so the rounded step changes there.
    const double u = Ulp(p);
    out.push_back({p + 5 * u, -1.3 * u});
    out.push_back({p + 9 * u, -3.3 * u});
    out.push_back({-(p + 5 * u), 1.3 * u});
  }
  // dx / ulp ending in exactly one half, from even and odd significands.
  for (double s : {300.25, 1500.0 + Ulp(1500.0), 2100.0, 3000.5, -0.75, 5.0})
    for (double m : {1.0, 2.0, 7.0, 1e6, 3e9})
      for (double sign : {1.0, -1.0}) out.push_back({s, sign * (m + 0.5) * Ulp(s)});
  // Starts reach a fifth of the width beyond either edge, and step sizes spread from 0.0001 to 100
  // on a logarithmic scale.
  for (int i = 0; i < 300; ++i) {
    const double x0 = (unit(rng) * 1.4 - 0.2) * srcW;
    const double dx = (unit(rng) * 2 - 1) * std::pow(10.0, unit(rng) * 6 - 4);
    out.push_back({x0, dx});
  }
  return out;
}

}  // namespace

TEST(GeoFloatRows, RunsFollowTheSerialSumsExactly) {
  std::mt19937_64 rng(7);
  int64_t runColumns = 0, tieRuns = 0;
  for (const auto& [s0, dx] : Starts(rng, 5000)) {
    double s = s0;
    // No increment here: each pass advances by the run length, or by one column when no run is
    // possible, so the loop ends.
    for (int32_t step = 0; step < 3000;) {
      double D = 0;
      const int32_t n = geo_detail::FloatRunLength(s, dx, 3000 - step, D);
      double serial = s;
      for (int32_t i = 1; i <= n; ++i) {
        serial += dx;
        // Equality must be exact, since one differing bit in a coordinate could select another
        // pixel or weight.
        ASSERT_EQ(serial, s + i * D) << "start " << s << " dx " << dx << " i " << i;
      }
      runColumns += n;
      // A fraction of one half means each sum is a tie, rounded to the even neighbour. With a step
      // of 2.5 ulps, significand 3 goes to 6 and then to 8 and 10: only the first step differs, so
      // a run can start once the significand is even.
      const double q = std::fabs(dx) / Ulp(s);
      if (n > 0 && q - std::floor(q) == 0.5) ++tieRuns;
      if (n > 0) {
        // The loop above has shown this to equal the serial sum, so the next run starts from the
        // true value.
        s = s + n * D;
        step += n;
      } else {
        s += dx;
        ++step;
      }
    }
  }
  // The runs must carry most of the columns, ties included, or the fast form gains nothing.
  EXPECT_GT(runColumns, 1000000);
  EXPECT_GT(tieRuns, 20);
}

TEST(GeoFloatRows, RunLengthRefusesWhatItCannotTake) {
  // Left unset, as only the returned length is checked here.
  double D;
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // Zero and non-finite values give no run, nor do magnitudes as extreme as 1e-40 and 1e40. For
  // 1.5 the very first step, to 2.5, already leaves the binade [1, 2).
  for (auto [s, dx] : std::vector<std::pair<double, double>>{{0.0, 1.0},
                                                             {nan, 1.0},
                                                             {inf, -1.0},
                                                             {5.0, nan},
                                                             {5.0, inf},
                                                             {1e-40, 1.0},
                                                             {1e40, 1.0},
                                                             {1.5, 1.0}})
    EXPECT_EQ(geo_detail::FloatRunLength(s, dx, 100, D), 0) << s << " " << dx;
  // An odd significand with a tie takes the plain step first.
  EXPECT_EQ(geo_detail::FloatRunLength(1500.0 + Ulp(1500.0), 2.5 * Ulp(1500.0), 100, D), 0);
  EXPECT_EQ(geo_detail::FloatRunLength(1500.0, 1.0, 0, D), 0);
  // 1500 + 100 = 1600 stays below 2048, so the whole request fits in one binade.
  EXPECT_EQ(geo_detail::FloatRunLength(1500.0, 1.0, 100, D), 100);
}

TEST(GeoFloatRows, FastRowsMatchThePlainLoopByteForByte) {
  if (!geo_detail::FloatRowUsesAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937_64 rng(11);
  std::uniform_int_distribution<int> byte(0, 255);
  const int32_t widths[] = {1, 2, 3, 4, 5, 7, 64, 1001, 3008, 5000};
  const double fracs[] = {0.0, 1.0, 0.5, 1.0 / 1024, 1023.0 / 1024, 0.3};  // 0.3: a row hook's own value
  int64_t columns = 0;
  for (int32_t srcW : widths) {
    // One row is guarded behind and the other in front, so a single call catches overreach in both
    // directions.
    const GuardedRow r0(srcW, true), r1(srcW, false);
    for (int32_t x = 0; x < srcW; ++x) r0.data()[x] = byte(rng), r1.data()[x] = byte(rng);
    for (const auto& [x0, dx] : Starts(rng, srcW))
      for (int32_t dstW : {1, 3, 13, 777}) {
        // Dividing by 7 keeps the fraction from being tied to dstW. The first four calls use
        // indices 0, 0, 0 and 2, and the next pair starts at index 5.
        const double f = fracs[(columns / 7) % 6];
        std::vector<uint8_t> fast(dstW), plain(dstW);
        const FloatRowArgs args{r0.data(), r1.data(), fast.data(), dstW, srcW, x0, dx, f, 42};
        geo_detail::FloatRow(args);
        // Only the output pointer differs, so a mismatch can come only from the row code.
        FloatRowArgs ref = args;
        ref.out = plain.data();
        geo_detail::FloatRowPlain(ref);
        ASSERT_EQ(0, std::memcmp(fast.data(), plain.data(), dstW))
            << "srcW " << srcW << " dstW " << dstW << " x0 " << x0 << " dx " << dx << " f " << f;
        columns += dstW;
      }
  }
  EXPECT_GT(columns, 1000000);
}

namespace {

// Rows with a start, step and source y of their own.
class RandomRows : public GeoParams {
 public:
  RandomRows(SIZE obj, SIZE src, std::vector<GeoPoint> rows)
      : GeoParams(RECT{0, 0, 0, 0}, obj, src), rows_(std::move(rows)) {}
  // Gives the start at x = 0 and start plus step at any other x, so x = 2 returns the same point
  // as x = 1. It suits a caller that derives the step from x = 0 and x = 1. in.y is used as an
  // index and must name an existing row.
  GeoPoint& PtObjToImg(GeoPoint& out, const GeoPoint& in) const override {
    const GeoPoint& r = rows_[static_cast<size_t>(in.y)];
    out.x = in.x == 0.0 ? r.x : r.x + dx_[static_cast<size_t>(in.y)];
    out.y = r.y;
    return out;
  }
  GeoPoint& PtImgToObj(GeoPoint& out, const GeoPoint& in) const override { return out = in; }
  // One step per row, to be filled before the first lookup with a non-zero x.
  std::vector<double> dx_;

 private:
  std::vector<GeoPoint> rows_;
};

}  // namespace

TEST(GeoFloatRows, TransformGivesTheSameImageWithAndWithoutAvx2) {
  if (!geo_detail::FloatRowUsesAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (SIZE src : {SIZE{37, 23}, SIZE{3008, 40}, SIZE{4500, 31}})
    for (SIZE dst : {SIZE{19, 30}, SIZE{1600, 30}}) {
      std::vector<GeoPoint> rows;
      std::vector<double> dxs;
      for (int32_t i = 0; i < dst.cy; ++i) {
        // Starts lie up to a tenth of the source size outside it, so some rows miss the source
        // partly or wholly.
        rows.push_back({(unit(rng) * 1.2 - 0.1) * src.cx, (unit(rng) * 1.2 - 0.1) * src.cy});
        // Across the full output width a row covers at most twice the source width, in either
        // direction.
        dxs.push_back((unit(rng) * 2 - 1) * 2.0 * src.cx / dst.cx);
      }
      rows[0] = {2048.0 - 1e-9, 0.0};  // binade edge, top row
      rows[1] = {-1.0, double(src.cy - 1)};
      RandomRows model(dst, src, rows);
      model.dx_ = dxs;
      Img8Bit s, fast, plain;
      ASSERT_EQ(s.Alloc(src.cx, src.cy, false), 0);
      for (int32_t y = 0; y < src.cy; ++y)
        for (int32_t x = 0; x < src.cx; ++x)
          s.GetLine(y)[x] = static_cast<uint8_t>((x * 131 + y * 71) ^ (x >> 3));
      ASSERT_EQ(fast.Alloc(dst.cx, dst.cy, true), 0);
      ASSERT_EQ(plain.Alloc(dst.cx, dst.cy, true), 0);
      GeoCorr_Table_FloatPt corr(model, 42, 0);
      EXPECT_EQ(corr.Transform(fast, s), 0);
      {
        PlainOnly limit;
        // Shows that the limit took effect; otherwise the fast form would be compared with itself.
        EXPECT_FALSE(geo_detail::FloatRowUsesAvx2());
        EXPECT_EQ(corr.Transform(plain, s), 0);
      }
      for (int32_t y = 0; y < dst.cy; ++y)
        ASSERT_EQ(0, std::memcmp(fast.GetLine(y), plain.GetLine(y), dst.cx)) << "row " << y;
    }
}
