/*
 * Holds exposure settings per scanner serial under one lock. Setting replaces the whole record,
 * readers get a copy, and a serial that was never set gets the default settings.
 */
#include "sim/exposure_knobs.h"

#include <map>
#include <mutex>

namespace sim {
namespace {

std::mutex g_lock;
std::map<std::string, ExposureKnobs>& knobs() {
  static std::map<std::string, ExposureKnobs> all;
  return all;
}

}  // namespace

void SetExposureKnobs(const std::string& serial, const ExposureKnobs& k) {
  std::lock_guard<std::mutex> guard(g_lock);
  knobs()[serial] = k;
}

ExposureKnobs ExposureKnobsOf(const std::string& serial) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = knobs().find(serial);
  return it == knobs().end() ? ExposureKnobs() : it->second;
}

}  // namespace sim
