#pragma once
#include <QString>
#include <memory>
#include <stdexcept>

#include "layout_server/ILayoutRenderer.h"

class CHtml2Bitmap;
class QApplication;

class LayoutRenderer : public ILayoutRenderer {
 public:
  // Creates the application object too when the process has none yet.
  LayoutRenderer();
  ~LayoutRenderer() override;

  void loadTemplate(const std::string& url, const Params* params, int32_t timeout) override;
  // The page loads while the caller's event loop runs; nothing waits in a local loop for it.
  void startLoadTemplate(const std::string& url, const Params* params, int32_t timeout,
                         LoadDone done) override;
  bool clear() override;
  void render(Img24Bit* image, const Params* params) override;
  void hitTest(std::string& identifier, const LayoutPoint* touchPos, const LayoutSize* bitmap,
               const Params* params) override;

  // {"key":value,...} in key order; keys are escaped, values are script expressions as given.
  // Empty for no or an empty map.
  static std::string paramsToJson(const Params* params);
  // The address a load asks the page for.
  static std::string loadUrl(const std::string& url, const Params* params);

  CHtml2Bitmap& page() { return *m_html; }

 private:
  // The address of a load, with the page driver's time-out set for it.
  QString prepareLoad(const std::string& url, const Params* params, int32_t timeout);
  std::runtime_error pageFailure() const;

  int m_argc = 1;
  char m_argText[15] = "LayoutRenderer";
  char* m_argv[2] = {m_argText, nullptr};
  std::unique_ptr<QApplication> m_app;
  std::unique_ptr<CHtml2Bitmap> m_html;
};
