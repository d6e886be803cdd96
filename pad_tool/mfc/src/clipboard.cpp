/*
 * Global memory blocks are kept in a table by format while the clipboard is open, and closing it
 * passes the Unicode text on to Qt's clipboard. The calls go in the order open, empty, set, close;
 * emptying, setting and closing fail unless the clipboard is open. A block given to
 * SetClipboardData belongs to the table, which frees it when it is replaced, emptied or closed.
 */
#include "mfc/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <map>
#include <vector>

struct GlobalBlock {
  std::vector<unsigned char> bytes;
  int locks = 0;
};

namespace {

struct Clipboard {
  bool open = false;
  HWND owner = nullptr;
  std::map<UINT, HGLOBAL> data;
};

Clipboard& clipboard() {
  static Clipboard c;
  return c;
}

void release(Clipboard& c) {
  for (auto& entry : c.data) GlobalFree(entry.second);
  c.data.clear();
}

}  // namespace

HGLOBAL GlobalAlloc(UINT, SIZE_T bytes) {
  auto* block = new GlobalBlock;
  block->bytes.assign(bytes, 0);
  return block;
}

LPVOID GlobalLock(HGLOBAL memory) {
  if (!memory) return nullptr;
  ++memory->locks;
  return memory->bytes.data();
}

// TRUE means that locks remain: after two locks the first unlock gives TRUE and the second FALSE.
BOOL GlobalUnlock(HGLOBAL memory) {
  if (!memory || memory->locks == 0) return FALSE;
  return --memory->locks > 0;
}

SIZE_T GlobalSize(HGLOBAL memory) {
  return memory ? memory->bytes.size() : 0;
}

HGLOBAL GlobalFree(HGLOBAL memory) {
  delete memory;
  return nullptr;
}

BOOL OpenClipboard(HWND owner) {
  Clipboard& c = clipboard();
  if (c.open && c.owner != owner) return FALSE;
  c.open = true;
  c.owner = owner;
  return TRUE;
}

BOOL EmptyClipboard() {
  Clipboard& c = clipboard();
  if (!c.open) return FALSE;
  release(c);
  QGuiApplication::clipboard()->clear();
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
  Clipboard& c = clipboard();
  if (!c.open || !data) return nullptr;
  auto*& slot = c.data[format];
  // Setting the same handle again must not free the block that stays in the slot.
  if (slot && slot != data) GlobalFree(slot);
  slot = static_cast<HGLOBAL>(data);
  return data;
}

BOOL CloseClipboard() {
  Clipboard& c = clipboard();
  if (!c.open) return FALSE;
  auto text = c.data.find(CF_UNICODETEXT);
  if (text != c.data.end()) {
    const auto& bytes = text->second->bytes;
    const auto* units = reinterpret_cast<const char16_t*>(bytes.data());
    // The text ends at its first zero unit or at the end of the block, so a missing terminator is
    // no overrun. An odd last byte is dropped: 7 bytes give 3 units.
    size_t count = bytes.size() / sizeof(char16_t), length = 0;
    while (length < count && units[length]) ++length;
    QGuiApplication::clipboard()->setText(QString::fromUtf16(units, static_cast<int>(length)));
  }
  release(c);
  c.open = false;
  c.owner = nullptr;
  return TRUE;
}
