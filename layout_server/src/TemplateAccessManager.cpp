#include "TemplateAccessManager.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QNetworkRequest>

namespace {

bool isRemote(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return !url.isLocalFile() && scheme != "data" && scheme != "about";
}

// Where a path leads: the file itself once links are followed, else (nothing there) the path
// made absolute and clean.
QString resolved(const QString& path) {
  const QFileInfo info(path);
  const QString canonical = info.canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

}  // namespace

bool TemplateAccessManager::liesUnder(const QString& path, const QString& folder) {
  if (path.isEmpty() || folder.isEmpty()) return false;
  const QString base = resolved(folder);
  return resolved(path).startsWith(base.endsWith('/') ? base : base + '/');
}

bool TemplateAccessManager::allowed(const QUrl& url) const {
  if (template_.isLocalFile()) {
    if (!url.isLocalFile()) return !isRemote(url);
    return liesUnder(url.toLocalFile(), QFileInfo(template_.toLocalFile()).absolutePath());
  }
  return !url.isLocalFile();
}

QNetworkReply* TemplateAccessManager::createRequest(Operation op, const QNetworkRequest& request,
                                                    QIODevice* data) {
  if (allowed(request.url())) return QNetworkAccessManager::createRequest(op, request, data);
  qWarning().noquote() << "refused access to" << request.url().toString();
  // An address no scheme handler serves: the reply fails at once.
  return QNetworkAccessManager::createRequest(op, QNetworkRequest(QUrl("refused:")), nullptr);
}
