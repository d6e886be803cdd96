/*
 * Turns a map of invalid pixels (non-zero) into a microcode program that repairs them from valid
 * neighbours. Each pass of CalcCorrProg codes the surroundings of the invalid pixels, lets
 * DefectsInfo choose and encode the repairs, and runs them on a private copy of the map. A
 * repaired pixel counts as valid in the next pass, so clusters shrink from the rim inwards. The
 * words of the passes are joined in order and have to run in that order, since later repairs read
 * pixels mended earlier.
 */
#include "image/DefectsAnalysis.h"

#include <algorithm>
#include <iomanip>
#include <map>

#include "../geometry/processing_trace.h"

// Each mask names two neighbours to average, and the first mask whose neighbours are both valid
// wins, so the order is the preference. 0x42 is bits 1 and 6 (above and below), 0x18 is left and
// right; right-angle pairs and the two diagonals follow. The 0 ends the list.
const uint8_t DefectsAnalysis::kDefaultMasks[] = {0x42, 0x18, 0x12, 0x50, 0x48, 0x0A, 0x24, 0x81, 0};

namespace {

// Neighbour numbering: (dx, dy) of bit k.
constexpr int kDx[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
constexpr int kDy[8] = {-1, -1, -1, 0, 0, 1, 1, 1};

int32_t CountNonZero(const Img8Bit& img) {
  int32_t n = 0;
  for (int32_t y = 0; y < img.GetHeight(); ++y) {
    const uint8_t* r = img.GetLine(y);
    for (int32_t x = 0; x < img.GetWidth(); ++x) n += r[x] != 0;
  }
  return n;
}

// 'H' needs a free left-right or above-below pair, or four free corners; 'E' makes do with a
// single free pair. Code 0x0A (above and left invalid) hits 0x18 and 0x42 but not 0xA5, so it is
// 'H'; 0x0B loses a corner too and gets 'E' through 0x24. These masks are fixed and do not follow
// masks_.
char Grade(uint8_t code) {
  for (uint8_t m : {0x18, 0x42, 0xA5})
    if ((m & code) == 0) return 'H';
  for (uint8_t m : {0x18, 0x42, 0x24, 0x81, 0x12, 0x50, 0x48, 0x0A})
    if ((m & code) == 0) return 'E';
  return 'U';
}

int PopCount(uint8_t v) {
  int n = 0;
  for (; v; v &= v - 1) ++n;
  return n;
}

}  // namespace

DefectsAnalysis::DefectsAnalysis() : masks_(kDefaultMasks) {}

// The presence of the pair is itself a switch: CalcCorrProg passes directions_ != nullptr to
// Collect as oneSided. Element 0 is for columns, element 1 for rows.
void DefectsAnalysis::SetDirections(bool columnsAscending, bool rowsAscending) {
  directions_.reset(new std::array<uint8_t, 2>{uint8_t(columnsAscending), uint8_t(rowsAscending)});
}

// Reads map while writing codes, so the two must be different images, with codes at least as large
// as map.
int32_t DefectsAnalysis::CalcNeighborCodes(const Img8Bit& map, Img8Bit& codes) const {
  const int32_t W = map.GetWidth();
  const int32_t H = map.GetHeight();
  for (int32_t y = 0; y < H; ++y) {
    const uint8_t* m = map.GetLine(y);
    uint8_t* c = codes.GetLine(y);
    for (int32_t x = 0; x < W; ++x) {
      if (!m[x]) {
        c[x] = 0;
        continue;
      }
      uint8_t code = 0;
      for (int k = 0; k < 8; ++k) {
        const int32_t nx = x + kDx[k];
        const int32_t ny = y + kDy[k];
        // Positions outside the picture count as invalid, so no repair reaches over the edge. A
        // lone invalid pixel at (0, 0) gets bits 0, 1, 2, 3 and 5, code 0x2F, and the default
        // masks then pick 0x50, right and below.
        if (nx < 0 || ny < 0 || nx >= W || ny >= H || map.GetLine(ny)[nx]) code |= uint8_t(1 << k);
      }
      c[x] = code;
    }
  }
  return 0;
}

int32_t DefectsAnalysis::WriteReport(const Img8Bit& map, const Img8Bit& codes, std::ostream& os) const {
  const int32_t W = map.GetWidth();
  const int32_t H = map.GetHeight();
  const double total = double(W) * H;
  os << std::fixed << std::setprecision(2);
  std::vector<DefectsInfo::Pixel> invalid;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      if (map.GetLine(y)[x]) invalid.push_back(DefectsInfo::Pixel{codes.GetLine(y)[x], x, y});
  const double nInvalid = double(invalid.size());
  auto pct = [](double part, double whole) { return whole > 0 ? part * 100.0 / whole : 0.0; };
  auto code3 = [&](uint8_t c) { os << std::setw(3) << std::setfill('0') << int(c) << std::setfill(' '); };
  os << "total pixels   = " << std::setw(8) << W * int64_t(H) << "\n";
  os << "valid pixels   = " << std::setw(8) << int64_t(total - nInvalid) << " (" << std::setw(6)
     << pct(total - nInvalid, total) << " %)\n";
  os << "invalid pixels = " << std::setw(8) << invalid.size() << " (" << std::setw(6) << pct(nInvalid, total)
     << " %)\n";
  os << "invalid pixel list:\n";
  for (size_t i = 0; i < invalid.size(); ++i) {
    os << "  " << std::setw(3) << i + 1 << ": code ";
    code3(invalid[i].mask);
    os << " - grade '" << Grade(invalid[i].mask) << "' at (" << std::setw(4) << invalid[i].x << ","
       << std::setw(4) << invalid[i].y << ")\n";
  }
  std::map<uint8_t, int64_t> histogram;
  for (const auto& p : invalid) ++histogram[p.mask];
  std::vector<std::pair<int64_t, uint8_t>> byCount;
  for (const auto& h : histogram) byCount.emplace_back(h.second, h.first);
  // Rarest codes come first; equal counts stay in ascending code order, because the map delivers
  // them that way and the sort is stable.
  std::stable_sort(byCount.begin(), byCount.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  os << "neighborhood code histogram:\n";
  int64_t grades[3] = {0, 0, 0};
  for (size_t i = 0; i < byCount.size(); ++i) {
    const uint8_t code = byCount[i].second;
    const char g = Grade(code);
    grades[g == 'H' ? 0 : (g == 'E' ? 1 : 2)] += byCount[i].first;
    os << "  " << std::setw(3) << i + 1 << ": code ";
    code3(code);
    os << " (" << std::setw(1) << PopCount(code) << " invalid neighbors) - grade: '" << g << "' - "
       << std::setw(8) << byCount[i].first << " pixels (" << std::setw(6) << pct(byCount[i].first, nInvalid)
       << " % of invalid, " << std::setw(6) << pct(byCount[i].first, total) << " % total)\n";
  }
  if (!invalid.empty()) {
    os << "statistics:\n";
    const char* labels[3] = {
        "  'H' = high grade:     ", "  'E' = economic grade: ", "  'U' = uncorrectable:  "};
    for (int g = 0; g < 3; ++g)
      os << labels[g] << std::setw(8) << grades[g] << " (" << std::setw(6) << pct(grades[g], nInvalid)
         << " % of invalid, " << std::setw(6) << pct(grades[g], total) << " % total)\n";
  }
  return 0;
}

// Returns the number of passes, 0 for a map without invalid pixels, or a negative result if an
// image cannot be prepared. Those failures return before program and the output lists are cleared,
// so they keep their old content.
int32_t DefectsAnalysis::CalcCorrProg(DefectsProg::MicroProg& program, const Img8Bit& map) {
  TraceChannel& t = image_trace::DefectsAnalysisChannel();
  const int32_t W = map.GetWidth();
  const int32_t H = map.GetHeight();
  Img8Bit codes;
  int16_t r = codes.Alloc(W, H, map.IsBottomUp());
  if (r < 0) return r;
  Img8Bit M;
  r = M.CopyFrom(map, true, map.IsBottomUp());
  if (r < 0) return r;
  r = M.Threshold(1, 255);
  if (r < 0) return r;
  int32_t remaining = CountNonZero(M);
  t.Print(TRACE_DETAIL, "DefectsAnalysis::CalcCorrProg(): %d pixels found for removal\n", remaining);
  program.words.clear();
  program.words.reserve(size_t(remaining) + 1);
  for (auto* v : {correctablePixelsOut_, uncorrectablePixelsOut_})
    if (v) v->clear();
  for (auto* v :
       {correctableRowsOut_, correctableColumnsOut_, uncorrectableRowsOut_, uncorrectableColumnsOut_})
    if (v) v->clear();

  // A limit below one pass would never be reached: take it as one pass.
  const int32_t limit = passLimit_ < 1 ? 1 : passLimit_;
  const int32_t thresholds[2] = {rowThreshold_, columnThreshold_};
  // The pass programs address the map with the offset added: undo it when running them on the map.
  const POINT undo{-offset_.x, -offset_.y};
  int32_t passes = 0;
  // With the default masks and line repair out of play, a 3 x 3 block takes two passes: first its
  // four corners, each from the two valid pixels outside it, then the remaining cross, whose
  // centre uses two of the mended corners.
  while (remaining > 0) {
    const int32_t p = ++passes;
    t.Print(TRACE_INFO, "DefectsAnalysis::CalcCorrProg(): iteration %d of %d: %d pixel(s) to remove ...\n", p,
            limit, remaining);
    CalcNeighborCodes(M, codes);
    if (report_) {
      WriteReport(M, codes, *report_);
      report_->flush();
    }
    DefectsInfo info;
    info.Collect(M, codes, thresholds, directions_ != nullptr, directions_ && (*directions_)[0],
                 directions_ && (*directions_)[1], masks_);
    DefectsProg::MicroProg pass;
    info.EncodeProg(pass, offset_, SIZE{W, H});
    DefectsProg_Corr(&M, undo).Execute(pass);
    // EncodeProg ends each pass with an End word. It is dropped here, since the interpreter would
    // stop at the first one; a single End is added after the loop.
    program.words.insert(program.words.end(), pass.words.begin(), pass.words.end() - 1);
    if (correctablePixelsOut_)
      for (const auto& px : info.correctablePixels) correctablePixelsOut_->push_back(POINT{px.x, px.y});
    if (correctableRowsOut_)
      for (const auto& l : info.correctableRows) correctableRowsOut_->push_back(l.index);
    if (correctableColumnsOut_)
      for (const auto& l : info.correctableColumns) correctableColumnsOut_->push_back(l.index);
    // A repair from one neighbour averages it with the pixel's own 255, giving (0 + 255) >> 1 =
    // 127. Such in-between values have to be settled before the count and the next pass.
    M.Threshold(255, 255);
    const int32_t before = remaining;
    remaining = CountNonZero(M);
    // A pass that repairs nothing leaves the map as it was, so every later pass would repeat it
    // word for word (and add no words): count them without running them.
    const bool stalled = remaining == before && pass.words.size() == 1;
    // The result then equals the limit although fewer passes ran.
    if (stalled) passes = limit;
    // Only the last pass fills the uncorrectable lists, because what an earlier pass could not
    // repair may have become repairable later. The correctable lists grow with each pass.
    if (passes >= limit) {
      if (uncorrectablePixelsOut_)
        for (const auto& px : info.uncorrectablePixels) uncorrectablePixelsOut_->push_back(POINT{px.x, px.y});
      if (uncorrectableRowsOut_)
        for (const auto& l : info.uncorrectableRows) uncorrectableRowsOut_->push_back(l.index);
      if (uncorrectableColumnsOut_)
        for (const auto& l : info.uncorrectableColumns) uncorrectableColumnsOut_->push_back(l.index);
      break;
    }
  }
  program.words.push_back(DefectsProg::MicroProg::kEnd);
  // Leftover pixels are only a warning: the program is complete and the result stays positive.
  if (remaining > 0)
    t.Warning("DefectsAnalysis::CalcCorrProg(): max. iteration count reached, %d pixels remain uncorrected\n",
              remaining);
  t.Print(
      TRACE_DETAIL,
      "DefectsAnalysis::CalcCorrProg(): Done %d iteration(s), microcode program has a size of %d commands.\n",
      passes, static_cast<int>(program.words.size()));
  return passes;
}
