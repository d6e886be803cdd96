/*
 * Puts one CHtml2Bitmap page behind the renderer interface. A load turns the URL and parameters
 * into a single address, while render and hitTest pass the parameters to the page as script
 * arguments, after giving it the size of the target bitmap. They share the page in m_html, whose
 * reported failures become exceptions, or reach the done callback of an asynchronous load.
 */
#include "layout_server/LayoutRenderer.h"

#include <QApplication>
#include <stdexcept>

#include "image/Img24Bit.h"
#include "layout_server/CHtml2Bitmap.h"

namespace {

void appendEscaped(std::string& out, const std::string& key) {
  for (char c : key) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
}

QString scriptArguments(const ILayoutRenderer::Params* params) {
  return QString::fromStdString(LayoutRenderer::paramsToJson(params));
}

}  // namespace

LayoutRenderer::LayoutRenderer() {
  // An application that already exists in the process is used as it is; m_app then stays null and
  // the destructor has no application to end.
  if (!QCoreApplication::instance()) m_app = std::make_unique<QApplication>(m_argc, m_argv);
  m_html = std::make_unique<CHtml2Bitmap>();
}

LayoutRenderer::~LayoutRenderer() {
  // The page goes before the application, since Qt's GUI objects need a living QApplication.
  m_html.reset();
  m_app.reset();
}

// Keys are escaped, but values are copied as they stand and so must already be JSON text: a = 1
// and b = "x" with its quotes give {"a":1,"b":"x"}. Null or empty parameters give an empty string,
// not {}.
std::string LayoutRenderer::paramsToJson(const Params* params) {
  if (!params || params->empty()) return {};
  std::string text = "{";
  for (const auto& [key, value] : *params) {
    if (text.size() > 1) text += ',';
    text += '"';
    appendEscaped(text, key);
    text += "\":";
    text += value;
  }
  return text + "}";
}

std::string LayoutRenderer::loadUrl(const std::string& url, const Params* params) {
  if (url.find("http:") == std::string::npos && url.find("https:") == std::string::npos &&
      url.find("file:") == std::string::npos)
    throw std::invalid_argument("missing http/file scheme in URL '" + url + "'");
  std::string address = url;
  for (char& c : address)
    if (c == '\\') c = '/';
  if (params && !params->empty()) address += "?" + paramsToJson(params);
  return address;
}

QString LayoutRenderer::prepareLoad(const std::string& url, const Params* params, int32_t timeout) {
  const std::string address = loadUrl(url, params);
  m_html->setLoadTimeout(timeout);
  return QString::fromUtf8(address.c_str());
}

std::runtime_error LayoutRenderer::pageFailure() const {
  return std::runtime_error(m_html->errorString().toStdString());
}

void LayoutRenderer::loadTemplate(const std::string& url, const Params* params, int32_t timeout) {
  if (!m_html->load(prepareLoad(url, params, timeout), CHtml2Bitmap::kDefaultWidth,
                    CHtml2Bitmap::kDefaultHeight))
    throw pageFailure();
}

void LayoutRenderer::startLoadTemplate(const std::string& url, const Params* params, int32_t timeout,
                                       LoadDone done) {
  QString address;
  // A rejected URL is reported through done, before this method returns, so the caller has one
  // path for failures.
  try {
    address = prepareLoad(url, params, timeout);
  } catch (const std::exception&) {
    done(std::current_exception());
    return;
  }
  m_html->startLoad(address, CHtml2Bitmap::kDefaultWidth, CHtml2Bitmap::kDefaultHeight,
                    [this, done = std::move(done)](bool loaded) {
                      done(loaded ? nullptr : std::make_exception_ptr(pageFailure()));
                    });
}

bool LayoutRenderer::clear() {
  return m_html->clear();
}

void LayoutRenderer::render(Img24Bit* image, const Params* params) {
  m_html->setWidth(image->GetWidth());
  m_html->setHeight(image->GetHeight());
  // The size check comes first and, if it fails, the page is not asked to draw.
  if (!m_html->checkSize() || !m_html->render(*image, scriptArguments(params))) throw pageFailure();
}

// Without a touchPos the test is made at (0, 0). In a bitmap 100 wide, x may be 0 to 99, and 100
// throws. The identifier is assigned last, so it keeps its old value when anything throws.
void LayoutRenderer::hitTest(std::string& identifier, const LayoutPoint* touchPos, const LayoutSize* bitmap,
                             const Params* params) {
  m_html->setWidth(bitmap->width);
  m_html->setHeight(bitmap->height);
  if (!m_html->checkSize()) throw pageFailure();
  QPoint point(0, 0);
  if (touchPos) {
    const char* where = nullptr;
    if (touchPos->x < 0)
      where = "(): touchPos->x < 0";
    else if (touchPos->y < 0)
      where = "(): touchPos->y < 0";
    else if (touchPos->x >= bitmap->width)
      where = "(): touchPos->x >= bitmap.getWidth()";
    else if (touchPos->y >= bitmap->height)
      where = "(): touchPos->y >= bitmap.getHeight()";
    if (where) throw std::range_error(std::string("LayoutRenderer::hitTest") + where);
    point = QPoint(touchPos->x, touchPos->y);
  }
  QString id;
  if (!m_html->hitTest(scriptArguments(params), point, id)) throw pageFailure();
  identifier = id.toUtf8().toStdString();
}
