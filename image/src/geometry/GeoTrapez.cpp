/*
 * Maps points between object and image space for trapezoidal distortion, by two models: a
 * projective one with a common divisor per row, and one whose resolution changes linearly with
 * position. TrapezParams does the projective mapping without margins and returns error codes; the
 * GeoParams classes wrap or repeat it behind the common point interface. Parameters are stored
 * through an archive by key. In both models x is linear along a row, so the row tables at the end
 * need just two samples per row.
 */
#include "image/GeoTrapez.h"

#include <cmath>

#include "processing_trace.h"

namespace {

constexpr int32_t kErrParam = -625;
// Divisors smaller than this in magnitude count as zero.
constexpr double kTiny = 1e-6;

TraceChannel& Trace() {
  return image_trace::Processing(image_trace::Module::Trapez);
}

void LogObjToImgDivision() {
  Trace().Error("TrapezParams::PtObjToImg():  *** error: division by 0\n");
}
void LogImgToObjDivision() {
  Trace().Error("TrapezParams::PtImgToObj():  *** error: division by 0\n");
}

}  // namespace

// ---- TrapezParams ----

void TrapezParams::Init(int32_t newType) {
  *this = TrapezParams{};
  // Set after the reset above, which puts all members back to their defaults and would overwrite
  // it.
  type = newType;
}

// Takes the input first and the output second, the reverse of the GeoParams methods. On an error
// out is left untouched, which InitFromTrapez relies on.
int32_t TrapezParams::PtObjToImg(const GeoPoint& in, GeoPoint& out) const {
  const double a = in.y - (m_aDestOriginY + m_aObjOriginY);
  const double q = a * m_dCoeff32 + 1.0;
  if (std::fabs(q) < kTiny) {
    LogObjToImgDivision();
    return kErrParam;
  }
  out.x = (in.x - (m_aDestOriginX + m_aObjOriginX)) * m_dCoeff11 / q + m_aImgOriginX;
  out.y = a * m_dCoeff22 / q + m_aImgOriginY;
  return 0;
}

int32_t TrapezParams::PtImgToObj(const GeoPoint& in, GeoPoint& out) const {
  const double b = in.y - m_aImgOriginY;
  // Solves the forward equation for the row distance. With m_dCoeff22 = 1, m_dCoeff32 = 0.001 and
  // origins at 0, object y 100 maps to 100 / 1.1 = 90.91; here q is 0.90909 and 90.91 / q gives
  // 100 again.
  const double q = m_dCoeff22 - m_dCoeff32 * b;
  if (std::fabs(q) < kTiny) {
    LogImgToObjDivision();
    return kErrParam;
  }
  const double t = b / q;
  out.x = (m_dCoeff32 * t + 1.0) * (in.x - m_aImgOriginX) / m_dCoeff11 + (m_aDestOriginX + m_aObjOriginX);
  out.y = (m_aDestOriginY + m_aObjOriginY) + t;
  return 0;
}

// Fills out in the order top left, top right, bottom left, bottom right. The first failure ends
// the loop, with the earlier entries already written.
int32_t TrapezParams::CalcCorners(int32_t x, int32_t y, int32_t w, int32_t h, GeoPoint out[4]) const {
  const GeoPoint corners[4] = {{double(x), double(y)},
                               {double(w - 1), double(y)},
                               {double(x), double(h - 1)},
                               {double(w - 1), double(h - 1)}};
  for (int i = 0; i < 4; ++i) {
    const int32_t r = PtObjToImg(corners[i], out[i]);
    if (r != 0) return r;
  }
  return 0;
}

// Moves the object origin so that imgPt maps to objPt. One step is exact, because the origin
// enters the inverse mapping as a plain sum. If imgPt cannot be mapped, its object point counts as
// (0, 0) and the result is still 0.
int32_t TrapezParams::AlignOrigin(const GeoPoint& imgPt, const GeoPoint& objPt) {
  GeoPoint o;
  if (PtImgToObj(imgPt, o) != 0) o = GeoPoint{};
  m_aObjOriginX += objPt.x - o.x;
  m_aObjOriginY += objPt.y - o.y;
  return 0;
}

int32_t TrapezParams::AlignLastRowToImgY(double yi) {
  const double b = yi - m_aImgOriginY;
  const double den = m_dCoeff22 - b * m_dCoeff32;
  double t = 0.0;
  if (std::fabs(den) < kTiny)
    LogImgToObjDivision();
  else
    t = m_aDestOriginY + m_aObjOriginY + b / den;
  // t is the object row that yi maps to now. With objHeight 100 and t = 90 the origin moves by 9,
  // so yi then falls on the last row, 99.
  m_aObjOriginY += objHeight - 1 - t;
  return 0;
}

