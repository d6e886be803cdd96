#pragma once
// The offscreen application of a GUI test, and the waits that let a test work a modal dialog.
#include <QApplication>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "orvanta/OrvantaFake.h"

namespace pad_test {

// Created once per process on the offscreen platform.
QApplication& App();

// Runs act on the first visible modal window that match accepts, once it is up; the wait runs in
// the event loop of whatever opened the window.
void WhenModal(const std::function<bool(QWidget*)>& match, const std::function<void(QWidget*)>& act);
// Processes events until done holds; false when it never did within many rounds.
bool ProcessUntil(const std::function<bool()>& done);

// A device record table case: what the library holds, and the rows both editions show.
struct Row {
  std::string type, serial, iface;
  int index;
};
struct RecordCase {
  const char* name;
  std::vector<ORVA_DeviceRecord> devices;
  std::vector<int> failing;
  std::vector<Row> rows;
};
std::vector<RecordCase> RecordCases();

// A pad dialog case: the choice, accept or cancel, the library's result -> the call and the status.
struct PadCase {
  const char* name;
  bool removed;
  bool accept;
  int libraryResult;
  std::vector<orvanta_fake::PadCall> calls;
  const char* status;
};
std::vector<PadCase> PadCases();

// Three scanners whose second record cannot be read: the second row is device index 2.
void ThreeDevicesSecondUnreadable();

}  // namespace pad_test
