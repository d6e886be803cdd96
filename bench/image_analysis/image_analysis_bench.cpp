// Labelling, disc dilation, 5x5 median, the 3x3 rank, minimum and maximum, and the whole
// perfect-image run, each beside its OpenCV peer on the same image, single-threaded; prints
// ours/OpenCV at the end and exits non-zero when a kernel's pixels differ from its peer's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>

#include "image/BinaryMorphology.h"
#include "image/Labeling.h"
#include "image/PerfectImg.h"
#include "image/RankFilter.h"
#include "synthetic_finger.h"

namespace {

cv::Mat Wrap(const Img8Bit& img) {
  // Top-down images only: row 0 of the table is the first memory row.
  return cv::Mat(img.GetHeight(), img.GetWidth(), CV_8UC1, img.GetMemPtr());
}

Img8Bit TopDown(int w, int h) {
  Img8Bit img;
  img.Alloc(w, h, false);
  return img;
}

const std::vector<synthetic::Finger> kFour{
    {9, 19, 13, 21, -6}, {22, 16, 13, 22, -2}, {35, 15, 13, 22, 2}, {48, 19, 12, 19, 6}};

// The perfect-image stand-in for a labelling workload: a finger mask at full size.
Img8Bit FingerMask(int w, int h, uint32_t ppi) {
  Img8Bit img = TopDown(w, h);
  img.SetResolution(ppi, ppi);
  synthetic::Render(img, ppi, kFour, 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.GetLine(y)[x] = img.GetLine(y)[x] < 160 ? 255 : 0;
  return img;
}

// Thresholded smoothed noise: many blobs of many shapes.
Img8Bit BlobNoise(int w, int h) {
  Img8Bit img = TopDown(w, h);
  std::mt19937 rng(11);
  cv::Mat m = Wrap(img);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) m.at<uint8_t>(y, x) = rng() % 256;
  cv::blur(m, m, cv::Size(7, 7));
  cv::threshold(m, m, 132, 255, cv::THRESH_BINARY);
  return img;
}

Img8Bit Grey(int w, int h) {
  Img8Bit img = TopDown(w, h);
  img.SetResolution(1000, 1000);
  synthetic::Render(img, 1000, {{35, 28, 16, 24, 0}, {55, 30, 16, 24, 4}}, 5);
  return img;
}

cv::Mat FixedDisc() {
  static const int runs[11][2] = {{4, 6},  {2, 8}, {1, 9}, {1, 9}, {0, 10}, {0, 10},
                                  {0, 10}, {1, 9}, {1, 9}, {2, 8}, {4, 6}};
  cv::Mat k = cv::Mat::zeros(11, 11, CV_8UC1);
  for (int r = 0; r < 11; ++r)
    for (int c = runs[r][0]; c <= runs[r][1]; ++c) k.at<uint8_t>(r, c) = 1;
  return k;
}

// What a benchmark keeps from one run of its function to the next (warm-up, estimation and
// repetitions each run it again), as a processing step keeps its filter and its output between
// frames: work images and outputs are touched once, not once per run.
// The key is the benchmark's input and what it computes on it.
template <class T>
T& Kept(const void* input, const std::string& what) {
  static std::map<std::pair<const void*, std::string>, std::unique_ptr<T>> kept;
  std::unique_ptr<T>& p = kept[{input, what}];
  if (!p) p = std::make_unique<T>();
  return *p;
}

// Labels of the mask's size, allocated once per benchmark.
Img16Bit& KeptLabels(const Img8Bit& mask, const char* what) {
  Img16Bit& labels = Kept<Img16Bit>(&mask, what);
  if (!labels.IsAllocated()) {
    labels.iwidth = mask.GetWidth();
    labels.iheight = mask.GetHeight();
    labels.Alloc(false);
  }
  return labels;
}

void OursLabel(benchmark::State& state, const Img8Bit& mask) {
  Img16Bit& labels = KeptLabels(mask, __func__);
  for (auto _ : state) {
    labels.Clear();
    Labeling labeling(RECT{0, 0, mask.GetWidth(), mask.GetHeight()}, 0);
    if (labeling.StartLabeling(mask, labels, 255) != 0) state.SkipWithError("labelling failed");
    LabelHistogram hist;
    labeling.CalcHistogram(hist, labels);
    benchmark::DoNotOptimize(hist.entries.get());
    state.counters["labels"] = labeling.GetLabelCount();
  }
}

void CvLabel(benchmark::State& state, const Img8Bit& mask) {
  cv::Mat m = Wrap(mask), stats, centroids;
  cv::Mat& labels = Kept<cv::Mat>(&mask, std::string(__func__));
  for (auto _ : state) {
    int n = cv::connectedComponentsWithStats(m, labels, stats, centroids, 8, CV_32S);
    benchmark::DoNotOptimize(n);
    state.counters["labels"] = n;
  }
}

// The same work as ours: labels only (OpenCV's 8-connected labels are 32-bit; ours 16-bit).
void CvLabelOnly(benchmark::State& state, const Img8Bit& mask) {
  cv::Mat m = Wrap(mask);
  cv::Mat& labels = Kept<cv::Mat>(&mask, std::string(__func__));
  for (auto _ : state) {
    int n = cv::connectedComponents(m, labels, 8, CV_32S);
    benchmark::DoNotOptimize(n);
    state.counters["labels"] = n;
  }
}

void OursBlobs(benchmark::State& state, const Img8Bit& mask) {
  Img16Bit& labels = KeptLabels(mask, __func__);
  for (auto _ : state) {
    labels.Clear();
    Labeling labeling(RECT{0, 0, mask.GetWidth(), mask.GetHeight()}, 885);
    labeling.StartLabeling(mask, labels, 255);
    LabelHistogram hist;
    labeling.CalcHistogram(hist, labels);
    std::vector<Blob> blobs;
    labeling.Get_PropertiesAndmRVI(labels, blobs, hist);
    benchmark::DoNotOptimize(blobs.data());
  }
}

void OursDilate(benchmark::State& state, const Img8Bit& mask) {
  Img8Bit& out = Kept<Img8Bit>(&mask, __func__);
  if (!out.IsAllocated()) out = TopDown(mask.GetWidth(), mask.GetHeight());
  for (auto _ : state)
    DilateBinary_DiscDiameter11_MMX(mask.GetMemPtr(), out.GetMemPtr(), mask.GetWidth(), mask.GetHeight(),
                                    mask.GetWidth());
}

void CvDilate(benchmark::State& state, const Img8Bit& mask) {
  cv::Mat m = Wrap(mask), k = FixedDisc();
  cv::Mat& out = Kept<cv::Mat>(&mask, std::string(__func__));
  for (auto _ : state) cv::dilate(m, out, k, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar(0));
}

struct RankWork {
  std::unique_ptr<RankFilter> filter;
  Img8Bit out;
};

void OursRank(benchmark::State& state, const Img8Bit& img, int r, int rank) {
  RankWork& w = Kept<RankWork>(&img, std::to_string(r) + "/" + std::to_string(rank));
  if (!w.filter) {
    w.filter = std::make_unique<RankFilter>(SIZE{r, r}, rank);
    w.out = TopDown(img.GetWidth(), img.GetHeight());
  }
  for (auto _ : state)
    if (w.filter->Filter(img, w.out) != 0) state.SkipWithError("rank filter failed");
}

void OursMedian(benchmark::State& state, const Img8Bit& img) {
  OursRank(state, img, 2, 12);
}

void CvMedian(benchmark::State& state, const Img8Bit& img) {
  cv::Mat m = Wrap(img);
  cv::Mat& out = Kept<cv::Mat>(&img, std::string(__func__));
  for (auto _ : state) cv::medianBlur(m, out, 5);
}

// The 3x3 kernels: the histogram kernel (median, rank 4) and the separable minimum and maximum.
constexpr int kRank3x3Median = 4, kRank3x3Min = 0, kRank3x3Max = 8;

void OursRank3x3(benchmark::State& state, const Img8Bit& img, int rank) {
  OursRank(state, img, 1, rank);
}

void CvMedian3x3(benchmark::State& state, const Img8Bit& img) {
  cv::Mat m = Wrap(img);
  cv::Mat& out = Kept<cv::Mat>(&img, std::string(__func__));
  for (auto _ : state) cv::medianBlur(m, out, 3);
}

// Minimum and maximum over a 3x3 box; the borders mirror without repeating the edge pixel, as ours.
void CvErodeDilate3x3(const cv::Mat& m, cv::Mat& out, bool dilate) {
  const cv::Mat box = cv::Mat::ones(3, 3, CV_8UC1);
  if (dilate)
    cv::dilate(m, out, box, cv::Point(-1, -1), 1, cv::BORDER_REFLECT_101);
  else
    cv::erode(m, out, box, cv::Point(-1, -1), 1, cv::BORDER_REFLECT_101);
}

void CvMinMax3x3(benchmark::State& state, const Img8Bit& img, bool dilate) {
  cv::Mat m = Wrap(img);
  cv::Mat& out = Kept<cv::Mat>(&img, std::string(__func__) + std::to_string(dilate));
  for (auto _ : state) CvErodeDilate3x3(m, out, dilate);
}

void OursPerfect(benchmark::State& state, const Img8Bit& img) {
  Img8Bit out;
  for (auto _ : state) {
    PerfectImg perfect(false, false);
    if (perfect.Execute(img, out) != 0) state.SkipWithError("perfect image failed");
  }
}

// Collects the real time of every run so that the pairs can be compared at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration) {
        // The fastest repetition: other work on the machine only ever adds time.
        auto it = times.find(r.run_name.function_name);
        const double t = r.GetAdjustedRealTime();
        if (it == times.end() || t < it->second) times[r.run_name.function_name] = t;
      }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

