/*
 * Ties source image, object area and destination together by sizes and margins, and holds row
 * tables that map points between object and source. The destination size is derived from object
 * size and margins, and the setters renew it. The double table keeps start, scale and source y for
 * each row; the word table packs start and scale into 16-bit fields and stores the step from the
 * row before instead of y. Either table can be filled from the other. Both go through an archive
 * row by row, with the row count taken from the object height, so sizes must be set before a read.
 */
#include "image/GeoParams.h"

#include <cmath>
#include <cstdio>

#include "row_table_lookup.h"

GeoParams::GeoParams() : margins_{0, 0, 0, 0}, dstSize_{0, 0}, objSize_{0, 0}, srcSize_{0, 0} {}

GeoParams::GeoParams(const RECT& margins, const SIZE& objSize, const SIZE& srcSize)
    : margins_(margins), dstSize_{0, 0}, objSize_(objSize), srcSize_(srcSize) {
  UpdateDstSize();
}

void GeoParams::SetMargins(const RECT& margins) {
  margins_ = margins;
  UpdateDstSize();
}

// Takes the source size first, while the constructor takes the object size first. Both are SIZE,
// so swapped arguments still compile.
void GeoParams::SetSizes(const SIZE& srcSize, const SIZE& objSize) {
  srcSize_ = srcSize;
  objSize_ = objSize;
  UpdateDstSize();
}

void GeoParams::UpdateDstSize() {
  dstSize_.cx = objSize_.cx + margins_.left + margins_.right;
  dstSize_.cy = objSize_.cy + margins_.top + margins_.bottom;
}

namespace {

// Builds the archive keys and descriptions of one row; row 7 gives the key "X0_000007" and the
// description "X0[   7]". Stored data is found by these keys, so a changed format makes existing
// archives unreadable. The dummy key carries padding in the double table but the ext field in the
// word table.
struct RowKeys {
  char x0[16], xd[16], y[16], dummy[16];
  char dx0[16], dxd[16], dy[16], dext[24];
  RowKeys(size_t k, const char* yKey, const char* yDesc) {
    const int i = static_cast<int>(k);
    std::snprintf(x0, sizeof x0, "X0_%06d", i);
    std::snprintf(xd, sizeof xd, "XD_%06d", i);
    std::snprintf(y, sizeof y, "%s_%06d", yKey, i);
    std::snprintf(dummy, sizeof dummy, "dummy%06d", i);
    std::snprintf(dx0, sizeof dx0, "X0[%4d]", i);
    std::snprintf(dxd, sizeof dxd, "XD[%4d]", i);
    std::snprintf(dy, sizeof dy, "%s[%4d]", yDesc, i);
    std::snprintf(dext, sizeof dext, "extension[%4d]", i);
  }
};

// Rounds and clamps a value for a word field; false when it had to be clamped.
bool Quantise(double v, int64_t maxValue, int64_t& out) {
  // Halves round up, so with a maximum of 65535 the value 65535.4 still fits, while 65535.5
  // becomes 65536 and is clamped.
  const double r = std::floor(v + 0.5);
  if (!(r >= 0.0)) {  // also NaN
    out = 0;
    return false;
  }
  if (r > static_cast<double>(maxValue)) {
    out = maxValue;
    return false;
  }
  out = static_cast<int64_t>(r);
  return true;
}

}  // namespace

// ---- double table ----

GeoParams_Table_Double::GeoParams_Table_Double(const RECT& margins, const SIZE& objSize, const SIZE& srcSize)
    : GeoParams_Table(margins, objSize, srcSize) {
  const int n = objSize.cy > 0 ? objSize.cy : 0;
  rows_.resize(n);
  for (int k = 0; k < n; ++k) {
    rows_[k].x0 = 0.0;
    rows_[k].xScale = 1.0;
    // Table rows run from the bottom up: row 0 is the last source row, and y falls by one per row.
    rows_[k].y = srcSize.cy - 1 - k;
  }
}

GeoPoint& GeoParams_Table_Double::PtObjToImg(GeoPoint& out, const GeoPoint& in) const {
  return geo_detail::RowsObjToImg(rows_, margins_, objSize_.cy, out, in);
}

GeoPoint& GeoParams_Table_Double::PtImgToObj(GeoPoint& out, const GeoPoint& in) const {
  return geo_detail::RowsImgToObj(rows_, margins_, objSize_.cy, out, in);
}

void GeoParams_Table_Double::Resize(const SIZE& srcSize, const SIZE& objSize) {
  SetSizes(srcSize, objSize);
  rows_.resize(objSize.cy > 0 ? objSize.cy : 0);
}

