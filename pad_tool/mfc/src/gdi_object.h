#pragma once
// What a GDI handle stands for here: a picture in memory.
#include <QImage>

struct GdiObject {
  QImage image;
};
