/*
 * Takes over libpng's text chunks and stores their texts in the info structure under one byte
 * budget. Install registers the reader as the user-chunk callback, OnChunk passes text chunks to
 * Take, and Take checks the CRC, splits the fields, brings the text into buffer_ and hands it to
 * png_set_text. buffer_ is reused from chunk to chunk, left_ shrinks as texts are taken, and
 * spent_ stops the work once one does not fit. libpng keeps a plain pointer to the reader, so it
 * must live until reading ends.
 */
#include "codecs/png_text.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace image_detail {
namespace {

constexpr size_t kMaxKeyword = 79;
constexpr size_t kInflateStep = 64u << 10;

uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// A chunk whose CRC does not match is dropped, as libpng's own text handlers drop it.
bool CrcMatches(const png_unknown_chunk& chunk, const uint8_t* crcBytes) {
  // A PNG CRC covers the four type bytes and the data, but not the length field.
  uLong crc = crc32(0L, chunk.name, 4);
  crc = crc32(crc, chunk.data, static_cast<uInt>(chunk.size));
  return static_cast<uint32_t>(crc) == BigEndian32(crcBytes);
}

// The length of the NUL-ended text at data[from], or size when it has no NUL.
size_t TextEnd(const uint8_t* data, size_t size, size_t from) {
  size_t at = from;
  while (at < size && data[at] != 0) ++at;
  return at < size ? at : size;
}

}  // namespace

PngTextReader::~PngTextReader() {
  std::free(buffer_);
}

void PngTextReader::Install(png_structp png, png_infop info) {
  info_ = info;
  static const png_byte kTextChunks[] = {'t', 'E', 'X', 't', 0, 'z', 'T', 'X', 't', 0, 'i', 'T', 'X', 't', 0};
  // Each entry is four name bytes and a NUL. Listing these known chunks makes libpng treat them as
  // unknown, which is what sends them to the callback.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kTextChunks, 3);
  png_set_read_user_chunk_fn(png, this, &PngTextReader::OnChunk);
}

int PngTextReader::OnChunk(png_structp png, png_unknown_chunkp chunk) {
  auto* self = static_cast<PngTextReader*>(png_get_user_chunk_ptr(png));
  const bool text = std::memcmp(chunk->name, "tEXt", 4) == 0 || std::memcmp(chunk->name, "zTXt", 4) == 0 ||
                    std::memcmp(chunk->name, "iTXt", 4) == 0;
  // Other chunks libpng does not know are dropped, as they were before.
  if (!text) return 0;
  if (self) self->Take(png, *chunk);
  // Nonzero tells libpng that the chunk is dealt with, even when Take skipped it.
  return 1;
}

bool PngTextReader::Reserve(size_t bytes) {
  if (bytes <= capacity_) return true;
  // Doubling keeps the copies of a growing text linear in its length.
  const size_t wanted = bytes > 2 * capacity_ ? bytes : 2 * capacity_;
  // When realloc fails the old block stays valid, so buffer_ and capacity_ are changed only after
  // success.
  char* grown = static_cast<char*>(std::realloc(buffer_, wanted));
  if (!grown) return false;
  buffer_ = grown;
  capacity_ = wanted;
  return true;
}

bool PngTextReader::Inflate(const uint8_t* data, size_t size, size_t* length) {
  z_stream z;
  std::memset(&z, 0, sizeof z);
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  size_t produced = 0;
  int status = Z_OK;
  while (status == Z_OK) {
    // One byte more than the budget allows tells that the text does not fit.
    const size_t room = left_ - produced + 1;
    const size_t step = room < kInflateStep ? room : kInflateStep;
    // The last byte is for the NUL that Take adds. With left_ at 100 and nothing produced, step is
    // 101 and 102 bytes are reserved; producing 101 proves the text too long.
    if (!Reserve(produced + step + 1)) break;
    // Set anew in each round, because Reserve may have moved the buffer.
    z.next_out = reinterpret_cast<Bytef*>(buffer_ + produced);
    z.avail_out = static_cast<uInt>(step);
    status = inflate(&z, Z_NO_FLUSH);
    produced += step - z.avail_out;
    if (produced > left_) break;
    if (status == Z_BUF_ERROR && z.avail_in == 0) break;  // the stream ends early
  }
  inflateEnd(&z);
  if (produced > left_) {
    spent_ = true;
    return false;
  }
  left_ -= produced;
  *length = produced;
  return status == Z_STREAM_END;
}

