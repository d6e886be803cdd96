#pragma once
// A web page for a server without a user: no new windows, no file choosers, script dialogs
// answered at once and logged. Its loads reach no local file but the template it was given and,
// for a local template, nothing remote.
#include <QUrl>
#include <QtWebKitWidgets/QWebPage>

class TemplateAccessManager;

class NonInteractiveWebPage : public QWebPage {
  Q_OBJECT
 public:
  explicit NonInteractiveWebPage(QObject* parent = nullptr);

  // The one local file (and the origin) this page may load from.
  void setTemplateUrl(const QUrl& url);
  // Scripts of the documents the page shows run only while this is on; off, no timer, event
  // handler or unload handler of theirs runs, and no prompt of theirs can hold a load up.
  void setScriptsEnabled(bool enabled);
  // Leaves the document shown for an empty one, with scripts off from now on, so that none of
  // the leaving document's code runs; the session storage of the template's origin goes too. A
  // document that stays in place (false) keeps the page from any other use.
  bool leaveDocument(const QUrl& templateUrl);
  // Drops what the loads so far left behind: the history, the cookies, the open connections and
  // the template's address.
  void forgetClient();

 protected:
  QWebPage* createWindow(WebWindowType type) override;
  bool acceptNavigationRequest(QWebFrame* frame, const QNetworkRequest& request,
                               NavigationType type) override;
  QString chooseFile(QWebFrame* parentFrame, const QString& suggestedFile) override;
  void javaScriptAlert(QWebFrame* frame, const QString& msg) override;
  bool javaScriptConfirm(QWebFrame* frame, const QString& msg) override;
  bool javaScriptPrompt(QWebFrame* frame, const QString& msg, const QString& defaultValue,
                        QString* result) override;
  void javaScriptConsoleMessage(const QString& message, int lineNumber, const QString& sourceID) override;

 private:
  TemplateAccessManager* access_;
};
