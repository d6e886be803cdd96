#pragma once
// The GDI pieces the About dialog draws with: bitmaps, memory device contexts with stretching,
// and the picture control.
#include "mfc/CWnd.h"

// A bitmap or icon of the resource table; the caller deletes it (DeleteObject).
HANDLE LoadImage(HINSTANCE instance, LPCTSTR name, UINT type, int cx, int cy, UINT flags);
BOOL DeleteObject(HGDIOBJ object);
HICON LoadIcon(UINT id);

struct BITMAP {
  int bmWidth;
  int bmHeight;
};

class CBitmap {
 public:
  CBitmap() = default;
  ~CBitmap() { DeleteObject(); }
  CBitmap(const CBitmap&) = delete;
  CBitmap& operator=(const CBitmap&) = delete;

  BOOL Attach(HBITMAP bitmap);
  BOOL DeleteObject();
  BOOL CreateCompatibleBitmap(class CDC* dc, int width, int height);
  int GetBitmap(BITMAP* info) const;
  operator HBITMAP() const { return handle_; }

 private:
  HBITMAP handle_ = nullptr;
};

class CDC {
 public:
  virtual ~CDC() = default;
  BOOL CreateCompatibleDC(CDC* dc);
  // The previously selected bitmap.
  CBitmap* SelectObject(CBitmap* bitmap);
  // COLORONCOLOR drops pixels; HALFTONE averages them.
  int SetStretchBltMode(int mode);
  BOOL StretchBlt(int x, int y, int width, int height, CDC* source, int xSource, int ySource, int widthSource,
                  int heightSource, DWORD rop);

 private:
  CBitmap* selected_ = nullptr;
  int stretchMode_ = COLORONCOLOR;
};

// The device context of a window's client area.
class CClientDC : public CDC {
 public:
  explicit CClientDC(CWnd*) {}
};

class CStatic : public CWnd {
 public:
  // Shows the bitmap (the caller keeps it); the previous one.
  HBITMAP SetBitmap(HBITMAP bitmap);

 private:
  HBITMAP shown_ = nullptr;
};
