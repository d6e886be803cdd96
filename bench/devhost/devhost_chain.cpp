/*
 * Makes a fresh temporary folder, exports it in the environment before starting the daemon from
 * the program's own directory, and then plugs scanners by sending that daemon control commands.
 */
#include "devhost_chain.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

#include "devhost_daemon/ctl_client.h"

namespace bench_devhost {

DevhostChain::DevhostChain() {
  char dir[] = "/tmp/orva-bench-XXXXXX";
  if (!mkdtemp(dir)) throw std::runtime_error("mkdtemp failed");
  runtime_ = dir;
  setenv("ORVA_RUNTIME_DIR", runtime_.c_str(), 1);
  std::string self = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  daemon_ = std::make_unique<devhost_daemon::DaemonProcess>(self + "/orva-devhost");
}

DevhostChain::~DevhostChain() {
  // The daemon object goes before its folder is deleted, and the error_code overload keeps a
  // failed delete from throwing out of the destructor.
  daemon_.reset();
  std::error_code ec;
  std::filesystem::remove_all(runtime_, ec);
}

void DevhostChain::Plug(const std::string& model, const std::string& serial) {
  std::string text;
  if (devhost_daemon::SendControl({"plug", model, serial}, &text) != 0) throw std::runtime_error(text);
}

std::string DevhostChain::UsbPath(const std::string& serial) {
  return "\\\\?\\usb#vid_7a2e&pid_0103#" + serial + "#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
}

}  // namespace bench_devhost
