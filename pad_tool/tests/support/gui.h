#pragma once
// The offscreen application of a GUI test, and the waits that let a test work a modal dialog.
#include <QApplication>
#include <QWidget>
#include <functional>

namespace pad_test {

// Created once per process on the offscreen platform.
QApplication& App();

// Runs act on the first visible modal window that match accepts, once it is up; the wait runs in
// the event loop of whatever opened the window.
void WhenModal(const std::function<bool(QWidget*)>& match, const std::function<void(QWidget*)>& act);
// As WhenModal, for the first pop-up menu that opens.
void WhenPopup(const std::function<void(QWidget*)>& act);
// Drops the waits that never met their window.
void CancelWaits();
// Processes events until done holds; false when it never did within 20 seconds.
bool ProcessUntil(const std::function<bool()>& done);

}  // namespace pad_test
