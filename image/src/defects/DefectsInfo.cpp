/*
 * Sorts the invalid pixels of one pass into whole-line repairs, single-pixel repairs and pixels
 * with no usable neighbours, then encodes the repairs as program words. Collect must run before
 * EncodeProg, which reads the lists it fills. Neighbour masks pass through the lists unchanged and
 * become correction codes only during encoding. Coordinates are stored relative to the map, and
 * the offset is added when the words are written.
 */
#include <algorithm>

#include "../geometry/processing_trace.h"
#include "image/DefectsAnalysis.h"

namespace {

// 4-bit correction form of each single neighbour, in the neighbour numbering.
constexpr uint8_t kNibble[8] = {0xF, 0x3, 0x7, 0xC, 0x4, 0xD, 0x1, 0x5};
// Cannot clash with a real index, because Collect looks at list positions 0 to 254 only.
constexpr uint8_t kNone = 255;

TraceChannel& Trace() {
  return image_trace::Processing(image_trace::Module::Defects);
}

// A repeat word holds the count minus one in 14 bits, so one run covers at most 16384 pixels.
// 20000 pixels become a run of 16384 (value 16383) and one of 3616 (value 3615); the advancing
// correction leaves the position where the next run starts. count must be at least 1: 0 would wrap
// to a full run, so callers test the size first.
void PushRepeatRun(std::vector<uint16_t>& words, int32_t count, uint16_t correct) {
  int32_t remaining = count;
  while (remaining > 16384) {
    words.push_back(static_cast<uint16_t>(DefectsProg::MicroProg::kRepeat | 16383));
    words.push_back(correct);
    remaining -= 16384;
  }
  words.push_back(static_cast<uint16_t>(DefectsProg::MicroProg::kRepeat | ((remaining - 1) & 0x3FFF)));
  words.push_back(correct);
}

}  // namespace

// Packs up to two neighbours into one byte, the lower bit in the low nibble; no neighbour, or more
// than two, gives 0. Mask 0x42 has bits 1 and 6, nibbles 0x3 and 0x1, so the code is 0x13: one row
// up and one row down.
uint8_t DefectsInfo::MaskToCode(uint8_t mask) {
  int bits[2];
  int count = 0;
  for (int k = 0; k < 8; ++k)
    if (mask & (1 << k)) {
      if (count == 2) return 0;
      bits[count++] = k;
    }
  // The high nibble stays 0, which the interpreter reads as offset (0, 0), the pixel itself.
  if (count == 1) return kNibble[bits[0]];
  if (count == 2) return static_cast<uint8_t>((kNibble[bits[1]] << 4) | kNibble[bits[0]]);
  return 0;
}

void DefectsInfo::Clear() {
  correctablePixels.clear();
  correctableRows.clear();
  correctableColumns.clear();
  uncorrectablePixels.clear();
  uncorrectableRows.clear();
  uncorrectableColumns.clear();
}

