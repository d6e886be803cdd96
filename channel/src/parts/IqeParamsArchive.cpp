/*
 * Converts image quality test parameters to and from an archive of named fields, kept in a tagged
 * block of channel memory. Get reads the block and decodes it with Read; Set encodes with Write
 * and stores the result. Reading is lenient: single failed fields are passed over, and the
 * returned status comes from the lists at the end. Both directions use params_ as the working
 * copy.
 */
#include "channel/IqeParamsArchive.h"

#include <string>

#include "foundation/ByteArrayArchive.h"
#include "parts/FirmwareCommand.h"
#include "scanner/ChannelMemory.h"

namespace ORVA {

using part_command::Format;

namespace {

// List sizes are stored as 16-bit numbers, so 65535 is the largest that survives the cast.
constexpr size_t kMaxCount = 0xFFFF;

// Reads a counted list and returns the status of its last read; a failed count read changes the
// status only when sizeCounts is set.
int32_t readList(IReadableArchive& a, const char* sizeName, const char* valueFormat, std::vector<double>& out,
                 int32_t status, bool sizeCounts) {
  out.clear();
  uint16_t n = 0;
  int32_t sizeStatus = a.ReadUShort(sizeName, &n);
  // Without a count the list stays empty. The caller's status then passes through unchanged unless
  // sizeCounts is set.
  if (sizeStatus < 0) return sizeCounts ? sizeStatus : status;
  if (sizeCounts) status = sizeStatus;
  // A value that fails is left out and the loop goes on, so out can be shorter than n. If the
  // second of three values fails, out holds two and the status is that of the third.
  for (uint16_t i = 0; i < n; ++i) {
    double v = 0.0;
    status = a.ReadDouble(Format(valueFormat, i).c_str(), &v);
    if (status >= 0) out.push_back(v);
  }
  return status;
}

int32_t writeList(IWritableArchive& a, const char* sizeName, const char* valueFormat,
                  const std::vector<double>& v) {
  int32_t status = a.WriteUShort(sizeName, static_cast<uint16_t>(v.size()));
  // Writing goes on after a failed value. The result is the status of the last write, or that of
  // the count for an empty list.
  for (size_t i = 0; i < v.size(); ++i)
    status = a.WriteDouble(Format(valueFormat, static_cast<int>(i)).c_str(), v[i]);
  return status;
}

// Covers the outer lists and each inner list of mtf. Write calls it before its first field, so a
// set that is too large leaves the archive empty.
bool fitsCounts(const ImageQualityTestParams& p) {
  if (p.mtf.size() > kMaxCount || p.geo.size() > kMaxCount || p.lin.size() > kMaxCount ||
      p.mtfVerticalRefMin.size() > kMaxCount || p.mtfHorizontalRefMin.size() > kMaxCount)
    return false;
  for (const auto& entry : p.mtf)
    if (entry.second.size() > kMaxCount) return false;
  return true;
}

}  // namespace

int32_t IqeParamsArchive::Read(IReadableArchive& a) {
  ImageQualityTestParams& p = params_;
  a.ReadDouble("pinX", &p.pinX);
  a.ReadDouble("pinY", &p.pinY);
  p.mtf.clear();
  uint16_t entries = 0;
  if (a.ReadUShort("sizeMtf", &entries) >= 0) {
    for (uint16_t i = 0; i < entries; ++i) {
      uint32_t key = 0;
      uint16_t n = 0;
      a.ReadUInt(Format("keyMtf_%d", i).c_str(), &key);
      // An entry whose count cannot be read gets no place in the map, and reading goes on with the
      // next index.
      if (a.ReadUShort(Format("sizeMtf_%d", i).c_str(), &n) < 0) continue;
      std::vector<double> values;
      for (uint16_t j = 0; j < n; ++j) {
        double v = 0.0;
        if (a.ReadDouble(Format("mtf_%d_%d", i, j).c_str(), &v) >= 0) values.push_back(v);
      }
      // If a key occurs twice, the later entry replaces the earlier one.
      p.mtf[key] = std::move(values);
    }
  }
  readList(a, "sizeGeo", "geo_%d", p.geo, 0, true);
  // This status is the starting value for the two reference lists below, which change it only when
  // they have values to read.
  int32_t status = readList(a, "sizeLin", "lin_%d", p.lin, 0, true);
  // A record without a version counts as version 0.
  if (a.ReadUChar("version", &p.version) < 0) p.version = 0;
  // Only their values count: a record stored before the reference lists existed still reads.
  status = readList(a, "sizeMtfVerticalRefMin", "MtfVerticalRefMin_%d", p.mtfVerticalRefMin, status, false);
  status =
      readList(a, "sizeMtfHorizontalRefMin", "MtfHorizontalRefMin_%d", p.mtfHorizontalRefMin, status, false);
  return status;
}

int32_t IqeParamsArchive::Write(IWritableArchive& a) {
  const ImageQualityTestParams& p = params_;
  if (!fitsCounts(p)) return ERR_INVALID_PARAM_VALUE;
  a.WriteDouble("pinX", p.pinX);
  a.WriteDouble("pinY", p.pinY);
  a.WriteUShort("sizeMtf", static_cast<uint16_t>(p.mtf.size()));
  // Entries are numbered in the order of iteration and carry their key as a field of its own:
  // entry 0 has keyMtf_0, sizeMtf_0 and then mtf_0_0, mtf_0_1 and so on.
  int i = 0;
  for (const auto& entry : p.mtf) {
    a.WriteUInt(Format("keyMtf_%d", i).c_str(), entry.first);
    a.WriteUShort(Format("sizeMtf_%d", i).c_str(), static_cast<uint16_t>(entry.second.size()));
    for (size_t j = 0; j < entry.second.size(); ++j)
      a.WriteDouble(Format("mtf_%d_%d", i, static_cast<int>(j)).c_str(), entry.second[j]);
    ++i;
  }
  writeList(a, "sizeGeo", "Geo_%d", p.geo);
  writeList(a, "sizeLin", "Lin_%d", p.lin);
  a.WriteUChar("version", p.version);
  writeList(a, "sizeMtfVerticalRefMin", "MtfVerticalRefMin_%d", p.mtfVerticalRefMin);
  return writeList(a, "sizeMtfHorizontalRefMin", "MtfHorizontalRefMin_%d", p.mtfHorizontalRefMin);
}

StatusCode IqeParamsArchive::Get(ImageQualityTestParams& out) {
  // Reset first, so that nothing from an earlier call shows up as if it came from this block.
  params_ = ImageQualityTestParams();
  if (!memory_) return ERR_NOT_SUPPORTED;
  ByteArrayArchive archive;
  StatusCode code = memory_->ReadBlock(static_cast<uint32_t>(blockTag_), archive.GetData());
  if (code < 0) return code;
  code = Read(archive);
  // The caller's parameters are replaced only after a successful read; a failure leaves them as
  // they were.
  if (code >= 0) out = params_;
  return code;
}

StatusCode IqeParamsArchive::Set(const ImageQualityTestParams& in) {
  if (!memory_) return ERR_NOT_SUPPORTED;
  params_ = in;
  ByteArrayArchive archive;
  StatusCode code = Write(archive);
  // Nothing reaches the channel memory when encoding reports an error.
  if (code < 0) return code;
  return memory_->WriteBlock(archive.GetData(), static_cast<uint32_t>(blockTag_), true);
}

}  // namespace ORVA
