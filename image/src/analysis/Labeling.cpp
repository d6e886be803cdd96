/*
 * Labels 8-connected regions of pixels equal to a key and measures, counts or erases them. Each
 * StartLabeling collects horizontal runs through LabelRuns, which joins touching runs with a
 * union-find table and numbers the sets from 1, and then paints the numbers into a 16-bit image.
 * That sets labelCount_, background included, which the histogram and blob methods use as their
 * table size. Get_PropertiesAndmRVI needs a histogram filled beforehand, while RemoveLabels builds
 * its own.
 */
#include "image/Labeling.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/CInitTTrace.h"

namespace {

// Runs of pixels equal to key in row[x0 .. x1-1], appended as (start, end exclusive).
template <class Emit>
void FindRuns8(const uint8_t* row, int x0, int x1, uint8_t key, Emit emit) {
  // Sixteen pixels are compared at once, and bit p of m tells whether pixel x + p equals the key.
  // inRun and start outlive the block, so a run can span several blocks.
  const __m128i k = _mm_set1_epi8(static_cast<char>(key));
  bool inRun = false;
  int start = 0;
  int x = x0;
  for (; x + 16 <= x1; x += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
    uint32_t m = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, k)));
    // A block that lies wholly inside the open run, or wholly outside any run, changes nothing and
    // is skipped.
    if (inRun ? m == 0xFFFFu : m == 0u) continue;
    // from masks off the pixels already handled. With m = 0x00F0 and no open run, the lowest set
    // bit 4 starts a run, from becomes 0xFFF0, and the lowest clear bit 8 emits (x+4, x+8).
    uint32_t from = 0xFFFFu;
    for (;;) {
      if (inRun) {
        const uint32_t z = ~m & from;
        if (!z) break;
        const int p = __builtin_ctz(z);
        emit(start, x + p);
        inRun = false;
        from = (0xFFFFu << p) & 0xFFFFu;
      } else {
        const uint32_t s = m & from;
        if (!s) break;
        const int p = __builtin_ctz(s);
        start = x + p;
        inRun = true;
        from = (0xFFFFu << p) & 0xFFFFu;
      }
    }
  }
  // The last pixels, fewer than sixteen, go one at a time so that nothing at or beyond x1 is read.
  for (; x < x1; ++x) {
    const bool on = row[x] == key;
    if (on && !inRun) {
      start = x;
      inRun = true;
    } else if (!on && inRun) {
      emit(start, x);
      inRun = false;
    }
  }
  // A run that reaches the right limit has no pixel after it to close it.
  if (inRun) emit(start, x1);
}

template <class Emit>
void FindRuns16(const uint16_t* row, int x0, int x1, uint16_t key, Emit emit) {
  bool inRun = false;
  int start = 0;
  for (int x = x0; x < x1; ++x) {
    const bool on = row[x] == key;
    if (on && !inRun) {
      start = x;
      inRun = true;
    } else if (!on && inRun) {
      emit(start, x);
      inRun = false;
    }
  }
  if (inRun) emit(start, x1);
}

// Halves the path while climbing, which keeps later searches short. Label 0 is its own parent, so
// it ends the climb too.
uint32_t FindRoot(std::vector<uint32_t>& parent, uint32_t k) {
  while (parent[k] != k) {
    parent[k] = parent[parent[k]];
    k = parent[k];
  }
  return k;
}

// Adds count to entries[v] for every pixel value v of row[0 .. w-1] below limit.
void CountRow(const uint16_t* row, int w, int32_t limit, int32_t* entries) {
  int x = 0;
  while (x < w) {
    const uint16_t v = row[x];
    int e = x + 1;
    while (e < w && row[e] == v) ++e;
    // The limit keeps a foreign label value from writing past the end of entries.
    if (v < limit) entries[v] += e - x;
    x = e;
  }
}

void PrepareHistogram(LabelHistogram& h, int32_t count) {
  // Only a missing or differently sized table is replaced by a zeroed one. Otherwise the counts
  // stay, so repeated calls add up.
  if (h.count != count || !h.entries) {
    h.entries.reset(new int32_t[count]());
    h.count = count;
  }
}

}  // namespace

