#pragma once
#include <string>

namespace plavex_e2e {

// True once a system-tray host owns the tray selection of screen 0 of the display.
bool trayOwned(const std::string& display);

}  // namespace plavex_e2e
