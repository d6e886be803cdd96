// Labelling, disc dilation, 5x5 median, the 3x3 rank, minimum and maximum, and the whole
// perfect-image run, each beside its OpenCV peer on the same image, single-threaded; prints
// ours/OpenCV at the end and exits non-zero when a kernel's pixels differ from its peer's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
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

void OursLabel(benchmark::State& state, const Img8Bit& mask) {
  Img16Bit labels;
  labels.iwidth = mask.GetWidth();
  labels.iheight = mask.GetHeight();
  labels.Alloc(false);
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
  cv::Mat m = Wrap(mask), labels, stats, centroids;
  for (auto _ : state) {
    int n = cv::connectedComponentsWithStats(m, labels, stats, centroids, 8, CV_32S);
    benchmark::DoNotOptimize(n);
    state.counters["labels"] = n;
  }
}

void OursBlobs(benchmark::State& state, const Img8Bit& mask) {
  Img16Bit labels;
  labels.iwidth = mask.GetWidth();
  labels.iheight = mask.GetHeight();
  labels.Alloc(false);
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
  Img8Bit out = TopDown(mask.GetWidth(), mask.GetHeight());
  for (auto _ : state)
    DilateBinary_DiscDiameter11_MMX(mask.GetMemPtr(), out.GetMemPtr(), mask.GetWidth(), mask.GetHeight(),
                                    mask.GetWidth());
}

void CvDilate(benchmark::State& state, const Img8Bit& mask) {
  cv::Mat m = Wrap(mask), out, k = FixedDisc();
  for (auto _ : state) cv::dilate(m, out, k, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar(0));
}

void OursMedian(benchmark::State& state, const Img8Bit& img) {
  Img8Bit out = TopDown(img.GetWidth(), img.GetHeight());
  RankFilter median(SIZE{2, 2}, 12);
  for (auto _ : state) median.Filter(img, out);
}

void CvMedian(benchmark::State& state, const Img8Bit& img) {
  cv::Mat m = Wrap(img), out;
  for (auto _ : state) cv::medianBlur(m, out, 5);
}

// The 3x3 kernels: the histogram kernel (median, rank 4) and the separable minimum and maximum.
constexpr int kRank3x3Median = 4, kRank3x3Min = 0, kRank3x3Max = 8;

void OursRank3x3(benchmark::State& state, const Img8Bit& img, int rank) {
  Img8Bit out = TopDown(img.GetWidth(), img.GetHeight());
  RankFilter filter(SIZE{1, 1}, rank);
  for (auto _ : state)
    if (filter.Filter(img, out) != 0) state.SkipWithError("rank filter failed");
}

void CvMedian3x3(benchmark::State& state, const Img8Bit& img) {
  cv::Mat m = Wrap(img), out;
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
  cv::Mat m = Wrap(img), out;
  for (auto _ : state) CvErodeDilate3x3(m, out, dilate);
}

void OursPerfect(benchmark::State& state, const Img8Bit& img) {
  Img8Bit out;
  for (auto _ : state) {
    PerfectImg perfect(false, false);
    if (perfect.Execute(img, out) != 0) state.SkipWithError("perfect image failed");
  }
}

// Collects the mean real time of every run so that the pairs can be compared at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration) times[r.benchmark_name()] = r.GetAdjustedRealTime();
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

  benchmark::RegisterBenchmark("label/fingers1600x1500/ours", OursLabel, fingers);
  benchmark::RegisterBenchmark("label/fingers1600x1500/opencv", CvLabel, fingers);
  benchmark::RegisterBenchmark("label/blobnoise1600x1500/ours", OursLabel, noise);
  benchmark::RegisterBenchmark("label/blobnoise1600x1500/opencv", CvLabel, noise);
  benchmark::RegisterBenchmark("label+blobs/fingers1600x1500/ours", OursBlobs, fingers);
  benchmark::RegisterBenchmark("dilate/fingers1600x1500/ours", OursDilate, fingers);
  benchmark::RegisterBenchmark("dilate/fingers1600x1500/opencv", CvDilate, fingers);
  benchmark::RegisterBenchmark("dilate/edges400x375/ours", OursDilate, edges);
  benchmark::RegisterBenchmark("dilate/edges400x375/opencv", CvDilate, edges);
  benchmark::RegisterBenchmark("median5x5/3008x2208/ours", OursMedian, grey);
  benchmark::RegisterBenchmark("median5x5/3008x2208/opencv", CvMedian, grey);
  benchmark::RegisterBenchmark("rank3x3_median/3008x2208/ours", OursRank3x3, grey, kRank3x3Median);
  benchmark::RegisterBenchmark("rank3x3_median/3008x2208/opencv", CvMedian3x3, grey);
  benchmark::RegisterBenchmark("min3x3/3008x2208/ours", OursRank3x3, grey, kRank3x3Min);
  benchmark::RegisterBenchmark("min3x3/3008x2208/opencv", CvMinMax3x3, grey, false);
  benchmark::RegisterBenchmark("max3x3/3008x2208/ours", OursRank3x3, grey, kRank3x3Max);
  benchmark::RegisterBenchmark("max3x3/3008x2208/opencv", CvMinMax3x3, grey, true);
  benchmark::RegisterBenchmark("perfect/500ppi_800x750/ours", OursPerfect, p500s);
  benchmark::RegisterBenchmark("perfect/500ppi_1600x1500/ours", OursPerfect, p500l);
  benchmark::RegisterBenchmark("perfect/1000ppi_1600x1500/ours", OursPerfect, p1000);

  benchmark::Initialize(&argc, argv);
  const bool agree = CheckAgreement(grey, fingers);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nours / OpenCV (single thread):\n");
  for (const auto& [name, t] : reporter.times) {
    const size_t cut = name.rfind("/ours");
    if (cut == std::string::npos) continue;
    const std::string base = name.substr(0, cut);
    auto peer = reporter.times.find(base + "/opencv");
    if (peer != reporter.times.end())
      std::printf("  %-32s %.2f\n", base.c_str(), t / peer->second);
    else
      std::printf("  %-32s %.3f ms per frame (no peer)\n", base.c_str(), t / 1e6);
  }
  if (!agree) {
    std::printf("\nFAILED: a kernel differs from its OpenCV peer (see above)\n");
    return 1;
  }
  return 0;
}
