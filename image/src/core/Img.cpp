/*
 * Supplies the file handling that image types share, and default answers for the operations that
 * depend on the pixel format. Save and Load go through SaveFile and LoadFile, which open the file
 * and pass the stream with the path's extension to SaveToStream or LoadFromStream; these choose
 * the BMP, TIF or PNG method. Results are 0 for success and nonzero for failure, and the format
 * and memory defaults here return -1.
 */
#include "image/Img.h"

#include <cctype>
#include <cstring>
#include <string>

#include "codecs/save_replacing.h"

namespace {

enum class Codec { None, BMP, TIF, PNG };

// Extension of the file name: from its last dot on, dot included; empty without a dot.
std::string ExtensionOf(const char* path) {
  std::string p(path);
  size_t nameStart = p.find_last_of("/\\");
  nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
  size_t dot = p.find_last_of('.');
  // A dot in a folder name does not count: in "a.b/pic" the dot is at 1 and the name starts at 4,
  // so the result is empty.
  if (dot == std::string::npos || dot < nameStart) return std::string();
  return p.substr(dot);
}

Codec CodecFor(const char* extension) {
  if (!extension) return Codec::None;
  std::string ext(extension);
  // tolower is undefined for negative values, which a plain char may hold, hence the cast to
  // unsigned char.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".dib" || ext == ".bmp") return Codec::BMP;
  if (ext == ".tif") return Codec::TIF;
  if (ext == ".png") return Codec::PNG;
  return Codec::None;
}

}  // namespace

Img::Img() = default;
Img::~Img() = default;

int16_t Img::Alloc(bool) {
  return -1;
}
int16_t Img::Alloc(SIZE, bool) {
  return -1;
}
int16_t Img::Alloc(int cx, int cy, bool lastRowFirst) {
  SIZE size{cx, cy};
  return Alloc(size, lastRowFirst);
}
int16_t Img::Free() {
  return -1;
}
int16_t Img::SetMemPtr(void*, bool, int, int) {
  return -1;
}

int16_t Img::Save(const char* path) {
  if (!path) return -1;
  return SaveFile(path);
}

int16_t Img::SaveFile(const char* path) {
  if (!path) return -1;
  std::string ext = ExtensionOf(path);
  // Choose the codec before opening, so an unsupported name never truncates an existing file.
  if (CodecFor(ext.c_str()) == Codec::None) return -1;
  // The lambda can refer to ext because SaveReplacing calls it before returning. The stream it
  // gets is a temporary file, renamed over path only after a result of 0.
  return image_detail::SaveReplacing(path, [&](FILE* file) { return SaveToStream(file, ext.c_str()); });
}

int16_t Img::SaveToStream(FILE* file, const char* extension) {
  switch (CodecFor(extension)) {
    case Codec::BMP:
      return SaveBMP(file);
    case Codec::TIF:
      return SaveTIF(file);
    case Codec::PNG:
      return SavePNG(file);
    case Codec::None:
      break;
  }
  return -1;
}

int16_t Img::SaveBMP(FILE*) {
  return -1;
}
int16_t Img::SaveTIF(FILE*) {
  return -1;
}
int16_t Img::SavePNG(FILE*) {
  return -1;
}

int16_t Img::Load(const char* path, bool lastRowFirst) {
  if (!path) return -1;
  return LoadFile(path, lastRowFirst);
}

int16_t Img::LoadFile(const char* path, bool lastRowFirst) {
  if (!path) return -1;
  std::string ext = ExtensionOf(path);
  FILE* file = std::fopen(path, "rb");
  if (!file) return -1;
  // An unsupported extension fails here, after the open, which is harmless when only reading; the
  // file is closed on either outcome.
  int16_t result = LoadFromStream(file, ext.c_str(), lastRowFirst);
  std::fclose(file);
  return result;
}

int16_t Img::LoadFromStream(FILE* file, const char* extension, bool lastRowFirst) {
  switch (CodecFor(extension)) {
    case Codec::BMP:
      return LoadBMP(file, lastRowFirst);
    case Codec::TIF:
      return LoadTIF(file, lastRowFirst);
    case Codec::PNG:
      return LoadPNG(file, lastRowFirst);
    case Codec::None:
      break;
  }
  return -1;
}

int16_t Img::LoadBMP(FILE*, bool) {
  return -1;
}
int16_t Img::LoadTIF(FILE*, bool) {
  return -1;
}
int16_t Img::LoadPNG(FILE*, bool) {
  return -1;
}
int16_t Img::AbsDiff(const Img8Bit&) {
  return -1;
}

int16_t Img::InitImgSize() {
  // Computed in 64 bits so that an oversized product shows: 640 x 480 at 16 bits gives 614400,
  // while 40000 x 40000 gives 3200000000 and is refused.
  int64_t bytes = static_cast<int64_t>(ibpp / 8) * iwidth * iheight;
  // Negative or oversized geometry is refused rather than wrapped.
  if (iwidth < 0 || iheight < 0 || bytes > INT32_MAX) {
    isize = 0;
    return -1;
  }
  isize = static_cast<int32_t>(bytes);
  // An empty image counts as failure too, so a caller that checks the result never allocates zero
  // bytes.
  return isize == 0 ? -1 : 0;
}

int16_t Img::InitLinePtr(bool) {
  return -1;
}
void Img::Draw(image_gdi::HDC, int, int, int, int, int, int, int, int) {}
