/*
 * Converts points between object, image and sensor coordinates, where enabled tells whether the
 * image is already corrected. A corrected image differs from the object by the margins alone and
 * needs the model to reach the sensor; an uncorrected one is the reverse.
 */
#include "processing/correction/GeoMappedStep.h"

namespace ORVA {
namespace geo_mapping {

namespace {
void Map(const IGeoParams& model, bool objToImg, double x, double y, double out[2]) {
  GeoPoint p;
  if (objToImg)
    model.PtObjToImg(p, GeoPoint{x, y});
  else
    model.PtImgToObj(p, GeoPoint{x, y});
  out[0] = p.x;
  out[1] = p.y;
}
}  // namespace

StatusCode ObjToImg(const IGeoParams& model, const Rect& m, bool enabled, const double in[2], double out[2]) {
  // Margins are added before the model is applied, and ImgToObj undoes both in reverse order. With
  // margins of (10, 5), object point (0, 0) becomes (10, 5).
  const double x = in[0] + m.left, y = in[1] + m.top;
  if (enabled) {
    out[0] = x;
    out[1] = y;
  } else {
    Map(model, true, x, y, out);
  }
  return STATUS_OK;
}

StatusCode ImgToObj(const IGeoParams& model, const Rect& m, bool enabled, const double in[2], double out[2]) {
  double p[2] = {in[0], in[1]};
  if (!enabled) Map(model, false, in[0], in[1], p);
  out[0] = p[0] - m.left;
  out[1] = p[1] - m.top;
  return STATUS_OK;
}

StatusCode ImgToSensor(const IGeoParams& model, bool enabled, const double in[2], double out[2]) {
  const double x = in[0], y = in[1];
  if (enabled) {
    Map(model, true, x, y, out);
  } else {
    out[0] = x;
    out[1] = y;
  }
  return STATUS_OK;
}

StatusCode SensorToImg(const IGeoParams& model, bool enabled, const double in[2], double out[2]) {
  const double x = in[0], y = in[1];
  if (enabled) {
    Map(model, false, x, y, out);
  } else {
    out[0] = x;
    out[1] = y;
  }
  return STATUS_OK;
}

StatusCode MovePixels(bool enabled, int32_t dx, int32_t dy, const PixelList& in, PixelList& out) {
  if (!enabled) return ERR_NOT_SUPPORTED;
  // Clearing out first means that it must not be the same list as in.
  out.clear();
  out.reserve(in.size());
  for (const POINT& p : in) out.push_back(POINT{p.x + dx, p.y + dy});
  return STATUS_OK;
}

}  // namespace geo_mapping
}  // namespace ORVA
