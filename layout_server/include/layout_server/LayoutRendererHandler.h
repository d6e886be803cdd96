#pragma once
// One connection's renderer on the GUI thread. A request reaches it through a queued signal from
// the I/O thread; the slot leaves the reply in the handler's buffers and then runs the callback
// given for that request, at once for a render or hit test, when the page is loaded for a load.
// The buffers are the connection's to read until it hands over its next request. The handler may
// be made on any thread; its renderer is made on the GUI thread at the first request. Each
// request and the page's teardown are marked in WindowActivity while they run.
#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "layout_server/ILayoutRenderer.h"
#include "layout_server/Requests.h"
#include "layout_server/WindowActivity.h"

class LayoutRendererHandler : public QObject {
  Q_OBJECT
 public:
  using RendererFactory = std::function<std::unique_ptr<ILayoutRenderer>()>;
  using RendererRelease = std::function<void(std::unique_ptr<ILayoutRenderer>)>;

  // Null selects a LayoutRenderer.
  explicit LayoutRendererHandler(std::unique_ptr<ILayoutRenderer> renderer = nullptr);
  // The factory runs on the GUI thread at the first request; what it throws fails that request.
  // The renderer goes to release, when given, as the handler goes; else it is destroyed.
  explicit LayoutRendererHandler(RendererFactory makeRenderer, RendererRelease release = nullptr);
  // Requests still queued for the handler are dropped unserved.
  ~LayoutRendererHandler() override;

  // Set before a request is handed over; runs once, on the GUI thread, when its reply is ready.
  void setReplyReady(std::function<void()> ready) { m_replyReady = std::move(ready); }
  const std::string& textReply() const { return m_textReply; }
  const std::vector<char>& imageReply() const { return m_imageReply; }
  // The image reply moves to the caller, so its memory goes as soon as the caller is done.
  std::vector<char> takeImageReply() { return std::move(m_imageReply); }

 signals:
  void blocking_loadTemplate(const Request_loadTemplate& request);
  void blocking_render(const Request_render& request);
  void blocking_hitTest(const Request_hitTest& request);

 public slots:
  void onLoadTemplate(const Request_loadTemplate& request);
  void onRender(const Request_render& request);
  void onHitTest(const Request_hitTest& request);

 private:
  void replyIsReady();
  ILayoutRenderer& renderer();
  // The template last asked for, as the activity marks name it.
  std::string templateName() const;

  RendererFactory m_makeRenderer;
  RendererRelease m_release;
  std::function<void()> m_replyReady;
  std::string m_textReply;
  std::vector<char> m_imageReply;
  std::string m_templateUrl;
  std::unique_ptr<WindowActivity> m_loading;
  // Last, so it goes first: its page runs events as it goes, and they may reach this handler.
  std::unique_ptr<ILayoutRenderer> m_renderer;
};
