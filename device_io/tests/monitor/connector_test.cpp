/*
 * Checks the connector to the device monitor service, from its text helpers up to a complete
 * start. A start first waits for the service to run, then opens the command pipe and sends its
 * client identifier, and then registers the device classes over a notification pipe. A fake
 * service run by the service manager breaks one of these steps per test, and the exact error text
 * shows which step gave up. The text and registration tests need no service.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "device_io/DeviceMonitor.h"
#include "device_io/UnifiedDeviceMonitorConnector.h"
#include "orva_test/env.h"
#include "platform/service_control.h"
#include "platform/utf16_text.h"

namespace svc = platform::svc;
using Connector = UnifiedDeviceMonitorConnector;

namespace {

const std::string kUsb = "{a5dcbf10-6530-11d2-901f-00c04fb951ed}";

// Runs f and returns the message of the expected exception type E. Another standard exception
// comes back with a prefix and a normal return with a fixed text, so either one fails the
// comparison and shows in its output. An exception not derived from std::exception is not caught.
template <class E, class F>
std::string thrown(F f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("other exception: ") + e.what();
  }
  return "nothing thrown";
}

}  // namespace

TEST(ConnectorText, GuidTextCheck) {
  platform::GuidBytes expected{};
  ASSERT_TRUE(platform::GuidFromString(kUsb, expected));
  EXPECT_EQ(Connector::ParseGuidText(kUsb), expected);
  // Separators may be any characters.
  EXPECT_EQ(Connector::ParseGuidText("(a5dcbf10x6530x11d2x901fx00c04fb951ed)"), expected);
  // Upper case has a message of its own, although the digits name the same GUID.
  EXPECT_EQ(thrown<std::invalid_argument>(
                [] { Connector::ParseGuidText("{A5DCBF10-6530-11D2-901F-00C04FB951ED}"); }),
            "Guid is not lower case");
  // A character that is no hex digit, an empty text and a text with a group missing all give the
  // same message.
  for (const char* bad : {"{g5dcbf10-6530-11d2-901f-00c04fb951ed}", "", "{a5dcbf10-6530-11d2-901f}"})
    EXPECT_EQ(thrown<std::invalid_argument>([&] { Connector::ParseGuidText(bad); }), "parsing guid failed")
        << bad;
}

TEST(ConnectorText, ClientIdentifierAndConnectMessage) {
  std::tm t{};
  // std::tm counts years from 1900 and months from 0, so these values are 3 February 2027, written
  // as 20270203.
  t.tm_year = 2027 - 1900;
  t.tm_mon = 1;
  t.tm_mday = 3;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 7;
  // The parts are process number, time and a final number. A third argument of 0 leaves the
  // fraction out, while 5 appears below as .000005, padded to six digits.
  std::u16string id = Connector::MakeClientIdentifier(1234, t, 0, 41);
  EXPECT_EQ(id, u"1234-20270203T090507-41");
  std::u16string connect = u"c 1 " + id;
  // 4 characters of "c 1 " and 23 of identifier make 27; at two bytes each the encoded message has
  // 54, with nothing added around it.
  EXPECT_EQ(connect.size(), 27u);
  EXPECT_EQ(platform::EncodeUtf16le(connect, false).size(), 54u);
  EXPECT_EQ(Connector::MakeClientIdentifier(7, t, 5, 0), u"7-20270203T090507.000005-0");
}

// The identifier's number cannot be foretold: it is not the C library's pseudo-random sequence,
// which starts the same in every process.
TEST(ConnectorText, ClientIdentifierNumberIsNotTheLibrarySequence) {
  // Takes the digits after the last dash, since the time and process parts do not matter here.
  auto number = [] {
    Connector c;
    const std::u16string& id = c.ClientIdentifier();
    return platform::NarrowText(id.substr(id.rfind(u'-') + 1));
  };
  // The sequence is restarted with the same seed before each draw. A connector that used std::rand
  // would give the predictable number both times.
  std::srand(1);
  const std::string predictable = std::to_string(std::rand());
  std::srand(1);
  const std::string first = number();
  std::srand(1);
  const std::string second = number();
  EXPECT_NE(predictable, first);
  EXPECT_NE(first, second);
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(std::string::npos, first.find_first_not_of("0123456789")) << first;
}

TEST(ConnectorUse, RegistrationsAndMisuse) {
  IUnifiedDeviceMonitorConnector* c = CreateUnifiedDeviceMonitorConnector(0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(CreateUnifiedDeviceMonitorConnector(1), nullptr);
  c->registerDeviceClass(kUsb);
  // A class can be registered once at a time: a second registration throws, and so does a second
  // removal. Neither needs a running connector.
  EXPECT_EQ(thrown<std::invalid_argument>([&] { c->registerDeviceClass(kUsb); }),
            "UnifiedDeviceMonitorConnector::registerDeviceClass(): Device class already registered.");
  c->unregisterDeviceClass(kUsb);
  EXPECT_EQ(thrown<std::invalid_argument>([&] { c->unregisterDeviceClass(kUsb); }),
            "UnifiedDeviceMonitorConnector::unregisterDeviceClass(): Device class not registered.");
  // Stopping before a start is an error, not a silent success.
  EXPECT_EQ(thrown<IUnifiedDeviceMonitorConnector::ErrorNotRunning>([&] { c->stop(); }),
            "connector not running");
  DestroyUnifiedDeviceMonitorConnector(c);
  EXPECT_EQ(c, nullptr);
  DestroyUnifiedDeviceMonitorConnector(c);  // null stays null
}

// Without the service, start already fails when it opens it and never gets as far as a pipe.
TEST(ConnectorUse, NoServiceInstalled) {
  Connector c;
  EXPECT_EQ(
      thrown<IUnifiedDeviceMonitorConnector::ErrorInternalCommunication>([&] { c.start(); }),
      "UnifiedDeviceMonitorConnector::waitForServiceRunning(): OpenServiceW() failed. GetLastError= 1060");
}

// The service "UnifiedDeviceMonitor" played by a helper that misbehaves as told.
class FakeService : public ::testing::Test {
 protected:
  // Registers the helper under the name the connector looks for. The account is the current user
  // unless a test wants the pipe's server not to match it.
  void install(uid_t account = ::getuid()) {
    ASSERT_EQ(svc::ServiceManager::Open(manager_), 0u);
    svc::ServiceConfig config;
    config.name = "UnifiedDeviceMonitor";
    config.command = {orva_test::BinPath("monitor_fake_service")};
    config.accountUid = account;
    ASSERT_EQ(manager_->CreateService(config, service_), 0u);
  }
  // The mode goes to the helper as its start argument and picks the way in which it misbehaves.
  void start(const std::string& mode) {
    ASSERT_EQ(service_->Start({mode}), 0u);
    svc::ServiceStatus s;
    // Wait for the helper's first own report.
    for (int i = 0; i < 1000; ++i) {
      service_->QueryStatus(s);
      // A helper that stays in a pending state is recognised by its wait hint of 1500, the others
      // by having reached running or stopped. The loop gives up after about 10 seconds without
      // failing, and the test then goes on.
      if (s.waitHint == 1500 || s.currentState == svc::kRunning || s.currentState == svc::kStopped) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  void TearDown() override {
    svc::ServiceStatus s;
    // A misbehaving helper may ignore an ordinary stop, hence SIGKILL. The check for a positive
    // number matters: kill with 0 or a negative number would signal whole process groups.
    if (service_ && service_->QueryStatus(s) == 0 && s.processId > 0) ::kill(s.processId, SIGKILL);
  }
  std::string startError(Connector& c) {
    return thrown<IUnifiedDeviceMonitorConnector::ErrorInternalCommunication>([&] { c.start(); });
  }
  std::unique_ptr<svc::ServiceManager> manager_;
  std::unique_ptr<svc::Service> service_;
};

// A stopped service is waited for until the time is up, not refused at once. The message names the
// last checkpoint seen: 0 here, 3 for the pending helper in the next test.
TEST_F(FakeService, StoppedServiceTimesOut) {
  install();
  start("stopped");
  Connector c;
  EXPECT_EQ(
      startError(c),
      "UnifiedDeviceMonitorConnector::waitForServiceRunning(): Service start timed out for checkpoint 0");
}

TEST_F(FakeService, StartThatNeverProgressesTimesOut) {
  install();
  start("pending");
  Connector c;
  EXPECT_EQ(
      startError(c),
      "UnifiedDeviceMonitorConnector::waitForServiceRunning(): Service start timed out for checkpoint 3");
}

// Stop-pending does not lead to running, and start reports that with a text of its own instead of
// a timeout.
TEST_F(FakeService, ServiceThatEndsUpElsewhere) {
  install();
  start("stop-pending");
  Connector c;
  EXPECT_EQ(startError(c),
            "UnifiedDeviceMonitorConnector::waitForServiceRunning(): Service is finally not running");
}

TEST_F(FakeService, AnswerNamingAnotherPipeIsRefused) {
  install();
  start("wrong-pipe");
  Connector c;
  // Read before the start, because the error quotes the message sent and so contains this
  // connector's identifier.
  std::string id = platform::NarrowText(c.ClientIdentifier());
  // The answer does begin with p as expected, but it names a pipe that is not this client's, and
  // that alone must end the start.
  EXPECT_EQ(startError(c), "UnifiedDeviceMonitorConnector::connectCommandPipe(): Failed sending 'c 1 " + id +
                               "' to pipe -- got 'p \\\\.\\pipe\\VLM_udev_someone-else', expected 'p...'");
}

TEST_F(FakeService, RefusedRegistrationNamesBothTexts) {
  install();
  start("refuse-class");
  Connector c;
  // Registering before the start only notes the class; it is sent as an "r" message with
  // identifier and class during the start, where anything but "s ok" is an error.
  c.registerDeviceClass(kUsb);
  std::string id = platform::NarrowText(c.ClientIdentifier());
  EXPECT_EQ(startError(c), "UnifiedDeviceMonitorConnector::connectNotificationPipe(): Failed sending 'r " +
                               id + " " + kUsb + "' to pipe -- got 's err', expected 's ok'");
}

TEST_F(FakeService, PipeServedByAnotherUserIsRefused) {
  // The service is set up for a different user number, so the pipe's server does not match it. The
  // helper's mode is that of the previous test, but start must fail on opening the command pipe,
  // before any message is exchanged.
  install(::getuid() + 1);
  start("refuse-class");
  Connector c;
  EXPECT_EQ(startError(c),
            "UnifiedDeviceMonitorConnector::connectPipe(): Could not open pipe "
            "'\\\\.\\pipe\\VLM_UnifiedDeviceMonitor'. "
            "The pipe is not served by the service's user.");
}
