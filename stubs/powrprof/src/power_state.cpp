/*
 * Keeps the power state in a small text file that several processes can share. Each access opens
 * the file under an exclusive lock, parses the text over the defaults and, for a change, writes
 * the whole state back before the lock is dropped. Nothing is cached between calls, so a caller
 * sees what the last writer left.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "powrprof_stub/PowerState.h"

namespace powrprof_stub {

namespace {

// The runtime folder as the rest of the system finds it.
std::string runtimeDir() {
  // A variable that is set but empty counts as unset. The first is taken as it stands, while the
  // fallbacks add a folder of their own; the last carries the user id, such as /tmp/orva-1000, to
  // keep users apart in a shared folder.
  if (const char* dir = std::getenv("ORVA_RUNTIME_DIR"); dir && *dir) return dir;
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg) return std::string(xdg) + "/orva";
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/orva-" + std::to_string(::getuid());
}

std::string hex(const Policy& p) {
  std::string s;
  char b[3];
  for (uint8_t v : p) {
    std::snprintf(b, sizeof b, "%02x", v);
    s += b;
  }
  return s;
}

bool unhex(const std::string& s, Policy* p) {
  // 76 bytes make 152 hex digits. Any other length is refused before a byte is stored, so the
  // policy keeps its former value.
  if (s.size() != kPolicySize * 2) return false;
  for (size_t i = 0; i < kPolicySize; ++i)
    (*p)[i] = static_cast<uint8_t>(std::strtoul(s.substr(i * 2, 2).c_str(), nullptr, 16));
  return true;
}

std::string format(const PowerState& s) {
  std::ostringstream out;
  out << "ac " << hex(s.ac) << "\ndc " << hex(s.dc) << "\nidle_disable_ac " << s.idleDisableAc
      << "\nidle_disable_dc " << s.idleDisableDc << "\nscheme_applied " << s.schemeApplied
      << "\npolicy_writes " << s.policyWrites << "\nlegacy_levels " << (s.legacyLevels ? 1 : 0) << "\n";
  return out.str();
}

PowerState parse(const std::string& text) {
  // Starting from the defaults lets an empty, newly created file or a missing key still give a
  // full state. Unknown keys are skipped.
  PowerState s = PowerState::Default();
  std::istringstream in(text);
  std::string key, value;
  while (in >> key >> value) {
    if (key == "ac") unhex(value, &s.ac);
    if (key == "dc") unhex(value, &s.dc);
    unsigned long v = std::strtoul(value.c_str(), nullptr, 10);
    if (key == "idle_disable_ac") s.idleDisableAc = static_cast<uint32_t>(v);
    if (key == "idle_disable_dc") s.idleDisableDc = static_cast<uint32_t>(v);
    if (key == "scheme_applied") s.schemeApplied = static_cast<uint32_t>(v);
    if (key == "policy_writes") s.policyWrites = static_cast<uint32_t>(v);
    if (key == "legacy_levels") s.legacyLevels = v != 0;
  }
  return s;
}

class LockedFile {
 public:
  LockedFile() {
    std::string dir = runtimeDir() + "/powrprof";
    ::mkdir(runtimeDir().c_str(), 0700);
    ::mkdir(dir.c_str(), 0700);
    // The mkdir results are not looked at, since the folders usually exist already; a folder that
    // is really missing shows up here as a failed open.
    fd_ = ::open(StatePath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~LockedFile() {
    // Closing the descriptor also drops the flock.
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  std::string read() {
    std::string text;
    char buf[1024];
    ::lseek(fd_, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    return text;
  }
  bool write(const std::string& text) {
    // Truncating keeps the tail of a longer old text from surviving. It does not move the file
    // offset, which read() left at the end, so the seek is needed to avoid a gap of zero bytes.
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) return false;
    return ::write(fd_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }

 private:
  int fd_ = -1;
};

}  // namespace

PowerState PowerState::Default() {
  PowerState s;
  for (Policy* p : {&s.ac, &s.dc}) {
    (*p)[0] = 1;                                               // revision
    (*p)[12] = 3;                                              // policies
    // Each policy takes 20 bytes after a 16-byte head, with its flags 16 bytes in: offsets 32, 52
    // and 72, the last still inside the 76 bytes.
    for (int i = 0; i < 3; ++i) (*p)[16 + 20 * i + 16] = 0x3;  // demotion and promotion allowed
  }
  return s;
}

bool PowerState::DisableCStates(bool dcPolicy) const {
  return ((dcPolicy ? dc : ac)[8] & 1) != 0;
}

// policy must be 0 to 2, as the index is not checked. Bit 1 is promotion; bit 0, demotion, is
// ignored here.
bool PowerState::AllowPromotion(bool dcPolicy, int policy) const {
  return ((dcPolicy ? dc : ac)[16 + 20 * policy + 16] & 2) != 0;
}

std::string StatePath() {
  return runtimeDir() + "/powrprof/state";
}

// The change must not call Update, Load or Save: each opens the file anew, and its flock would
// wait for the one held here. If writing fails, the change has run but the result is false.
bool Update(const std::function<void(PowerState&)>& change) {
  LockedFile f;
  if (!f.ok()) return false;
  PowerState s = parse(f.read());
  change(s);
  return f.write(format(s));
}

bool Load(PowerState* state) {
  LockedFile f;
  if (!f.ok()) return false;
  *state = parse(f.read());
  return true;
}

// Replaces every field, including the counters, with the caller's copy. Changes made by others
// since that copy was loaded are lost, so use Update to alter single fields.
bool Save(const PowerState& state) {
  return Update([&](PowerState& s) { s = state; });
}

}  // namespace powrprof_stub
