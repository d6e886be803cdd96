/*
 * Takes one service through its life in the registry: created, opened, read back, refused a
 * control while stopped, and deleted. The second test covers the calls that belong inside a
 * running service, made here from a process the service manager did not start. Nothing is ever
 * launched, so the command is just stored and compared.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/service_control.h"
#include "platform/service_host.h"

namespace platform {

TEST(ServiceControl, RegistryOfInstalledServices) {
  std::unique_ptr<svc::ServiceManager> m;
  ASSERT_EQ(svc::ServiceManager::Open(m), err::kSuccess);
  std::unique_ptr<svc::Service> s;
  EXPECT_EQ(m->OpenService("Demo", s), err::kServiceDoesNotExist);
  svc::ServiceConfig c;
  c.name = "Demo";
  c.displayName = "Demo service";
  c.command = {"/bin/true", "with blank"};
  c.dependencies = {"RPCSS"};
  c.accountUid = ::getuid();
  ASSERT_EQ(m->CreateService(c, s), err::kSuccess);
  EXPECT_EQ(m->CreateService(c, s), err::kServiceExists);
  ASSERT_EQ(m->OpenService("Demo", s), err::kSuccess);
  svc::ServiceConfig back;
  // Read through a handle opened by name, so the values come from what was registered. The blank
  // inside one argument shows that arguments are kept apart.
  ASSERT_EQ(s->QueryConfig(back), err::kSuccess);
  EXPECT_EQ(back.command, c.command);
  EXPECT_EQ(back.dependencies, c.dependencies);
  EXPECT_EQ(back.accountUid, c.accountUid);
  svc::ServiceStatus st;
  ASSERT_EQ(s->QueryStatus(st), err::kSuccess);
  EXPECT_EQ(st.currentState, svc::kStopped);
  EXPECT_EQ(s->Control(svc::kControlStop, st), err::kServiceNotActive);
  c.name = "Bad\nname";
  EXPECT_EQ(m->CreateService(c, s), err::kInvalidParameter);
  // The refused CreateService was given s as its output, so the service is opened afresh before it
  // is deleted.
  ASSERT_EQ(m->OpenService("Demo", s), err::kSuccess);
  EXPECT_EQ(s->Delete(), err::kSuccess);
  EXPECT_EQ(m->OpenService("Demo", s), err::kServiceDoesNotExist);
}

TEST(ServiceControl, DispatcherOnlyInAStartedService) {
  bool ran = false;
  // The dispatcher has to fail at once, without calling the service's main function.
  EXPECT_EQ(svc::StartServiceCtrlDispatcher("Demo", [&](const std::vector<std::string>&) { ran = true; }),
            err::kFailedServiceControllerConnect);
  EXPECT_FALSE(ran);
  EXPECT_EQ(svc::SendServiceEvent("Demo", svc::kControlPowerEvent, 4, {}), err::kServiceNotActive);
}

}  // namespace platform
