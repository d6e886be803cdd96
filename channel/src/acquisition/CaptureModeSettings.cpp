/*
 * Holds the parameters of one capture mode: resolutions, camera mode, buffer length, the image
 * geometry, and links to the micro-scan settings, the processing steps and the offset corrector. A
 * record is either filled in by the long constructor or starts empty through Reset, and assignment
 * copies it member by member into another object. Such a copy points at the same micro-scan
 * settings and step list as its source. Since the destructor deletes the micro-scan settings, the
 * two objects have to agree on which of them still holds that pointer at the end. Dump writes the
 * whole state to a trace.
 */
#include "channel/CaptureModeSettings.h"

#include "channel/IOffsetImageCorrectorHW.h"
#include "channel/MicroScanSettings.h"
#include "foundation/FunctionTrace.h"
#include "foundation/TraceChannel.h"
#include "scanner/EnumNames.h"

namespace ORVA {
namespace {

// Width and height of -1 cannot belong to a real image, so they mark a geometry that has not been
// configured yet. The fields not set here keep what ImageGeometry itself gives them.
ImageGeometry UnsetGeometry() {
  ImageGeometry g;
  g.Width = g.Height = g.OffsX = g.OffsY = -1;
  g.CamMode = 0xFF;
  return g;
}

}  // namespace

// The record takes over microScanSettings, which its destructor deletes, and offsetImageCorrector,
// which goes into a smart pointer. The step list is merely referred to: the destructor does
// nothing with it.
CaptureModeSettings::CaptureModeSettings(
    int32_t mode, double rawResolutionX, double rawResolutionY, double captureResolutionX,
    double captureResolutionY, double targetResolutionX, double targetResolutionY, int32_t camMode,
    bool singleShotMode, int32_t invalidImageCount, int32_t bufLen, MicroScanSettings* microScanSettings,
    ImgProcStepList* stepList, int32_t lanaOffsX, int32_t lanaOffsY, bool initializeBackCorr,
    int32_t backCorrAvgParam, IOffsetImageCorrectorHW* offsetImageCorrector, bool supportsClipToActiveArea,
    bool verticalFlipActiveArea, int32_t activeAreaParameterGranularity)
    : MicroScanSettings_(microScanSettings),
      Mode(mode),
      RawResolutionX(rawResolutionX),
      RawResolutionY(rawResolutionY),
      CaptureResolutionX(captureResolutionX),
      CaptureResolutionY(captureResolutionY),
      TargetResolutionX(targetResolutionX),
      TargetResolutionY(targetResolutionY),
      CamMode(camMode),
      SingleShotMode(singleShotMode),
      InvalidImageCount(invalidImageCount),
      geometry_(UnsetGeometry()),
      BufLen(bufLen),
      ImgProcStepList_(stepList),
      LanaOffsX(lanaOffsX),
      LanaOffsY(lanaOffsY),
      InitializeBackCorr(initializeBackCorr),
      BackCorrAvgParam(backCorrAvgParam),
      OffsetImageCorrector(offsetImageCorrector),
      SupportsClipToActiveArea(supportsClipToActiveArea),
      VerticalFlipActiveArea(verticalFlipActiveArea),
      ActiveAreaParameterGranularity(activeAreaParameterGranularity) {}

// Reset leaves geometry_ alone, so the geometry has to be set in the initializer list.
CaptureModeSettings::CaptureModeSettings() : geometry_(UnsetGeometry()) {
  Reset();
}

CaptureModeSettings::~CaptureModeSettings() {
  delete MicroScanSettings_;
  OffsetImageCorrector.reset();
}

// Pointers are copied, not what they point at. The micro-scan settings held before are overwritten
// without being deleted, so a target that owns some must part with them first.
CaptureModeSettings& CaptureModeSettings::operator=(const CaptureModeSettings& other) {
  if (this == &other) return *this;
  MicroScanSettings_ = other.MicroScanSettings_;
  Mode = other.Mode;
  RawResolutionX = other.RawResolutionX;
  RawResolutionY = other.RawResolutionY;
  CaptureResolutionX = other.CaptureResolutionX;
  CaptureResolutionY = other.CaptureResolutionY;
  TargetResolutionX = other.TargetResolutionX;
  TargetResolutionY = other.TargetResolutionY;
  CamMode = other.CamMode;
  SingleShotMode = other.SingleShotMode;
  InvalidImageCount = other.InvalidImageCount;
  geometry_ = other.geometry_;
  BufLen = other.BufLen;
  ImgProcStepList_ = other.ImgProcStepList_;
  LanaOffsX = other.LanaOffsX;
  LanaOffsY = other.LanaOffsY;
  InitializeBackCorr = other.InitializeBackCorr;
  BackCorrAvgParam = other.BackCorrAvgParam;
  OffsetImageCorrector = other.OffsetImageCorrector;
  SupportsClipToActiveArea = other.SupportsClipToActiveArea;
  VerticalFlipActiveArea = other.VerticalFlipActiveArea;
  ActiveAreaParameterGranularity = other.ActiveAreaParameterGranularity;
  return *this;
}

// Drops the micro-scan pointer without deleting it, which lets a copy forget settings that belong
// to another record. The geometry stays as it was.
void CaptureModeSettings::Reset() {
  Mode = NONE;
  RawResolutionX = RawResolutionY = 0;
  CaptureResolutionX = CaptureResolutionY = 0;
  TargetResolutionX = TargetResolutionY = 0;
  // Dump prints this value as 0xffffffff, because it casts the mode to unsigned.
  CamMode = -1;
  SingleShotMode = false;
  InvalidImageCount = 0;
  BufLen = 0;
  MicroScanSettings_ = nullptr;
  ImgProcStepList_ = nullptr;
  LanaOffsX = LanaOffsY = 0;
  InitializeBackCorr = false;
  BackCorrAvgParam = 0;
  OffsetImageCorrector.reset();
  SupportsClipToActiveArea = false;
  // The flip and the granularity of 4 are the two defaults here that are not zero, false or empty.
  VerticalFlipActiveArea = true;
  ActiveAreaParameterGranularity = 4;
}

// Lets go of the corrector held so far and takes over the new one; null leaves the record without
// one. A record assigned from this one earlier keeps the corrector it had.
void CaptureModeSettings::SetOffsetImageCorrector(IOffsetImageCorrectorHW* corrector) {
  OffsetImageCorrector.reset(corrector);
}

void CaptureModeSettings::Dump(TraceChannel* trace, const char* label) const {
  // A null label becomes an empty string because %s must not be given a null pointer. The scope is
  // created before the check of trace, so it receives a null trace as well.
  FunctionTrace scope(trace, 64, "CaptureModeSettings::Dump", "%s", label ? label : "");
  if (!trace) return;
  const ImageGeometry& g = geometry_;
  trace->Print(64,
               "Mode= %s; Resolution(X*Y/ppi): Raw= %5.2f*%5.2f; Capture= %5.2f*%5.2f; Target= %5.2f*%5.2f",
               CaptureModeToString(Mode).c_str(), RawResolutionX, RawResolutionY, CaptureResolutionX,
               CaptureResolutionY, TargetResolutionX, TargetResolutionY);
  trace->Print(64, "CamMode= 0x%x; SingleShotMode= %d; InvalidImageCount= %d; bufLen= %d",
               static_cast<unsigned>(CamMode), SingleShotMode ? 1 : 0, InvalidImageCount, BufLen);
  trace->Print(64, "OffsX= %ld; OffsY= %ld; Width= %ld; Height= %4ld; FrameTime= %ldms", long(g.OffsX),
               long(g.OffsY), long(g.Width), long(g.Height), long(g.FrameTime));
  trace->Print(64, "LANA: OffsX= %d; OffsY= %d", LanaOffsX, LanaOffsY);
  // The cast through uint32_t keeps a negative value at eight hex digits where long has 64 bits:
  // -1 prints as 0xffffffff rather than as sixteen digits.
  trace->Print(64, "CamFeatures= 0x%08lx (CamMode= 0x%02x; Interlace= %d; MirrorX= %d; MirrorY= %d)",
               static_cast<unsigned long>(static_cast<uint32_t>(g.CamFeatures)), g.CamMode, g.Interlace,
               g.MirrorX, g.MirrorY);
  trace->Print(64, "InitializeBackCorr= %d; BackCorrAvgParam= %d; offsetImageCorrector= %p",
               InitializeBackCorr ? 1 : 0, BackCorrAvgParam, static_cast<void*>(OffsetImageCorrector.get()));
  trace->Print(
      64, "SupportsClipToActiveArea= %d, VerticalFlipActiveArea= %d, ActiveAreaParameterGranularity= %d.",
      SupportsClipToActiveArea ? 1 : 0, VerticalFlipActiveArea ? 1 : 0, ActiveAreaParameterGranularity);
}

}  // namespace ORVA
