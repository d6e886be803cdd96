/*
 * Talks to the device monitor service over two pipes and turns its text messages into device
 * change callbacks. start() waits for the service, announces the client and its device classes on
 * the command pipe, opens the notification pipe named in the answer and starts a thread. That
 * thread reports the devices already present, signals that it is connected, then reads
 * notifications until a read fails. stop() says goodbye, ends the read and joins the thread before
 * the pipes close, while stopWithin() may leave a busy thread behind. Classes and callbacks can
 * change only while the connector is not running, so the thread reads them without a lock.
 */
#include "device_io/UnifiedDeviceMonitorConnector.h"

#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <stdexcept>

#include "platform/device_interface.h"
#include "platform/service_control.h"
#include "platform/utf16_text.h"

namespace svc = platform::svc;

namespace {

std::string Narrow(const std::u16string& t) {
  return platform::NarrowText(t);
}
std::u16string Widen(const std::string& t) {
  return platform::WidenText(t);
}

const char kAlreadyRunning[] = "connector already running";
const char kNotRunning[] = "connector not running";

std::mutex& factoryLock() {
  static std::mutex m;
  return m;
}

std::string code(std::uint32_t e) {
  return std::to_string(e);
}

// Splits at spaces; runs of spaces and spaces at either end give no empty words, so u" s  ok "
// becomes {"s", "ok"}.
std::vector<std::u16string> words(const std::u16string& text) {
  std::vector<std::u16string> out;
  std::u16string w;
  for (char16_t c : text) {
    if (c == u' ') {
      if (!w.empty()) out.push_back(w);
      w.clear();
    } else {
      w += c;
    }
  }
  if (!w.empty()) out.push_back(w);
  return out;
}

// The identifier's last number, from the system's entropy so that it cannot be foretold from the
// process id and the time (an unseeded rand() starts the same everywhere).
int UnpredictableNumber() {
  std::random_device source;
  // The mask clears the top bit, so the value stays non-negative as an int and adds no second
  // minus sign to the identifier.
  return static_cast<int>(source() & 0x7FFFFFFFu);
}

// Changes ASCII letters alone, whatever the locale: 'A' (65) becomes 'a' (97), and bytes outside A
// to Z pass through.
std::string lowerAscii(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

}  // namespace

IUnifiedDeviceMonitorConnector* CreateUnifiedDeviceMonitorConnector(int kind) {
  std::lock_guard<std::mutex> g(factoryLock());
  if (kind != 0) return nullptr;
  return new UnifiedDeviceMonitorConnector();
}

// Takes the pointer by reference and nulls it, so a second call does nothing. The lock is held
// while the destructor runs, and that may join the notification thread: a callback must not create
// or destroy a connector meanwhile.
void DestroyUnifiedDeviceMonitorConnector(IUnifiedDeviceMonitorConnector*& connector) {
  std::lock_guard<std::mutex> g(factoryLock());
  if (!connector) return;
  delete connector;
  connector = nullptr;
}

// The identifier holds no spaces, which matters because messages are split at them. The
// microseconds are padded to six digits, so 1234 gives ".001234", and zero leaves the fraction
// out.
std::u16string UnifiedDeviceMonitorConnector::MakeClientIdentifier(long pid, const std::tm& t, long micro,
                                                                   int random) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02dT%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  std::string id = std::to_string(pid) + "-" + stamp;
  if (micro != 0) {
    char frac[16];
    std::snprintf(frac, sizeof frac, ".%06ld", micro);
    id += frac;
  }
  id += "-" + std::to_string(random);
  return Widen(id);
}

UnifiedDeviceMonitorConnector::UnifiedDeviceMonitorConnector() {
  timeval now{};
  ::gettimeofday(&now, nullptr);
  std::tm local{};
  time_t secs = now.tv_sec;
  ::localtime_r(&secs, &local);
  clientId_ = MakeClientIdentifier(static_cast<long>(::getpid()), local, static_cast<long>(now.tv_usec),
                                   UnpredictableNumber());
}

