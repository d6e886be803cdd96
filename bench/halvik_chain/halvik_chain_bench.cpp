// The whole HALVIK flat chain per frame on one core: a raw 3008 x 2208 frame through the steps of
// the channel's FINGER_FLAT_0500 (800 x 750) and TENPRINT_0500 (1600 x 1500) modes, as the
// builder makes them, beside an OpenCV chain of the same work: remap of the trapezoid, the
// finger window, the clean-up outside the finger area and sepFilter2D for the sharpening.
// Prints each pair's times and the ratio ours / OpenCV.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "channel/CaptureModeSettings.h"
#include "channel/Channel.h"
#include "channel/ImgProcStepList.h"
#include "device_test/FakeScanner.h"
#include "models/ChannelFactory.h"
#include "models/ModelParamsHalvik.h"
#include "scanner/EnumNames.h"

namespace {

using namespace ORVA;

constexpr SIZE kRaw{3008, 2208};
constexpr SIZE kObject{1600, 1500};

struct Peek : Channel {
  static auto Modes() { return &Peek::captureModeSettings; }
};

// A fingerprint-like raw frame: an elliptic finger of ridges in the finger window of a bright
// platen, with some noise; the last 8 columns hold the row marks.
void Fill(Img8Bit& img) {
  img.Alloc(kRaw, false);
  img.SetResolution(500, 500);
  uint32_t seed = 12345;
  const double cx = 1500, cy = 1800, rx = 450, ry = 380;
  for (int y = 0; y < kRaw.cy; ++y) {
    uint8_t* row = img.GetLine(y);
    for (int x = 0; x < kRaw.cx; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const double dx = (x - cx) / rx, dy = (y - cy) / ry;
      const double r = 0.5 + 0.5 * std::sin(0.6 * x + 0.3 * y);
      row[x] = dx * dx + dy * dy < 1.0 ? static_cast<uint8_t>(50 + 150 * r + (seed >> 28))
                                       : static_cast<uint8_t>(225 + (seed >> 28));
    }
  }
}

// The channel of the builder, in production mode so that the steps keep their built-in parameters.
struct HalvikChannel {
  HalvikChannel() : scanner("V101.37") {
    channel.reset(ChannelFactory::CreateInstance_HALVIK_A(&scanner, CHANNEL_HALVIK_A, true, 2, nullptr));
  }
  ImgProcStepList* List(int32_t mode) {
    if (!channel) return nullptr;
    for (CaptureModeSettings* s : channel.get()->*Peek::Modes())
      if (s->GetMode() == mode) return s->GetImgProcStepList();
    return nullptr;
  }
  device_test::FakeScanner scanner;
  std::unique_ptr<Channel> channel;
};

void Ours(benchmark::State& state, int32_t mode) {
  HalvikChannel h;
  ImgProcStepList* list = h.List(mode);
  Img8Bit frame, out;
  Fill(frame);
  SIZE size{0, 0};
  if (!list || list->Init(kRaw) != 0 || list->GetOutputSize(kRaw, &size, true, false) != 0) {
    state.SkipWithError("the chain did not initialise");
    return;
  }
  out.Alloc(size, false);
  ImgProcMetaInfo meta;
  if (list->Execute(PROC_BEGIN, &frame, &out, &meta, true, false) < 0) {
    state.SkipWithError("the chain refused the frame");
    return;
  }
  for (auto _ : state) list->Execute(PROC_BEGIN, &frame, &out, &meta, true, false);
  state.counters["width"] = out.GetWidth();
  list->Exit();
}

// The OpenCV chain: fixed-point remap maps of the trapezoid model, built once.
struct CvChain {
  CvChain() {
    const GeoCorrTrapez_Params_HALVIK_A model(RECT{0, 0, 0, 0});
    const TrapezParams& t = model.GetTrapezParams();
    cv::Mat mapX(kObject.cy, kObject.cx, CV_32FC1), mapY(kObject.cy, kObject.cx, CV_32FC1);
    for (int y = 0; y < kObject.cy; ++y)
      for (int x = 0; x < kObject.cx; ++x) {
        GeoPoint img;
        t.PtObjToImg(GeoPoint{double(x), double(y)}, img);
        mapX.at<float>(y, x) = static_cast<float>(img.x);
        mapY.at<float>(y, x) = static_cast<float>(img.y);
      }
    cv::convertMaps(mapX, mapY, map1, map2, CV_16SC2);
    const double k[5] = {-13, -204, 1434, -204, -13};
    kernelY = cv::Mat(5, 1, CV_64F);
    for (int i = 0; i < 5; ++i) kernelY.at<double>(i) = k[i] / 1000.0;
    kernelX = (cv::Mat_<double>(1, 5) << 0, 0, 1, 0, 0);
  }
  // Everything outside the textured finger area turns white, with a soft border: local contrast
  // on a half-size copy, thresholded, closed, and a blurred mask blended towards white.
  void CleanUp(const cv::Mat& in, cv::Mat& out) {
    cv::resize(in, half, cv::Size(in.cols / 2, in.rows / 2), 0, 0, cv::INTER_NEAREST);
    half.convertTo(halfF, CV_32F);
    cv::boxFilter(halfF, mean, CV_32F, cv::Size(9, 9));
    cv::boxFilter(halfF.mul(halfF), sq, CV_32F, cv::Size(9, 9));
    cv::Mat var = sq - mean.mul(mean);
    cv::threshold(var, mask, 400.0, 255.0, cv::THRESH_BINARY);
    mask.convertTo(mask8, CV_8U);
    cv::morphologyEx(mask8, mask8, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_ELLIPSE, {7, 7}));
    cv::resize(mask8, full, in.size(), 0, 0, cv::INTER_NEAREST);
    cv::blur(full, full, cv::Size(9, 9));
    cv::subtract(cv::Scalar(255), in, inverse);
    cv::multiply(inverse, full, inverse, 1.0 / 255.0);
    cv::subtract(cv::Scalar(255), inverse, out);
  }
  void Run(const cv::Mat& raw, bool finger, cv::Mat& out) {
    // The row marks go, the image offset is a view; the defect program is empty.
    const cv::Mat sensor = raw(cv::Rect(0, 0, raw.cols - 8, raw.rows));
    cv::remap(sensor, object, map1, map2, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(255));
    const cv::Mat area = finger ? object(cv::Rect(400, 750, 800, 750)) : object;
    CleanUp(area, cleaned);
    cv::sepFilter2D(cleaned, out, CV_8U, kernelX, kernelY);
  }
  cv::Mat map1, map2, kernelX, kernelY, object, cleaned;
  cv::Mat half, halfF, mean, sq, mask, mask8, full, inverse;
};