// Moves the origin so that xi maps to object x m_aDestOriginX. The projective term is left out, so
// this is exact on the row where the divisor is 1, or everywhere when m_dCoeff32 is 0.
int32_t TrapezParams::AlignLeftToImgX(double xi) {
  double t = 0.0;
  if (std::fabs(m_dCoeff22) < kTiny)
    LogImgToObjDivision();
  else
    t = (xi - m_aImgOriginX) / m_dCoeff11 + m_aDestOriginX + m_aObjOriginX;
  m_aObjOriginX += m_aDestOriginX - t;
  return 0;
}

// ---- GeoParams_Trapez ----

GeoParams_Trapez::GeoParams_Trapez(const RECT& margins, const SIZE& objSize, const SIZE& srcSize)
    : GeoParams(margins, objSize, srcSize),
      m_aImgOriginX(srcSize.cx / 2),
      m_aImgOriginY(srcSize.cy / 2),
      m_aDestOriginX(objSize.cx / 2),
      m_aDestOriginY(objSize.cy / 2) {}

// The object size comes from the parameters, not from the caller; the margins are added around it
// for the destination.
GeoParams_Trapez::GeoParams_Trapez(const RECT& margins, const SIZE& srcSize, const TrapezParams& p)
    : GeoParams(margins, SIZE{p.objWidth, p.objHeight}, srcSize),
      m_dCoeff11(p.m_dCoeff11),
      m_dCoeff22(p.m_dCoeff22),
      m_dCoeff32(p.m_dCoeff32),
      m_aImgOriginX(p.m_aImgOriginX),
      m_aImgOriginY(p.m_aImgOriginY),
      m_aObjOriginX(p.m_aObjOriginX),
      m_aObjOriginY(p.m_aObjOriginY),
      m_aDestOriginX(p.m_aDestOriginX),
      m_aDestOriginY(p.m_aDestOriginY) {}

// Same mapping as TrapezParams, with the margins taken off first. No divisor check is made here,
// so the caller must keep to rows where q is not 0.
GeoPoint& GeoParams_Trapez::PtObjToImg(GeoPoint& out, const GeoPoint& in) const {
  const double a = in.y - margins_.top - (m_aDestOriginY + m_aObjOriginY);
  const double q = a * m_dCoeff32 + 1.0;
  out.x = (in.x - margins_.left - (m_aDestOriginX + m_aObjOriginX)) * m_dCoeff11 / q + m_aImgOriginX;
  out.y = a * m_dCoeff22 / q + m_aImgOriginY;
  return out;
}

GeoPoint& GeoParams_Trapez::PtImgToObj(GeoPoint& out, const GeoPoint& in) const {
  const double b = in.y - m_aImgOriginY;
  const double t = b / (m_dCoeff22 - m_dCoeff32 * b);
  out.x = (in.x - m_aImgOriginX) * (m_dCoeff32 * t + 1.0) / m_dCoeff11 +
          (m_aDestOriginX + m_aObjOriginX + margins_.left);
  out.y = m_aDestOriginY + m_aObjOriginY + margins_.top + t;
  return out;
}

// Stops at the first negative result, leaving the members already read changed. Keys and types
// must match those in Write. Sizes and margins are not among the stored values.
int32_t GeoParams_Trapez::Read(IReadableArchive& a) {
  int32_t r;
  if ((r = a.ReadDouble("m_dCoeff11", &m_dCoeff11)) < 0) return r;
  if ((r = a.ReadDouble("m_dCoeff22", &m_dCoeff22)) < 0) return r;
  if ((r = a.ReadDouble("m_dCoeff32", &m_dCoeff32)) < 0) return r;
  if ((r = a.ReadDouble("m_aImgOriginX", &m_aImgOriginX)) < 0) return r;
  if ((r = a.ReadDouble("m_aImgOriginY", &m_aImgOriginY)) < 0) return r;
  if ((r = a.ReadDouble("m_aObjOriginX", &m_aObjOriginX)) < 0) return r;
  if ((r = a.ReadDouble("m_aObjOriginY", &m_aObjOriginY)) < 0) return r;
  if ((r = a.ReadInt("m_aDestOriginX", &m_aDestOriginX)) < 0) return r;
  if ((r = a.ReadInt("m_aDestOriginY", &m_aDestOriginY)) < 0) return r;
  return 0;
}

