#include "device_io/DeviceList.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "ExitStop.h"
#include "device_io/Device.h"

namespace device_io {

namespace {

// Stops the monitor where no exception may leave: a service that stopped or died makes the
// connector's goodbye messages fail, and that must not end the process.
template <class Stop>
void StopMonitorQuietly(Stop stop, bool report) {
  try {
    stop();
  } catch (const std::exception& e) {
    // Standard error, not a trace channel: this may run while static objects are torn down.
    if (report) std::cerr << "device_io::DeviceList: device monitor stop failed: " << e.what() << std::endl;
  } catch (...) {
    if (report) std::cerr << "device_io::DeviceList: device monitor stop failed" << std::endl;
  }
}

// A forked child's copies of its parent's transports hold the parent's driver handles, on the
// parent's connection, and its capture threads: closing one would close the parent's handle, and
// ending a capture waits for a thread the child does not have. They are left as they are.
void LeaveInherited(std::vector<std::unique_ptr<Device>>& created) {
  static std::mutex lock;
  static auto* left = new std::vector<std::unique_ptr<Device>>;  // never destroyed
  std::lock_guard<std::mutex> guard(lock);
  for (auto& device : created) left->push_back(std::move(device));
  created.clear();
}

}  // namespace

DeviceList_private::DeviceList_private(const std::vector<DeviceFilter*>& filters, bool startMonitor)
    : m_filters(filters),
      m_monitor(std::make_unique<DeviceMonitor>(this)),
      m_started(true),
      m_owner(::getpid()) {
  if (!startMonitor) return;
  m_monitor->Start();
  m_monitorStarted = true;
  m_started.Wait(vlThread::SyncSignal2::kInfinite);
  std::string error;
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    error = m_startError;
  }
  if (!error.empty()) {
    StopMonitor();  // the start error is the one to report
    throw std::runtime_error(error);
  }
  exit_stop::Enrol(this);
}

DeviceList_private::~DeviceList_private() {
  // Nothing the deliveries call may go before the monitor has stopped.
  exit_stop::Withdraw(this);
  if (inherited()) {
    letGoOfInherited();
    return;
  }
  StopMonitor();
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    removeAll();
  }
  m_monitor.reset();
}

bool DeviceList_private::inherited() const {
  return m_owner != ::getpid();
}

// A forked child's copy. Its locks may be held by threads of the parent (a delivery, a stop) that
// the child does not have, so none is taken; the child has no thread that delivers to this copy.
void DeviceList_private::letGoOfInherited() {
  if (m_monitorStarted) {
    m_monitorStarted = false;
    StopMonitorQuietly([this] { m_monitor->Stop(); }, true);
  }
  removeAll();
  m_monitor.reset();
  LeaveInherited(m_created);
}

void DeviceList_private::removeAll() {
  while (!m_devices.empty()) {
    std::string path = m_devices.begin()->first;
    removeLocked(path);
  }
}

void DeviceList_private::OnDeviceArrival(const std::string& devicePath, const DeviceInfo& info) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (m_closing) return;
  DeviceFilter* filter = nullptr;
  for (DeviceFilter* f : m_filters) {
    if (f->Matches(info)) {
      filter = f;
      break;
    }
  }
  if (!filter) return;
  Device* device = filter->Create(info);
  if (!device) return;
  m_created.emplace_back(device);
  m_devices[devicePath] = Entry{filter, device};
  tell([&](DeviceListWatcher* w) { w->OnDeviceAdded(devicePath); });
  tell([&](DeviceListWatcher* w) { w->OnDeviceListChanged(); });
  if (!m_closing) exit_stop::Delivered();
}

void DeviceList_private::StopMonitor(bool report) {
  std::lock_guard<std::mutex> guard(m_stopLock);
  if (!m_monitorStarted) return;
  m_monitorStarted = false;
  StopMonitorQuietly([this] { m_monitor->Stop(); }, report);
}

