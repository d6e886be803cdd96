#pragma once
// Output-data documents for the module's user-output parts (beeper, status LEDs, touch display),
// the files the LED list and the display design are kept in, and the folder the dialogs share.
#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>

using ExternalParameters = QList<QPair<QString, QString>>;

QString BuildBeeperXml(int pattern, int volume);
QString BuildLedXml(const QStringList& names);
QString BuildTouchDisplayXml(const QString& uri, const ExternalParameters& parameters);

// What reading a document gave: the values read up to the first error, and the error's text
// (empty when none).
struct LedFileContent {
  QStringList names;
  QString error;
};
struct TouchDisplayContent {
  QString uri;
  ExternalParameters parameters;
  QString error;
};
LedFileContent ParseLedXml(const QByteArray& xml);
TouchDisplayContent ParseTouchDisplayXml(const QByteArray& xml);

// The remembered folder of the output-data dialogs (the home folder when none was stored).
QString RememberedFolder();
// Asks with an open dialog in the remembered folder; stores the chosen file's folder at once.
QString ChooseOpenFile(const QString& filter);

QStringList ReadLedFile();
void WriteLedFile(const QStringList& names);
bool ReadTouchDisplayFile(QString& uri, ExternalParameters& parameters, bool& isXml);
void WriteTouchDisplayFile(const QString& uri, const ExternalParameters& parameters);
