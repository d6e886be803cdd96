// Padwick: records silicone-pad replacements of the connected scanners.
#include <QApplication>

#include "padwick/PadwickRun.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  return padwick::Run();
}
