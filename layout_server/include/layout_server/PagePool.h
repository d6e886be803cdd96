#pragma once
// The pages of a server, kept for the clients to come. The web engine keeps a little of every
// page it ever made (about half a kilobyte, in its own heap, which no leak check sees), so a
// server that made a page for each connection would grow for as long as it serves. A page given
// back is cleared of its client at once and waits for the next client that needs one; at most
// `capacity` pages wait, and a page given back past them goes. GUI thread only.
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "layout_server/ILayoutRenderer.h"

class PagePool {
 public:
  using Make = std::function<std::unique_ptr<ILayoutRenderer>()>;

  PagePool(size_t capacity, Make make);

  // A waiting page, else a new one; what the maker throws goes to the caller.
  std::unique_ptr<ILayoutRenderer> take();
  void give(std::unique_ptr<ILayoutRenderer> page);
  // From now on a page given back goes at once: the server is ending.
  void close();
  size_t waiting() const { return m_waiting.size(); }

 private:
  size_t m_capacity;
  Make m_make;
  bool m_closed = false;
  std::vector<std::unique_ptr<ILayoutRenderer>> m_waiting;
};
