#pragma once
// The pages of a server, kept for the clients to come. The web engine keeps a little of every
// page it ever made (about half a kilobyte, in its own heap, which no leak check sees), so a
// server that made a page for each connection would grow for as long as it serves. A page serves
// one peer (a local user, or a remote host) only: it is handed only to a later client of the
// peer whose client gave it back, so nothing a template leaves in a page can reach another
// peer's client. A page given back is cleared at once, and goes when the clear did not take;
// at most `capacity` pages wait, and past them the oldest page of another peer goes first (else
// the one given back). GUI thread only.
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "layout_server/ILayoutRenderer.h"

class PagePool {
 public:
  using Make = std::function<std::unique_ptr<ILayoutRenderer>()>;

  PagePool(size_t capacity, Make make);

  // A page the peer's clients gave back, else a new one; what the maker throws goes to the
  // caller. An empty peer (one that could not be told) always gets a new page.
  std::unique_ptr<ILayoutRenderer> take(const std::string& peer);
  // The peer's client is done with the page.
  void give(const std::string& peer, std::unique_ptr<ILayoutRenderer> page);
  // From now on a page given back goes at once: the server is ending.
  void close();
  size_t waiting() const { return m_waiting.size(); }
  // How many pages wait for the peer's clients.
  size_t waitingFor(const std::string& peer) const;

 private:
  struct Waiting {
    std::string peer;
    std::unique_ptr<ILayoutRenderer> page;
  };

  size_t m_capacity;
  Make m_make;
  bool m_closed = false;
  // The oldest first.
  std::deque<Waiting> m_waiting;
};
