#pragma once
// Drives one off-screen web page: loads a URL under a time limit, hands the template its script
// arguments, paints the page scaled to the requested bitmap and finds the element under a point.
// Every operation returns success and keeps the reason of a failure in errorString().
#include <QColor>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <functional>

#include "layout_server/NonInteractiveWebPage.h"

class Img24Bit;

class CHtml2Bitmap : public QObject {
  Q_OBJECT
 public:
  enum LoadState {
    LoadState_NoUrl = 1,
    LoadState_Ready = 2,
    LoadState_Loading = 3,
    LoadState_Loaded = 4,
    LoadState_Abort = 5,
  };

  static constexpr int kMinWidth = 1;
  static constexpr int kMinHeight = 1;
  static constexpr int kMaxWidth = 4096;
  static constexpr int kMaxHeight = 3072;
  static constexpr int kDefaultWidth = 800;
  static constexpr int kDefaultHeight = 480;
  static constexpr int kDefaultLoadTimeout = 2000;
  // One client's load may hold the others up this long at most.
  static constexpr int kMaxLoadTimeout = 60000;
  static constexpr int kRenderEventTime = 10;

  CHtml2Bitmap();
  ~CHtml2Bitmap() override;

  // Zero or negative selects the default; longer than the cap is capped.
  void setLoadTimeout(int milliseconds);
  int loadTimeout() const { return m_loadTimeout; }
  // From now on a local template loads only from inside the folder or below it; an empty
  // folder refuses every local template. Without this call any local file may be a template.
  void restrictLocalTemplates(const QString& folder);
  void setWidth(int width) { m_width = width; }
  void setHeight(int height) { m_height = height; }
  QString errorString() const { return m_error; }
  LoadState state() const { return m_State; }
  QSize viewportSize() const;

  // Loads and waits for the end of the load (a local event loop).
  bool load(const QString& url, int width, int height);
  // Starts a load without waiting for it: done(loaded) runs once when it ends, at once for
  // settings that are not valid, else on this thread when the page loaded, failed or timed out.
  // Destroying the page driver first drops it uncalled.
  void startLoad(const QString& url, int width, int height, std::function<void(bool)> done);
  // Ends any load (its done callback dropped uncalled) and leaves the page blank, with no
  // history, cookies, session storage or connections of what it loaded before, and none of its
  // scripts run from now on; the template restriction stays. False when the blank document did
  // not take the last one's place: such a page serves no one else. The same holds for the
  // document a load replaces, at any load.
  bool clear();
  bool render(Img24Bit& target, const QString& arguments);
  bool render(Img24Bit& target, const QString& arguments, int& contentWidth, int& contentHeight);
  bool hitTest(const QString& arguments, const QPoint& point, QString& identifier);
  // The size check of a load, for the target size alone (empty text when it is valid).
  static QString sizeError(int width, int height);
  bool checkSize();

 signals:
  void finished();

 private slots:
  void onLoadStarted();
  void onLoadProgress(int percent);
  void onLoadFinished(bool ok);
  void onTimeOut();

 private:
  bool validateSettings();
  void startLoading();
  void waitForFinished();
  // Every document goes this way, scripts off; whether the blank document took its place.
  bool leaveDocument();
  void cancelLoading();
  // The running load ended (loaded, failed or cancelled).
  void loadEnded();
  bool renderPage(QImage& image, QSize& contentSize, const QString& arguments, QPoint& point,
                  QString& identifier);
  void copyToBitmap(const QImage& image, Img24Bit& target);
  bool pageAvailable();

  NonInteractiveWebPage m_page;
  QUrl m_url;
  int m_width = 0;
  int m_height = 0;
  LoadState m_State = LoadState_NoUrl;
  QString m_error;
  QColor m_background = QColor(0, 0, 0, 0);
  QTimer* m_timer;
  int m_loadTimeout = kDefaultLoadTimeout;
  std::function<void(bool)> m_loadDone;
  // Nothing was loaded since the page was made or cleared.
  bool m_blank = true;
  bool m_localRestricted = false;
  QString m_templateFolder;
};
