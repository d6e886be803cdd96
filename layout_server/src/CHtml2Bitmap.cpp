/*
 * Turns a template address into pixels and element ids by moving one web page through the states
 * of m_State. A load leaves the old document, checks size and address, then starts the frame's
 * load together with a timer. The page's signal or the timer ends it through loadEnded(), which
 * runs the stored callback and emits finished(), the signal that local waits depend on. Rendering
 * and hit testing share renderPage(), which paints at viewport size, scales to the requested size
 * and looks up the element. m_error also serves there as the failure flag.
 */
#include "layout_server/CHtml2Bitmap.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPainter>
#include <QtWebKit/QWebElement>
#include <QtWebKit/QWebSettings>
#include <QtWebKitWidgets/QWebFrame>
#include <QtWebKitWidgets/QWebHitTestResult>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "TemplateAccessManager.h"
#include "image/Img24Bit.h"

CHtml2Bitmap::CHtml2Bitmap() : m_timer(new QTimer(this)) {
  m_timer->setSingleShot(true);
  connect(&m_page, &QWebPage::loadStarted, this, &CHtml2Bitmap::onLoadStarted);
  connect(&m_page, &QWebPage::loadProgress, this, &CHtml2Bitmap::onLoadProgress);
  connect(&m_page, &QWebPage::loadFinished, this, &CHtml2Bitmap::onLoadFinished);
  connect(m_timer, &QTimer::timeout, this, &CHtml2Bitmap::onTimeOut);
}

CHtml2Bitmap::~CHtml2Bitmap() {
  // Dropped before cancelLoading(), which would otherwise call it from a half-destroyed object.
  m_loadDone = nullptr;
  // The page goes with its document as it stands: nothing of it runs or is waited for.
  m_page.setScriptsEnabled(false);
  cancelLoading();
  // The page is a member and outlives this body, so signals it emits while going must not reach
  // the slots any more.
  disconnect(&m_page, nullptr, this, nullptr);
  disconnect(m_timer, nullptr, this, nullptr);
  delete m_timer;
}

void CHtml2Bitmap::setLoadTimeout(int milliseconds) {
  if (milliseconds <= 0) milliseconds = kDefaultLoadTimeout;
  m_loadTimeout = std::min(milliseconds, kMaxLoadTimeout);
}

QSize CHtml2Bitmap::viewportSize() const {
  return m_page.viewportSize();
}

// The limits themselves are allowed: 4096 by 3072 passes, 4097 by 3072 does not. Width is checked
// first, so when both are wrong only the width is reported.
QString CHtml2Bitmap::sizeError(int width, int height) {
  if (width < kMinWidth) return tr("Solution in x-direction is too low.");
  if (width > kMaxWidth) return tr("Solution in x-direction is too high.");
  if (height < kMinHeight) return tr("Solution in y-direction is too low.");
  if (height > kMaxHeight) return tr("Solution in y-direction is too high");
  return QString();
}

bool CHtml2Bitmap::checkSize() {
  m_error = sizeError(m_width, m_height);
  return m_error.isEmpty();
}

bool CHtml2Bitmap::load(const QString& url, int width, int height) {
  bool loaded = false;
  startLoad(url, width, height, [&loaded](bool ok) { loaded = ok; });
  waitForFinished();
  // The callback refers to a local variable of this method and must not outlive it.
  m_loadDone = nullptr;
  return loaded;
}

void CHtml2Bitmap::startLoad(const QString& url, int width, int height, std::function<void(bool)> done) {
  m_loadDone = nullptr;
  cancelLoading();
  // Runs while m_url still holds the old template's address, which the page needs to drop that
  // origin's session storage.
  leaveDocument();
  m_error.clear();
  m_url = QUrl(url, QUrl::TolerantMode);
  m_width = width;
  m_height = height;
  if (!validateSettings()) {
    m_State = LoadState_NoUrl;
    done(false);
    return;
  }
  m_page.setTemplateUrl(m_url);
  m_blank = false;
  m_State = LoadState_Ready;
  // Stored before the load starts, so that however early the load ends, loadEnded() finds it.
  m_loadDone = std::move(done);
  m_page.setScriptsEnabled(true);
  startLoading();
}

bool CHtml2Bitmap::clear() {
  m_loadDone = nullptr;
  cancelLoading();
  const bool left = leaveDocument();
  m_page.forgetClient();
  // The blank page's load timer would fail the next client's page when it fires.
  m_timer->stop();
  // As a new page driver stands.
  m_url = QUrl();
  m_width = m_height = 0;
  // Makes pageAvailable() refuse a render, which would otherwise divide by the zero width in
  // renderPage().
  m_State = LoadState_NoUrl;
  m_loadTimeout = kDefaultLoadTimeout;
  m_blank = true;
  return left;
}

