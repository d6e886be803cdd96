#pragma once
// The client of the device monitor service "UnifiedDeviceMonitor": registers device-interface
// classes, connects to the service and reports present devices, arrivals, removals and power
// events through callbacks on its notification thread.
#include <exception>
#include <string>

class IUnifiedDeviceMonitorConnector {
 public:
  // kind: 0 arrival, 1 removal, 2 power suspend, 3 power resume, 4 the first enumeration of the
  // class failed (devicePath then holds the reason).
  using DeviceChangeCallback = void (*)(void* user, const std::string& classText,
                                        const std::string& devicePath, int kind);
  using ConnectedCallback = void (*)(void* user);

  class Error : public std::exception {
   public:
    explicit Error(std::string text) : text_(std::move(text)) {}
    const char* what() const noexcept override { return text_.c_str(); }

   private:
    std::string text_;
  };
  class ErrorAlreadyRunning : public Error {
   public:
    using Error::Error;
  };
  class ErrorInternalCommunication : public Error {
   public:
    using Error::Error;
  };
  class ErrorNotRunning : public Error {
   public:
    using Error::Error;
  };

  virtual ~IUnifiedDeviceMonitorConnector() = default;
  virtual void registerDeviceClass(const std::string& classText) = 0;
  virtual void unregisterDeviceClass(const std::string& classText) = 0;
  virtual void setDeviceChangeCallback(DeviceChangeCallback callback, void* user) = 0;
  virtual void setConnectedCallback(ConnectedCallback callback, void* user) = 0;
  virtual bool start() = 0;
  virtual void stop() = 0;
  // The stop at process exit: as stop(), but all of it (the goodbye's writes included) within
  // timeoutMs, without waiting for the service to close the notification pipe, and without
  // reporting a failed goodbye. False when the notification thread still runs then (a callback
  // in flight, or the caller is that thread): it is left to the process's end, no callback
  // follows the one in flight, and the connector must never be destroyed.
  virtual bool stopWithin(int timeoutMs) = 0;
};

// A new connector for 0, null for any other argument.
IUnifiedDeviceMonitorConnector* CreateUnifiedDeviceMonitorConnector(int kind);
// Destroys the connector (when not null) and sets the pointer to null.
void DestroyUnifiedDeviceMonitorConnector(IUnifiedDeviceMonitorConnector*& connector);
