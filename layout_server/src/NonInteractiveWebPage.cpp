#include "layout_server/NonInteractiveWebPage.h"

#include <QDebug>
#include <QNetworkCookieJar>
#include <QtWebKit/QWebHistory>
#include <QtWebKit/QWebSettings>
#include <QtWebKitWidgets/QWebFrame>

#include "TemplateAccessManager.h"

NonInteractiveWebPage::NonInteractiveWebPage(QObject* parent)
    : QWebPage(parent), access_(new TemplateAccessManager(this)) {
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

namespace {

void clearSessionStorageOf(QWebFrame* frame) {
  frame->evaluateJavaScript("try { sessionStorage.clear(); } catch (e) {}");
  for (QWebFrame* child : frame->childFrames()) clearSessionStorageOf(child);
}

}  // namespace

void NonInteractiveWebPage::clearSessionStorage() {
  clearSessionStorageOf(mainFrame());
}

void NonInteractiveWebPage::forgetClient() {
  history()->clear();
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