void CHtml2Bitmap::restrictLocalTemplates(const QString& folder) {
  m_localRestricted = true;
  m_templateFolder = folder;
}

bool CHtml2Bitmap::validateSettings() {
  m_error = sizeError(m_width, m_height);
  if (!m_error.isEmpty()) return false;
  if (!m_url.isValid()) {
    m_error = tr("Given URL \"%1\"is not valid:\n%2").arg(m_url.toString(), m_url.errorString());
    return false;
  }
  // Only file addresses are held to the folder; remote ones pass this check.
  if (m_localRestricted && m_url.isLocalFile() &&
      !TemplateAccessManager::liesUnder(m_url.toLocalFile(), m_templateFolder)) {
    m_error = m_templateFolder.isEmpty()
                  ? tr("Given URL \"%1\" is a local file, and this server has no template folder.")
                        .arg(m_url.toString())
                  : tr("Given URL \"%1\" lies outside the template folder \"%2\".")
                        .arg(m_url.toString(), m_templateFolder);
    return false;
  }
  return true;
}

void CHtml2Bitmap::startLoading() {
  // The page is never laid out below 800 by 480; renderPage() scales smaller targets down from
  // there.
  m_page.setViewportSize(QSize(std::max(m_width, kDefaultWidth), std::max(m_height, kDefaultHeight)));
  m_timer->start(m_loadTimeout);
  // Set here without waiting for loadStarted, so that a waitForFinished() right after this call
  // does wait.
  m_State = LoadState_Loading;
  QWebFrame* frame = m_page.mainFrame();
  frame->setScrollBarPolicy(Qt::Horizontal, Qt::ScrollBarAlwaysOff);
  frame->setScrollBarPolicy(Qt::Vertical, Qt::ScrollBarAlwaysOff);
  frame->load(m_url);
}

void CHtml2Bitmap::waitForFinished() {
  // Without a load under way nothing would emit finished(), and the loop would not end.
  if (m_State != LoadState_Loading) return;
  QEventLoop loop;
  connect(this, &CHtml2Bitmap::finished, &loop, &QEventLoop::quit);
  loop.exec();
}

bool CHtml2Bitmap::leaveDocument() {
  // Scripts stay off until the next template's load begins.
  if (m_blank) {
    m_page.setScriptsEnabled(false);
    return true;
  }
  m_error.clear();
  const QUrl templateUrl = m_url;
  m_url = QUrl("about:blank");
  const bool left = m_page.leaveDocument(templateUrl);
  // Set after the page has left, since load signals raised on the way change the state too.
  m_State = LoadState_Ready;
  return left;
}

void CHtml2Bitmap::cancelLoading() {
  if (m_State != LoadState_Loading) return;
  m_error = tr("Could not load the website \"%1\" , canceled by user.").arg(m_url.toString());
  // Must precede loadEnded(), which derives the callback's result from it.
  m_State = LoadState_Abort;
  loadEnded();
}

void CHtml2Bitmap::loadEnded() {
  // The member is emptied before the call, so the callback runs once and may itself start a load
  // that stores a new one.
  if (auto done = std::exchange(m_loadDone, nullptr)) done(m_State != LoadState_Abort);
  emit finished();
}

void CHtml2Bitmap::onLoadStarted() {
  m_State = LoadState_Loading;
}

void CHtml2Bitmap::onLoadProgress(int) {}

void CHtml2Bitmap::onLoadFinished(bool ok) {
  if (ok) {
    m_State = LoadState_Loaded;
  } else {
    m_error = tr("Failed to load requested URL \"%1\".").arg(m_url.toString());
    m_State = LoadState_Abort;
  }
  // A static call: it empties the engine's caches for the whole process, not just for this page.
  QWebSettings::clearMemoryCaches();
  loadEnded();
}

void CHtml2Bitmap::onTimeOut() {
  // A finished load leaves the timer running, so finding Loaded here is normal and changes
  // nothing.
  if (m_State != LoadState_Loaded) {
    cancelLoading();
    m_State = LoadState_Abort;
  }
  m_timer->stop();
}

// Ready and Loading pass as well; renderPage() waits for a load still under way.
bool CHtml2Bitmap::pageAvailable() {
  if (m_State == LoadState_NoUrl) {
    m_error = tr("The page is not available. (no URL set)");
    return false;
  }
  if (m_State == LoadState_Abort) {
    m_error = tr("The page is not available. (loading aborted)");
    return false;
  }
  return true;
}

bool CHtml2Bitmap::render(Img24Bit& target, const QString& arguments) {
  int width = 0, height = 0;
  return render(target, arguments, width, height);
}