Labeling::Labeling(const RECT& region, int32_t minSize) : region_(region), minSize_(minSize) {
  CInitTTrace init(trace_, "ImgProcessing", "Labeling", "", 0);
}

Labeling::~Labeling() {
  Free();
  trace_.Close();
}

// Resets the region and labelCount_, after which the histogram methods return without doing
// anything.
void Labeling::Free() {
  trace_.Print(TRACE_DETAIL, "Free()");
  region_ = RECT{0, 0, 0, 0};
  minSize_ = 0;
  labelCount_ = 0;
}

// Works in one pass over rows y0 to y1-1, comparing each row's runs only with those of the row
// above. rowRuns(y, emit) must deliver a row's runs from left to right, because the search never
// steps back further than one run. Returns -1 on too many labels or lack of memory, with
// labelCount_ unchanged.
template <class RowRuns>
int Labeling::LabelRuns(int y0, int y1, RowRuns rowRuns) {
  try {
    runs_.clear();
    rowStart_.clear();
    parent_.clear();
    parent_.push_back(0);  // background
    size_t prevBegin = 0, prevEnd = 0;
    for (int y = y0; y < y1; ++y) {
      const size_t begin = runs_.size();
      rowStart_.push_back(begin);
      rowRuns(y, [&](int a, int b) { runs_.push_back(Run{a, b, 0}); });
      const size_t end = runs_.size();
      size_t j = prevBegin;
      for (size_t i = begin; i < end; ++i) {
        Run& cur = runs_[i];
        // 8-connectivity: a run of the row above touches when it reaches one column beyond.
        while (j < prevEnd && runs_[j].x1 < cur.x0) ++j;
        uint32_t root = 0;
        size_t k = j;
        // x1 is exclusive, so equality means a diagonal contact: a run [2,5) above and [5,8) below
        // touch through columns 4 and 5.
        for (; k < prevEnd && runs_[k].x0 <= cur.x1; ++k) {
          const uint32_t r = FindRoot(parent_, runs_[k].label);
          if (root == 0) {
            root = r;
          } else if (r != root) {
            // Join at the roots, the smaller one wins, so each set keeps its first run.
            if (r < root) {
              parent_[root] = r;
              root = r;
            } else {
              parent_[r] = root;
            }
          }
        }
        if (k > j) j = k - 1;  // the last touching run may also touch the next run
        // A run that touches nothing above opens a new provisional label, which is its own parent.
        if (root == 0) {
          root = static_cast<uint32_t>(parent_.size());
          parent_.push_back(root);
        }
        cur.label = root;
      }
      prevBegin = begin;
      prevEnd = end;
    }
    // The extra entry marks the end of the last row, so the runs of row i are always those from
    // rowStart_[i] up to rowStart_[i + 1].
    rowStart_.push_back(runs_.size());
    // parent_[k] <= k, so one ascending pass resolves every chain; roots are numbered in order.
    std::vector<uint32_t> final(parent_.size(), 0);
    // Roots get consecutive numbers and the others take their root's number. Parents {0, 1, 1, 3}
    // become final {0, 1, 1, 2}, so n is 2 and labelCount_ is 3.
    uint32_t n = 0;
    for (size_t k = 1; k < parent_.size(); ++k) {
      if (parent_[k] == k) {
        final[k] = ++n;
      } else {
        parent_[k] = parent_[parent_[k]];
        final[k] = final[parent_[k]];
      }
    }
    if (n > static_cast<uint32_t>(kMaxLabels)) {
      trace_.Error("too many labels: %u", n);
      return -1;
    }
    for (Run& r : runs_) r.label = final[r.label];
    labelCount_ = static_cast<int32_t>(n) + 1;
  } catch (const std::bad_alloc&) {
    trace_.Error("buffer allocation failed");
    return -1;
  }
  return 0;
}

