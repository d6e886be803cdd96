#include "layout_server/NonInteractiveWebPage.h"

#include <QDebug>
#include <QNetworkCookieJar>
#include <QtWebKit/QWebHistory>
#include <QtWebKit/QWebSettings>
#include <QtWebKitWidgets/QWebFrame>

#include "TemplateAccessManager.h"

namespace {

// Every file the engine could write (the database tracker, which records each name a template
// opens a database by even with databases off, the offline storage, the application cache, the
// local storage and the icon database) is given a place under a device, where no folder can be
// made: a client can make the server write nothing, here or anywhere, that outlives it. The
// features behind them stay off. Set before the first page is made; the parent passes through.
QObject* keepingEngineFilesNowhere(QObject* parent) {
  static const bool kept = [] {
    const QString nowhere = "/dev/null/plavex";
    QWebSettings::setOfflineStoragePath(nowhere);
    QWebSettings::setOfflineWebApplicationCachePath(nowhere);
    QWebSettings::setIconDatabasePath(QString());
    QWebSettings* global = QWebSettings::globalSettings();
    global->setLocalStoragePath(nowhere);
    global->setAttribute(QWebSettings::OfflineStorageDatabaseEnabled, false);
    global->setAttribute(QWebSettings::OfflineWebApplicationCacheEnabled, false);
    global->setAttribute(QWebSettings::LocalStorageEnabled, false);
    return true;
  }();
  (void)kept;
  return parent;
}

}  // namespace

NonInteractiveWebPage::NonInteractiveWebPage(QObject* parent)
    : QWebPage(keepingEngineFilesNowhere(parent)), access_(new TemplateAccessManager(this)) {
  setNetworkAccessManager(access_);
  settings()->setAttribute(QWebSettings::LocalContentCanAccessRemoteUrls, false);
  settings()->setAttribute(QWebSettings::LocalContentCanAccessFileUrls, false);
  // A script dialog on any page holds the loads of every page in the process, the web engine
  // walking each one's main frame; a page whose frame was never asked for has none, and the
  // walk would crash on it. The server keeps such a page for its next client.
  mainFrame();
}

void NonInteractiveWebPage::setTemplateUrl(const QUrl& url) {
  access_->setTemplateUrl(url);
}

void NonInteractiveWebPage::setScriptsEnabled(bool enabled) {
  settings()->setAttribute(QWebSettings::JavascriptEnabled, enabled);
}

namespace {

const QUrl kBlank("about:blank");

// With scripts off an empty document takes the frame's place before the load returns: no
// handler of the leaving document can refuse it or hold it up.
bool showBlank(QWebFrame* frame) {
  frame->load(kBlank);
  return frame->url() == kBlank;
}

}  // namespace

bool NonInteractiveWebPage::leaveDocument(const QUrl& templateUrl) {
  setScriptsEnabled(false);
  QWebFrame* frame = mainFrame();
  if (!showBlank(frame)) return false;
  // The session storage belongs to the page, not to the document. It is emptied by a document of
  // our own at the template's origin, whose globals no script of the template has touched.
  if (templateUrl.isValid() && !templateUrl.isEmpty()) {
    setScriptsEnabled(true);
    frame->setHtml("<script>try { sessionStorage.clear(); } catch (e) {}</script>", templateUrl);
    setScriptsEnabled(false);
    if (!showBlank(frame)) return false;
  }
  return true;
}

void NonInteractiveWebPage::forgetClient() {
  // Clearing keeps the item shown; a list that may hold none drops that one too, so the next
  // template's load is the first item, as on a new page.
  history()->clear();
  const int most = history()->maximumItemCount();
  history()->setMaximumItemCount(0);
  history()->setMaximumItemCount(most);
  // The manager deletes the jar it had.
  access_->setCookieJar(new QNetworkCookieJar(access_));
  access_->clearAccessCache();
  access_->setTemplateUrl(QUrl());
}

QWebPage* NonInteractiveWebPage::createWindow(WebWindowType) {
  qWarning() << "createWindow() not supported";
  return nullptr;
}

bool NonInteractiveWebPage::acceptNavigationRequest(QWebFrame* frame, const QNetworkRequest& request,
                                                    NavigationType type) {
  if (!frame) {
    qWarning() << "acceptNavigationRequest(newWindow) not supported";
    return false;
  }
  return QWebPage::acceptNavigationRequest(frame, request, type);
}

QString NonInteractiveWebPage::chooseFile(QWebFrame*, const QString&) {
  qWarning() << "chooseFile() not supported";
  return QString();
}

void NonInteractiveWebPage::javaScriptAlert(QWebFrame*, const QString& msg) {
  qCritical("JavaScript alert():%s", msg.toLatin1().constData());
}

bool NonInteractiveWebPage::javaScriptConfirm(QWebFrame*, const QString& msg) {
  qWarning("%scanceled", QString("JavaScript confirm(\"%1\"):").arg(msg).toLatin1().constData());
  return false;
}

bool NonInteractiveWebPage::javaScriptPrompt(QWebFrame*, const QString& msg, const QString& defaultValue,
                                             QString*) {
  qWarning("%scanceled",
           QString("JavaScript prompt(\"%1\", \"%2\"):").arg(msg, defaultValue).toLatin1().constData());
  return false;
}

void NonInteractiveWebPage::javaScriptConsoleMessage(const QString& message, int lineNumber,
                                                     const QString& sourceID) {
  qDebug("%s%s",
         QString("JavaScript console(line %1, %2):").arg(lineNumber).arg(sourceID).toLatin1().constData(),
         message.toLatin1().constData());
}
