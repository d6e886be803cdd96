/*
 * Bitmaps and icons are pictures in memory, and the drawing calls work on them through Qt. A
 * handle points to a heap object that lives until DeleteObject is called on it. To stretch a
 * picture, one bitmap is selected into each of two device contexts, StretchBlt scales from the
 * source to the target, and CStatic can then show the result in its label.
 */
#include "mfc/gdi.h"

#include <QLabel>
#include <QPainter>

#include "gdi_object.h"
#include "mfc/resources.h"

namespace {

const ImageResource* find(UINT type, LPCTSTR name) {
  // Pictures are found by number only: the id is packed into the pointer, and a real string name
  // finds nothing.
  if (!IS_INTRESOURCE(name)) return nullptr;
  UINT id = static_cast<UINT>(reinterpret_cast<uintptr_t>(name));
  const ResourceTable& r = AfxGetResources();
  return AfxFindImage(type == IMAGE_ICON ? r.icons : r.bitmaps, id);
}

}  // namespace

HANDLE LoadImage(HINSTANCE, LPCTSTR name, UINT type, int cx, int cy, UINT) {
  const ImageResource* resource = find(type, name);
  if (!resource) return nullptr;
  QImage image(QString::fromLatin1(resource->path));
  if (image.isNull()) return nullptr;
  // Scaling needs both sizes to be positive. LoadIcon passes 0 and 0 and so keeps the picture's
  // own size.
  if (cx > 0 && cy > 0) image = image.scaled(cx, cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return new GdiObject{image.convertToFormat(QImage::Format_ARGB32)};
}

BOOL DeleteObject(HGDIOBJ object) {
  delete object;
  return object != nullptr;
}

HICON LoadIcon(UINT id) {
  return static_cast<HICON>(LoadImage(nullptr, MAKEINTRESOURCE(id), IMAGE_ICON, 0, 0, LR_DEFAULTCOLOR));
}

BOOL CBitmap::Attach(HBITMAP bitmap) {
  // An occupied bitmap refuses a new handle, since overwriting the old one would leak it;
  // DeleteObject must come first.
  if (handle_ || !bitmap) return FALSE;
  handle_ = bitmap;
  return TRUE;
}

BOOL CBitmap::DeleteObject() {
  BOOL had = handle_ != nullptr;
  ::DeleteObject(handle_);
  handle_ = nullptr;
  return had;
}

BOOL CBitmap::CreateCompatibleBitmap(CDC*, int width, int height) {
  if (handle_ || width <= 0 || height <= 0) return FALSE;
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(Qt::black);
  handle_ = new GdiObject{image};
  return TRUE;
}

int CBitmap::GetBitmap(BITMAP* info) const {
  if (!handle_) return 0;
  *info = BITMAP{handle_->image.width(), handle_->image.height()};
  return static_cast<int>(sizeof(BITMAP));
}

BOOL CDC::CreateCompatibleDC(CDC*) {
  return TRUE;
}

// Only the pointer is kept, so the bitmap must outlive its selection. StretchBlt reads its handle
// at the time of drawing.
CBitmap* CDC::SelectObject(CBitmap* bitmap) {
  CBitmap* previous = selected_;
  selected_ = bitmap;
  return previous;
}

int CDC::SetStretchBltMode(int mode) {
  int previous = stretchMode_;
  stretchMode_ = mode;
  return previous;
}

BOOL CDC::StretchBlt(int x, int y, int width, int height, CDC* source, int xSource, int ySource,
                     int widthSource, int heightSource, DWORD) {
  HBITMAP to = selected_ ? static_cast<HBITMAP>(*selected_) : nullptr;
  HBITMAP from = source && source->selected_ ? static_cast<HBITMAP>(*source->selected_) : nullptr;
  if (!to || !from || width <= 0 || height <= 0) return FALSE;
  // The part is copied out first, so source and target may be the same bitmap.
  QImage part = from->image.copy(xSource, ySource, widthSource, heightSource);
  QImage scaled = part.scaled(width, height, Qt::IgnoreAspectRatio,
                              stretchMode_ == HALFTONE ? Qt::SmoothTransformation : Qt::FastTransformation);
  QPainter painter(&to->image);
  // Source mode replaces the target's pixels together with their alpha. Blending would let the
  // black fill of a new bitmap show through transparent parts.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(x, y, scaled);
  return TRUE;
}

// The label gets its own pixmap, so later changes to the bitmap do not appear until it is set
// again. The previous handle is returned, not freed.
HBITMAP CStatic::SetBitmap(HBITMAP bitmap) {
  HBITMAP previous = shown_;
  shown_ = bitmap;
  if (auto* label = qobject_cast<QLabel*>(m_hWnd)) {
    label->setPixmap(bitmap ? QPixmap::fromImage(bitmap->image) : QPixmap());
    if (bitmap) label->resize(bitmap->image.size());
  }
  return previous;
}