int32_t GeoParams_Trapez::Write(IWritableArchive& a) {
  int32_t r;
  if ((r = a.WriteDouble("m_dCoeff11", m_dCoeff11, "horz. scaling factor")) < 0) return r;
  if ((r = a.WriteDouble("m_dCoeff22", m_dCoeff22, "vert. scaling factor")) < 0) return r;
  if ((r = a.WriteDouble("m_dCoeff32", m_dCoeff32, "proj. distortion coefficient")) < 0) return r;
  if ((r = a.WriteDouble("m_aImgOriginX", m_aImgOriginX, "origin in image space (x)")) < 0) return r;
  if ((r = a.WriteDouble("m_aImgOriginY", m_aImgOriginY, "origin in image space (y)")) < 0) return r;
  if ((r = a.WriteDouble("m_aObjOriginX", m_aObjOriginX, "origin in object space (x)")) < 0) return r;
  if ((r = a.WriteDouble("m_aObjOriginY", m_aObjOriginY, "origin in object space (y)")) < 0) return r;
  if ((r = a.WriteInt("m_aDestOriginX", m_aDestOriginX, "dest. image offset (x)")) < 0) return r;
  if ((r = a.WriteInt("m_aDestOriginY", m_aDestOriginY, "dest. image offset (y)")) < 0) return r;
  return 0;
}

// ---- GeoParams_TrapezCorr ----

GeoParams_TrapezCorr::GeoParams_TrapezCorr(const SIZE& srcSize, const TrapezParams& params)
    : GeoParams(RECT{0, 0, 0, 0}, SIZE{params.objWidth, params.objHeight}, srcSize),
      params_(new TrapezParams(params)) {}

// Each object owns its own TrapezParams, which the destructor deletes, so a copy must duplicate it
// rather than share the pointer.
GeoParams_TrapezCorr::GeoParams_TrapezCorr(const GeoParams_TrapezCorr& other)
    : GeoParams(other), params_(new TrapezParams(*other.params_)) {}

GeoParams_TrapezCorr& GeoParams_TrapezCorr::operator=(const GeoParams_TrapezCorr& other) {
  if (this != &other) {
    GeoParams::operator=(other);
    *params_ = *other.params_;
  }
  return *this;
}

GeoParams_TrapezCorr::~GeoParams_TrapezCorr() {
  delete params_;
}

// This interface has no error code, so a point that cannot be mapped comes back as (0, 0).
GeoPoint& GeoParams_TrapezCorr::PtObjToImg(GeoPoint& out, const GeoPoint& in) const {
  if (params_->PtObjToImg(in, out) != 0) out = GeoPoint{};
  return out;
}

GeoPoint& GeoParams_TrapezCorr::PtImgToObj(GeoPoint& out, const GeoPoint& in) const {
  if (params_->PtImgToObj(in, out) != 0) out = GeoPoint{};
  out.x += margins_.left;
  out.y += margins_.top;
  return out;
}

// ---- GeoParams_TrapezLinRes ----

GeoParams_TrapezLinRes::GeoParams_TrapezLinRes() = default;

GeoParams_TrapezLinRes::GeoParams_TrapezLinRes(const RECT& margins, const SIZE& objSize, const SIZE& srcSize)
    : GeoParams(margins, objSize, srcSize) {}

// Turns pixels into inches first, then applies the resolution at that height. The y term is the
// integral of a linear resolution: at v = 1 inch, with slope 10 and interception 600, y is (5 +
// 600) * 1 = 605.
GeoPoint& GeoParams_TrapezLinRes::PtObjToImg(GeoPoint& out, const GeoPoint& in) const {
  const double v = (in.y - margins_.top) * (1.0 / m_targetResY) + m_offsetY;
  const double x =
      ((in.x - margins_.left) * (1.0 / m_targetResX) + m_offsetX) * (v * m_slopeX + m_interceptionX) +
      (srcSize_.cx / 2);
  const double y = (v * m_slopeY * 0.5 + m_interceptionY) * v;
  out.x = x;
  out.y = y;
  return out;
}