UnifiedDeviceMonitorConnector::~UnifiedDeviceMonitorConnector() {
  if (running() && inherited()) {
    letGoOfInherited();
  } else if (running()) {
    // An exception must not leave the destructor; stop() has already joined the thread and closed
    // the pipes when it passes on a failed goodbye.
    try {
      stop();
    } catch (const std::exception& e) {
      std::cerr << e.what() << std::endl;
    }
  }
  closePipes();
}

// True from the moment start() has stored its thread until a stop lets go of it. A failed start()
// closes the pipes and so leaves this false.
bool UnifiedDeviceMonitorConnector::running() const {
  return commandPipe_ && notificationPipe_ && thread_;
}

bool UnifiedDeviceMonitorConnector::inherited() const {
  return owner_ != ::getpid();
}

// A forked child's copy: the connection, its cancel event and the thread are the parent's, which
// listens on. Only the child's own descriptors go; the thread is not this process's to join or
// detach, so its handle is left as it is.
void UnifiedDeviceMonitorConnector::letGoOfInherited() {
  // Destroying a joinable std::thread would end the process, so the handle is given up without
  // being deleted.
  static_cast<void>(thread_.release());
  closePipes();
}

// Turns the text form into the 16-byte layout: the first three fields are stored low byte first,
// the last two in reading order. "{00112233-4455-6677-8899-aabbccddeeff}" gives 33 22 11 00 55 44
// 77 66 88 99 aa bb cc dd ee ff.
platform::GuidBytes UnifiedDeviceMonitorConnector::ParseGuidText(const std::string& text) {
  // Registered classes are compared as text, so one spelling per class keeps the duplicate check
  // reliable.
  if (text != lowerAscii(text)) throw std::invalid_argument("Guid is not lower case");
  unsigned int d1 = 0;
  unsigned short d2 = 0, d3 = 0, d4 = 0;
  unsigned long long d5 = 0;
  char s[6];
  int n = std::sscanf(text.c_str(), "%c%8x%c%4hx%c%4hx%c%4hx%c%12llx%c", &s[0], &d1, &s[1], &d2, &s[2], &d3,
                      &s[3], &d4, &s[4], &d5, &s[5]);
  // Six single characters and five numbers make eleven conversions; text that ends before the
  // closing character yields ten and is refused.
  if (n != 11) throw std::invalid_argument("parsing guid failed");
  platform::GuidBytes g{};
  for (int i = 0; i < 4; ++i) g[i] = static_cast<std::uint8_t>(d1 >> (8 * i));
  g[4] = static_cast<std::uint8_t>(d2);
  g[5] = static_cast<std::uint8_t>(d2 >> 8);
  g[6] = static_cast<std::uint8_t>(d3);
  g[7] = static_cast<std::uint8_t>(d3 >> 8);
  g[8] = static_cast<std::uint8_t>(d4 >> 8);
  g[9] = static_cast<std::uint8_t>(d4);
  for (int i = 0; i < 6; ++i) g[10 + i] = static_cast<std::uint8_t>(d5 >> (8 * (5 - i)));
  return g;
}

void UnifiedDeviceMonitorConnector::registerDeviceClass(const std::string& classText) {
  if (running()) throw ErrorAlreadyRunning(kAlreadyRunning);
  // Called for its check alone; a malformed class throws before the list changes.
  ParseGuidText(classText);
  // A class listed twice would have its devices enumerated and reported twice, and unregistering
  // would remove just one entry.
  if (std::find(classes_.begin(), classes_.end(), classText) != classes_.end())
    throw std::invalid_argument(
        "UnifiedDeviceMonitorConnector::registerDeviceClass(): Device class already registered.");
  classes_.push_back(classText);
}

