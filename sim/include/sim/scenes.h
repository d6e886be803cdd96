#pragma once
// What lies on each scanner's platen, as devhost's control command sets it ("scene SERIAL NAME").
// It belongs to a USB serial, not to one plugged object, so it stays through replugs and the
// restarts of a firmware update. An empty platen until set.
#include <string>

#include "sim/scene_generator.h"

namespace sim {

void SetScene(const std::string& serial, scene::Kind kind);
scene::Kind SceneOf(const std::string& serial);

}  // namespace sim
