/*
 * Puts a text on the clipboard as Unicode: the text goes into a movable global block, which is
 * freed here unless the clipboard takes it.
 */
#include "padwell/ClipboardText.h"

#include <cstring>
#include <memory>

#include "mfc/clipboard.h"

namespace {

struct GlobalFreer {
  void operator()(GlobalBlock* memory) const { GlobalFree(memory); }
};

}  // namespace

bool CopyTextToClipboard(HWND window, const CString& text) {
  if (!OpenClipboard(window)) return false;
  EmptyClipboard();
  // The terminator is counted too: "SN2" needs (3 + 1) * 2 = 8 bytes.
  SIZE_T bytes = (static_cast<SIZE_T>(text.GetLength()) + 1) * sizeof(TCHAR);
  std::unique_ptr<GlobalBlock, GlobalFreer> memory(GlobalAlloc(GMEM_MOVEABLE, bytes));
  if (LPVOID to = GlobalLock(memory.get())) {
    std::memcpy(to, text.GetString(), bytes);
    GlobalUnlock(memory.get());
    // From here on the clipboard owns the memory.
    if (SetClipboardData(CF_UNICODETEXT, memory.get())) memory.release();
  }
  return CloseClipboard() != FALSE;
}
