#pragma once
// One client: reads a request per completed read, hands it to the connection's renderer on the
// GUI thread and writes the reply once the renderer has it. Held by shared ownership: each
// pending read or write keeps it alive, and so does a request while the GUI thread has it.
// Everything but the hand-over runs on the I/O thread, which never waits for the GUI thread or
// for the client.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class LayoutRendererHandler;
class Plavex;

class PlavexConnection : public std::enable_shared_from_this<PlavexConnection> {
 public:
  static constexpr size_t kReadBufferSize = 70000;
  // A reply the client takes nothing of for this long ends the connection.
  static constexpr int kWriteStallMs = 30000;
  // A whole reply must be taken within this time and a second more per MiB begun, so a reader
  // that drains it slowly cannot hold its place and the reply's memory for long.
  static constexpr int kReplyDeadlineMs = 30000;
  static constexpr int kReplyDeadlineMsPerMiB = 1000;
  // A peer that vanished without a reset is found by keepalive probes: the first after this much
  // silence, then one every interval, and the connection ends after that many go unanswered.
  static constexpr int kKeepaliveIdleS = 60;
  static constexpr int kKeepaliveIntervalS = 10;
  static constexpr int kKeepaliveProbes = 6;

  PlavexConnection(boost::asio::io_context& io, LayoutRendererHandler* handler, Plavex* owner);
  // Gives the handler back to the window for release, and the client's place when it had one.
  ~PlavexConnection();

  boost::asio::ip::tcp::socket& socket() { return m_socket; }
  // The client was admitted and holds the place from now on: probes keep watch on the
  // connection and its first request is read.
  void begin(uint64_t place);
  // 0 until admitted. I/O thread.
  uint64_t place() const { return m_place; }
  void start();
  void handle_read(const boost::system::error_code& error, size_t bytes);
  // Ends the client's connection and whatever it has pending, at shutdown or when its place goes
  // to another client (I/O thread).
  void close();

 private:
  // Hands one request over; false when the letter asks for nothing.
  bool serve(char letter, std::string_view archive);
  // GUI thread: the handler holds the reply; the I/O thread writes it.
  void replyReady(std::shared_ptr<PlavexConnection> self);
  void keepAlive();
  void writeSome();
  void handle_write(const boost::system::error_code& error, size_t bytes);
  void handle_stall(const boost::system::error_code& error);
  // The reply's memory goes once it is written or given up.
  void releaseReply();

  boost::asio::io_context& m_io;
  boost::asio::ip::tcp::socket m_socket;
  boost::asio::steady_timer m_stallTimer;
  std::vector<char> m_buffer;
  LayoutRendererHandler* m_handler;
  Plavex* m_owner;
  char m_letter = 0;
  std::vector<char> m_image;
  const char* m_reply = nullptr;
  size_t m_replySize = 0;
  size_t m_written = 0;
  boost::asio::steady_timer::time_point m_replyDeadline;
  bool m_writing = false;
  bool m_stalled = false;
  bool m_pastDeadline = false;
  uint64_t m_place = 0;
  // The handler belongs to the I/O thread until its first request moves it to the GUI thread.
  bool m_handedOver = false;
};
