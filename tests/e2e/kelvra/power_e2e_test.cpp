// The window hears the system's suspend and resume as devhost's power manager gives them: the
// suspend is noted in the debug output, and the automatic resume closes the module and brings the
// first tab to the front.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "devhost_daemon/ctl_client.h"
#include "devhost_daemon/daemon_process.h"
#include "window_fixture.h"

namespace {

// The debug output (standard error) goes to a file while it lives.
class DebugOutputFile {
 public:
  explicit DebugOutputFile(const std::string& path) : path_(path) {
    ::setenv("ORVA_DEBUG_OUTPUT", "1", 1);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    saved_ = ::dup(2);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~DebugOutputFile() {
    ::dup2(saved_, 2);
    ::close(saved_);
    ::unsetenv("ORVA_DEBUG_OUTPUT");
  }
  std::string Text() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string path_;
  int saved_ = -1;
};

class KelvraPower : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    daemon_ = std::make_unique<devhost_daemon::DaemonProcess>(orva_test::BinPath("orva-devhost"));
  }
  void TearDown() override {
    WindowTest::TearDown();
    daemon_.reset();
  }
  std::unique_ptr<devhost_daemon::DaemonProcess> daemon_;
};

}  // namespace

TEST_F(KelvraPower, SuspendAndResumeOverTheChain) {
  OpenWindow();
  window->ui.tabWidget->setCurrentIndex(2);
  stub->ClearLog();
  DebugOutputFile debug(orva_test::TestDir() + "/debug-output.txt");
  std::string text;

  ASSERT_EQ(devhost_daemon::SendControl({"suspend"}, &text), 0) << text;
  EXPECT_TRUE(RunUntil([&] { return debug.Text().find("****suspend") != std::string::npos; }, 60000))
      << debug.Text();
  Drain();
  EXPECT_TRUE(stub->Calls().empty());
  EXPECT_EQ(window->ui.tabWidget->currentIndex(), 2);

  // devhost's resume is the automatic one followed by the one after user activity: the first
  // closes the module, the second changes nothing.
  ASSERT_EQ(devhost_daemon::SendControl({"resume"}, &text), 0) << text;
  EXPECT_TRUE(RunUntil([&] { return !stub->Calls().empty(); }, 60000));
  EXPECT_EQ(stub->Calls(), std::vector<std::string>{"Kelv_Close() = 0"});
  EXPECT_NE(debug.Text().find("\n****resume\n"), std::string::npos) << debug.Text();
  EXPECT_EQ(window->ui.tabWidget->currentWidget(), window->ui.Generic);
  EXPECT_EQ(Status(), "OnBtnKelvCloseClicked : 0x00000000 : Success");
  EXPECT_TRUE(window->ui.BtnKelvOpen->isEnabled());
  EXPECT_TRUE(window->module()->IsLoaded());
}