// Leaves the mask untouched and writes only the pixels of found runs into labels. Pixels outside
// them keep their old content, so labels should be zero beforehand.
int Labeling::StartLabeling(const Img8Bit& mask, Img16Bit& labels, uint8_t key) {
  trace_.Print(TRACE_DETAIL, "StartLabeling()");
  if (!mask.IsAllocated() || !labels.IsAllocated() || labels.GetWidth() != mask.GetWidth() ||
      labels.GetHeight() != mask.GetHeight()) {
    trace_.Error("InputImage is not allocated");
    return -1;
  }
  const int w = mask.GetWidth();
  const int h = mask.GetHeight();
  // The region is clipped to the image, and row 0 and the first and last columns are left out,
  // while the bottom row can take part.
  const int y0 = std::max(region_.top, 1);
  const int y1 = std::min(h, region_.bottom);
  const int x0 = std::max(region_.left, 1);
  const int x1 = std::min(w - 1, region_.right);
  // With nothing to scan only the background label remains, which still counts as a successful
  // labeling.
  if (y0 >= y1 || x0 >= x1) {
    runs_.clear();
    labelCount_ = 1;
    return 0;
  }
  int r = LabelRuns(y0, y1, [&](int y, auto emit) { FindRuns8(mask.GetLine(y), x0, x1, key, emit); });
  if (r != 0) return r;
  for (int y = y0; y < y1; ++y) {
    uint16_t* out = labels.GetLine(y);
    for (size_t i = rowStart_[y - y0]; i < rowStart_[y - y0 + 1]; ++i)
      std::fill(out + runs_[i].x0, out + runs_[i].x1, static_cast<uint16_t>(runs_[i].label));
  }
  return 0;
}

// Works in place, with the image being both source and result. A region that reaches outside the
// image is refused here, not clipped.
int Labeling::StartLabeling(Img16Bit& image, uint16_t key) {
  trace_.Print(TRACE_DETAIL, "StartLabeling()");
  if (!image.IsAllocated()) {
    trace_.Error("InputImage is not allocated");
    return -1;
  }
  const int w = image.GetWidth();
  const int h = image.GetHeight();
  if (region_.top < 0 || region_.left < 0 || region_.bottom > h || region_.right > w) {
    trace_.Error("Region is bigger than size of image!");
    return -1;
  }
  // The region's top row and its first and last columns are not searched; they end up as 0.
  const int y0 = region_.top + 1;
  const int x0 = region_.left + 1;
  const int x1 = region_.right - 1;
  int r = 0;
  if (y0 < region_.bottom && x0 < x1) {
    r = LabelRuns(y0, region_.bottom,
                  [&](int y, auto emit) { FindRuns16(image.GetLine(y), x0, x1, key, emit); });
  } else {
    runs_.clear();
    labelCount_ = 1;
  }
  // Leaving before the first write keeps the image unchanged when labeling fails.
  if (r != 0) return r;
  // All runs are already collected, so the key pixels can now be overwritten. Each row is zeroed
  // first and then receives its labels.
  for (int y = region_.top; y < region_.bottom; ++y) {
    uint16_t* out = image.GetLine(y);
    if (region_.right > region_.left) std::fill(out + region_.left, out + region_.right, uint16_t{0});
    // rowStart_ is only valid after LabelRuns. When that was skipped, runs_ is empty and this test
    // keeps the old row table from being used.
    if (y < y0 || runs_.empty()) continue;
    for (size_t i = rowStart_[y - y0]; i < rowStart_[y - y0 + 1]; ++i)
      std::fill(out + runs_[i].x0, out + runs_[i].x1, static_cast<uint16_t>(runs_[i].label));
  }
  return 0;
}

void Labeling::CalcHistogram(LabelHistogram& histogram, const Img16Bit& labels) const {
  if (labelCount_ == 0 || !labels.IsAllocated()) return;
  PrepareHistogram(histogram, labelCount_);
  for (int y = 0; y < labels.GetHeight(); ++y)
    CountRow(labels.GetLine(y), labels.GetWidth(), labelCount_, histogram.entries.get());
  // A total other than zero is also what tells the later methods that the histogram has been
  // filled.
  histogram.total += labels.GetWidth() * labels.GetHeight();
}

