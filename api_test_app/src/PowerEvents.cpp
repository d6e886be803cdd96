// The power broadcasts: the platform layer's suspend and resume notifications become the window
// messages the window watches, delivered on the window's thread.
#include <QtCore/QByteArray>
#include <QtCore/QMetaObject>

#include "api_test_app/KelvraTestApp.h"
#include "api_test_app/NativeMessage.h"
#include "platform/debug_output.h"
#include "platform/device_notify.h"

void KelvraTestApp::subscribePowerBroadcasts() {
  // The callback runs on the notification's own thread; the queued call runs on the window's, and
  // is dropped with the window. No callback runs once the registration is destroyed.
  power_ = platform::DeviceNotification::ForPower([this](const platform::PowerEvent& e) {
    const uint32_t type = e.type;
    QMetaObject::invokeMethod(
        this,
        [this, type] {
          NativeWindowMessage msg;
          msg.message = kWmPowerBroadcast;
          msg.wParam = type;
          long result = 0;
          nativeEvent(QByteArray("windows_generic_MSG"), &msg, &result);
        },
        Qt::QueuedConnection);
  });
}

bool KelvraTestApp::nativeEvent(const QByteArray& eventType, void* message, long*) {
  if (eventType != QByteArray("windows_generic_MSG") || !message) return false;
  const auto* msg = static_cast<const NativeWindowMessage*>(message);
  if (msg->message != kWmPowerBroadcast) return false;
  if (msg->wParam == platform::kPowerSuspend) {
    platform::OutputDebugString("\n****suspend\n");
  } else if (msg->wParam == platform::kPowerResumeAutomatic) {
    platform::OutputDebugString("\n****resume\n");
    OnBtnKelvCloseClicked();
    ui.tabWidget->setCurrentWidget(ui.Generic);
  }
  return false;
}
