#pragma once
// The program's resources as C++ tables: dialogs (rectangles in dialog units), menus, strings and
// pictures; the layer builds its windows from them.
#include <QRect>
#include <vector>

#include "mfc/afxtypes.h"

enum class ControlKind { Static, Edit, PushButton, RadioButton, ListView, Picture };

// Control styles, as flags of their own.
constexpr unsigned WS_BORDER = 0x0001;
constexpr unsigned WS_GROUP = 0x0002;
constexpr unsigned BS_DEFPUSHBUTTON = 0x0004;
constexpr unsigned BS_AUTORADIOBUTTON = 0x0008;
constexpr unsigned ES_MULTILINE = 0x0010;
constexpr unsigned ES_READONLY = 0x0020;
constexpr unsigned ES_AUTOHSCROLL = 0x0040;
constexpr unsigned LVS_REPORT = 0x0080;
constexpr unsigned LVS_SINGLESEL = 0x0100;
constexpr unsigned LVS_SHOWSELALWAYS = 0x0200;
constexpr unsigned SS_BITMAP = 0x0400;

// Dialog styles.
constexpr unsigned DS_MODALFRAME = 0x0001;
constexpr unsigned WS_CAPTION = 0x0002;
constexpr unsigned WS_SYSMENU = 0x0004;
constexpr unsigned WS_EX_APPWINDOW = 0x0008;

struct ControlResource {
  int id;
  ControlKind kind;
  const char16_t* text;
  int x, y, cx, cy;  // dialog units
  unsigned style;
  DWORD extendedStyle;
};

struct DialogResource {
  UINT id;
  const char16_t* caption;
  int cx, cy;  // dialog units
  unsigned style;
  const char16_t* font;
  int pointSize;
  std::vector<ControlResource> controls;
};

struct MenuItemResource {
  const char16_t* text;
  UINT id;  // 0 for a pop-up
  std::vector<MenuItemResource> popup;
};

struct MenuResource {
  UINT id;
  std::vector<MenuItemResource> items;
};

struct StringResource {
  UINT id;
  const char16_t* text;
};

// A picture of the program's Qt resources.
struct ImageResource {
  UINT id;
  const char* path;
};

struct ResourceTable {
  std::vector<DialogResource> dialogs;
  std::vector<MenuResource> menus;
  std::vector<StringResource> strings;
  std::vector<ImageResource> bitmaps;
  std::vector<ImageResource> icons;
};

// Where resources come from, as a resource handle tells on Windows: the program sets its table
// before it builds a window.
void AfxSetResourceTable(const ResourceTable* table);
const ResourceTable& AfxGetResources();

const DialogResource* AfxFindDialog(UINT id);
const MenuResource* AfxFindMenu(UINT id);
const ImageResource* AfxFindImage(const std::vector<ImageResource>& images, UINT id);

// The base units of the dialog font: a dialog unit is a quarter of the average character width
// and an eighth of the character height.
constexpr int kDialogBaseUnitX = 6;
constexpr int kDialogBaseUnitY = 13;
QRect DialogUnitsToPixels(int x, int y, int cx, int cy);