int32_t DefectsInfo::Collect(const Img8Bit& map, const Img8Bit& codes, const int32_t thresholds[2],
                             bool oneSided, bool columnsAscending, bool rowsAscending, const uint8_t* masks) {
  Clear();
  // The mask for each of the 256 codes is looked up once, so the pixel loop needs no search. With
  // a list starting 0x42, 0x18, code 0x02 clashes with the first and gets index 1. A null list
  // makes each pixel uncorrectable.
  uint8_t choice[256];
  for (int c = 0; c < 256; ++c) {
    choice[c] = kNone;
    for (int m = 0; masks && masks[m] != 0 && m < 255; ++m)
      if ((masks[m] & c) == 0) {
        choice[c] = static_cast<uint8_t>(m);
        break;
      }
  }
  const int32_t W = map.GetWidth();
  const int32_t H = map.GetHeight();
  std::vector<int32_t> colCount(W > 0 ? W : 0, 0), rowCount(H > 0 ? H : 0, 0);
  for (int32_t y = 0; y < H; ++y) {
    const uint8_t* m = map.GetLine(y);
    for (int32_t x = 0; x < W; ++x)
      if (m[x]) {
        ++colCount[x];
        ++rowCount[y];
      }
  }
  // Rows (columns) with enough invalid pixels are repaired as a whole from their neighbours.
  auto classify = [&](const std::vector<int32_t>& counts, int32_t threshold, bool ascending, uint8_t one,
                      uint8_t other, std::vector<Line>& out) {
    const int32_t n = static_cast<int32_t>(counts.size());
    auto defective = [&](int32_t i) { return counts[i] >= threshold; };
    const uint8_t both = one | other;
    // Normally a line is taken only if both neighbours are below the threshold. One-sided mode
    // also takes the two ends of a wider group: for columns 5 and 6, ascending, 5 is repaired from
    // the left, then 6 from 5 and 7. The order of out therefore matters. The first and last line
    // of the picture are never taken whole; their pixels are handled singly.
    for (int32_t step = 0; step < n; ++step) {
      const int32_t i = ascending ? step : n - 1 - step;
      if (!defective(i)) continue;
      const bool before = i > 0 && !defective(i - 1);
      const bool after = i < n - 1 && !defective(i + 1);
      if (before && after) {
        out.push_back(Line{i, both});
      } else if (oneSided) {
        if (ascending) {
          if (before && i < n - 1)
            out.push_back(Line{i, one});
          else if (after && i > 0)
            out.push_back(Line{i, both});
        } else {
          if (after && i > 0)
            out.push_back(Line{i, other});
          else if (before && i < n - 1)
            out.push_back(Line{i, both});
        }
      }
    }
  };
  classify(colCount, thresholds[1], columnsAscending, 0x08, 0x10, correctableColumns);
  classify(rowCount, thresholds[0], rowsAscending, 0x02, 0x40, correctableRows);

  // Only lines that were accepted are skipped below. Pixels of a line over the threshold but
  // without a repair still get their chance one by one.
  std::vector<char> rowDone(rowCount.size(), 0), colDone(colCount.size(), 0);
  for (const auto& r : correctableRows) rowDone[r.index] = 1;
  for (const auto& c : correctableColumns) colDone[c.index] = 1;
  for (int32_t ys = 0; ys < H; ++ys) {
    const int32_t y = rowsAscending ? ys : H - 1 - ys;
    if (rowDone[y]) continue;
    const uint8_t* m = map.GetLine(y);
    const uint8_t* c = codes.GetLine(y);
    for (int32_t xs = 0; xs < W; ++xs) {
      const int32_t x = columnsAscending ? xs : W - 1 - xs;
      if (colDone[x] || !m[x]) continue;
      const uint8_t k = choice[c[x]];
      // The mask field differs between the lists: an uncorrectable pixel keeps its neighbour code,
      // a correctable one gets the chosen mask.
      if (k == kNone)
        uncorrectablePixels.push_back(Pixel{c[x], x, y});
      else
        correctablePixels.push_back(Pixel{masks[k], x, y});
    }
  }
  DumpStats();
  return 0;
}

