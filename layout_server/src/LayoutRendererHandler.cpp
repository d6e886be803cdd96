/*
 * Serves load, render and hit-test requests against one renderer, which is made on first need and
 * kept for later requests. The requests arrive as signals the handler has queued to itself, so the
 * work runs from its thread's event loop. Each outcome is stored as a reply that starts with 0 for
 * success or 1 for failure, and then m_replyReady is called. A load may finish long after its slot
 * has returned; a render or hit test answers before its slot returns.
 */
#include "layout_server/LayoutRendererHandler.h"

#include <QCoreApplication>
#include <QEvent>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <utility>

#include "image/Img24Bit.h"
#include "layout_server/CHtml2Bitmap.h"
#include "layout_server/LayoutRenderer.h"

namespace {

// Queued signals copy their arguments by meta type, so the types are registered before a request
// can be queued. The static makes this happen once per process.
void registerRequestTypes() {
  static const bool registered = [] {
    qRegisterMetaType<Request_loadTemplate>();
    qRegisterMetaType<Request_render>();
    qRegisterMetaType<Request_hitTest>();
    return true;
  }();
  (void)registered;
}

}  // namespace

LayoutRendererHandler::LayoutRendererHandler(std::unique_ptr<ILayoutRenderer> renderer)
    : LayoutRendererHandler(RendererFactory()) {
  // A null renderer is replaced at once by a LayoutRenderer, so the empty factory passed on above
  // is not consulted while this one is held.
  m_renderer = renderer ? std::move(renderer) : std::make_unique<LayoutRenderer>();
}

LayoutRendererHandler::LayoutRendererHandler(RendererFactory makeRenderer, RendererRelease release)
    : m_makeRenderer(std::move(makeRenderer)), m_release(std::move(release)) {
  registerRequestTypes();
  connect(this, &LayoutRendererHandler::blocking_loadTemplate, this, &LayoutRendererHandler::onLoadTemplate,
          Qt::QueuedConnection);
  connect(this, &LayoutRendererHandler::blocking_render, this, &LayoutRendererHandler::onRender,
          Qt::QueuedConnection);
  connect(this, &LayoutRendererHandler::blocking_hitTest, this, &LayoutRendererHandler::onHitTest,
          Qt::QueuedConnection);
}

LayoutRendererHandler::~LayoutRendererHandler() {
  // The page's teardown runs events, which would otherwise deliver them to a handler half gone.
  QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
  // Ends the loading activity of a load whose done callback has not run.
  m_loading.reset();
  // A handler that was never handed a request has no page; it may go on the I/O thread.
  if (!m_renderer) return;
  const WindowActivity teardown(WindowActivity::kRunning, "the teardown of the page of " + templateName());
  // With a release function the page is handed over and may outlive the handler; without one it is
  // destroyed here, while the teardown activity still stands.
  if (m_release)
    m_release(std::move(m_renderer));
  else
    m_renderer.reset();
}

// May throw when the renderer cannot be made, so the slots call it where an exception becomes a
// failure reply.
ILayoutRenderer& LayoutRendererHandler::renderer() {
  if (!m_renderer) m_renderer = m_makeRenderer ? m_makeRenderer() : std::make_unique<LayoutRenderer>();
  return *m_renderer;
}

std::string LayoutRendererHandler::templateName() const {
  return m_templateUrl.empty() ? std::string("no template") : m_templateUrl;
}

void LayoutRendererHandler::replyIsReady() {
  // The callback is taken out before it runs, so it fires once for each time it is set, and it may
  // set the next one itself.
  if (auto ready = std::exchange(m_replyReady, nullptr)) ready();
}

// The page loads while the GUI thread goes on serving the other connections.
void LayoutRendererHandler::onLoadTemplate(const Request_loadTemplate& request) {
  m_imageReply.clear();
  m_textReply.clear();
  m_templateUrl = request.url;
  const std::string what = "the load of " + request.url;
  // The template's own scripts run from the event loop while it loads.
  m_loading = std::make_unique<WindowActivity>(WindowActivity::kLoading, what);
  // This activity covers only the slot's own run, whereas m_loading lasts until done resets it.
  const WindowActivity running(WindowActivity::kRunning, what);
  // May run inside startLoadTemplate, as for a URL without a scheme, or later from the event loop.
  // It therefore captures no reference to the request or to locals of this slot.
  auto done = [this](std::exception_ptr failure) {
    m_loading.reset();
    m_textReply = "0";
    try {
      if (failure) std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      m_textReply = std::string("1loadTemplate() failed: ") + e.what();
    }
    replyIsReady();
  };
  ILayoutRenderer* page = nullptr;
  try {
    page = &renderer();
  } catch (const std::exception&) {
    done(std::current_exception());
    return;
  }
  // The parameters are passed by pointer into the request; LayoutRenderer writes them into the
  // address before it returns and does not keep the pointer.
  page->startLoadTemplate(request.url, &request.params, request.timeout, std::move(done));
}

void LayoutRendererHandler::onRender(const Request_render& request) {
  m_imageReply.clear();
  m_textReply.clear();
  const WindowActivity running(WindowActivity::kRunning, "a render (" + std::to_string(request.width) +
                                                             " x " + std::to_string(request.height) +
                                                             ") of " + templateName());
  try {
    // Checked before anything is allocated for the reply.
    const QString sizeError = CHtml2Bitmap::sizeError(request.width, request.height);
    if (!sizeError.isEmpty()) throw std::range_error(sizeError.toStdString());
    Img24Bit image;
    if (image.Alloc(request.width, request.height, false) != 0)
      throw std::runtime_error("the image could not be allocated");
    renderer().render(&image, &request.params);
    const size_t rowBytes = size_t(request.width) * 3;
    // One status byte, then the rows packed without gaps at three bytes a pixel: 10 x 2 takes 1 +
    // 30 * 2 = 61 bytes, with the second row at offset 31. Copying row by row through GetLine
    // keeps this layout independent of how the image spaces its rows.
    m_imageReply.resize(1 + rowBytes * size_t(request.height));
    m_imageReply[0] = '0';
    for (int32_t y = 0; y < request.height; ++y)
      std::memcpy(m_imageReply.data() + 1 + rowBytes * size_t(y), image.GetLine(y), rowBytes);
  } catch (const std::exception& e) {
    // A failure leaves no partial image beside the error text.
    m_imageReply.clear();
    m_textReply = std::string("1render() failed: ") + e.what();
  }
  replyIsReady();
}

void LayoutRendererHandler::onHitTest(const Request_hitTest& request) {
  const WindowActivity running(WindowActivity::kRunning, "a hit test at (" + std::to_string(request.x) +
                                                             ", " + std::to_string(request.y) + ") of " +
                                                             templateName());
  try {
    std::string identifier;
    const LayoutPoint point{request.x, request.y};
    const LayoutSize size{request.width, request.height};
    renderer().hitTest(identifier, &point, &size, &request.params);
    // A hit without an identifier is still a success and replies with 0 alone.
    m_textReply = "0" + identifier;
  } catch (const std::exception& e) {
    m_textReply = std::string("1hitTest() failed: ") + e.what();
  }
  replyIsReady();
}
