#pragma once
// What the correction steps share: firmware commands on the channel's transport, the stored
// parameter blocks in channel memory, and the corner test of the geometry models.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/ByteArrayArchive.h"
#include "image/GeoParams.h"
#include "image/win_types.h"
#include "scanner/StatusCode.h"

namespace device_io {
class Device;
}

namespace ORVA {

class IChannelMemory;
class ParameterVerificationDetails;

namespace correction {

// printf-style command text.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The transport's result only (-600, -618 or 0); a text answer needs answerSize, its buffer's size.
StatusCode Send(device_io::Device* comm, const std::string& command, int32_t format = 0,
                void* answer = nullptr, uint32_t answerSize = 0);
// With the exchange's status byte: a refused command gives -601.
StatusCode SendFlagged(device_io::Device* comm, const std::string& command, int32_t format = 0,
                       void* answer = nullptr, uint32_t answerSize = 0);

// The block with the tag into archive's buffer; the memory's own result.
StatusCode ReadBlock(IChannelMemory* memory, int32_t key, ByteArrayArchive& archive);
// Stores the archive's bytes under the tag and writes the memory through to the scanner. A failure
// writes "Can't write <what> parameters to scanner device!" and gives -612.
StatusCode WriteBlockThrough(IChannelMemory* memory, int32_t key, const ByteArrayArchive& archive,
                             const char* what);

// Maps the corners of the object area (left, top) .. (left + w - 1, top + h - 1) through each model
// and appends every corner that falls outside the source size of the first to details; false when
// any fell outside. All four corners are tested.
bool CheckObjectCorners(const std::vector<const IGeoParams*>& models, int32_t left, int32_t top, SIZE objSize,
                        SIZE srcSize, ParameterVerificationDetails& details);

// The corner test of the row-table steps: the table and its round trip through the scanner's word
// form (extended words when wordFormat is 1). details are reset first; 0 or -1.
StatusCode CheckTableWithWordForm(const GeoParams_Table_Double& table, int32_t wordFormat, int32_t left,
                                  int32_t top, ParameterVerificationDetails& details);

// Loads a row table stored in the scanner's word form; into takes margins and sizes from itself.
// A negative result on any failure.
StatusCode ReadWordTable(IChannelMemory* memory, int32_t key, GeoParams_Table_Double& into);

// A parameter set into the caller's archive; a refused value gives -660.
StatusCode WriteParameters(IArchivableObject& params, IWritableArchive& archive);

// Details with the code and no pixels, written to the archive (the write's result).
StatusCode WriteDetails(IWritableArchive& archive, int32_t errorCode);

// Writes one error record to a trace channel "OvDeviceCtrl" opened for the record.
void DeviceError(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace correction
}  // namespace ORVA
