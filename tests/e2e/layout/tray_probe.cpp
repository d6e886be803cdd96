/*
 * Each probe opens its own X connection, resolves the selection's atom, asks for its owner and
 * disconnects, so nothing carries over between polls.
 */
#include "tray_probe.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace plavex_e2e {

bool trayOwned(const std::string& display) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  bool owned = false;
  // xcb_connect returns an object even on failure, so the disconnect below runs either way.
  if (!xcb_connection_has_error(c)) {
    const char name[] = "_NET_SYSTEM_TRAY_S0";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    if (atom) {
      xcb_get_selection_owner_reply_t* owner =
          xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
      owned = owner && owner->owner != XCB_NONE;
      free(owner);
      free(atom);
    }
  }
  xcb_disconnect(c);
  return owned;
}

}  // namespace plavex_e2e