// Walks up the source from its last row. The scales are interpolated at s, the source distance
// covered so far, not at the row index, so each row depends on the steps of the rows before it.
int32_t GeoParams_Table_Double::InitFromScales(const SIZE& srcSize, const SIZE& objSize, double factor,
                                               const GeoScalePair& p0, const GeoScalePair& p1,
                                               const GeoScalePair& p2) {
  Resize(srcSize, objSize);
  const int half = srcSize.cy / 2;
  // Lower half runs from p0 (last source row) to p1 (middle), upper half from p1 to p2 (first row).
  auto interpolate = [&](double s, double v0, double v1, double v2) {
    if (s < half) return v0 + (v1 - v0) * s / half;
    return v1 + (v2 - v1) * (s - half) / (half - 1);
  };
  double s = 0.0;
  for (auto& row : rows_) {
    row.xScale = interpolate(s, p0.xScale, p1.xScale, p2.xScale) / factor;
    // Puts the middle object column on the middle source column: with widths 1000 and 800 and a
    // scale of 1.25, x0 is 500 - 400 * 1.25 = 0.
    row.x0 = (srcSize.cx / 2) - (objSize.cx / 2) * row.xScale;
    row.y = srcSize.cy - 1 - s;
    const double step = interpolate(s, p0.yScale, p1.yScale, p2.yScale);
    // Advances after row.y is stored, so the first row lies exactly on the last source row; a step
    // of 1.5 with factor 1 puts the next one 1.5 rows higher.
    s += step / factor;
  }
  return 0;
}

int32_t GeoParams_Table_Double::InitFromTableWord(const GeoParams_Table_Word& table) {
  Resize(table.GetSrcSize(), table.GetObjSize());
  geo_detail::DecodeWordRows(table.Rows(), srcSize_.cy, rows_);
  rows_.resize(objSize_.cy > 0 ? objSize_.cy : 0);
  return 0;
}

// Stops at the first negative result and returns it; rows read before that keep their new values.
int32_t GeoParams_Table_Double::Read(IReadableArchive& archive) {
  rows_.resize(objSize_.cy > 0 ? objSize_.cy : 0, Row{0.0, 0.0, 0.0});
  for (size_t k = 0; k < rows_.size(); ++k) {
    RowKeys keys(k, "Y", "Y");
    double padding = 0.0;
    int32_t r = archive.ReadDouble(keys.x0, &rows_[k].x0);
    if (r >= 0) r = archive.ReadDouble(keys.xd, &rows_[k].xScale);
    if (r >= 0) r = archive.ReadDouble(keys.y, &rows_[k].y);
    if (r >= 0) r = archive.ReadDouble(keys.dummy, &padding);
    if (r < 0) return r;
  }
  return 0;
}

int32_t GeoParams_Table_Double::Write(IWritableArchive& archive) {
  for (size_t k = 0; k < rows_.size(); ++k) {
    RowKeys keys(k, "Y", "Y");
    int32_t r = archive.WriteDouble(keys.x0, rows_[k].x0, keys.dx0);
    if (r >= 0) r = archive.WriteDouble(keys.xd, rows_[k].xScale, keys.dxd);
    if (r >= 0) r = archive.WriteDouble(keys.y, rows_[k].y, keys.dy);
    if (r >= 0) r = archive.WriteDouble(keys.dummy, 0.0, "padding");
    if (r < 0) return r;
  }
  return 0;
}

// ---- word table ----

GeoParams_Table_Word::GeoParams_Table_Word(const RECT& margins, const SIZE& objSize, const SIZE& srcSize)
    : GeoParams_Table(margins, objSize, srcSize) {
  rows_.resize(objSize.cy > 0 ? objSize.cy : 0);
}

// The top two bits of ext choose the format. With 0x4000 each value has 20 bits, its upper four
// taken from a nibble of ext, and scales are stored whole. The default case, which also takes
// 0xC000, stores scales as the excess over 1, so xd = 0x8000 means 1.5.
GeoParams_Table_Word::Decoded GeoParams_Table_Word::Decode(const Row& row) {
  switch (row.ext & 0xC000) {
    case 0x4000:
      return Decoded{(((row.ext >> 8) & 0xF) * 65536.0 + row.x0) / 256.0,
                     (((row.ext >> 4) & 0xF) * 65536.0 + row.xd) / 65536.0,
                     ((row.ext & 0xF) * 65536.0 + row.yd) / 65536.0};
    case 0x8000:
      return Decoded{0.0, 0.0, 0.0};
    default:
      return Decoded{row.x0 / 256.0, 1.0 + row.xd / 65536.0, 1.0 + row.yd / 65536.0};
  }
}

