#pragma once
// One connection's renderer on the GUI thread. A request reaches it through a blocking queued
// signal from the I/O thread; the slot leaves the reply in the handler's buffers, which the
// emitting thread reads once the emit has returned.
#include <QObject>
#include <memory>
#include <string>
#include <vector>

#include "layout_server/ILayoutRenderer.h"
#include "layout_server/Requests.h"

class LayoutRendererHandler : public QObject {
  Q_OBJECT
 public:
  // Null selects a LayoutRenderer.
  explicit LayoutRendererHandler(std::unique_ptr<ILayoutRenderer> renderer = nullptr);
  ~LayoutRendererHandler() override;

  const std::string& textReply() const { return m_textReply; }
  const std::vector<char>& imageReply() const { return m_imageReply; }

 signals:
  void blocking_loadTemplate(const Request_loadTemplate& request);
  void blocking_render(const Request_render& request);
  void blocking_hitTest(const Request_hitTest& request);

 public slots:
  void onLoadTemplate(const Request_loadTemplate& request);
  void onRender(const Request_render& request);
  void onHitTest(const Request_hitTest& request);

 private:
  std::unique_ptr<ILayoutRenderer> m_renderer;
  std::string m_textReply;
  std::vector<char> m_imageReply;
};
