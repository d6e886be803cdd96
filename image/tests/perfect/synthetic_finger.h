#pragma once
// Synthetic fingerprint frames: light, slightly noisy background and elliptical finger areas
// filled with ridges of about 0.48 mm period, placed and sized in millimetres.
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "image/Img8Bit.h"

namespace synthetic {

struct Finger {
  double cxMm, cyMm;  // centre
  double wMm, hMm;    // full width and height
  double angleDeg;    // tilt from upright
};

// Distance-like measure of (x, y) in mm against the finger: < 1 inside the ellipse.
inline double EllipseValue(const Finger& f, double xMm, double yMm) {
  const double a = f.angleDeg * 3.14159265358979 / 180.0;
  const double dx = xMm - f.cxMm, dy = yMm - f.cyMm;
  const double u = dx * std::cos(a) + dy * std::sin(a);
  const double v = -dx * std::sin(a) + dy * std::cos(a);
  return (u * u) / (f.wMm * f.wMm / 4) + (v * v) / (f.hMm * f.hMm / 4);
}

inline void Render(Img8Bit& img, uint32_t ppi, const std::vector<Finger>& fingers, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> noise(-3, 3);
  const double mmPerPixel = 25.4 / ppi;
  const double period = 0.48;
  for (int y = 0; y < img.GetHeight(); ++y) {
    uint8_t* row = img.GetLine(y);
    for (int x = 0; x < img.GetWidth(); ++x) {
      const double xm = x * mmPerPixel, ym = y * mmPerPixel;
      double v = 244 + noise(rng);
      for (const Finger& f : fingers) {
        const double e = EllipseValue(f, xm, ym);
        if (e >= 1.0) continue;
        // Ridges around a core point a little above the centre, fading out at the rim.
        const double r = std::hypot(xm - f.cxMm, (ym - (f.cyMm - f.hMm * 0.1)) * 0.8);
        const double fade = std::min(1.0, (1.0 - e) * 6);
        const double ridge = 125 + 85 * std::sin(2 * 3.14159265358979 * r / period);
        v = v * (1 - fade) + ridge * fade + noise(rng);
      }
      row[x] = static_cast<uint8_t>(std::max(0.0, std::min(255.0, v)));
    }
  }
}

// An image of w x h pixels at ppi with the given fingers, resolution set.
inline Img8Bit Make(int w, int h, uint32_t ppi, const std::vector<Finger>& fingers, uint32_t seed = 1) {
  Img8Bit img;
  img.Alloc(w, h, true);
  img.SetResolution(ppi, ppi);
  Render(img, ppi, fingers, seed);
  return img;
}

}  // namespace synthetic