void PngTextReader::Take(png_structp png, const png_unknown_chunk& chunk) {
  if (spent_ || kept_ >= kPngMaxTexts || !CrcMatches(chunk, lastRead_)) return;
  const uint8_t* data = chunk.data;
  const size_t size = chunk.size;
  const size_t keyEnd = TextEnd(data, size, 0);
  // The keyword must have 1 to 79 bytes and a NUL after it; keyEnd equal to size means there was
  // none.
  if (keyEnd == 0 || keyEnd > kMaxKeyword || keyEnd == size) return;

  png_text text;
  std::memset(&text, 0, sizeof text);
  size_t at = keyEnd + 1;
  bool compressed = false;
  size_t langEnd = 0, translatedEnd = 0;
  if (chunk.name[0] == 'z') {
    if (at >= size || data[at] != 0) return;  // deflate is the only method
    compressed = true;
    ++at;
    text.compression = PNG_TEXT_COMPRESSION_zTXt;
  } else if (chunk.name[0] == 'i') {
    // Two bytes follow the keyword: a compression flag of 0 or 1, then a method that is checked
    // only when the flag is 1.
    if (at + 2 > size || data[at] > 1 || (data[at] == 1 && data[at + 1] != 0)) return;
    compressed = data[at] == 1;
    text.compression = compressed ? PNG_ITXT_COMPRESSION_zTXt : PNG_ITXT_COMPRESSION_NONE;
    at += 2;
    langEnd = TextEnd(data, size, at);
    if (langEnd >= size) return;
    translatedEnd = TextEnd(data, size, langEnd + 1);
    if (translatedEnd >= size) return;
  } else {
    text.compression = PNG_TEXT_COMPRESSION_NONE;
  }
  // The buffer holds the text first, then the keyword, language and translated keyword, each
  // NUL-ended.
  size_t length = 0;
  const size_t textStart = chunk.name[0] == 'i' ? translatedEnd + 1 : at;
  if (compressed) {
    if (!Inflate(data + textStart, size - textStart, &length)) return;
  } else {
    length = size - textStart;
    if (length > left_) {
      spent_ = true;
      return;
    }
    left_ -= length;
    if (!Reserve(length + 1)) return;
    if (length) std::memcpy(buffer_, data + textStart, length);
  }
  // For an iTXt chunk with "Title", "en" and "Titel", at is 8, langEnd 10 and translatedEnd 16, so
  // extra is 6 + 9 = 15 bytes, NULs included.
  const size_t extra = keyEnd + 1 + (chunk.name[0] == 'i' ? translatedEnd + 1 - at : 0);
  if (extra > left_) {
    spent_ = true;
    return;
  }
  left_ -= extra;
  if (!Reserve(length + 1 + extra)) return;
  buffer_[length] = 0;
  // Pointers into buffer_ are formed only after the last Reserve, which may move it.
  char* key = buffer_ + length + 1;
  std::memcpy(key, data, keyEnd + 1);
  text.key = key;
  text.text = buffer_;
  text.text_length = length;
  if (chunk.name[0] == 'i') {
    char* lang = key + keyEnd + 1;
    std::memcpy(lang, data + at, translatedEnd + 1 - at);
    text.lang = lang;
    text.lang_key = lang + (langEnd - at) + 1;
    text.itxt_length = length;
    text.text_length = 0;
  }
  // libpng copies the strings, so the next chunk can overwrite buffer_.
  png_set_text(png, info_, &text, 1);
  ++kept_;
}

}  // namespace image_detail
