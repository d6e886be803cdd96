#pragma once
// One client: reads a request per completed read, hands it to the connection's renderer on the
// GUI thread and writes the reply. Held by shared ownership; each pending read keeps it alive.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>
#include <vector>

class LayoutRendererHandler;
class Plavex;

class PlavexConnection : public std::enable_shared_from_this<PlavexConnection> {
 public:
  static constexpr size_t kReadBufferSize = 70000;

  PlavexConnection(boost::asio::io_context& io, LayoutRendererHandler* handler, Plavex* owner);
  // Gives the handler back to the window for release.
  ~PlavexConnection();

  boost::asio::ip::tcp::socket& socket() { return m_socket; }
  void start();
  void handle_read(const boost::system::error_code& error, size_t bytes);

 private:
  // Serves one request; false when the connection is to end without a reply.
  bool serve(char letter, std::string_view archive);

  boost::asio::ip::tcp::socket m_socket;
  std::vector<char> m_buffer;
  LayoutRendererHandler* m_handler;
  Plavex* m_owner;
};