GeoPoint& GeoParams_TrapezLinRes::PtImgToObj(GeoPoint& out, const GeoPoint& in) const {
  const double c = 1.0 / m_targetResY;
  const double b = m_offsetY * m_slopeY;
  const double d = (m_interceptionY + b) * c;
  const double e = m_slopeY * c * c * 0.5;
  // Inverts the y mapping as the quadratic e * t * t + d * t + constant = in.y, taking the lower
  // root, which is the near one for a negative slope. With e = -1, d = 4 and constant 0, y = 3
  // gives t = -1 + 2 = 1. It divides by e, so m_slopeY must not be 0.
  const double t =
      -std::sqrt((d * d / (4 * e) - ((b * 0.5 + m_interceptionY) * m_offsetY - in.y)) / e) - d / (2 * e);
  const double X =
      ((in.x - (srcSize_.cx / 2)) / ((t * c + m_offsetY) * m_slopeX + m_interceptionX) - m_offsetX) /
          (1.0 / m_targetResX) +
      margins_.left;
  out.x = X;
  out.y = margins_.top + t;
  return out;
}

namespace {

struct LinResMember {
  const char* key;
  double GeoParams_TrapezLinRes::*field;
  const char* description;
};

// Read and Write both walk this table, so key, member and description stay together, and a new
// stored value needs one entry here.
const LinResMember kLinResMembers[] = {
    {"m_slopeX", &GeoParams_TrapezLinRes::m_slopeX, "slope of the horz. resolution function [ppi]"},
    {"m_slopeY", &GeoParams_TrapezLinRes::m_slopeY, "slope of the vert. resolution function [ppi]"},
    {"m_interceptionX", &GeoParams_TrapezLinRes::m_interceptionX,
     "interception of the horz. resolution function [ppi]"},
    {"m_interceptionY", &GeoParams_TrapezLinRes::m_interceptionY,
     "interception of the vert. resolution function [ppi]"},
    {"m_offsetX", &GeoParams_TrapezLinRes::m_offsetX,
     "horz. object frame offset from platen's top middle [inch]"},
    {"m_offsetY", &GeoParams_TrapezLinRes::m_offsetY,
     "vert. object frame offset from platen's top middle [inch]"},
    {"m_targetResX", &GeoParams_TrapezLinRes::m_targetResX, "horz. target resolution [ppi]"},
    {"m_targetResY", &GeoParams_TrapezLinRes::m_targetResY, "vert. target resolution [ppi]"},
};

}  // namespace

int32_t GeoParams_TrapezLinRes::Read(IReadableArchive& a) {
  for (const auto& m : kLinResMembers) {
    const int32_t r = a.ReadDouble(m.key, &(this->*m.field));
    if (r < 0) return r;
  }
  return 0;
}

int32_t GeoParams_TrapezLinRes::Write(IWritableArchive& a) {
  for (const auto& m : kLinResMembers) {
    const int32_t r = a.WriteDouble(m.key, this->*m.field, m.description);
    if (r < 0) return r;
  }
  return 0;
}

// ---- sampling into a double row table ----

int32_t GeoParams_Table_Double::InitFromTrapez(const SIZE& srcSize, const TrapezParams& params) {
  Resize(srcSize, SIZE{params.objWidth, params.objHeight});
  const int n = static_cast<int>(rows_.size());
  GeoPoint a, b;  // a failed sample keeps the previous value
  for (int k = 0; k < n; ++k) {
    // Table rows run from the bottom up: of 100 rows, row 0 samples object row 99.
    const double r = n - 1 - k;
    params.PtObjToImg(GeoPoint{0.0, r}, a);
    params.PtObjToImg(GeoPoint{1.0, r}, b);
    // x is linear along a row, so the value at column 0 and the difference to column 1 describe
    // the whole row.
    rows_[k] = Row{a.x, b.x - a.x, a.y};
  }
  return 0;
}

int32_t GeoParams_Table_Double::InitFromLinRes(const GeoParams_TrapezLinRes& model) {
  Resize(model.GetSrcSize(), model.GetObjSize());
  // PtObjToImg subtracts margins, but the rows are indexed by object coordinates. The margins are
  // therefore cleared on a copy, and the caller's model stays as it is.
  GeoParams_TrapezLinRes plain(model);
  plain.SetMargins(RECT{0, 0, 0, 0});
  const int n = static_cast<int>(rows_.size());
  for (int k = 0; k < n; ++k) {
    const double r = n - 1 - k;
    GeoPoint a, b;
    plain.PtObjToImg(a, GeoPoint{0.0, r});
    plain.PtObjToImg(b, GeoPoint{1.0, r});
    rows_[k] = Row{a.x, b.x - a.x, a.y};
  }
  return 0;
}
