#include "PlavexConnection.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>
#include <exception>

#include "Plavex.h"
#include "layout_server/LayoutRendererHandler.h"
#include "layout_server/RequestArchive.h"
#include "platform/debug_output.h"

PlavexConnection::PlavexConnection(boost::asio::io_context& io, LayoutRendererHandler* handler, Plavex* owner)
    : m_socket(io), m_buffer(kReadBufferSize), m_handler(handler), m_owner(owner) {}

PlavexConnection::~PlavexConnection() {
  m_owner->releaseRenderer(m_handler);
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
  try {
    if (!serve(m_buffer[0], std::string_view(m_buffer.data() + 1, bytes - 1))) return;
  } catch (const std::exception& e) {
    m_owner->postMessage("tcpReadHandler error", e.what(), QSystemTrayIcon::Warning);
    return;
  }
  start();
}

bool PlavexConnection::serve(char letter, std::string_view archive) {
  const std::vector<char>* image = nullptr;
  switch (letter) {
    case 'L': {
      const Request_loadTemplate request = readLoadTemplate(archive);
      emit m_handler->blocking_loadTemplate(request);
      break;
    }
    case 'R': {
      const Request_render request = readRender(archive);
      emit m_handler->blocking_render(request);
      image = &m_handler->imageReply();
      break;
    }
    case 'H': {
      const Request_hitTest request = readHitTest(archive);
      emit m_handler->blocking_hitTest(request);
      break;
    }
    default:
      return true;
  }
  // Shutdown may have dropped the hand-over before the slot ran: nothing to answer then.
  if (m_owner->stopping()) return false;
  if (image && !image->empty())
    boost::asio::write(m_socket, boost::asio::buffer(*image));
  else
    boost::asio::write(m_socket, boost::asio::buffer(m_handler->textReply()));
  return true;
}
