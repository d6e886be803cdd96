#pragma once
// Border handling, box mean, local standard deviation, nearest-neighbour sub-sampling and its
// inverse, and inversion on 8-bit images. Each returns 0 or -1 and logs failures on the
// "ImgProcessing" channel. Destinations these functions allocate are bottom-up.
#include <cstdint>

#include "image/Img32Bit.h"
#include "image/Img8Bit.h"

// Rows 0 .. n-1 copy row n, rows H-n .. H-1 copy row H-n-1, then the same for the columns.
int16_t EdgeTruncate(Img8Bit& image, int n);
int16_t Img8Bit_SetEdge(Img8Bit& image, int n, uint8_t value);
// The value is reduced to its low 8 bits before it is stored.
int16_t Img32Bit_SetEdge(Img32Bit& image, int n, int value);
int16_t Img8Bit_EdgeCut(const Img8Bit& src, Img8Bit& dst, int n);
int16_t Img8Bit_EdgeExtend(const Img8Bit& src, Img8Bit& dst, int n, uint8_t fill);
// n x n box mean; replicates the source's border band of width n first.
int16_t Img8Bit_SmoothImg(Img8Bit& src, Img8Bit& dst, int n);
int16_t Img8Bit_StdvImg(const Img8Bit& image, const Img8Bit& mean, Img8Bit& dst, int n);
int16_t Img8Bit_SubSampling(const Img8Bit& src, Img8Bit& dst, int stepX, int stepY, SIZE reduced);
int16_t Img8Bit_SubSampling_inv(const Img8Bit& src, Img8Bit& dst, int stepX, int stepY);
int16_t InverseImage(Img8Bit& image);