void Labeling::CalcRegionHistogram(LabelHistogram& histogram, const Img16Bit& labels) const {
  if (labelCount_ == 0 || !labels.IsAllocated()) return;
  PrepareHistogram(histogram, labelCount_);
  const int x0 = std::max(region_.left, 0);
  const int x1 = std::min(region_.right, labels.GetWidth());
  const int y0 = std::max(region_.top, 0);
  const int y1 = std::min(region_.bottom, labels.GetHeight());
  for (int y = y0; y < y1; ++y)
    if (x1 > x0) CountRow(labels.GetLine(y) + x0, x1 - x0, labelCount_, histogram.entries.get());
  histogram.total += (region_.right - region_.left) * (region_.bottom - region_.top);
}

int Labeling::CountLargeLabels(const LabelHistogram& histogram, int* lastLabel) const {
  if (histogram.total == 0 || !histogram.entries) return 0;
  int n = 0;
  // Starts at 1 to leave out the background. Only areas strictly above minSize_ count, and
  // lastLabel receives the highest such label or stays untouched.
  for (int i = 1; i < histogram.count; ++i) {
    if (histogram.entries[i] > minSize_) {
      ++n;
      if (lastLabel) *lastLabel = i;
    }
  }
  return n;
}

int Labeling::Get_PropertiesAndmRVI(const Img16Bit& labels, std::vector<Blob>& blobs,
                                    const LabelHistogram& histogram) {
  trace_.Print(TRACE_DETAIL, "Get_PropertiesAndmRVI");
  if (!labels.IsAllocated()) {
    trace_.Error("InputImage is not allocated");
    return -1;
  }
  if (histogram.total == 0 || !histogram.entries) {
    trace_.Error("histogram is not calculated");
    return -1;
  }
  if (labelCount_ == 0) {
    trace_.Error("no labels found");
    return -1;
  }
  const int h = labels.GetHeight();
  const int32_t count = std::min(labelCount_, histogram.count);
  // Coordinate sums and pixel count of one label, held in 64 bits since sums over a large image
  // can exceed 32.
  struct Sums {
    uint64_t x = 0, y = 0, n = 0;
  };
  std::vector<Sums> sums;
  try {
    blobs.clear();
    blobs.resize(labelCount_);
    sums.resize(labelCount_);
    // During the scan blobs is indexed by label and m_RVI by absolute image row. Only labels above
    // minSize_ get rows, and the scan skips the others by the same test.
    for (int32_t i = 1; i < count; ++i) {
      if (histogram.entries[i] > minSize_) {
        blobs[i].m_RVI.assign(h, BlobRun{});
        blobs[i].area = histogram.entries[i];
        blobs[i].label = i;
      }
    }
  } catch (const std::bad_alloc&) {
    trace_.Error("buffer allocation failed");
    return -1;
  }
  const int x0 = std::max(region_.left, 0);
  const int x1 = std::min(region_.right, labels.GetWidth());
  const int y0 = std::max(region_.top, 0);
  const int y1 = std::min(region_.bottom, h);
  for (int y = y0; y < y1; ++y) {
    const uint16_t* row = labels.GetLine(y);
    int x = x0;
    while (x < x1) {
      const uint16_t c = row[x];
      int e = x + 1;
      while (e < x1 && row[e] == c) ++e;
      const int xa = x, xb = e - 1;  // inclusive
      x = e;
      if (c == 0 || c >= count || histogram.entries[c] <= minSize_) continue;
      Blob& b = blobs[c];
      BlobRun& run = b.m_RVI[y];
      // The end is overwritten by each further piece in the row while the start stays, so one run
      // spans from the first to the last piece, gaps included.
      run.end = POINT{xb, y};
      // The start is taken while it is still 0, pixel by pixel, as if column 0 were unset.
      if (run.start.x == 0) run.start = POINT{(xa == 0 && xb > 0) ? 1 : xa, y};
      Sums& s = sums[c];
      const uint64_t len = static_cast<uint64_t>(xb - xa + 1);
      // Sums the columns xa to xb as an arithmetic series: for 3 to 6 this is (3 + 6) * 4 / 2 =
      // 18.
      s.x += (static_cast<uint64_t>(xa) + static_cast<uint64_t>(xb)) * len / 2;
      s.y += static_cast<uint64_t>(y) * len;
      s.n += len;
      // The strict comparisons keep the first piece found when several are equally far out.
      if (y < b.top.y) b.top = POINT{xa, y};
      if (y > b.bottom.y) b.bottom = POINT{xa, y};
      if (xa < b.left.x) b.left = POINT{xa, y};
      if (xb > b.right.x) b.right = POINT{xb, y};
    }
  }
  std::vector<Blob> kept;
  for (int32_t i = 0; i < labelCount_; ++i) {
    Blob& b = blobs[i];
    const Sums& s = sums[i];
    // The background and labels that were too small have no sums, and skipping them also prevents
    // a division by zero below.
    if (s.x == 0) continue;
    b.centre = POINT{static_cast<int32_t>(s.x / s.n), static_cast<int32_t>(s.y / s.n)};
    b.area = static_cast<int32_t>(s.n);
    // The rows below the blob go first, while m_RVI is still indexed by image row, and then those
    // above it. A blob in rows 20 to 29 is cut to 30 entries and then loses 20, leaving its top
    // row at index 0.
    if (b.bottom.y + 1 < static_cast<int32_t>(b.m_RVI.size())) b.m_RVI.resize(b.bottom.y + 1);
    b.m_RVI.erase(b.m_RVI.begin(), b.m_RVI.begin() + std::min<size_t>(b.top.y, b.m_RVI.size()));
    // Blobs centred above row 10 are dropped. The rest move together, so afterwards the index is
    // no longer the label.
    if (b.centre.y >= 10) kept.push_back(std::move(b));
  }
  blobs = std::move(kept);
  return 0;
}

