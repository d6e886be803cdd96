/*
 * Starts the processes an end-to-end test needs and gives the test ways to watch and end them. A
 * display comes up first, then the server is pointed at it through its environment, and its output
 * goes to a log file that later calls search for progress. Processes are forked, polled and reaped
 * in one place, so an exit status is collected once and kept. Objects that own a process end it
 * when destroyed, which makes destruction order matter: clients of a display go before the
 * display. The remaining helpers write templates, exchange requests and read a process's figures
 * from /proc.
 */
#include "plavex_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

#include "RequestWriter.h"
#include "orva_test/env.h"

extern char** environ;

namespace plavex_e2e {
namespace {

// Numbers the logs across all names, so two servers in one test process never truncate each
// other's file.
int counter = 0;

std::string logPath(const std::string& name) {
  return orva_test::TestDir() + "/" + name + "-" + std::to_string(counter++) + ".log";
}

void sleepMs(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

// The argument and environment arrays are built before the fork, so the child only has to make
// system calls before it execs.
Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& log, int extraFd, std::optional<DescriptorLimit> files) {
  // A variable given here replaces the caller's own of that name.
  const auto given = [&env](const char* entry) {
    const char* equals = std::strchr(entry, '=');
    const size_t length = equals ? size_t(equals - entry) : std::strlen(entry);
    // For the entry "DISPLAY=:0" the length is 7, so "DISPLAY=:1005" matches while "DISPLAY2=x"
    // fails at the '=' check.
    return std::any_of(env.begin(), env.end(), [&](const std::string& e) {
      return e.size() > length && e[length] == '=' && e.compare(0, length, entry, length) == 0;
    });
  };
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e)
    if (!given(*e)) environment.emplace_back(*e);
  environment.insert(environment.end(), env.begin(), env.end());
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // These pointers reach into the strings of environment, which must not grow or change from here
  // until the exec.
  for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out, 1);
    ::dup2(out, 2);
    if (extraFd >= 0) ::dup2(extraFd, 3);
    // Set last before the exec, so the limit binds the new program. Exit code 126 means the limit
    // was refused, 127 that the exec failed.
    if (files) {
      const rlimit limit{files->soft, files->hard};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
    }
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  ::close(out);
}

Child::~Child() {
  if (running()) {
    ::kill(pid_, SIGKILL);
    wait(-1);
  }
}

// A negative waitMs blocks, 0 polls once without sleeping, and 25 polls at 0, 10, 20 and 30 ms
// before giving up. Once status_ is set the child is reaped and later calls return the stored
// value. Death by SIGKILL (9) gives 137.
int Child::wait(int waitMs) {
  for (int waited = 0; status_ < 0; waited += 10) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, waitMs < 0 ? 0 : WNOHANG);
    if (r == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (waitMs >= 0 && waited >= waitMs) return -1;
    sleepMs(10);
  }
  return status_;
}

bool Child::running() {
  // Polling also reaps a child that has ended, so signal() and the destructor do not signal a pid
  // the system may have reused.
  return status_ < 0 && wait(0) < 0;
}

void Child::signal(int number) {
  if (running()) ::kill(pid_, number);
}

