#include "TemplateAccessManager.h"

#include <QDebug>
#include <QDir>
#include <QNetworkRequest>

namespace {

bool isRemote(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return !url.isLocalFile() && scheme != "data" && scheme != "about";
}

}  // namespace

bool TemplateAccessManager::allowed(const QUrl& url) const {
  if (url.isLocalFile())
    return template_.isLocalFile() &&
           QDir::cleanPath(url.toLocalFile()) == QDir::cleanPath(template_.toLocalFile());
  if (isRemote(url)) return !template_.isLocalFile();
  return true;
}

QNetworkReply* TemplateAccessManager::createRequest(Operation op, const QNetworkRequest& request,
                                                    QIODevice* data) {
  if (allowed(request.url())) return QNetworkAccessManager::createRequest(op, request, data);
  qWarning().noquote() << "refused access to" << request.url().toString();
  // An address no scheme handler serves: the reply fails at once.
  return QNetworkAccessManager::createRequest(op, QNetworkRequest(QUrl("refused:")), nullptr);
}
