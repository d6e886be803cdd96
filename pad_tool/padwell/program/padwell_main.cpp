// Padwell: records silicone-pad replacements of the connected scanners.
#include "mfc/CWinApp.h"
#include "padwell/Padwell.h"

CPadwellApp theApp;

int main(int argc, char** argv) {
  return AfxWinMain(argc, argv);
}
