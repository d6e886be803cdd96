/*
 * Keeps a set of update faults and an optional revision text for each scanner serial. The setters
 * create an entry on first use; the queries and the clearing leave an unknown serial unknown. One
 * lock guards the map, and callers receive values, never references into it.
 */
#include "sim/update_faults.h"

#include <map>
#include <mutex>
#include <set>

namespace sim {
namespace {

struct Knobs {
  std::set<UpdateFault> faults;
  std::optional<std::string> revision;
};

// Set by the control command's thread, read by the firmware's.
std::mutex g_lock;
// The caller must hold g_lock for as long as it uses the returned map or an iterator into it.
std::map<std::string, Knobs>& knobs() {
  static std::map<std::string, Knobs> all;
  return all;
}

// The table is constant once built, so it is read without the lock.
const std::map<std::string, UpdateFault>& names() {
  static const std::map<std::string, UpdateFault> all = {
      {"readback", UpdateFault::ReadBackDiffers}, {"erase-stuck", UpdateFault::EraseNeverEnds},
      {"check", UpdateFault::CheckFails},         {"stays-away", UpdateFault::StaysAway},
      {"pow", UpdateFault::PowerReadFails},
  };
  return all;
}

}  // namespace

// An unknown name leaves the output untouched; the match is exact, including case.
bool UpdateFaultFromName(const std::string& name, UpdateFault* fault) {
  auto it = names().find(name);
  if (it == names().end()) return false;
  *fault = it->second;
  return true;
}

const char* UpdateFaultNames() {
  // Written by hand, so a new entry in names() has to be added here too.
  return "readback, erase-stuck, check, stays-away, pow";
}

void SetUpdateFault(const std::string& serial, UpdateFault fault) {
  std::lock_guard<std::mutex> guard(g_lock);
  knobs()[serial].faults.insert(fault);
}

bool HasUpdateFault(const std::string& serial, UpdateFault fault) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = knobs().find(serial);
  return it != knobs().end() && it->second.faults.count(fault) != 0;
}

// Only the faults go; a revision set for the serial stays.
void ClearUpdateFaults(const std::string& serial) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = knobs().find(serial);
  if (it != knobs().end()) it->second.faults.clear();
}

void SetRevision(const std::string& serial, const std::string& revision) {
  std::lock_guard<std::mutex> guard(g_lock);
  knobs()[serial].revision = revision;
}

std::optional<std::string> RevisionOf(const std::string& serial) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = knobs().find(serial);
  return it == knobs().end() ? std::nullopt : it->second.revision;
}

}  // namespace sim
