#pragma once
#include <QIcon>

namespace padwick {

// The program icon at 16 by 16 and 256 by 256.
inline QIcon WindowIcon() {
  QIcon icon;
  icon.addFile(":/Padwick/Padwick_small.png", QSize(16, 16));
  icon.addFile(":/Padwick/Padwick_large.png", QSize(256, 256));
  return icon;
}

}  // namespace padwick
