#pragma once
// Geometry models: map points of the corrected (object) image to the raw sensor (image) frame and
// back. The row tables describe one object row per entry, counted from the bottom row upwards.
#include <cstdint>
#include <vector>

#include "foundation/Archive.h"
#include "image/win_types.h"

struct GeoPoint {
  double x = 0.0;
  double y = 0.0;
};

class IGeoParams {
 public:
  virtual ~IGeoParams() = default;
  // Object point in, image point written to out; returns out.
  virtual GeoPoint& PtObjToImg(GeoPoint& out, const GeoPoint& in) const = 0;
  // Image point in, object point written to out; returns out.
  virtual GeoPoint& PtImgToObj(GeoPoint& out, const GeoPoint& in) const = 0;
};

class GeoParams : public IGeoParams {
 public:
  GeoParams();
  GeoParams(const RECT& margins, const SIZE& objSize, const SIZE& srcSize);

  const RECT& GetMargins() const { return margins_; }
  const SIZE& GetDstSize() const { return dstSize_; }
  const SIZE& GetObjSize() const { return objSize_; }
  const SIZE& GetSrcSize() const { return srcSize_; }
  // The destination size always follows the margins and the object size.
  void SetMargins(const RECT& margins);
  void SetSizes(const SIZE& srcSize, const SIZE& objSize);

 protected:
  void UpdateDstSize();

  RECT margins_;
  SIZE dstSize_;
  SIZE objSize_;
  SIZE srcSize_;
};

class GeoParams_Table : public GeoParams {
 public:
  using GeoParams::GeoParams;
};

class GeoParams_Table_Word;
class GeoParams_TrapezLinRes;
struct TrapezParams;

// One x and y scale pair for InitFromScales.
struct GeoScalePair {
  double xScale = 1.0;
  double yScale = 1.0;
};

class GeoParams_Table_Double : public GeoParams_Table, public IArchivableObject {
 public:
  struct Row {
    double x0 = 0.0;      // source x of object column 0
    double xScale = 1.0;  // source pixels per object pixel along the row
    double y = 0.0;       // source y of the row
  };

  GeoParams_Table_Double() = default;
  GeoParams_Table_Double(const RECT& margins, const SIZE& objSize, const SIZE& srcSize);

  GeoPoint& PtObjToImg(GeoPoint& out, const GeoPoint& in) const override;
  GeoPoint& PtImgToObj(GeoPoint& out, const GeoPoint& in) const override;

  int32_t InitFromScales(const SIZE& srcSize, const SIZE& objSize, double factor, const GeoScalePair& p0,
                         const GeoScalePair& p1, const GeoScalePair& p2);
  int32_t InitFromTableWord(const GeoParams_Table_Word& table);
  int32_t InitFromTrapez(const SIZE& srcSize, const TrapezParams& params);
  int32_t InitFromLinRes(const GeoParams_TrapezLinRes& model);

  int32_t Read(IReadableArchive& archive) override;
  int32_t Write(IWritableArchive& archive) override;

  // Row k stands for object row objH - 1 - k.
  const std::vector<Row>& Rows() const { return rows_; }
  std::vector<Row>& Rows() { return rows_; }

 private:
  void Resize(const SIZE& srcSize, const SIZE& objSize);

  std::vector<Row> rows_;
};

class GeoParams_Table_Word : public GeoParams_Table, public IArchivableObject {
 public:
  struct Row {
    uint16_t x0 = 0;
    uint16_t xd = 0;
    uint16_t yd = 0;
    uint16_t ext = 0;
  };
  // A row word in numbers: source x of column 0, x scale, y step from the previous row.
  struct Decoded {
    double x0;
    double xScale;
    double step;
  };
  static constexpr uint16_t kPlain = 0x0000;
  static constexpr uint16_t kExtended = 0x4000;

  GeoParams_Table_Word() = default;
  GeoParams_Table_Word(const RECT& margins, const SIZE& objSize, const SIZE& srcSize);

  GeoPoint& PtObjToImg(GeoPoint& out, const GeoPoint& in) const override;
  GeoPoint& PtImgToObj(GeoPoint& out, const GeoPoint& in) const override;

  // Encodes every row; -1 when a value had to be clamped (the table is complete all the same).
  int32_t InitFromTableDouble(const GeoParams_Table_Double& table, int32_t mode);

  int32_t Read(IReadableArchive& archive) override;
  int32_t Write(IWritableArchive& archive) override;

  static Decoded Decode(const Row& row);

  const std::vector<Row>& Rows() const { return rows_; }
  std::vector<Row>& Rows() { return rows_; }

 private:
  std::vector<Row> rows_;
};