// Pixels of ours differing from theirs, leaving out a border of the given width.
long Differing(const Img8Bit& ours, const cv::Mat& theirs, int border) {
  long diff = 0;
  for (int y = border; y < ours.GetHeight() - border; ++y)
    for (int x = border; x < ours.GetWidth() - border; ++x)
      diff += ours.GetLine(y)[x] != theirs.at<uint8_t>(y, x);
  return diff;
}

// Our kernels against their OpenCV peers on the benchmark images: medians on the interior
// (cv::medianBlur repeats the edge pixel, ours mirrors it), minimum, maximum and disc dilation on
// the whole image. Returns false when any pixel differs.
bool CheckAgreement(const Img8Bit& grey, const Img8Bit& mask) {
  bool agree = true;
  auto report = [&](const char* what, long diff) {
    std::printf("%-52s %ld pixels differ\n", what, diff);
    agree &= diff == 0;
  };
  Img8Bit ours = TopDown(grey.GetWidth(), grey.GetHeight());
  cv::Mat theirs;
  RankFilter(SIZE{2, 2}, 12).Filter(grey, ours);
  cv::medianBlur(Wrap(grey), theirs, 5);
  report("median 5x5 (interior) against cv::medianBlur", Differing(ours, theirs, 2));
  RankFilter(SIZE{1, 1}, kRank3x3Median).Filter(grey, ours);
  cv::medianBlur(Wrap(grey), theirs, 3);
  report("rank 4 of 3x3 (interior) against cv::medianBlur", Differing(ours, theirs, 1));
  RankFilter(SIZE{1, 1}, kRank3x3Min).Filter(grey, ours);
  CvErodeDilate3x3(Wrap(grey), theirs, false);
  report("minimum 3x3 against cv::erode", Differing(ours, theirs, 0));
  RankFilter(SIZE{1, 1}, kRank3x3Max).Filter(grey, ours);
  CvErodeDilate3x3(Wrap(grey), theirs, true);
  report("maximum 3x3 against cv::dilate", Differing(ours, theirs, 0));

  Img8Bit dil = TopDown(mask.GetWidth(), mask.GetHeight());
  DilateBinary_DiscDiameter11_MMX(mask.GetMemPtr(), dil.GetMemPtr(), mask.GetWidth(), mask.GetHeight(),
                                  mask.GetWidth());
  cv::dilate(Wrap(mask), theirs, FixedDisc(), cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar(0));
  report("disc dilation against cv::dilate", Differing(dil, theirs, 0));
  return agree;
}

}  // namespace