bool CHtml2Bitmap::render(Img24Bit& target, const QString& arguments, int& contentWidth, int& contentHeight) {
  contentWidth = 0;
  contentHeight = 0;
  bool ok = pageAvailable();
  if (ok) {
    QImage image;
    QSize content;
    QPoint point(0, 0);
    QString identifier;
    ok = renderPage(image, content, arguments, point, identifier);
    if (ok && image.isNull()) {
      m_error = tr("resultImage could not be rendered");
      ok = false;
    }
    if (ok) {
      contentWidth = content.width();
      contentHeight = content.height();
      copyToBitmap(image, target);
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, kRenderEventTime);
  }
  // A failed render leaves black instead of the target's former content.
  if (!ok && target.GetWidth() > 0 && target.GetHeight() > 0) target.Fill(0, 0, 0);
  return ok;
}

bool CHtml2Bitmap::hitTest(const QString& arguments, const QPoint& point, QString& identifier) {
  if (!pageAvailable()) return false;
  QImage scratch;
  QSize content;
  // renderPage() scales the point in place, so it gets a copy.
  QPoint at = point;
  return renderPage(scratch, content, arguments, at, identifier);
}

bool CHtml2Bitmap::renderPage(QImage& image, QSize& contentSize, const QString& arguments, QPoint& point,
                              QString& identifier) {
  contentSize = QSize(kDefaultWidth, kDefaultHeight);
  if (m_State != LoadState_Ready && m_State != LoadState_Loading && m_State != LoadState_Loaded) {
    if (m_error.isEmpty()) m_error = tr("The page is not available. (not loaded)");
    return false;
  }
  m_error.clear();
  QWebFrame* frame = m_page.mainFrame();
  // The text becomes script source, so it must be a valid expression such as an object literal.
  if (!arguments.isEmpty()) frame->evaluateJavaScript("setArguments(" + arguments + ");");
  // If the script made the page load something, the state is Loading again and painting waits for
  // the end; a failure shows in m_error.
  waitForFinished();
  if (!m_error.isEmpty()) return false;

  contentSize = frame->contentsSize();
  if (contentSize.width() == 0 && contentSize.height() == 0) {
    m_error = tr("Could not load the website \"%1\", only got a null image.").arg(m_url.toString());
    return false;
  }
  const QSize viewport = m_page.viewportSize();
  QImage painted(viewport, QImage::Format_ARGB32_Premultiplied);
  painted.fill(Qt::black);
  {
    // The block ends the painter before the image is copied or scaled.
    QPainter painter(&painted);
    if (!painter.isActive()) {
      m_error = tr("Could not render the website \"%1\" , Painter is not activ.").arg(m_url.toString());
      return false;
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    frame->render(&painter, QRegion(0, 0, viewport.width(), viewport.height()));
  }
  if (viewport == QSize(m_width, m_height)) {
    image = painted;
  } else {
    // The larger ratio makes the whole viewport fit. For a 1024 by 300 target the viewport is 1024
    // by 480, d is max(1, 1.6) = 1.6, the image becomes 640 by 300, and the point (100, 50) maps
    // to (160, 80) on the page.
    const double d = std::max(double(viewport.width()) / m_width, double(viewport.height()) / m_height);
    point = QPoint(int(std::lround(point.x() * d)), int(std::lround(point.y() * d)));
    image = painted.scaled(int(std::lround(viewport.width() / d)), int(std::lround(viewport.height() / d)),
                           Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }

  const QWebHitTestResult hit = frame->hitTestContent(point);
  if (hit.isNull()) {
    m_error = tr("webHitTestResult.isNull()");
    return false;
  }
  QWebElement element = hit.element();
  if (element.isNull()) element = hit.enclosingBlockElement();
  identifier = element.attribute("id");
  // Climbs to the nearest ancestor with an id; when there is none, the identifier stays empty and
  // the call still succeeds.
  while (identifier.isEmpty() && !element.parent().isNull()) {
    element = element.parent();
    identifier = element.attribute("id");
  }
  return true;
}

void CHtml2Bitmap::copyToBitmap(const QImage& image, Img24Bit& target) {
  target.Fill(uint8_t(m_background.red()), uint8_t(m_background.green()), uint8_t(m_background.blue()));
  // The swap puts the bytes of each pixel in blue, green, red order.
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888).rgbSwapped();
  const int rows = std::min(rgb.height(), target.GetHeight());
  // Copies only what both images hold: a 640 pixel row into a 1024 pixel target is 1920 bytes, and
  // the other 384 pixels keep the background. Going row by row allows for different line padding.
  const size_t rowBytes = size_t(std::min(rgb.width(), target.GetWidth())) * 3;
  for (int y = 0; y < rows; ++y) std::memcpy(target.GetLine(y), rgb.constScanLine(y), rowBytes);
}
