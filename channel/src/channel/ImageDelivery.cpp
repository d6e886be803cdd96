// Handing captured images to the client: waiting, reading, giving back and post-processing.
#include <chrono>
#include "channel/Channel.h"
#include "channel/ImgProcStepList.h"
#include "channel/WorkImage.h"
#include "foundation/FunctionTrace.h"
#include "foundation/TraceChannel.h"
#include "foundation/vlThreadSleep.h"
#include "processing/ImgProcStep.h"

namespace ORVA {
namespace {
// Used for a last look at the queue after the capture has ended, when a long wait would gain
// nothing.
constexpr uint32_t kDrainWaitMs = 1;
}

// Waits until an image can be read but does not take it; GetNextImage does that. The reader lock
// is tried without waiting and held throughout, so a second reader of the same queue gets
// ERR_CHANNEL_BUSY at once.
StatusCode Channel::WaitForImage(int32_t timeoutMs, bool intermediate) {
  StatusCode result = _GetInitializationState();
  if (result != STATUS_OK) return result;
  if (!IsActive()) return ERR_CHANNEL_NOT_ACTIVE;
  vlThread::MutexLocker reader(intermediate ? intermediateImageLock : resultImageLock, 0);
  if (!reader.IsLocked()) return ERR_CHANNEL_BUSY;
  ImageContainer* queue = imageContainers[intermediate ? 0 : 1];
  // Tells a capture that has ended from a scanner that has gone.
  const auto notAvailable = [this] { return _IsDeviceOpen() ? ERR_NOT_CAPTURING : ERR_DEVICE_IO; };
  if (!queue) return notAvailable();
  // Images left over from an ended capture can still be collected; an error is returned just when
  // the queue is empty and stays so for the short wait.
  if (!IsCapturing() && queue->GetImageCount() == 0 &&
      queue->WaitForImage(kDrainWaitMs) != ImageContainer::IC_OK)
    return notAvailable();
  bool further = false;
  while (true) {
    const int16_t answer = queue->WaitForImage(further ? kDrainWaitMs : static_cast<uint32_t>(timeoutMs));
    if (answer == ImageContainer::IC_OK) {
      // Invalidated images are not reported while the capture goes on. The loop then waits with
      // the full timeout again, so timeoutMs limits a single wait and not the whole call.
      if (!acquisitionWorker.ImagesInvalidated()) return STATUS_OK;
      if (!(acquisitionWorker.IsCapturing() && IsCapturing())) return ERR_CAPTURE_TIMEOUT;
      further = false;
      // The queue answers at once while it holds an image, so without this pause the loop would
      // spin.
      vlThread::Sleep(1);
      continue;
    }
    if (answer == ImageContainer::IC_ABORTED) return notAvailable();
    // If the capture ended during the wait, a last image may have arrived just after the timeout.
    // With 500 ms, the first wait runs out, further is set, and one more wait of 1 ms decides
    // between STATUS_OK and notAvailable.
    if (answer == ImageContainer::IC_TIMEOUT && IsCapturing()) return ERR_CAPTURE_TIMEOUT;
    if (further) return notAvailable();
    further = true;
  }
}

// Returns the image number on success, or the processing code when post-processing is asked for.
// The read does not wait for an image, so clients call WaitForImage first.
StatusCode Channel::GetNextImage(Img8Bit** image, ImageContainer::ImageInfo* info, bool intermediate,
                                 bool postprocess) {
  int result = 0;
  FunctionTraceX<int> ft(logger, 0, &result, "Channel::GetNextImage", "%s", serialNumber.c_str());
  if ((result = _GetInitializationState()) != STATUS_OK) return result;
  if (!IsActive()) return result = ERR_CHANNEL_NOT_ACTIVE;
  vlThread::MutexLocker reader(intermediate ? intermediateImageLock : resultImageLock, 0);
  if (!reader.IsLocked()) return result = ERR_CHANNEL_BUSY;
  ImageContainer* queue = imageContainers[intermediate ? 0 : 1];
  if (!IsCapturing() && queue && queue->GetImageCount() == 0 &&
      queue->WaitForImage(kDrainWaitMs) != ImageContainer::IC_OK)
    return result = ERR_NOT_CAPTURING;
  if (!queue) {
    if (logger) logger->Error("Image collection not accessible");
    return result = ERR_NOT_CAPTURING;
  }
  if (acquisitionWorker.ImagesInvalidated()) return result = ERR_CAPTURE_TIMEOUT;
  // Reading gives back the image read before, so the client must not use that earlier pointer
  // after this call.
  queue->ReleaseReadImage();
  Img8Bit* slot = nullptr;
  ImageContainer::ImageInfo* slotInfo = nullptr;
  const int16_t answer = queue->GetReadImage(&slot, &slotInfo, 0);
  if (answer != ImageContainer::IC_OK) {
    if (logger) logger->Error("Read failed (Code= %d)", answer);
    return result = IsCapturing() && answer == ImageContainer::IC_TIMEOUT ? ERR_CAPTURE_TIMEOUT
                                                                          : ERR_NOT_CAPTURING;
  }
  if (!intermediate && imageSignal) imageSignal->Reset();
  ImageContainer::ImageInfo local;
  // Callers may pass no info; the local record then takes its place, because the return value is
  // read from it.
  ImageContainer::ImageInfo* out = info ? info : &local;
  out->imageNumber = slotInfo->imageNumber;
  out->time = slotInfo->time;
  out->meta.elapsed = slotInfo->meta.elapsed;
  out->meta.frameRate = 0.0;
  out->meta.properties = slotInfo->meta.properties;
  if (image) *image = slot;
  result = out->imageNumber;
  // If processing fails, processed still points at slot, so the client gets the unprocessed image
  // along with the negative code. The same info record serves as source and result.
  if (result >= 0 && postprocess && !intermediate) {
    Img8Bit* processed = slot;
    result = _PostprocessImage(slot, out, &processed, out);
    if (image) *image = processed;
  }
  return result;
}

StatusCode Channel::GetNextImage(Img8Bit** image, bool intermediate, bool postprocess) {
  ImageContainer::ImageInfo info;
  return GetNextImage(image, &info, intermediate, postprocess);
}

// Waits for the lock without limit, so it blocks while another thread is inside WaitForImage on
// the same queue. The post-processed image derives from the result queue and is freed with it.
StatusCode Channel::ReleaseImage(bool intermediate) {
  vlThread::MutexLocker reader(intermediate ? intermediateImageLock : resultImageLock,
                               vlThread::MutexLocker::kWaitForever);
  ImageContainer* queue = imageContainers[intermediate ? 0 : 1];
  if (!queue) return ERR_NOT_CAPTURING;
  queue->ReleaseReadImage();
  if (!intermediate) _FreePostprocessedImage();
  return STATUS_OK;
}

void Channel::GetImageSignal(vlThread::SyncSignal2** signal) {
  if (signal) *signal = imageSignal;
}

StatusCode Channel::PostprocessImage(Img8Bit* source, ImageContainer::ImageInfo* sourceInfo, Img8Bit** result,
                                     ImageContainer::ImageInfo* resultInfo) {
  int code = 0;
  FunctionTraceX<int> ft(logger, TRACE_ENTER_EXIT, &code, "Channel::PostprocessImage", "%s",
                         serialNumber.c_str());
  return code = _PostprocessImage(source, sourceInfo, result, resultInfo);
}

// There is one result buffer for the channel, and it is freed at the start of each pass. The
// pointer from an earlier call therefore loses its image, and that image must not be passed as
// source. A concurrent call gets ERR_CHANNEL_BUSY.
StatusCode Channel::_PostprocessImage(Img8Bit* source, ImageContainer::ImageInfo* sourceInfo,
                                      Img8Bit** result, ImageContainer::ImageInfo* resultInfo) {
  FunctionTrace ft(logger, 0, "Channel::_PostprocessImage");
  vlThread::MutexLocker postprocessing(postprocessLock, 0);
  if (!postprocessing.IsLocked()) return ERR_CHANNEL_BUSY;
  if (!source) return ERR_INVALID_PARAM_VALUE;
  postprocessedImage.Free();
  ImgProcMetaInfo meta;
  const auto start = std::chrono::steady_clock::now();
  const StatusCode code = _ProcessImage(source, &postprocessedImage, PROC_BEGIN, &meta, false, true);
  if (code < 0) {
    if (logger) logger->Error("Image post processing failed");
    postprocessedImage.Free();
    return code;
  }
  if (result) *result = &postprocessedImage;
  if (resultInfo) {
    if (sourceInfo && sourceInfo != resultInfo) {
      resultInfo->imageNumber = sourceInfo->imageNumber;
      resultInfo->time = sourceInfo->time;
      resultInfo->meta.elapsed = sourceInfo->meta.elapsed;
    }
    // The field receives the processing time in seconds here, so a pass of 40 ms is stored as
    // 0.04.
    resultInfo->meta.frameRate =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  return code;
}

// The output size is asked for first because the destination must have its memory before the steps
// write into it. A mode without a step list gives a plain copy.
StatusCode Channel::_ProcessImage(Img8Bit* source, Img8Bit* destination, int32_t procCtrl,
                                  ImgProcMetaInfo* meta, bool capturePass, bool postprocessPass) {
  ImgProcStepList* list = _CurrentStepList();
  if (!list) {
    *destination = *source;
    return STATUS_OK;
  }
  SIZE size{0, 0};
  StatusCode result =
      list->GetOutputSize(SIZE{source->GetWidth(), source->GetHeight()}, &size, capturePass, postprocessPass);
  if (result < 0) return result;
  if ((result = PrepareWorkImage(*destination, size)) < 0) return result;
  return list->Execute(procCtrl, source, destination, meta, capturePass, postprocessPass);
}

}  // namespace ORVA
