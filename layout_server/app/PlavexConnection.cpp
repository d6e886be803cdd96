#include "PlavexConnection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <exception>

#include "Plavex.h"
#include "layout_server/LayoutRendererHandler.h"
#include "layout_server/RequestArchive.h"
#include "platform/debug_output.h"

PlavexConnection::PlavexConnection(boost::asio::io_context& io, LayoutRendererHandler* handler, Plavex* owner)
    : m_io(io),
      m_socket(io),
      m_stallTimer(io),
      m_buffer(kReadBufferSize),
      m_handler(handler),
      m_owner(owner) {}

namespace {

using Clock = boost::asio::steady_timer::clock_type;

int replyDeadlineMs(size_t bytes) {
  constexpr size_t kMiB = size_t(1) << 20;
  return PlavexConnection::kReplyDeadlineMs +
         PlavexConnection::kReplyDeadlineMsPerMiB * int((bytes + kMiB - 1) / kMiB);
}

}  // namespace

PlavexConnection::~PlavexConnection() {
  if (m_place) m_owner->clientLeft(m_place);
  m_owner->releaseRenderer(m_handler, m_handedOver);
}

void PlavexConnection::begin(uint64_t place) {
  m_place = place;
  keepAlive();
  start();
}

void PlavexConnection::keepAlive() {
  // A socket the peer has already reset refuses these; its first read then ends it.
  const int fd = m_socket.native_handle();
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepaliveIdleS, sizeof kKeepaliveIdleS);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepaliveIntervalS, sizeof kKeepaliveIntervalS);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepaliveProbes, sizeof kKeepaliveProbes);
}

void PlavexConnection::start() {
  auto self = shared_from_this();
  m_socket.async_read_some(
      boost::asio::buffer(m_buffer),
      [self](const boost::system::error_code& error, size_t bytes) { self->handle_read(error, bytes); });
}

void PlavexConnection::handle_read(const boost::system::error_code& error, size_t bytes) {
  if (error || bytes == 0) {
    platform::OutputDebugString(std::string("PlavexConnection::handle_read") + "(): " + error.message());
    return;
  }
  bool handedOver = false;
  try {
    handedOver = serve(m_buffer[0], std::string_view(m_buffer.data() + 1, bytes - 1));
  } catch (const std::exception& e) {
    m_owner->postMessage("tcpReadHandler error", e.what(), QSystemTrayIcon::Warning);
    return;
  }
  // Otherwise the next read is armed once the reply is written.
  if (!handedOver) start();
}

bool PlavexConnection::serve(char letter, std::string_view archive) {
  // The request is read before anything is handed over: one that cannot be read ends here.
  Request_loadTemplate load;
  Request_render render;
  Request_hitTest hit;
  switch (letter) {
    case 'L':
      load = readLoadTemplate(archive);
      break;
    case 'R':
      render = readRender(archive);
      break;
    case 'H':
      hit = readHitTest(archive);
      break;
    default:
      return false;
  }
  m_letter = letter;
  m_owner->clientBusy(m_place);
  if (!m_handedOver) {
    m_handler->moveToThread(m_owner->thread());
    m_handedOver = true;
  }
  // The callback keeps the connection alive while the GUI thread has its request.
  m_handler->setReplyReady([this, self = shared_from_this()]() mutable { replyReady(std::move(self)); });
  if (letter == 'L')
    emit m_handler->blocking_loadTemplate(load);
  else if (letter == 'R')
    emit m_handler->blocking_render(render);
  else
    emit m_handler->blocking_hitTest(hit);
  return true;
}

void PlavexConnection::replyReady(std::shared_ptr<PlavexConnection> self) {
  boost::asio::post(m_io, [self = std::move(self)] {
    PlavexConnection& c = *self;
    if (c.m_owner->stopping()) return;
    // The handler leaves its buffers alone until this connection hands over its next request;
    // the image reply moves here, so it lives only while it is written.
    if (c.m_letter == 'R') c.m_image = c.m_handler->takeImageReply();
    const std::string& text = c.m_handler->textReply();
    const bool withImage = !c.m_image.empty();
    c.m_reply = withImage ? c.m_image.data() : text.data();
    c.m_replySize = withImage ? c.m_image.size() : text.size();
    c.m_written = 0;
    c.m_replyDeadline = Clock::now() + std::chrono::milliseconds(replyDeadlineMs(c.m_replySize));
    c.m_writing = true;
    c.writeSome();
  });
}

void PlavexConnection::writeSome() {
  auto self = shared_from_this();
  m_stallTimer.expires_at(std::min(Clock::now() + std::chrono::milliseconds(kWriteStallMs), m_replyDeadline));
  m_stallTimer.async_wait([self](const boost::system::error_code& error) { self->handle_stall(error); });
  m_socket.async_write_some(
      boost::asio::buffer(m_reply + m_written, m_replySize - m_written),
      [self](const boost::system::error_code& error, size_t bytes) { self->handle_write(error, bytes); });
}

void PlavexConnection::handle_write(const boost::system::error_code& error, size_t bytes) {
  m_stallTimer.cancel();
  if (error || m_stalled) {
    m_writing = false;
    const std::string why =
        m_pastDeadline
            ? "the reply of " + std::to_string(m_replySize) + " bytes was not taken within " +
                  std::to_string(replyDeadlineMs(m_replySize) / 1000) + " s"
            : (m_stalled ? boost::system::error_code(boost::asio::error::timed_out) : error).message();
    releaseReply();
    m_owner->postMessage("tcpReadHandler error", QString::fromStdString("write: " + why),
                         QSystemTrayIcon::Warning);
    return;
  }
  m_written += bytes;
  if (m_written < m_replySize) {
    writeSome();
    return;
  }
  m_writing = false;
  releaseReply();
  m_owner->clientIdle(m_place);
  start();
}

void PlavexConnection::releaseReply() {
  std::vector<char>().swap(m_image);
  m_reply = nullptr;
  m_replySize = 0;
}

void PlavexConnection::handle_stall(const boost::system::error_code& error) {
  // A wait that was cancelled or re-armed by progress since, or one that fired as the write ended.
  if (error || !m_writing || m_stallTimer.expiry() > Clock::now()) return;
  m_stalled = true;
  m_pastDeadline = m_stallTimer.expiry() >= m_replyDeadline;
  // A reset: what the system still holds of the reply goes too, instead of being sent on.
  boost::system::error_code ignored;
  m_socket.set_option(boost::asio::socket_base::linger(true, 0), ignored);
  m_socket.close(ignored);
}

void PlavexConnection::close() {
  boost::system::error_code ignored;
  m_stallTimer.cancel();
  m_socket.close(ignored);
}