Display::Display(bool withTray) {
  // Display numbers far from the ones people pick by hand; a number in use ends that Xvfb at once.
  const unsigned seed = unsigned(::getpid()) * 7919u + unsigned(::time(nullptr));
  for (int attempt = 0; attempt < 8 && !ready_; ++attempt) {
    tray_.reset();
    xvfb_.reset();
    // Numbers lie between 1000 and 30999. A seed of 5 gives 1005 first, then 104734 % 30000 + 1000
    // = 15734.
    const std::string number = std::to_string(1000 + (seed + unsigned(attempt) * 104729u) % 30000);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    xvfb_ =
        std::make_unique<Child>(std::vector<std::string>{"/usr/bin/Xvfb", ":" + number, "-displayfd", "3",
                                                         "-nolisten", "tcp", "-screen", "0", "1024x768x24"},
                                std::vector<std::string>{}, logPath("xvfb"), fds[1]);
    ::close(fds[1]);
    // The parent's copy of the write end is closed by now, so an Xvfb that exits causes end of
    // file and the loop stops early instead of waiting out its 30 s.
    std::string written;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (::poll(&p, 1, 30000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') written += c;
    ::close(fds[0]);
    if (written != number) continue;
    name_ = ":" + number;
    if (!withTray) {
      ready_ = true;
      break;
    }
    tray_ = std::make_unique<Child>(
        std::vector<std::string>{"/usr/bin/trayer", "--edge", "top", "--align", "right"},
        std::vector<std::string>{"DISPLAY=" + name_}, logPath("trayer"));
    // The probe runs as a process of its own, so a display that never answers cannot hold the test.
    Child probe({orva_test::BinPath("plavex-tray-ready"), name_, "20000"}, {}, logPath("tray-ready"));
    // A tray that fails the probe or has died leaves ready_ false, and the next attempt starts
    // over on another display.
    ready_ = probe.wait(30000) == 0 && tray_->running();
  }
}

Display::~Display() {
  tray_.reset();
  if (xvfb_) {
    // SIGTERM lets Xvfb remove its lock and socket files. If it outlasts the 10 s, the Child
    // destructor kills it.
    xvfb_->signal(SIGTERM);
    xvfb_->wait(10000);
  }
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

Server::Server(const Display& display, std::vector<std::string> args, std::optional<DescriptorLimit> files) {
  if (args.empty()) {
    // The reservation is a member, so it lasts as long as the server. With arguments from the
    // caller port_ stays 0.
    reserved_.emplace();
    port_ = reserved_->port();
    args = {"-p", std::to_string(port_)};
  }
  args.insert(args.begin(), orva_test::BinPath("Plavex"));
  log_ = logPath("plavex");
  // Plavex draws nothing with GL. The software GL driver that the window system's plugin would
  // load keeps an allocation and is unloaded before the leak check, which then cannot name it.
  process_ =
      std::make_unique<Child>(args,
                              std::vector<std::string>{"DISPLAY=" + display.name(), "ORVA_DEBUG_OUTPUT=1",
                                                       "QT_QPA_PLATFORM=xcb", "QT_XCB_GL_INTEGRATION=none",
                                                       "XDG_RUNTIME_DIR=" + orva_test::SubDir("xdg-runtime")},
                              log_, -1, files);
}

bool Server::logged(const std::string& text, int waitMs) {
  for (int waited = 0;; waited += 20) {
    if (log().find(text) != std::string::npos) return true;
    // The log is read again because the text may have been written between the first look and the
    // process's end.
    if (waited >= waitMs || !process_->running()) return log().find(text) != std::string::npos;
    sleepMs(20);
  }
}

// Gives -1 if the process is still running after 60 s, and 128 plus the signal if the signal
// itself killed it.
int Server::stop(int signal) {
  process_->signal(signal);
  return process_->wait(60000);
}

const char kNoTemplateReply[] = "1render() failed: The page is not available. (no URL set)";

std::string requestReply(plavex_client::TcpClient& client, const std::string& request) {
  client.send(request);
  return client.read(0);
}

std::string writeTemplate(const std::string& name, const std::string& html) {
  const std::string path = orva_test::SubDir("templates") + "/" + name;
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before its URL is returned.
  std::ofstream(path) << html;
  return "file://" + path;
}

long residentKb(pid_t pid) {
  std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
  std::string key;
  // Stays -1 when the process is gone or its status has no VmRSS line.
  long kb = -1;
  while (status >> key)
    if (key == "VmRSS:" && status >> kb) break;
  return kb;
}

long cpuMs(pid_t pid) {
  // The fields after the command name, which may hold blanks, start at the state (field 3);
  // user and system time are fields 14 and 15, in clock ticks.
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  // The last ')' is taken because the name itself may contain one; two characters further on the
  // state field begins.
  const size_t end = stat.rfind(')');
  if (end == std::string::npos) return -1;
  std::istringstream fields(stat.substr(end + 2));
  std::string field;
  // Skips the eleven fields 3 to 13. With 100 ticks a second, 250 user and 50 system ticks then
  // give 3000 ms.
  for (int i = 3; i < 14; ++i) fields >> field;
  long user = 0, system = 0;
  if (!(fields >> user >> system)) return -1;
  return (user + system) * 1000 / ::sysconf(_SC_CLK_TCK);
}

// Members are built in declaration order, so the display and the reserved port exist before the
// server, and the server is destroyed before both.
OwnServer::OwnServer(const std::vector<std::string>& options, std::optional<DescriptorLimit> files)
    : port(reserved.port()) {
  std::vector<std::string> args{"-p", std::to_string(port)};
  args.insert(args.end(), options.begin(), options.end());
  server = std::make_unique<Server>(display, args, files);
}

bool OwnServer::ready() {
  // A display that failed returns false at once, without waiting for a log line that may not come.
  return display.ready() && server->logged("Plavex::start_accept(): 1 renderers");
}

void OwnServer::connect(plavex_client::TcpClient& client) {
  // A failed assertion returns from this function only; a caller that must stop has to check for
  // the fatal failure itself.
  ASSERT_TRUE(client.connect("127.0.0.1", port));
}

void holdWindowThread(OwnServer& own, plavex_client::TcpClient& looping, plavex_client::TcpClient& waiting,
                      std::string* templateUrl) {
  // Both clients connect and the second is served before the load, since nothing can be rendered
  // once the script holds the window thread.
  own.connect(looping);
  own.connect(waiting);
  EXPECT_EQ(requestReply(waiting, plavex_client::renderRequest(8, 8, {})), kNoTemplateReply);
  // The alert is answered and logged just before the loop starts.
  const std::string url =
      writeTemplate("endless.html", "<html><body><script>alert('looping'); for(;;){}</script></body></html>");
  if (templateUrl) *templateUrl = url;
  ASSERT_TRUE(looping.send(plavex_client::loadTemplateRequest(url, {}, 3000)));
  // The reply to the load is not read, as the script never finishes; the logged alert is the sign
  // that the loop is about to start.
  ASSERT_TRUE(own.server->logged("JavaScript alert():looping")) << own.server->log();
}

}  // namespace plavex_e2e
