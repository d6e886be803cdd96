// Labelling, disc dilation, 5x5 median and the whole perfect-image run, each beside its OpenCV
// peer on the same image, single-threaded; prints ours/OpenCV at the end.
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

// Interior agreement of the two median filters and the two dilations (borders differ by design).
void CheckAgreement(const Img8Bit& grey, const Img8Bit& mask) {
  Img8Bit ours = TopDown(grey.GetWidth(), grey.GetHeight());
  RankFilter(SIZE{2, 2}, 12).Filter(grey, ours);
  cv::Mat theirs;
  cv::medianBlur(Wrap(grey), theirs, 5);
  long diff = 0;
  for (int y = 2; y < grey.GetHeight() - 2; ++y)
    for (int x = 2; x < grey.GetWidth() - 2; ++x) diff += ours.GetLine(y)[x] != theirs.at<uint8_t>(y, x);
  std::printf("median 5x5 interior pixels differing from cv::medianBlur: %ld\n", diff);
  Img8Bit dil = TopDown(mask.GetWidth(), mask.GetHeight());
  DilateBinary_DiscDiameter11_MMX(mask.GetMemPtr(), dil.GetMemPtr(), mask.GetWidth(), mask.GetHeight(),
                                  mask.GetWidth());
  cv::Mat cvDil;
  cv::dilate(Wrap(mask), cvDil, FixedDisc(), cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar(0));
  diff = 0;
  for (int y = 0; y < mask.GetHeight(); ++y)
    for (int x = 0; x < mask.GetWidth(); ++x) diff += dil.GetLine(y)[x] != cvDil.at<uint8_t>(y, x);
  std::printf("disc dilation pixels differing from cv::dilate: %ld\n", diff);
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
  benchmark::RegisterBenchmark("perfect/500ppi_800x750/ours", OursPerfect, p500s);
  benchmark::RegisterBenchmark("perfect/500ppi_1600x1500/ours", OursPerfect, p500l);
  benchmark::RegisterBenchmark("perfect/1000ppi_1600x1500/ours", OursPerfect, p1000);

  benchmark::Initialize(&argc, argv);
  CheckAgreement(grey, fingers);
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
  return 0;
}