// The frame sizes of the scanners, smallest to largest.
const SIZE kFrameSizes[] = {{800, 750}, {1600, 1500}, {3008, 2208}, {9088, 6048}};

std::string Name(SIZE s) {
  return std::to_string(s.cx) + "x" + std::to_string(s.cy);
}

// Four fingers of a slap at 1000 ppi, placed and sized in proportion to the frame, so that the
// work per pixel stays alike from size to size.
Img8Bit SlapAt(SIZE s) {
  const double sx = s.cx * 25.4 / 1000 / 64.0, sy = s.cy * 25.4 / 1000 / 56.0;
  std::vector<synthetic::Finger> fingers;
  for (const synthetic::Finger& f : kFour)
    fingers.push_back({f.cxMm * sx, f.cyMm * sy, f.wMm * sx, f.hMm * sy, f.angleDeg});
  return synthetic::Make(s.cx, s.cy, 1000, fingers, 7);
}

Img8Bit Threshold(const Img8Bit& grey) {
  Img8Bit mask = TopDown(grey.GetWidth(), grey.GetHeight());
  for (int y = 0; y < grey.GetHeight(); ++y)
    for (int x = 0; x < grey.GetWidth(); ++x) mask.GetLine(y)[x] = grey.GetLine(y)[x] < 160 ? 255 : 0;
  return mask;
}

