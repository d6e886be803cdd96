/*
 * Window handles are widget pointers here, and GDI and memory handles are pointers to records left
 * undefined, so the compiler keeps the two families apart. Message parameters are pointer-sized
 * integers, so one can carry either two packed 16-bit halves or the address of a record. The
 * packing and unpacking helpers work in pairs: CWnd's dispatch reads with HIWORD and LOWORD what a
 * sender packed with MAKEWPARAM, so both sides must keep the same layout.
 */
#pragma once
// The Windows types, constants and small records that the MFC-shaped layer and its programs use.
// Text is UTF-16 (TCHAR is char16_t), as in a Unicode build.
#include <cstddef>
#include <cstdint>

// Only pointers to it are needed, so the declaration is enough and this header pulls in no Qt
// header.
class QWidget;

using BOOL = int;
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
using UINT = unsigned int;
using DWORD = uint32_t;
using WORD = uint16_t;
using INT_PTR = intptr_t;
using UINT_PTR = uintptr_t;
using DWORD_PTR = uintptr_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using SIZE_T = size_t;
using TCHAR = char16_t;
using LPTSTR = char16_t*;
using LPCTSTR = const char16_t*;
using LPVOID = void*;
using LPCVOID = const void*;
using PUINT = UINT*;
using LPDWORD = DWORD*;
// A window is its widget.
using HWND = QWidget*;
struct GdiObject;
using HBITMAP = GdiObject*;
using HICON = GdiObject*;
using HGDIOBJ = GdiObject*;
struct GlobalBlock;
using HGLOBAL = GlobalBlock*;
using HANDLE = void*;
using HMODULE = void*;
using HINSTANCE = void*;
using POSITION = void*;

#define _T(text) u##text
// The identifier itself becomes the pointer's value, so 128 turns into address 0x80, and the
// result must never be read as text. IS_INTRESOURCE recognises it by the empty bits above the low
// 16, a test that a null pointer passes too.
#define MAKEINTRESOURCE(id) (reinterpret_cast<LPCTSTR>(static_cast<uintptr_t>(static_cast<WORD>(id))))
#define IS_INTRESOURCE(p) ((reinterpret_cast<uintptr_t>(p) >> 16) == 0)
#define afx_msg

constexpr WORD LOWORD(uintptr_t v) {
  return static_cast<WORD>(v & 0xFFFF);
}
constexpr WORD HIWORD(uintptr_t v) {
  return static_cast<WORD>((v >> 16) & 0xFFFF);
}
constexpr WPARAM MAKEWPARAM(WORD low, WORD high) {
  return static_cast<WPARAM>(low) | static_cast<WPARAM>(high) << 16;
}
// Screen coordinates in a message are two signed 16-bit halves.
constexpr LPARAM MAKELPARAM(int x, int y) {
  // Going through uint16_t first keeps the sign bits of a negative x out of the upper half: x =
  // -10 and y = 5 pack to 0x0005FFF6.
  return static_cast<LPARAM>(static_cast<uint32_t>(static_cast<uint16_t>(x)) |
                             static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16);
}
constexpr int GET_X_LPARAM(LPARAM l) {
  // The int16_t cast brings the sign back, so 0xFFF6 reads as -10 and not 65526, as screens left
  // of the primary one need.
  return static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(l)));
}
constexpr int GET_Y_LPARAM(LPARAM l) {
  return static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(l)));
}

struct POINT {
  int x, y;
};
using LPPOINT = POINT*;
// The right and bottom edges lie just outside the area, which is why Width and Height subtract
// without adding one.
struct RECT {
  int left, top, right, bottom;
};
using LPRECT = RECT*;
using LPCRECT = const RECT*;

class CPoint : public POINT {
 public:
  CPoint() : POINT{0, 0} {}
  CPoint(int x0, int y0) : POINT{x0, y0} {}
};

class CRect : public RECT {
 public:
  CRect() : RECT{0, 0, 0, 0} {}
  CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  CPoint TopLeft() const { return CPoint(left, top); }
  operator LPRECT() { return this; }
};

struct NMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
};
struct NMLVKEYDOWN {
  // Must stay the first member: the dispatch reads the address in lParam as an NMHDR whatever the
  // full record is.
  NMHDR hdr;
  WORD wVKey;
  UINT flags;
};

// Dialog results and command identifiers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDC_STATIC = -1;

// Messages.
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_NOTIFY = 0x004E;
constexpr UINT WM_CONTEXTMENU = 0x007B;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;

// Notification codes.
constexpr UINT BN_CLICKED = 0;
constexpr UINT NM_CLICK = static_cast<UINT>(-2);
constexpr UINT LVN_KEYDOWN = static_cast<UINT>(-155);

// System commands.
constexpr UINT SC_CLOSE = 0xF060;

// Menus.
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_RIGHTBUTTON = 0x0002;
constexpr UINT TPM_RETURNCMD = 0x0100;

// Message boxes.
constexpr UINT MB_OK = 0x0000;
// Two bits, so a test has to compare the whole masked value and not just look for a nonzero
// result.
constexpr UINT MB_ICONEXCLAMATION = 0x0030;

// List view.
constexpr DWORD LVS_EX_GRIDLINES = 0x0001;
constexpr DWORD LVS_EX_FULLROWSELECT = 0x0020;
constexpr int LVCFMT_LEFT = 0;
constexpr UINT LVIR_BOUNDS = 0;
constexpr UINT LVNI_SELECTED = 0x0002;

// Icons.
constexpr UINT ICON_SMALL = 0;
constexpr UINT ICON_BIG = 1;

// GDI.
constexpr UINT IMAGE_BITMAP = 0;
constexpr UINT IMAGE_ICON = 1;
constexpr UINT LR_DEFAULTCOLOR = 0x0000;
constexpr UINT LR_CREATEDIBSECTION = 0x2000;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;
constexpr DWORD SRCCOPY = 0x00CC0020;

// Clipboard and global memory.
constexpr UINT CF_UNICODETEXT = 13;
constexpr UINT GMEM_MOVEABLE = 0x0002;

// Code pages.
constexpr UINT CP_ACP = 0;

constexpr DWORD MAX_PATH = 260;
