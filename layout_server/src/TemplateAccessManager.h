#pragma once
// Network access of a template page: a local template may read the files in its own folder and
// below it, nothing outside and nothing remote; a remote one may read remote resources but no
// local file.
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

class TemplateAccessManager : public QNetworkAccessManager {
  Q_OBJECT
 public:
  explicit TemplateAccessManager(QObject* parent = nullptr) : QNetworkAccessManager(parent) {}

  void setTemplateUrl(const QUrl& url) { template_ = url; }
  bool allowed(const QUrl& url) const;

  // True when the file lies inside the folder or a folder below it, links followed for what
  // exists, so that no link leads out of it.
  static bool liesUnder(const QString& path, const QString& folder);

 protected:
  QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override;

 private:
  QUrl template_;
};
