/*
 * Gives the correction steps their common plumbing: sending firmware commands, moving parameter
 * blocks between archives and channel memory, and testing geometry models at the corners of the
 * object area. Failures of different origin are mapped to status codes here, so the steps can pass
 * them straight on. The functions keep no state between calls. Reading a row table builds on the
 * block read, and checking one builds on the corner test.
 */
#include "CorrectionSupport.h"

#include <cstdarg>
#include <cstdio>

#include "device_io/Device.h"
#include "foundation/TraceChannel.h"
#include "processing/ImgProcStep.h"
#include "processing/ParameterVerificationDetails.h"
#include "scanner/ChannelMemory.h"

namespace ORVA {
namespace correction {

std::string Format(const char* format, ...) {
  // Longer text is cut to 127 characters, so a command must fit this buffer.
  char text[128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

StatusCode Send(device_io::Device* comm, const std::string& command, int32_t format, void* answer,
                uint32_t answerSize) {
  if (!comm) return ERR_DEVICE_IO;
  return StatusFromComm(comm->ExecuteCmd(command.c_str(), nullptr, format, answer, answerSize));
}

StatusCode SendFlagged(device_io::Device* comm, const std::string& command, int32_t format, void* answer,
                       uint32_t answerSize) {
  if (!comm) return ERR_DEVICE_IO;
  uint8_t status = 0;
  // The status byte is passed by address, not by value: the order in which arguments are evaluated
  // is not fixed, and the byte is only filled once ExecuteCmd has run.
  return StatusFromCommFlag(comm->ExecuteCmd(command.c_str(), &status, format, answer, answerSize), &status);
}

void DeviceError(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  TraceChannel trace("OvDeviceCtrl", 255);
  // The finished text goes in as an argument, not as the format, so a percent sign in it is not
  // interpreted a second time.
  trace.Error("%s", text);
}

StatusCode ReadBlock(IChannelMemory* memory, int32_t key, ByteArrayArchive& archive) {
  if (!memory) return ERR_NOT_INITIALIZED;
  archive.GetData().clear();
  return memory->ReadBlock(static_cast<uint32_t>(key), archive.GetData());
}

StatusCode WriteBlockThrough(IChannelMemory* memory, int32_t key, const ByteArrayArchive& archive,
                             const char* what) {
  if (!memory) return ERR_NOT_INITIALIZED;
  const StatusCode r = memory->WriteBlock(archive.GetData(), static_cast<uint32_t>(key), true);
  if (r != STATUS_OK) {
    DeviceError("Can't write %s parameters to scanner device!", what);
    return ERR_DEVICE_WRITE_PARAM;
  }
  return STATUS_OK;
}

bool CheckObjectCorners(const std::vector<const IGeoParams*>& models, int32_t left, int32_t top, SIZE objSize,
                        SIZE srcSize, ParameterVerificationDetails& details) {
  const double l = left, t = top;
  // The far corner is the last pixel inside the area, not the one after it: left 10 with a width
  // of 100 gives 109.
  const double r = left + objSize.cx - 1.0, b = top + objSize.cy - 1.0;
  const GeoPoint corners[4] = {{l, t}, {r, t}, {l, b}, {r, b}};
  bool inside = true;
  for (const GeoPoint& corner : corners) {
    // Collected over all models before reporting, so a corner that several models put outside is
    // added to details once.
    bool ok = true;
    for (const IGeoParams* model : models) {
      GeoPoint img;
      model->PtObjToImg(img, corner);
      const double pt[2] = {img.x, img.y};
      if (!ImgProcStep::IsPointInImage(pt, &srcSize)) ok = false;
    }
    if (!ok) {
      details.AddInvalidPixel(corner.x, corner.y);
      inside = false;
    }
  }
  return inside;
}

// Converting to words and back loses precision, so a corner that the full table keeps inside can
// fall outside in the scanner's form; both tables are therefore tested. A failed conversion does
// not end the check, so details still receive the corners outside.
StatusCode CheckTableWithWordForm(const GeoParams_Table_Double& table, int32_t wordFormat, int32_t left,
                                  int32_t top, ParameterVerificationDetails& details) {
  details.Reset();
  bool valid = true;
  GeoParams_Table_Word words(table.GetMargins(), table.GetObjSize(), table.GetSrcSize());
  if (words.InitFromTableDouble(
          table, wordFormat == 1 ? GeoParams_Table_Word::kExtended : GeoParams_Table_Word::kPlain) == -1)
    valid = false;
  GeoParams_Table_Double back(table.GetMargins(), table.GetObjSize(), table.GetSrcSize());
  if (back.InitFromTableWord(words) == -1) valid = false;
  if (!CheckObjectCorners({&table, &back}, left, top, table.GetObjSize(), table.GetSrcSize(), details))
    valid = false;
  details.SetErrorCode(valid ? 0 : -1);
  return valid ? 0 : -1;
}

StatusCode ReadWordTable(IChannelMemory* memory, int32_t key, GeoParams_Table_Double& into) {
  ByteArrayArchive archive;
  if (ReadBlock(memory, key, archive) != STATUS_OK) return -1;
  GeoParams_Table_Word words(into.GetMargins(), into.GetObjSize(), into.GetSrcSize());
  if (words.Read(archive) < 0) return -1;
  GeoParams_Table_Double table(into.GetMargins(), into.GetObjSize(), into.GetSrcSize());
  // Only the low 16 bits decide: a result of 65535 would become -1 and count as a failure.
  if (static_cast<int16_t>(table.InitFromTableWord(words)) < 0) return -1;
  // Assigned only after every step has succeeded, so a failure leaves the caller's table as it
  // was.
  into = table;
  return STATUS_OK;
}

StatusCode WriteParameters(IArchivableObject& params, IWritableArchive& archive) {
  return params.Write(archive) != 0 ? ERR_IMG_PROCESSING : STATUS_OK;
}

StatusCode WriteDetails(IWritableArchive& archive, int32_t errorCode) {
  ParameterVerificationDetails details;
  details.SetErrorCode(errorCode);
  return details.Write(archive);
}

}  // namespace correction
}  // namespace ORVA
