#pragma once
// Network access of a template page: a local template may read only its own file; a remote one
// may read remote resources but no local file.
#include <QNetworkAccessManager>
#include <QUrl>

class TemplateAccessManager : public QNetworkAccessManager {
  Q_OBJECT
 public:
  explicit TemplateAccessManager(QObject* parent = nullptr) : QNetworkAccessManager(parent) {}

  void setTemplateUrl(const QUrl& url) { template_ = url; }
  bool allowed(const QUrl& url) const;

 protected:
  QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override;

 private:
  QUrl template_;
};
