/*
 * Holds the conversions and the less trivial text operations of the string class. ANSI input
 * passes through one Windows-1252 decoder, used by both the constructor and MultiByteToWideChar,
 * while Format and LoadString replace the whole text with a newly produced one.
 */
#include "mfc/CString.h"

#include <QTextCodec>
#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "mfc/resources.h"

namespace {

QString fromAnsi(const char* text, int bytes) {
  static QTextCodec* codec = QTextCodec::codecForName("Windows-1252");
  return codec ? codec->toUnicode(text, bytes) : QString::fromLatin1(text, bytes);
}

}  // namespace

CString::CString(const char* ansi) {
  if (ansi)
    text_ = reinterpret_cast<const char16_t*>(fromAnsi(ansi, static_cast<int>(std::strlen(ansi))).utf16());
}

int MultiByteToWideChar(UINT, DWORD, const char* text, int byteCount, char16_t* wide, int wideCount) {
  if (!text) return 0;
  bool terminated = byteCount < 0;
  int bytes = terminated ? static_cast<int>(std::strlen(text)) : byteCount;
  QString converted = fromAnsi(text, bytes);
  // "abc" with a count of -1 needs 4 units, with a count of 3 only 3. A wideCount of 0 asks for
  // this size and writes nothing.
  int units = converted.size() + (terminated ? 1 : 0);
  if (wideCount == 0) return units;
  if (!wide || units > wideCount) return 0;
  std::memcpy(wide, converted.utf16(), sizeof(char16_t) * static_cast<size_t>(converted.size()));
  if (terminated) wide[converted.size()] = 0;
  return units;
}

void CString::Format(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::u16string out;
  for (const char16_t* p = format; *p; ++p) {
    if (*p != u'%') {
      out += *p;
      continue;
    }
    ++p;
    if (*p == u'%') {
      out += u'%';
      continue;
    }
    // For "%08x" the 0 sets the flag and is then read as a leading digit of the width, which ends
    // as 8; the value 255 comes out as 000000ff.
    bool zero = *p == u'0';
    int width = 0;
    while (*p >= u'0' && *p <= u'9') width = width * 10 + (*p++ - u'0');
    QString piece;
    switch (*p) {
      case u'd':
        piece = QString::number(va_arg(args, int));
        break;
      case u'u':
        piece = QString::number(va_arg(args, unsigned));
        break;
      case u'x':
        piece = QString::number(va_arg(args, unsigned), 16);
        break;
      case u's': {
        const char16_t* text = va_arg(args, const char16_t*);
        piece = text ? QString::fromUtf16(text) : QString();
        break;
      }
      default:
        piece = QString(QChar(*p));
        break;
    }
    // The format ended right after a percent sign or width; going on would step past its
    // terminator.
    if (!*p) break;
    piece = piece.rightJustified(width, zero ? u'0' : u' ');
    out += reinterpret_cast<const char16_t*>(piece.utf16());
  }
  va_end(args);
  // Assigned only now, so an argument may point into this string's own text.
  text_ = out;
}

BOOL CString::LoadString(UINT id) {
  text_.clear();
  for (const auto& s : AfxGetResources().strings)
    if (s.id == id) {
      text_ = s.text;
      // An entry that exists but is empty also counts as a failure.
      return !text_.empty();
    }
  return FALSE;
}

int CString::Replace(char16_t from, char16_t to) {
  int n = 0;
  for (auto& c : text_)
    if (c == from) {
      c = to;
      ++n;
    }
  return n;
}

int CString::Remove(char16_t c) {
  size_t before = text_.size();
  text_.erase(std::remove(text_.begin(), text_.end(), c), text_.end());
  return static_cast<int>(before - text_.size());
}

int CString::Find(const char16_t* sub) const {
  size_t at = text_.find(sub);
  return at == std::u16string::npos ? -1 : static_cast<int>(at);
}