int Labeling::RemoveLabels(const Img16Bit& labels, Img8Bit& image, int threshold, uint8_t value) {
  trace_.Print(TRACE_DETAIL, "RemoveLabels()");
  if (!labels.IsAllocated() || !image.IsAllocated() || labels.GetWidth() != image.GetWidth() ||
      labels.GetHeight() != image.GetHeight()) {
    trace_.Error("InputImage is not allocated");
    return -1;
  }
  if (labelCount_ == 0) return 0;
  LabelHistogram h;
  CalcHistogram(h, labels);
  std::vector<uint8_t> remove(labelCount_);
  // Label 0 is judged like the others, so a background smaller than the threshold is overwritten
  // as well.
  for (int32_t i = 0; i < labelCount_; ++i) remove[i] = h.entries[i] < threshold;
  const int w = image.GetWidth();
  for (int y = 0; y < image.GetHeight(); ++y) {
    const uint16_t* l = labels.GetLine(y);
    uint8_t* p = image.GetLine(y);
    for (int x = 0; x < w; ++x)
      if (l[x] < labelCount_ && remove[l[x]]) p[x] = value;
  }
  return 0;
}

// Clears the blob's whole bounding box, both ends included, so pixels of other objects inside it
// become 0 too.
int Labeling::RemoveSingleLabel(Img8Bit& image, const Blob& blob) {
  trace_.Print(TRACE_DETAIL, "RemoveSingleLabel()");
  if (!image.IsAllocated() || blob.bottom.y < blob.top.y) return 0;
  const int y0 = std::max(blob.top.y, 0);
  const int y1 = std::min(blob.bottom.y, image.GetHeight() - 1);
  const int x0 = std::max(blob.left.x, 0);
  const int x1 = std::min(blob.right.x, image.GetWidth() - 1);
  if (x1 < x0) return 0;
  for (int y = y0; y <= y1; ++y) std::memset(image.GetLine(y) + x0, 0, x1 - x0 + 1);
  return 0;
}