void OpenCv(benchmark::State& state, bool finger) {
  cv::setNumThreads(1);
  Img8Bit frame;
  Fill(frame);
  const cv::Mat raw(frame.GetHeight(), frame.GetWidth(), CV_8UC1, frame.GetMemPtr());
  CvChain chain;
  cv::Mat out;
  for (auto _ : state) chain.Run(raw, finger, out);
  state.counters["width"] = out.cols;
}

// Keeps the real time of each run so that the pairs' ratios can be printed at the end.
class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // With repetitions, the median stands for the pair.
      if (!r.aggregate_name.empty() && r.aggregate_name != "median") continue;
      std::string name = r.run_name.function_name;
      times[name] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  auto ms = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->UseRealTime(); };
  const struct {
    const char* name;
    int32_t mode;
    bool finger;
  } chains[] = {{"halvik_flat_3008x2208_to_800x750", FINGER_FLAT_0500, true},
                {"halvik_tenprint_3008x2208_to_1600x1500", TENPRINT_0500, false}};
  for (const auto& c : chains) {
    const int32_t mode = c.mode;
    const bool finger = c.finger;
    ms(benchmark::RegisterBenchmark((std::string(c.name) + "/ours").c_str(),
                                    [=](benchmark::State& s) { Ours(s, mode); }));
    ms(benchmark::RegisterBenchmark((std::string(c.name) + "/opencv").c_str(),
                                    [=](benchmark::State& s) { OpenCv(s, finger); }));
  }
  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  for (const auto& c : chains) {
    const std::string n = c.name;
    auto ours = collector.times.find(n + "/ours"), cv = collector.times.find(n + "/opencv");
    if (ours != collector.times.end() && cv != collector.times.end() && cv->second > 0)
      std::printf("%s: ours %.2f ms, OpenCV %.2f ms, ratio %.2f\n", n.c_str(), ours->second, cv->second,
                  ours->second / cv->second);
  }
  return 0;
}
