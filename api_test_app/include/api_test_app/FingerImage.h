#pragma once
// Compressed finger images (format 1 payloads) decoded through vlmfinger into 8-bit grey images.
#include <QtCore/QVector>
#include <QtGui/QImage>
#include <QtGui/QRgb>
#include <cstdint>

QVector<QRgb> MakeGreyColorTable();

// Decodes into picture; false, with picture unchanged, when the decoder reports no entry or an
// empty raster. Safe on any thread: one decoder handle per call.
bool DecodeFingerImage(const void* data, uint32_t size, const QVector<QRgb>& colorTable, QImage& picture);