void UnifiedDeviceMonitorConnector::unregisterDeviceClass(const std::string& classText) {
  if (running()) throw ErrorAlreadyRunning(kAlreadyRunning);
  ParseGuidText(classText);
  auto it = std::find(classes_.begin(), classes_.end(), classText);
  if (it == classes_.end())
    throw std::invalid_argument(
        "UnifiedDeviceMonitorConnector::unregisterDeviceClass(): Device class not registered.");
  classes_.erase(it);
}

void UnifiedDeviceMonitorConnector::setDeviceChangeCallback(DeviceChangeCallback callback, void* user) {
  if (running()) throw ErrorAlreadyRunning(kAlreadyRunning);
  deviceChange_ = callback;
  deviceChangeUser_ = user;
}

void UnifiedDeviceMonitorConnector::setConnectedCallback(ConnectedCallback callback, void* user) {
  if (running()) throw ErrorAlreadyRunning(kAlreadyRunning);
  connected_ = callback;
  connectedUser_ = user;
}

bool UnifiedDeviceMonitorConnector::start() {
  if (running()) throw ErrorAlreadyRunning(kAlreadyRunning);
  try {
    // The order is fixed: the answer on the command pipe supplies the name of the notification
    // pipe.
    connectCommandPipe();
    connectNotificationPipe();
    // The thread reads these members, so they are reset before it starts. Clearing present_ keeps
    // devices of an earlier run from being reported as removed in this one.
    stopping_ = false;
    threadEnded_ = false;
    present_.clear();
    // Recorded at each start; a process with another id is recognised as a forked child by
    // inherited().
    owner_ = ::getpid();
    thread_ = std::make_unique<std::thread>(&UnifiedDeviceMonitorConnector::NotificationThread, this);
  } catch (...) {
    // With the pipes gone running() is false, so the caller may change the setup or try start()
    // again.
    closePipes();
    throw;
  }
  return true;
}

// Waits without limit for the thread in the end, so a callback must not call it: the join would
// wait for its own thread. A failed goodbye is rethrown, but only after the thread has been joined
// and the pipes closed.
void UnifiedDeviceMonitorConnector::stop() {
  if (!running()) throw ErrorNotRunning(kNotRunning);
  if (inherited()) {
    letGoOfInherited();
    return;
  }
  // Set before the goodbye, because the read that fails as a result must not be taken for a lost
  // service and report the present devices as removed.
  stopping_ = true;
  try {
    sayGoodbye(kWriteTimeoutMs, Clock::time_point::max());
  } catch (...) {
    // The service is gone; the notification read ends below all the same.
    notificationPipe_->Cancel();
    thread_->join();
    thread_.reset();
    closePipes();
    throw;
  }
  // The service closes the notification pipe on "d"; should it not, the read is cancelled.
  waitForThreadEnd(Clock::now() + std::chrono::seconds(5));
  notificationPipe_->Cancel();
  thread_->join();
  thread_.reset();
  // Closed after the join, since the thread reads from notificationPipe_ until it ends.
  closePipes();
}

// Returns true when the thread has ended and everything is released. False means the thread was
// detached and still uses this object, so the caller must keep the connector alive for good.
bool UnifiedDeviceMonitorConnector::stopWithin(int timeoutMs) {
  if (!running()) throw ErrorNotRunning(kNotRunning);
  if (inherited()) {
    letGoOfInherited();
    return true;
  }
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  stopping_ = true;
  try {
    sayGoodbye(kWriteTimeoutMs, deadline);
  } catch (const ErrorInternalCommunication&) {
    // A service that is gone or does not read sees the client's end when its pipes close.
  }
  notificationPipe_->Cancel();
  // A callback that ends the process runs this on the notification thread, which cannot end here.
  if (std::this_thread::get_id() != thread_->get_id()) waitForThreadEnd(deadline);
  // The flag is the thread's last statement, so this join waits for little more than its return.
  if (threadEnded_) {
    thread_->join();
    thread_.reset();
    closePipes();
    return true;
  }
  // The thread still reads its pipe when its callback returns: the pipes stay open.
  thread_->detach();
  thread_.reset();
  return false;
}