void DeviceList_private::StopMonitorWithin(int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  m_closing = true;
  // The destructor may be stopping the monitor on another thread, without a limit. Tries in
  // turn rather than a timed lock, which the thread sanitizer does not follow.
  std::unique_lock<std::mutex> guard(m_stopLock, std::try_to_lock);
  while (!guard.owns_lock() && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    guard.try_lock();
  }
  if (!guard.owns_lock() || !m_monitorStarted) return;
  m_monitorStarted = false;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  StopMonitorQuietly([&] { m_monitor->StopWithin(left > 0 ? static_cast<int>(left) : 0); }, false);
}

template <class Call>
void DeviceList_private::tell(Call call) {
  for (DeviceListWatcher* w : m_watchers) {
    // A watcher's callback that outlasted the stop at exit returns into a process being torn down.
    if (m_closing) return;
    call(w);
  }
}

void DeviceList_private::removeLocked(const std::string& devicePath) {
  if (m_devices.find(devicePath) == m_devices.end()) return;
  // Watchers still reach the transport through getDevice while they are told.
  tell([&](DeviceListWatcher* w) { w->OnDeviceRemoved(devicePath); });
  m_devices.erase(devicePath);
  tell([](DeviceListWatcher* w) { w->OnDeviceListChanged(); });
}

void DeviceList_private::OnDeviceRemoval(const std::string& devicePath) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (m_closing) return;
  removeLocked(devicePath);
}

void DeviceList_private::OnPowerSuspend() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (m_closing) return;
  m_saved = m_devices;
  std::vector<std::string> paths;
  for (const auto& entry : m_devices) paths.push_back(entry.first);
  for (const auto& path : paths) {
    auto it = m_devices.find(path);
    if (it == m_devices.end()) continue;
    if (m_closing) return;
    it->second.device->StopAcqusition(0);
    removeLocked(path);
  }
}

void DeviceList_private::OnPowerResume() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_devices = m_saved;
}

void DeviceList_private::OnMonitorConnected() {
  m_started.Set();
}

void DeviceList_private::OnMonitorStartFailed(const std::string& reason) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (m_startError.empty()) m_startError = reason;
}

void DeviceList_private::AddWatcher(DeviceListWatcher* watcher, bool notifyExisting) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_watchers.push_back(watcher);
  if (!notifyExisting) return;
  for (const auto& entry : m_devices) watcher->OnDeviceAdded(entry.first);
  watcher->OnDeviceListChanged();
}

void DeviceList_private::RemoveWatcher(DeviceListWatcher* watcher) {
  // A forked child's watcher leaves the copy on its way out (see letGoOfInherited).
  std::unique_lock<std::recursive_mutex> guard(m_lock, std::defer_lock);
  if (!inherited()) guard.lock();
  auto it = std::find(m_watchers.begin(), m_watchers.end(), watcher);
  if (it != m_watchers.end()) m_watchers.erase(it);
}

Device* DeviceList_private::getDevice(const std::string& devicePath) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  auto it = m_devices.find(devicePath);
  if (it == m_devices.end())
    throw std::logic_error(std::string("device_io::DeviceList_private::getDevice") +
                           "(): no matching device found");
  return it->second.device;
}

int32_t DeviceList_private::GetCount() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return static_cast<int32_t>(m_devices.size());
}

std::vector<std::string> DeviceList_private::GetDevicePaths() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  std::vector<std::string> paths;
  for (const auto& entry : m_devices) paths.push_back(entry.first);
  return paths;
}

DeviceList::DeviceList(const std::vector<DeviceFilter*>& filters)
    : m_private(new DeviceList_private(filters)) {}
DeviceList::~DeviceList() {
  delete m_private;
}
int32_t DeviceList::GetCount() {
  return m_private->GetCount();
}
std::vector<std::string> DeviceList::GetDevicePaths() {
  return m_private->GetDevicePaths();
}
void DeviceList::AddWatcher(DeviceListWatcher* watcher, bool notifyExisting) {
  m_private->AddWatcher(watcher, notifyExisting);
}
void DeviceList::RemoveWatcher(DeviceListWatcher* watcher) {
  m_private->RemoveWatcher(watcher);
}
Device* DeviceList::getDevice(const std::string& devicePath) {
  return m_private->getDevice(devicePath);
}

}  // namespace device_io
