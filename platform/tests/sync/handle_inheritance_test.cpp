// No handle of the layer crosses into a program the process starts.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "orva_test/env.h"
#include "platform/mailslot.h"
#include "platform/named_mutex.h"
#include "platform/named_semaphore.h"
#include "platform/runtime_dir.h"
#include "platform/window_marker.h"

namespace {

// Keeps a handle of each kind open across fork and execl, then has the started shell list its own
// descriptors; the list may name neither a path in the runtime folder nor a socket.
TEST(HandleInheritance, StartedProgramsGetNoHandles) {
  platform::NamedMutex mutex = platform::NamedMutex::Create("Global\\ORVA_x", true);
  platform::NamedSemaphore sem = platform::NamedSemaphore::Create("C3Enable", 3000, 3000);
  // Taking a unit means the semaphore is in use, not merely open, when the program starts.
  ASSERT_EQ(sem.Wait(0), platform::WaitResult::Signalled);
  platform::MailslotServer server = platform::MailslotServer::Create("548TRACE");
  platform::WindowMarker marker = platform::WindowMarker::Create("ZtqTraceWindow");
  platform::MailslotClient client = platform::MailslotClient::Open("\\\\.\\mailslot\\548TRACE");
  ASSERT_TRUE(mutex.IsValid() && sem.IsValid() && server.IsValid() && marker.IsValid() && client.IsValid());

  const std::string listing = orva_test::TestDir() + "/fds.txt";
  pid_t pid = fork();
  if (pid == 0) {
    // $$ is the shell's own process id, so the listing shows what survived the exec.
    std::string cmd = "ls -l /proc/$$/fd > '" + listing + "' 2>&1";
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails; _exit keeps the copied test process from running on, and 127
    // fails the status check below.
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream in(listing);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str().find(platform::RuntimeDir()), std::string::npos) << text.str();
  EXPECT_EQ(text.str().find("socket:"), std::string::npos) << text.str();
}

}  // namespace
