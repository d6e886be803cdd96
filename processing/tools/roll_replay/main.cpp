// orva-roll-replay: renders a scripted roll of the scene (or reads an exported sequence), feeds
// it through the rolling step as a capture worker would and saves the merged image.
//   orva-roll-replay --png OUT [--method flexible|least-error|vertical] [--surface glass|pad]
//                    [--ppi 500|1000] [--size WxH] [--export DIR] [--replay DIR]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "processing/rolling/ImgProcStep_FingerprintRolling_SW.h"
#include "sim/roll_sequence.h"

namespace {

// Exit code 2 stands for a bad command line; failures later in main return 1.
int Usage() {
  std::fprintf(
      stderr,
      "usage: orva-roll-replay --png OUT [--method flexible|least-error|vertical] [--surface glass|pad]\n"
      "                        [--ppi 500|1000] [--size WxH] [--export DIR] [--replay DIR]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string png, method = "least-error", surfaceName = "glass", exportDir, replayDir;
  uint32_t ppi = 500, width = 800, height = 750;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Each option takes a value, so a last argument without one ends in the usage text before its
    // name is looked at.
    if (i + 1 >= argc) return Usage();
    const char* v = argv[++i];
    if (a == "--png")
      png = v;
    else if (a == "--method")
      method = v;
    else if (a == "--surface")
      surfaceName = v;
    else if (a == "--ppi")
      ppi = uint32_t(std::strtoul(v, nullptr, 10));
    else if (a == "--size") {
      // Both numbers must be read: "800x" yields only one and is refused.
      if (std::sscanf(v, "%ux%u", &width, &height) != 2 || width < 64 || height < 64 || width > 4000 ||
          height > 4000)
        return Usage();
    } else if (a == "--export")
      exportDir = v;
    else if (a == "--replay")
      replayDir = v;
    else
      return Usage();
  }
  // Text that is no number makes strtoul return 0, which is refused here. The output path is
  // required even when a sequence is exported, because the roll is merged in either case.
  if (png.empty() || (ppi != 500 && ppi != 1000)) return Usage();
  const bool pad = surfaceName == "pad";
  if (!pad && surfaceName != "glass") return Usage();

  // The selectors and maps of the model configurations' roll modes.
  int selector;
  // Flexible and least-error use the same map for a given resolution and differ only in the
  // selector.
  std::map<int32_t, int32_t> map;
  if (method == "flexible") {
    selector = 1;
    map =
        ppi == 500 ? std::map<int32_t, int32_t>{{1, 6}, {3, 5}} : std::map<int32_t, int32_t>{{1, 4}, {3, 3}};
  } else if (method == "least-error") {
    selector = 3;
    map =
        ppi == 500 ? std::map<int32_t, int32_t>{{1, 6}, {3, 5}} : std::map<int32_t, int32_t>{{1, 4}, {3, 3}};
  } else if (method == "vertical") {
    selector = 2;
    map = {{2, ppi == 500 ? 8 : 7}};
  } else {
    return Usage();
  }

  std::vector<sim::scene::SequenceFrame> frames;
  if (!replayDir.empty()) {
    if (!sim::scene::ReadSequence(replayDir, &frames)) {
      std::fprintf(stderr, "cannot read the sequence in %s\n", replayDir.c_str());
      return 1;
    }
    // The size of a replayed sequence replaces --size. The resolution is not taken from it, so a
    // 1000 ppi sequence needs --ppi 1000.
    width = frames[0].width;
    height = frames[0].height;
  } else {
    sim::scene::RollPlan plan;
    plan.vertical = method == "vertical";
    // The default height of 750 gives 25 pixels.
    plan.liftTopPx = plan.vertical ? 0.0 : height / 30.0;
    frames = sim::scene::ExportRollSequence(
        ppi, pad ? sim::scene::Surface::kPad : sim::scene::Surface::kGlass, plan, width, height);
  }
  // Written before the step runs, so the sequence is on disk even if the roll then fails.
  if (!exportDir.empty() && !sim::scene::WriteSequence(exportDir, frames)) {
    std::fprintf(stderr, "cannot write the sequence to %s\n", exportDir.c_str());
    return 1;
  }

  ORVA::ImgProcStep_FingerprintRolling_SW step(selector, map, pad);
  const SIZE size{int32_t(width), int32_t(height)};
  if (const ORVA::StatusCode r = step.Init(&size); r != 0) {
    std::fprintf(stderr, "the rolling step does not initialise: %d\n", r);
    return 1;
  }
  Img8Bit dst;
  dst.Alloc(size, true);
  ORVA::ImgProcCtrl ctrl = ORVA::PROC_BEGIN;
  // With this start value an empty sequence skips the loop and is reported as a roll that did not
  // end.
  ORVA::StatusCode last = ORVA::WRN_NEED_MORE_INPUT_IMAGES;
  ORVA::ImgProcMetaInfo meta;
  size_t i = 0;
  for (; i < frames.size(); ++i) {
    Img8Bit frame;
    // The size is checked for every frame, since the copy below takes width bytes per row and
    // relies on it for its offsets.
    if (frame.Alloc(size, true) != 0 || frames[i].width != width || frames[i].height != height) {
      std::fprintf(stderr, "frame %zu does not have the sequence's size\n", i);
      return 1;
    }
    frame.SetResolution(ppi, ppi);
    // The pixels hold row 0 first. Copying through GetLine puts each row in its logical place
    // whatever the row order of the image in memory.
    for (uint32_t y = 0; y < height; ++y)
      std::memcpy(frame.GetLine(int32_t(y)), &frames[i].pixels[size_t(y) * width], width);
    // Starting afresh for each frame means that the properties printed at the end come from the
    // last Execute alone.
    meta = ORVA::ImgProcMetaInfo();
    meta.elapsed = frames[i].elapsed;
    last = step.Execute(ctrl, &frame, &dst, &meta);
    // Success, an error or another warning ends the roll. Leaving here skips the increment, so i
    // is the zero-based index of the frame that ended it.
    if (last != ORVA::WRN_NEED_MORE_INPUT_IMAGES) break;
    ctrl = ORVA::PROC_NEXT;
  }
  if (last == ORVA::WRN_NEED_MORE_INPUT_IMAGES) {
    std::fprintf(stderr, "the roll did not end within %zu frames\n", frames.size());
    return 1;
  }
  std::printf("%zu frames (%ux%u, %u ppi, %s, %s): status %d after frame %zu\n", frames.size(), width, height,
              ppi, surfaceName.c_str(), method.c_str(), last, i);
  std::printf("properties:%s\n", ImgProps_ToString(meta.properties).c_str());
  // Only negative codes are failures; with a positive code, a warning, the merged image is still
  // saved. The status has been printed by now in both cases.
  if (last < 0) return 1;
  if (dst.Save(png.c_str()) != 0) {
    std::fprintf(stderr, "cannot save %s\n", png.c_str());
    return 1;
  }
  std::printf("merged image: %s\n", png.c_str());
  return 0;
}
