#pragma once
// Point lookups shared by the two row tables (the word table decodes into double rows first).
#include <vector>

#include "image/GeoParams.h"

namespace geo_detail {

using Rows = std::vector<GeoParams_Table_Double::Row>;

GeoPoint& RowsObjToImg(const Rows& rows, const RECT& margins, int objH, GeoPoint& out, const GeoPoint& in);
GeoPoint& RowsImgToObj(const Rows& rows, const RECT& margins, int objH, GeoPoint& out, const GeoPoint& in);

// Rows of a word table: row 0 on the last source row, each further row one decoded step higher.
void DecodeWordRows(const std::vector<GeoParams_Table_Word::Row>& words, int srcH, Rows& out);

}  // namespace geo_detail