// A top-down copy (the OpenCV wrappers read rows in memory order).
Img8Bit TopDownCopy(const Img8Bit& src) {
  Img8Bit img = TopDown(src.GetWidth(), src.GetHeight());
  img.SetResolution(src.GetXResolution(), src.GetYResolution());
  for (int y = 0; y < src.GetHeight(); ++y) std::memcpy(img.GetLine(y), src.GetLine(y), src.GetWidth());
  return img;
}

struct SizedImages {
  Img8Bit grey, mask;
};

int main(int argc, char** argv) {
  cv::setNumThreads(1);
  cv::setUseOptimized(true);
  static const Img8Bit fingers = FingerMask(1600, 1500, 1000);
  static const Img8Bit noise = BlobNoise(1600, 1500);
  static const Img8Bit grey = Grey(3008, 2208);
  static Img8Bit edges = TopDown(400, 375);
  {
    // A sparse edge map like the perfect-image code dilates.
    std::mt19937 rng(2);
    for (int y = 0; y < 375; ++y)
      for (int x = 0; x < 400; ++x) edges.GetLine(y)[x] = rng() % 100 < 8 ? 255 : 0;
  }
  static const Img8Bit p500s = synthetic::Make(800, 750, 500, {{20, 19, 15, 22, 0}});
  static const Img8Bit p500l = synthetic::Make(1600, 1500, 500, kFour);
  static const Img8Bit p1000 = synthetic::Make(1600, 1500, 1000, {{20, 19, 15, 22, 4}});
  static std::vector<SizedImages> sized;
  for (const SIZE& s : kFrameSizes) {
    SizedImages i;
    i.grey = TopDownCopy(SlapAt(s));
    i.mask = Threshold(i.grey);
    sized.push_back(std::move(i));
  }

  auto reg = [](const std::string& name, auto fn, auto&&... args) {
    benchmark::RegisterBenchmark(name.c_str(), fn, args...)->Unit(benchmark::kMillisecond)->UseRealTime();
  };
  reg("label/blobnoise1600x1500/ours", OursLabel, noise);
  reg("label/blobnoise1600x1500/opencv_labels", CvLabelOnly, noise);
  reg("label/blobnoise1600x1500/opencv_labels_stats", CvLabel, noise);
  reg("dilate/edges400x375/ours", OursDilate, edges);
  reg("dilate/edges400x375/opencv", CvDilate, edges);
  reg("perfect/500ppi_800x750/ours", OursPerfect, p500s);
  reg("perfect/500ppi_1600x1500/ours", OursPerfect, p500l);
  reg("perfect/1000ppi_1600x1500_one/ours", OursPerfect, p1000);
  for (size_t k = 0; k < sized.size(); ++k) {
    const std::string n = Name(kFrameSizes[k]);
    const Img8Bit& g = sized[k].grey;
    const Img8Bit& m = sized[k].mask;
    reg("label/fingers" + n + "/ours", OursLabel, m);
    reg("label/fingers" + n + "/opencv_labels", CvLabelOnly, m);
    reg("label/fingers" + n + "/opencv_labels_stats", CvLabel, m);
    reg("label+blobs/fingers" + n + "/ours", OursBlobs, m);
    reg("dilate/fingers" + n + "/ours", OursDilate, m);
    reg("dilate/fingers" + n + "/opencv", CvDilate, m);
    reg("median5x5/" + n + "/ours", OursMedian, g);
    reg("median5x5/" + n + "/opencv", CvMedian, g);
    reg("rank3x3_median/" + n + "/ours", OursRank3x3, g, kRank3x3Median);
    reg("rank3x3_median/" + n + "/opencv", CvMedian3x3, g);
    reg("min3x3/" + n + "/ours", OursRank3x3, g, kRank3x3Min);
    reg("min3x3/" + n + "/opencv", CvMinMax3x3, g, false);
    reg("max3x3/" + n + "/ours", OursRank3x3, g, kRank3x3Max);
    reg("max3x3/" + n + "/opencv", CvMinMax3x3, g, true);
    reg("perfect/1000ppi_" + n + "/ours", OursPerfect, g);
  }

  benchmark::Initialize(&argc, argv);
  bool agree = CheckAgreement(grey, fingers);
  for (const SizedImages& i : sized) agree &= CheckAgreement(i.grey, i.mask);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nours / OpenCV (single thread):\n");
  for (const auto& [name, t] : reporter.times) {
    const size_t cut = name.rfind("/ours");
    if (cut == std::string::npos) continue;
    const std::string base = name.substr(0, cut + 1);
    bool paired = false;
    for (auto peer = reporter.times.lower_bound(base + "opencv");
         peer != reporter.times.end() && peer->first.compare(0, base.size() + 6, base + "opencv") == 0;
         ++peer) {
      std::printf("  %-40s vs %-20s %.2f\n", base.substr(0, cut).c_str(),
                  peer->first.substr(base.size()).c_str(), t / peer->second);
      paired = true;
    }
    if (!paired) std::printf("  %-40s %.3f ms per frame (no peer)\n", base.substr(0, cut).c_str(), t);
  }
  // The perfect-image run should grow with the pixel count.
  const double px0 = double(kFrameSizes[0].cx) * kFrameSizes[0].cy;
  auto t0 = reporter.times.find("perfect/1000ppi_" + Name(kFrameSizes[0]) + "/ours");
  for (const SIZE& s : kFrameSizes) {
    auto t = reporter.times.find("perfect/1000ppi_" + Name(s) + "/ours");
    if (t == reporter.times.end() || t0 == reporter.times.end()) continue;
    std::printf("  perfect %-10s time x%.1f for pixels x%.1f\n", Name(s).c_str(), t->second / t0->second,
                double(s.cx) * s.cy / px0);
  }
  if (!agree) {
    std::printf("\nFAILED: a kernel differs from its OpenCV peer (see above)\n");
    return 1;
  }
  return 0;
}