// Sends "u" for each registered class and then "d" for the client. A failed write throws and skips
// the messages after it.
void UnifiedDeviceMonitorConnector::sayGoodbye(int writeTimeoutMs, Clock::time_point deadline) {
  auto timeout = [&] {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Worked out anew for each message, so that they share one deadline. With a write timeout of
    // 1000 and 300 ms left the result is 300; once the deadline is 50 ms past, -50 is raised to 0.
    return static_cast<int>(std::max<long long>(0, std::min<long long>(writeTimeoutMs, left)));
  };
  for (const auto& c : classes_)
    sendPipeMessage(*commandPipe_, u"u " + clientId_ + u" " + Widen(c), timeout());
  sendPipeMessage(*commandPipe_, u"d " + clientId_, timeout());
}

// Polls every 10 ms and returns either when the thread has ended or when the deadline has passed;
// the caller must look at threadEnded_ to tell which.
void UnifiedDeviceMonitorConnector::waitForThreadEnd(Clock::time_point deadline) {
  while (!threadEnded_ && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Needs the thread to have ended or to belong to a parent process. Empty pointers are fine, so it
// may be called repeatedly.
void UnifiedDeviceMonitorConnector::closePipes() {
  notificationPipe_.reset();
  commandPipe_.reset();
}

// Waits while the service is stopped or starting, but does not start it. The time limit applies to
// a lack of progress, not to the whole wait: each higher checkpoint restarts it.
void UnifiedDeviceMonitorConnector::waitForServiceRunning() {
  const std::string where = "UnifiedDeviceMonitorConnector::waitForServiceRunning(): ";
  std::unique_ptr<svc::ServiceManager> manager;
  std::uint32_t e = svc::ServiceManager::Open(manager);
  if (e) throw ErrorInternalCommunication(where + "OpenSCManagerW() failed. GetLastError= " + code(e));
  std::unique_ptr<svc::Service> service;
  e = manager->OpenService(kServiceName, service);
  if (e) throw ErrorInternalCommunication(where + "OpenServiceW() failed. GetLastError= " + code(e));
  svc::ServiceStatus status;
  auto query = [&] {
    std::uint32_t q = service->QueryStatus(status);
    if (q)
      throw ErrorInternalCommunication(where + "QueryServiceStatusEx() failed. GetLastError= " + code(q));
  };
  query();
  std::uint32_t checkPoint = status.checkPoint;
  auto noted = Clock::now();
  bool hintZero = false;
  while (status.currentState == svc::kStopped || status.currentState == svc::kStartPending) {
    std::uint32_t hint = hintZero ? 30000 : status.waitHint;
    // A tenth of the hint, kept between 1 and 10 seconds: 30000 gives 3000 ms, 2000 gives 200 and
    // is raised to 1000, 200000 gives 20000 and is cut to 10000.
    std::uint32_t sleep = std::min<std::uint32_t>(10000, std::max<std::uint32_t>(1000, hint / 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(sleep));
    query();
    // Once a zero hint has been seen, 30 seconds stand in for the rest of the wait; a limit of
    // zero would time out at the first check without progress.
    if (status.waitHint == 0) hintZero = true;
    hint = hintZero ? 30000 : status.waitHint;
    if (status.checkPoint > checkPoint) {
      checkPoint = status.checkPoint;
      noted = Clock::now();
      continue;
    }
    if (Clock::now() - noted > std::chrono::milliseconds(hint))
      throw ErrorInternalCommunication(where + "Service start timed out for checkpoint " +
                                       std::to_string(checkPoint));
  }
  // The loop also ends on states other than running, and those are refused here.
  if (status.currentState != svc::kRunning)
    throw ErrorInternalCommunication(where + "Service is finally not running");
  svc::ServiceConfig config;
  // An account that cannot be read becomes -1, and connectPipe() then refuses to connect.
  serviceUid_ = service->QueryConfig(config) == 0 ? static_cast<long>(config.accountUid) : -1;
}

std::unique_ptr<platform::PipeClient> UnifiedDeviceMonitorConnector::connectPipe(
    const std::u16string& name, platform::PipeAccess access) {
  const std::string where =
      "UnifiedDeviceMonitorConnector::connectPipe(): Could not open pipe '" + Narrow(name) + "'. ";
  const std::string utf8 = platform::Utf8Text(name);
  // A busy pipe is waited for and opened again, as another client may take the free instance
  // first; other errors throw at once.
  for (;;) {
    std::unique_ptr<platform::PipeClient> pipe;
    std::uint32_t e = platform::PipeClient::Open(utf8, access, pipe);
    if (e == platform::err::kSuccess) {
      // Only the service's own user may serve these pipes.
      platform::PipePeer server;
      if (pipe->Server(server) != platform::err::kSuccess || serviceUid_ < 0 ||
          static_cast<long>(server.uid) != serviceUid_)
        throw ErrorInternalCommunication(where + "The pipe is not served by the service's user.");
      return pipe;
    }
    if (e != platform::err::kPipeBusy) throw ErrorInternalCommunication(where + "GetLastError= " + code(e));
    if (platform::PipeClient::Wait(utf8, 20000) != platform::err::kSuccess)
      throw ErrorInternalCommunication(where + "20 second wait timed out.");
  }
}

void UnifiedDeviceMonitorConnector::sendPipeMessage(platform::PipeClient& pipe, const std::u16string& text,
                                                    int timeoutMs) {
  std::vector<std::uint8_t> bytes = platform::EncodeUtf16le(text, false);
  std::uint32_t e = pipe.Write(bytes.data(), bytes.size(), timeoutMs);
  if (e)
    throw ErrorInternalCommunication(
        "UnifiedDeviceMonitorConnector::sendPipeMessage(): Write to pipe failed. GetLastError= " + code(e));
}

// Blocks until a message arrives or the read fails. Cancel() from a stopping thread ends it
// through the same exception as a lost service, so the caller needs stopping_ to tell the two
// apart.
std::u16string UnifiedDeviceMonitorConnector::receivePipeMessage(platform::PipeClient& pipe) {
  std::vector<std::uint8_t> bytes;
  std::uint32_t e = pipe.Read(bytes);
  if (e)
    throw ErrorInternalCommunication(
        "UnifiedDeviceMonitorConnector::receivePipeMessage(): Read from pipe failed. GetLastError= " +
        code(e));
  return platform::UpToNul(platform::DecodeUtf16le(bytes));
}

void UnifiedDeviceMonitorConnector::connectCommandPipe() {
  // Comes first because it also sets serviceUid_, which connectPipe() compares with the pipe's
  // server.
  waitForServiceRunning();
  commandPipe_ = connectPipe(Widen(kCommandPipeName), platform::PipeAccess::Duplex);
  const std::u16string sent = u"c 1 " + clientId_;
  sendPipeMessage(*commandPipe_, sent);
  std::u16string got = receivePipeMessage(*commandPipe_);
  auto w = words(got);
  // The answer must name this client's own pipe and nothing else.
  std::u16string expected = Widen(kNotificationPipePrefix) + clientId_;
  // The empty test precedes got[0]. A correct answer is exactly two words, "p" and the prefix
  // followed by clientId_; a third word is refused.
  if (got.empty() || got[0] != u'p' || w.size() != 2 || w[0] != u"p" || w[1] != expected)
    throw ErrorInternalCommunication("UnifiedDeviceMonitorConnector::connectCommandPipe(): Failed sending '" +
                                     Narrow(sent) + "' to pipe -- got '" + Narrow(got) +
                                     "', expected 'p...'");
  notificationPipeName_ = w[1];
}

void UnifiedDeviceMonitorConnector::connectNotificationPipe() {
  for (const auto& c : classes_) {
    const std::u16string sent = u"r " + clientId_ + u" " + Widen(c);
    sendPipeMessage(*commandPipe_, sent);
    std::u16string got = receivePipeMessage(*commandPipe_);
    auto w = words(got);
    // Words after "s ok" are accepted. One refused class fails the whole start.
    if (w.size() < 2 || w[0] != u"s" || w[1] != u"ok")
      throw ErrorInternalCommunication(
          "UnifiedDeviceMonitorConnector::connectNotificationPipe(): Failed sending '" + Narrow(sent) +
          "' to pipe -- got '" + Narrow(got) + "', expected 's ok'");
  }
  notificationPipe_ = connectPipe(notificationPipeName_, platform::PipeAccess::Inbound);
}

// Runs on the notification thread. present_ is updated before the callback, so it stays right even
// if the callback throws; kinds other than 0 and 1 leave it alone.
void UnifiedDeviceMonitorConnector::report(const std::string& classText, const std::string& path, int kind) {
  if (kind == 0) present_.insert({classText, path});
  if (kind == 1) present_.erase({classText, path});
  if (deviceChange_) deviceChange_(deviceChangeUser_, classText, path, kind);
}

void UnifiedDeviceMonitorConnector::EnumerateDevices(const std::string& classText) {
  ParseGuidText(classText);
  std::vector<std::string> paths;
  std::uint32_t e = platform::EnumerateDeviceInterfaces(classText, &paths);
  if (e)
    throw std::runtime_error(
        "UnifiedDeviceMonitorConnector::EnumerateDevices(): SetupDiGetClassDevs() failed. GetLastError= " +
        code(e));
  // Devices that were there before the start are reported as arrivals, kind 0. Their paths are put
  // in lower case, the form in which the device filters write their ids.
  for (const auto& p : paths) report(classText, lowerAscii(p), 0);
}

void UnifiedDeviceMonitorConnector::NotificationThread() {
  for (const auto& c : classes_) {
    try {
      EnumerateDevices(c);
    } catch (const std::exception& e) {
      // The device list waits for the connected callback; report and go on with what we have.
      trace_.Error("%s", e.what());
      std::cerr << e.what() << std::endl;
      // Kind 4 carries the reason, so that a waiting device list can fail instead of hanging.
      if (deviceChange_) deviceChange_(deviceChangeUser_, c, e.what(), 4);
    }
  }
  // Called even when an enumeration failed, because the device list waits for it without a limit.
  // Coming after the kind 4 reports, it lets the list find the reason as soon as it wakes.
  if (connected_) connected_(connectedUser_);
  for (;;) {
    std::u16string message;
    try {
      message = receivePipeMessage(*notificationPipe_);
    } catch (const ErrorInternalCommunication& e) {
      if (!stopping_) {
        // The service went away: every device it told us about is gone as far as we know.
        trace_.Error("%s", e.what());
        // A copy, since report() erases from present_ while the loop runs.
        auto gone = present_;
        for (const auto& d : gone) {
          try {
            report(d.first, d.second, 1);
          } catch (const std::exception& x) {
            std::cerr << x.what() << std::endl;
          }
        }
      }
      break;
    }
    // An exception from a callback is printed and the loop goes on; one that left the thread
    // function would end the process.
    try {
      auto w = words(message);
      if (w.empty()) continue;
      // "a" is an arrival, "r" a removal, "s" a suspend and "w" a resume; messages with another
      // first word are skipped.
      int kind = w[0] == u"a" ? 0 : w[0] == u"r" ? 1 : w[0] == u"s" ? 2 : w[0] == u"w" ? 3 : -1;
      if (kind < 0) continue;
      // Missing words become empty strings, so a bare "s" is passed on as kind 2 with no class or
      // path.
      report(w.size() > 1 ? Narrow(w[1]) : std::string(), w.size() > 2 ? Narrow(w[2]) : std::string(), kind);
    } catch (const std::exception& e) {
      std::cerr << e.what() << std::endl;
    }
  }
  // Must stay the last statement: stopWithin() takes it as the sign that the thread can be joined
  // and the pipes closed.
  threadEnded_ = true;
}
