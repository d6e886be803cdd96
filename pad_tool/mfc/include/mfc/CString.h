#pragma once
// CString: UTF-16 text with the members the programs use.
#include <QString>
#include <string>

#include "mfc/afxtypes.h"

class CString {
 public:
  CString() = default;
  CString(const char16_t* text) : text_(text ? text : u"") {}
  // From the ANSI code page (Windows-1252 here).
  explicit CString(const char* ansi);
  explicit CString(const QString& text) : text_(reinterpret_cast<const char16_t*>(text.utf16())) {}

  int GetLength() const { return static_cast<int>(text_.size()); }
  bool IsEmpty() const { return text_.empty(); }
  void Empty() { text_.clear(); }
  const char16_t* GetString() const { return text_.c_str(); }
  operator const char16_t*() const { return text_.c_str(); }
  QString ToQString() const { return QString::fromUtf16(text_.c_str(), GetLength()); }

  CString& operator+=(const CString& other) {
    text_ += other.text_;
    return *this;
  }
  friend CString operator+(CString a, const CString& b) { return a += b; }
  friend bool operator==(const CString& a, const CString& b) { return a.text_ == b.text_; }
  friend bool operator!=(const CString& a, const CString& b) { return a.text_ != b.text_; }

  // printf-style: %d, %u, %x (with a width and 0), %s for a UTF-16 text, %%.
  void Format(const char16_t* format, ...);
  // From the program's string table; false (and empty) when the string is not there.
  BOOL LoadString(UINT id);
  int Replace(char16_t from, char16_t to);
  int Remove(char16_t c);
  int Find(const char16_t* sub) const;

 private:
  std::u16string text_;
};

// Converts ANSI text of byteCount bytes (-1: up to and with its terminator) into wide; the units
// written, or 0 when they do not fit in wideCount. As on Windows, a counted text gets no terminator.
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* text, int byteCount, char16_t* wide,
                        int wideCount);
