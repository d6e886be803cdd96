/*
 * Lookups by id search the one resource table that the program registers, and dialog units are
 * turned into pixels. Without a table an empty one is searched, so every lookup gives null.
 */
#include "mfc/resources.h"

namespace {

// Rounded as MulDiv rounds.
int mulDiv(int value, int numerator, int denominator) {
  long long p = static_cast<long long>(value) * numerator;
  // Half the denominator is added away from zero before dividing: 7 * 6 / 4 gives 44 / 4 = 11, and
  // -7 gives -11.
  return static_cast<int>((p >= 0 ? p + denominator / 2 : p - denominator / 2) / denominator);
}

// The table is not copied, so it must outlive its use.
const ResourceTable* g_table = nullptr;

}  // namespace

void AfxSetResourceTable(const ResourceTable* table) {
  g_table = table;
}

const ResourceTable& AfxGetResources() {
  static const ResourceTable none;
  return g_table ? *g_table : none;
}

const DialogResource* AfxFindDialog(UINT id) {
  for (const auto& d : AfxGetResources().dialogs)
    if (d.id == id) return &d;
  return nullptr;
}

const MenuResource* AfxFindMenu(UINT id) {
  for (const auto& m : AfxGetResources().menus)
    if (m.id == id) return &m;
  return nullptr;
}

const ImageResource* AfxFindImage(const std::vector<ImageResource>& images, UINT id) {
  for (const auto& i : images)
    if (i.id == id) return &i;
  return nullptr;
}

QRect DialogUnitsToPixels(int x, int y, int cx, int cy) {
  return QRect(mulDiv(x, kDialogBaseUnitX, 4), mulDiv(y, kDialogBaseUnitY, 8),
               mulDiv(cx, kDialogBaseUnitX, 4), mulDiv(cy, kDialogBaseUnitY, 8));
}
