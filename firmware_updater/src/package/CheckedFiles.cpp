/*
 * Copies a firmware file into a temporary folder from the same single reading that computes its
 * CRC, so the bytes in the copy are the bytes that were checked.
 */
#include "firmware_updater/CheckedFiles.h"

#include <QFile>
#include <QFileInfo>

CheckedFiles::CheckedFiles() : folder_(QDir::tempPath() + "/OV_FirmwareUpdater-XXXXXX") {}

bool CheckedFiles::Take(const FirmwareFileEntry& entry, std::string* copy) {
  if (!folder_.isValid()) return false;
  // The file's own name after a number, so that traces of the programming still name it.
  const QString path = folder_.filePath(QString::number(++taken_) + "-" +
                                        QFileInfo(QString::fromStdString(entry.path)).fileName());
  QFile out(path);
  if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
  bool written = true;
  const bool matches = entry.readOnce([&](const char* bytes, size_t n) {
    // The reading cannot be stopped from here, so after a short write the flag skips the remaining
    // blocks.
    written = written && out.write(bytes, static_cast<qint64>(n)) == static_cast<qint64>(n);
  });
  // Closing flushes buffered bytes, so a late write error still shows in out.error() below.
  out.close();
  if (!matches || !written || out.error() != QFileDevice::NoError) {
    out.remove();
    return false;
  }
  *copy = path.toStdString();
  return true;
}
