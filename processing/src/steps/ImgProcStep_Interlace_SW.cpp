/*
 * Builds one full image from two half-height frames, one with the even rows and one with the odd
 * rows. The line analyzer tells from the frame itself which field it holds, so the fields may
 * arrive in either order. BEGIN inserts the first field and asks for more input; NEXT or RESTART
 * inserts another and reports success. Both calls need the same dst, as the fields meet there.
 */
#include "processing/ImgProcStep_Interlace_SW.h"

#include <vector>

#include "foundation/FunctionTrace.h"

namespace ORVA {

namespace {

// Two fields on a 1 x 2 grid: field 0 the even rows, field 1 the odd rows. One grid serves every
// step; it holds a reference of its own for the life of the process.
const ScanTable* FieldGrid() {
  static const ScanTable* grid = [] {
    const int32_t steps[2] = {1, 2};
    const int32_t shift[2] = {0, 0};
    std::vector<uint64_t> fields = {MicroScanGrid::PackPosition(0, 0), MicroScanGrid::PackPosition(0, 1)};
    return new ScanTable(fields, steps, shift);
  }();
  return grid;
}

}  // namespace

ImgProcStep_Interlace_SW::ImgProcStep_Interlace_SW(ILineAnalyzerInfo* analyzer)
    : ImgProcStep(IMGPROCSTEP_INTERLACE, true, false, false, false),
      analyzer_(analyzer),
      trace_("ImgProcStep_Interlace_SW", 127),
      fields_(FieldGrid()) {
  // Paired with the Release in the destructor; the grid's own reference keeps it alive when the
  // last step goes.
  fields_->AddRef();
}

ImgProcStep_Interlace_SW::~ImgProcStep_Interlace_SW() {
  fields_->Release();
}

StatusCode ImgProcStep_Interlace_SW::DeinterlaceFrame(Img8Bit* dst, const Img8Bit* src, int32_t procCtrl) {
  FunctionTrace trace(&trace_, TRACE_ENTER_EXIT, "DeinterlaceFrame");
  if (!analyzer_ || !dst || !src) return ERR_INVALID_PARAM_VALUE;
  int32_t state = 0;
  StatusCode rc = analyzer_->GetBivState(*src, &state);
  if (rc < 0) return rc;
  int32_t number = -1;
  // The number is used just for the trace, but a failed check still rejects the frame.
  rc = analyzer_->CheckLineCopies(*src, &number);
  if (rc < 0) return rc;
  trace_.Print(TRACE_ENTER_EXIT, "procCtrl=%d, imgType: %d, imgNumber:%d, rDstImg:%p", procCtrl, state,
               number, static_cast<void*>(dst->GetMemPtr()));
  // State 2 goes to the odd rows and state 3 to the even ones; other states are refused.
  if (state == 2) return fields_->InsertFrame(*src, *dst, 1);
  if (state == 3) return fields_->InsertFrame(*src, *dst, 0);
  return ERR_INVALID_PARAM_VALUE;
}

StatusCode ImgProcStep_Interlace_SW::Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst,
                                                  ImgProcMetaInfo*) {
  switch (procCtrl) {
    case PROC_BEGIN: {
      const StatusCode rc = DeinterlaceFrame(dst, src, PROC_BEGIN);
      return rc < 0 ? rc : WRN_NEED_MORE_INPUT_IMAGES;
    }
    case PROC_RESTART:
    case PROC_NEXT: {
      const StatusCode rc = DeinterlaceFrame(dst, src, procCtrl);
      return rc < 0 ? rc : STATUS_OK;
    }
    case PROC_ABORT:
      return STATUS_OK;
    default:
      return ERR_INVALID_PARAM_VALUE;
  }
}

// Two fields of 240 rows make an image of 480.
StatusCode ImgProcStep_Interlace_SW::GetResultImageSize_Impl(const SIZE* in, SIZE* out) {
  *out = SIZE{in->cx, 2 * in->cy};
  return STATUS_OK;
}

}  // namespace ORVA