// Decodes the whole table for a single point. For many points, convert once with InitFromTableWord
// and ask the double table.
GeoPoint& GeoParams_Table_Word::PtObjToImg(GeoPoint& out, const GeoPoint& in) const {
  geo_detail::Rows rows;
  geo_detail::DecodeWordRows(rows_, srcSize_.cy, rows);
  return geo_detail::RowsObjToImg(rows, margins_, objSize_.cy, out, in);
}

GeoPoint& GeoParams_Table_Word::PtImgToObj(GeoPoint& out, const GeoPoint& in) const {
  geo_detail::Rows rows;
  geo_detail::DecodeWordRows(rows_, srcSize_.cy, rows);
  return geo_detail::RowsImgToObj(rows, margins_, objSize_.cy, out, in);
}

// Values out of range are clamped and the table is still filled completely; the result -1 tells
// that at least one row was altered or that the mode is not supported.
int32_t GeoParams_Table_Word::InitFromTableDouble(const GeoParams_Table_Double& table, int32_t mode) {
  SetSizes(table.GetSrcSize(), table.GetObjSize());
  const auto& src = table.Rows();
  rows_.assign(src.size(), Row{});
  bool failed = false;
  for (size_t k = 0; k < src.size(); ++k) {
    // y falls from row to row, so previous minus current gives a positive step. Row 0 has no
    // predecessor and takes the neutral step 1.
    const double step = k == 0 ? 1.0 : src[k - 1].y - src[k].y;
    Row& w = rows_[k];
    int64_t a, b, c;
    if (mode == 0 || mode == 0xC000) {
      bool ok = Quantise(src[k].x0 * 256.0, 0xFFFF, a);
      // Joined with &= rather than &&, so that b and c are set even when an earlier value was
      // clamped.
      ok &= Quantise((src[k].xScale - 1.0) * 65536.0, 0xFFFF, b);
      ok &= Quantise((step - 1.0) * 65536.0, 0xFFFF, c);
      failed |= !ok;
      w = Row{static_cast<uint16_t>(a), static_cast<uint16_t>(b), static_cast<uint16_t>(c), 0};
    } else if (mode == 0x4000) {
      bool ok = Quantise(src[k].x0 * 256.0, 0xFFFFF, a);
      ok &= Quantise(src[k].xScale * 65536.0, 0xFFFFF, b);
      ok &= Quantise(step * 65536.0, 0xFFFFF, c);
      failed |= !ok;
      w.x0 = static_cast<uint16_t>(a & 0xFFFF);
      w.xd = static_cast<uint16_t>(b & 0xFFFF);
      w.yd = static_cast<uint16_t>(c & 0xFFFF);
      // Bits 16 to 19 of each value go into ext. A scale of 1.5 becomes 0x18000: xd holds 0x8000
      // and the nibble at bit 4 holds 1.
      w.ext = static_cast<uint16_t>(0x4000 | ((a >> 16) << 8) | ((b >> 16) << 4) | (c >> 16));
    } else {
      w = Row{0, 0, 0, static_cast<uint16_t>(mode & 0xC000)};
      failed = true;
    }
  }
  if (!rows_.empty()) rows_[0].yd = 0;
  return failed ? -1 : 0;
}

int32_t GeoParams_Table_Word::Read(IReadableArchive& archive) {
  rows_.resize(objSize_.cy > 0 ? objSize_.cy : 0, Row{});
  for (size_t k = 0; k < rows_.size(); ++k) {
    RowKeys keys(k, "YD", "YD");
    int32_t r = archive.ReadUShort(keys.x0, &rows_[k].x0);
    if (r >= 0) r = archive.ReadUShort(keys.xd, &rows_[k].xd);
    if (r >= 0) r = archive.ReadUShort(keys.y, &rows_[k].yd);
    if (r >= 0) r = archive.ReadUShort(keys.dummy, &rows_[k].ext);
    // Done before the error check, so row 0 carries no step even when its read fails.
    if (k == 0) rows_[0].yd = 0;
    if (r < 0) return r;
  }
  return 0;
}

int32_t GeoParams_Table_Word::Write(IWritableArchive& archive) {
  for (size_t k = 0; k < rows_.size(); ++k) {
    RowKeys keys(k, "YD", "YD");
    int32_t r = archive.WriteUShort(keys.x0, rows_[k].x0, keys.dx0);
    if (r >= 0) r = archive.WriteUShort(keys.xd, rows_[k].xd, keys.dxd);
    if (r >= 0) r = archive.WriteUShort(keys.y, k == 0 ? 0 : rows_[k].yd, keys.dy);
    if (r >= 0) r = archive.WriteUShort(keys.dummy, rows_[k].ext, keys.dext);
    if (r < 0) return r;
  }
  return 0;
}