// Pixels go first, so line repairs can read mended neighbours, then rows, then columns. Where a
// bad row and a bad column cross, the row repair averages two invalid pixels and changes nothing
// useful; the column repair then finds left and right already mended by the row.
int32_t DefectsInfo::EncodeProg(DefectsProg::MicroProg& program, POINT offset, SIZE size) {
  using MP = DefectsProg::MicroProg;
  auto& words = program.words;
  words.clear();
  words.reserve(8192);
  if (!correctablePixels.empty()) {
    // The interpreter keeps its repeat count until the next repeat word. Without this reset,
    // pixels of a later pass would inherit the long run of the line before them.
    words.push_back(MP::kRepeat);
    for (const auto& p : correctablePixels) {
      const int64_t x = int64_t(p.x) + offset.x;
      const int64_t y = int64_t(p.y) + offset.y;
      const uint8_t code = MaskToCode(p.mask);
      // A code of 0 would read as the End word; such masks repair nothing and are left out.
      if (code == 0) continue;
      // Positions have 14 bits in a word; a larger value would spill into the bits that tell the
      // commands apart.
      if (x > 0x3FFF || y > 0x3FFF || x < 0 || y < 0) {
        Trace().Warning("  DefectsInfo::EncodeProg(): *** warning: skipping out-of-range pixel at (%d,%d)\n",
                        p.x, p.y);
        continue;
      }
      words.push_back(static_cast<uint16_t>(MP::kSetX | x));
      words.push_back(static_cast<uint16_t>(MP::kSetY | y));
      words.push_back(code);
    }
  }
  for (const auto& r : correctableRows) {
    const int64_t y = int64_t(r.index) + offset.y;
    // Only the start of the run has to fit into 14 bits, as the interpreter moves on in 32-bit
    // coordinates.
    if (y >= 0x4000 || y < 0 || offset.x < 0 || offset.x > 0x3FFF) {
      Trace().Warning("  DefectsInfo::EncodeProg(): *** warning: skipping out-of-range row %d\n", r.index);
      continue;
    }
    words.push_back(static_cast<uint16_t>(MP::kSetY | y));
    words.push_back(static_cast<uint16_t>(MP::kSetX | offset.x));
    if (size.cx > 0) PushRepeatRun(words, size.cx, static_cast<uint16_t>(MaskToCode(r.mask) | MP::kAdvanceX));
  }
  for (const auto& c : correctableColumns) {
    const int64_t x = int64_t(c.index) + offset.x;
    if (x >= 0x4000 || x < 0 || offset.y < 0 || offset.y > 0x3FFF) {
      Trace().Warning("  DefectsInfo::EncodeProg(): *** warning: skipping out-of-range column %d\n", c.index);
      continue;
    }
    words.push_back(static_cast<uint16_t>(MP::kSetX | x));
    words.push_back(static_cast<uint16_t>(MP::kSetY | offset.y));
    if (size.cy > 0) PushRepeatRun(words, size.cy, static_cast<uint16_t>(MaskToCode(c.mask) | MP::kAdvanceY));
  }
  // Written even when nothing was encoded. CalcCorrProg relies on it when it strips the last word
  // and when it takes a size of 1 as an empty pass.
  words.push_back(MP::kEnd);
  return 0;
}

void DefectsInfo::DumpStats() const {
  TraceChannel& t = Trace();
  // Collect calls this in each pass, so the formatting is skipped when nobody listens.
  if (!(t.GetLevelMask() & TRACE_INFO)) return;
  auto pixels = [&](const std::vector<Pixel>& list, const char* what, size_t limit) {
    t.Print(TRACE_INFO, "  DefectsInfo::DumpStats(): %d %s pixel(s)\n", static_cast<int>(list.size()), what);
    for (size_t i = 0; i < list.size() && i < limit; ++i)
      t.Print(TRACE_INFO, "    %3d: pixel (code %03d) at (%4d,%4d)!\n", static_cast<int>(i + 1), list[i].mask,
              list[i].x, list[i].y);
    if (list.size() > limit) t.Print(TRACE_INFO, "    ...\n");
  };
  // format must take exactly two ints, the running number and the line index.
  auto lines = [&](const std::vector<Line>& list, const char* what, const char* format) {
    t.Print(TRACE_INFO, "  DefectsInfo::DumpStats(): %d %s\n", static_cast<int>(list.size()), what);
    for (size_t i = 0; i < list.size() && i < 10; ++i)
      t.Print(TRACE_INFO, format, static_cast<int>(i + 1), list[i].index);
    if (list.size() > 10) t.Print(TRACE_INFO, "    ...\n");
  };
  pixels(uncorrectablePixels, "uncorrectable", 10);
  pixels(correctablePixels, "correctable", 40);
  lines(uncorrectableRows, "uncorrectable row(s)", "    %3d: row %4d!\n");
  lines(correctableRows, "correctable row(s)", "    %3d: row %4d!\n");
  lines(uncorrectableColumns, "uncorrectable column(s)", "    %3d: column %4d\n");
  lines(correctableColumns, "correctable column(s)", "    %3d: column %4d\n");
}
