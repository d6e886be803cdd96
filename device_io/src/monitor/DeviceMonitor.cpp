/*
 * Owns one connector to the monitor service and turns its numbered events into calls on a
 * DeviceMonitorClient. Start() creates and configures the connector; Stop() and StopWithin() end
 * it and have nothing to do when there is none. The client is called on the connector's
 * notification thread, so it must do its own locking.
 */
#include "device_io/DeviceMonitor.h"

#include <mutex>
#include <vector>

#include "device_io/IUnifiedDeviceMonitorConnector.h"
#include "device_io/ScannerInterfaceClasses.h"

namespace device_io {

namespace {

// Connectors whose thread was left running as the process ends: never destroyed, since that
// thread still uses them, and reachable, so that a leak check at exit does not count them.
void keepForGood(IUnifiedDeviceMonitorConnector* connector) {
  struct Kept {
    std::mutex lock;
    std::vector<IUnifiedDeviceMonitorConnector*> connectors;
  };
  static Kept* kept = new Kept;
  std::lock_guard<std::mutex> guard(kept->lock);
  kept->connectors.push_back(connector);
}

}  // namespace

class DeviceMonitor_private {
 public:
  explicit DeviceMonitor_private(DeviceMonitorClient* c) : client(c) {}
  ~DeviceMonitor_private() { DestroyUnifiedDeviceMonitorConnector(connector); }

  void Start() {
    connector = CreateUnifiedDeviceMonitorConnector(0);
    if (!connector) return;
    // Callbacks and classes go in before start(), since the connector throws on changes while it
    // runs.
    connector->setDeviceChangeCallback(&OnConnectorEvent, this);
    connector->setConnectedCallback(&OnConnectorConnected, this);
    connector->registerDeviceClass(kIeee1394ScannerInterfaceClass);
    connector->registerDeviceClass(kUsbDeviceInterfaceClass);
    connector->start();
  }

  void Stop() {
    if (!connector) return;
    // A throw here skips release(); the connector then stays set and the destructor destroys it.
    connector->stop();
    release();
  }

  bool StopWithin(int timeoutMs) {
    if (!connector) return true;
    if (!connector->stopWithin(timeoutMs)) {
      keepForGood(connector);
      // Cleared so that the destructor does not delete what the running thread still uses.
      connector = nullptr;
      return false;
    }
    release();
    return true;
  }

  // Needs a stopped connector, as the calls below throw on a running one. Destroying it also nulls
  // the pointer, so a later Stop() returns at once.
  void release() {
    connector->unregisterDeviceClass(kIeee1394ScannerInterfaceClass);
    connector->unregisterDeviceClass(kUsbDeviceInterfaceClass);
    connector->setDeviceChangeCallback(nullptr, nullptr);
    connector->setConnectedCallback(nullptr, nullptr);
    DestroyUnifiedDeviceMonitorConnector(connector);
  }

  static void OnConnectorEvent(void* user, const std::string& classText, const std::string& devicePath,
                               int kind) {
    auto* self = static_cast<DeviceMonitor_private*>(user);
    switch (kind) {
      case 0:
        self->client->OnDeviceArrival(devicePath, DeviceInfo(classText, devicePath));
        break;
      case 1:
        self->client->OnDeviceRemoval(devicePath);
        break;
      case 2:
        self->client->OnPowerSuspend();
        break;
      case 3:
        self->client->OnPowerResume();
        break;
      // For this kind the path argument carries the failure reason.
      case 4:
        self->client->OnMonitorStartFailed(devicePath);
        break;
      default:
        break;
    }
  }

  static void OnConnectorConnected(void* user) {
    static_cast<DeviceMonitor_private*>(user)->client->OnMonitorConnected();
  }

  DeviceMonitorClient* client;
  IUnifiedDeviceMonitorConnector* connector = nullptr;
};

DeviceMonitor::DeviceMonitor(DeviceMonitorClient* client) : m_private(new DeviceMonitor_private(client)) {}

DeviceMonitor::~DeviceMonitor() {
  delete m_private;
}

void DeviceMonitor::Start() {
  m_private->Start();
}

void DeviceMonitor::Stop() {
  m_private->Stop();
}

bool DeviceMonitor::StopWithin(int timeoutMs) {
  return m_private->StopWithin(timeoutMs);
}

}  // namespace device_io
