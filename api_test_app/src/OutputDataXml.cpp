/*
 * Builds and parses the XML documents for the beeper, the status LEDs and the touch display, and
 * moves them to and from files picked in dialogs. The builders pass a content lambda to
 * document(), which adds the shared frame; the parsers check that same frame with readHead and
 * then read the children of their part element. Parsing fills a result with the data read so far
 * and an error text, which the file readers show in a message box. Loading and saving share one
 * remembered folder in the settings.
 */
#include "api_test_app/OutputDataXml.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtCore/QXmlStreamReader>
#include <QtCore/QXmlStreamWriter>
#include <functional>

#include "api_test_app/Dialogs.h"

namespace {

// Written by document() and compared as exact text by readHead, so changing it makes files saved
// earlier unreadable here.
const QString kVersion = QStringLiteral("3.2");
// One key serves loading and saving, so the folder used by one is where the other starts.
const char* const kPathKey = "kelvra_file_path";

// Declaration, root with its version and the xsi prefix, "OutputData", then the content.
QString document(const std::function<void(QXmlStreamWriter&)>& content) {
  QString out;
  QXmlStreamWriter w(&out);
  w.writeStartDocument(QStringLiteral("1.0"), true);
  w.writeStartElement(QStringLiteral("Kelvra"));
  w.writeAttribute(QStringLiteral("Version"), kVersion);
  w.writeNamespace(QStringLiteral("http://www.w3.org/2001/XMLSchema-instance"), QStringLiteral("xsi"));
  w.writeStartElement(QStringLiteral("OutputData"));
  content(w);
  w.writeEndDocument();
  return out;
}

enum class Head { NoRoot, Wrong, Read };

// The root, "OutputData" and the part element. A document without any element (or none that
// parses) gives NoRoot, which is reported to nobody; Wrong leaves the reader's error raised.
Head readHead(QXmlStreamReader& r, const QString& part) {
  if (!r.readNextStartElement()) return Head::NoRoot;
  // The version is compared as text, so "3.20" is rejected although "3.2" is accepted.
  if (r.name() != QLatin1String("Kelvra") || r.attributes().value(QLatin1String("Version")) != kVersion) {
    r.raiseError(QStringLiteral("The file is not an KELVRA version %1 file.").arg(kVersion));
    return Head::Wrong;
  }
  const QString missing = QStringLiteral("Missing %1 tag.");
  r.readNextStartElement();
  // The step's own return value is not needed: after an end tag or a parse error the current token
  // is no start element.
  if (!r.isStartElement() || r.name() != QLatin1String("OutputData")) {
    // An error the parser has already raised is kept, since raiseError would replace its more
    // exact message with the missing-tag text.
    if (!r.hasError()) r.raiseError(missing.arg(QStringLiteral("OutputData")));
    return Head::Wrong;
  }
  r.readNextStartElement();
  if (!r.isStartElement() || r.name() != part) {
    if (!r.hasError()) r.raiseError(missing.arg(part));
    return Head::Wrong;
  }
  return Head::Read;
}

// An empty string means no error, which showXmlError relies on to stay quiet.
QString errorOf(const QXmlStreamReader& r) {
  return r.hasError() ? r.errorString() : QString();
}

void writeFile(const QString& text) {
  QString path =
      Dialogs().saveFile(nullptr, QStringLiteral("Save file"), RememberedFolder(), QStringLiteral("*.xml"));
  if (path.isEmpty()) return;
  // The folder is stored once a path is chosen, before the file is opened, so it is remembered
  // even if the open fails.
  QSettings(QStringLiteral("Velmora"), QStringLiteral("kelvra_testapp"))
      .setValue(QLatin1String(kPathKey), QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
  f.write(text.toUtf8());
}

// Opens the chosen file in text mode; shows the warning box when it cannot.
bool openForReading(QFile& f) {
  if (f.open(QIODevice::ReadOnly | QIODevice::Text)) return true;
  Dialogs().message(MessageKind::Warning, nullptr, QStringLiteral("file"),
                    QStringLiteral("Cannot read file %1:\n%2.").arg(f.fileName(), f.errorString()));
  return false;
}

void showXmlError(const QString& error) {
  if (!error.isEmpty())
    Dialogs().message(MessageKind::Critical, nullptr, QStringLiteral("Wrong XML file"), error);
}

}  // namespace

// Attributes may follow writeEmptyElement until the next element is written. Pattern 2 and volume
// 50 give one Beeper element with Pattern "2" and Volume "50".
QString BuildBeeperXml(int pattern, int volume) {
  return document([&](QXmlStreamWriter& w) {
    w.writeEmptyElement(QStringLiteral("Beeper"));
    w.writeAttribute(QStringLiteral("Pattern"), QString::number(pattern));
    w.writeAttribute(QStringLiteral("Volume"), QString::number(volume));
  });
}

QString BuildLedXml(const QStringList& names) {
  return document([&](QXmlStreamWriter& w) {
    w.writeStartElement(QStringLiteral("StatusLeds"));
    for (const QString& n : names) w.writeTextElement(QStringLiteral("Led"), n);
    w.writeEndElement();
  });
}

// An empty uri leaves the URI element out, while parameters are written in list order.
// ParseTouchDisplayXml expects this order, with URI ahead of the parameters.
QString BuildTouchDisplayXml(const QString& uri, const ExternalParameters& parameters) {
  return document([&](QXmlStreamWriter& w) {
    w.writeStartElement(QStringLiteral("TouchDisplay"));
    w.writeStartElement(QStringLiteral("DesignTemplate"));
    if (!uri.isEmpty()) w.writeTextElement(QStringLiteral("URI"), uri);
    for (const auto& p : parameters) {
      w.writeEmptyElement(QStringLiteral("ExternalParameter"));
      w.writeAttribute(QStringLiteral("Key"), p.first);
      w.writeAttribute(QStringLiteral("Value"), p.second);
    }
    w.writeEndElement();
    w.writeEndElement();
  });
}

// Names read before an error stay in the result beside the error text. With no root both stay
// empty, so the caller cannot tell that case from an empty LED list.
LedFileContent ParseLedXml(const QByteArray& xml) {
  LedFileContent out;
  QXmlStreamReader r(xml);
  Head head = readHead(r, QStringLiteral("StatusLeds"));
  if (head == Head::NoRoot) return out;
  if (head == Head::Read) {
    while (r.readNextStartElement()) {
      if (r.name() != QLatin1String("Led")) continue;
      // Stops on the Led end tag, so the loop's next step reaches the following sibling. A nested
      // element inside Led raises an error and ends the loop.
      QString text = r.readElementText();
      if (r.hasError()) break;
      out.names << text;
    }
  }
  out.error = errorOf(r);
  return out;
}

TouchDisplayContent ParseTouchDisplayXml(const QByteArray& xml) {
  TouchDisplayContent out;
  QXmlStreamReader r(xml);
  const QLatin1String parameter("ExternalParameter");
  Head head = readHead(r, QStringLiteral("TouchDisplay"));
  if (head == Head::NoRoot) return out;
  if (head == Head::Read && r.readNextStartElement() && r.name() == QLatin1String("DesignTemplate")) {
    bool atStart = r.readNextStartElement();
    // URI is optional. When it comes first, reading its text leaves the reader on its end tag, and
    // the next step moves to the first parameter, if there is one.
    if (atStart && r.name() != parameter) {
      if (r.name() == QLatin1String("URI")) out.uri = r.readElementText();
      atStart = !r.hasError() && r.readNextStartElement();
    }
    // Runs while parameters follow one another and stops at a different element, at the end of
    // DesignTemplate or on an error.
    while (atStart && r.name() == parameter) {
      QString key = r.attributes().value(QLatin1String("Key")).toString();
      QString value = r.attributes().value(QLatin1String("Value")).toString();
      // A parameter without a key is dropped, but an empty value is kept.
      if (!key.isEmpty()) out.parameters.append(qMakePair(key, value));
      // The first step stops at the parameter's own end tag; the second reaches the next one.
      atStart = r.readNextStartElement();
      if (!atStart && !r.hasError() && r.isEndElement() && r.name() == parameter)
        atStart = r.readNextStartElement();
    }
  }
  out.error = errorOf(r);
  return out;
}

// Falls back to the home folder until a path has been chosen. The settings names and the key must
// match those in writeFile and ChooseOpenFile, or the stored folder is not found.
QString RememberedFolder() {
  return QSettings(QStringLiteral("Velmora"), QStringLiteral("kelvra_testapp"))
      .value(QLatin1String(kPathKey), QDir::homePath())
      .toString();
}

// Cancelling returns an empty path and leaves the remembered folder alone. The file itself is not
// opened here; that is up to the caller.
QString ChooseOpenFile(const QString& filter) {
  QString path = Dialogs().openFile(nullptr, QStringLiteral("Open file"), RememberedFolder(), filter);
  if (!path.isEmpty())
    QSettings(QStringLiteral("Velmora"), QStringLiteral("kelvra_testapp"))
        .setValue(QLatin1String(kPathKey), QFileInfo(path).absolutePath());
  return path;
}

// After an XML error the box is shown and the names read up to that point are still returned.
QStringList ReadLedFile() {
  QString path = ChooseOpenFile(QStringLiteral("*.xml"));
  if (path.isEmpty()) return {};
  QFile f(path);
  if (!openForReading(f)) return {};
  LedFileContent c = ParseLedXml(f.readAll());
  showXmlError(c.error);
  return c.names;
}

void WriteLedFile(const QStringList& names) {
  writeFile(BuildLedXml(names));
}

// Returns false on cancel or when the file cannot be opened, leaving uri and parameters untouched.
// True with isXml false means there are no parameters to show. An XML file returns true even after
// a parse error, with whatever was read.
bool ReadTouchDisplayFile(QString& uri, ExternalParameters& parameters, bool& isXml) {
  QString path = ChooseOpenFile(QStringLiteral("*.xml;;*.html"));
  if (path.isEmpty()) return false;
  QFile f(path);
  if (!openForReading(f)) return false;
  QFileInfo info(path);
  // suffix() is the part after the last dot, so "a.b.xml" counts as xml.
  isXml = info.suffix() == QLatin1String("xml");
  // An absolute path here starts with its own "/", which the three slashes already give.
  if (info.suffix() == QLatin1String("html"))
    uri = QStringLiteral("file:///") +
          info.absoluteFilePath().mid(info.absoluteFilePath().startsWith('/') ? 1 : 0);
  if (!isXml) return true;
  TouchDisplayContent c = ParseTouchDisplayXml(f.readAll());
  uri = c.uri;
  // Adds to the caller's list instead of replacing it, so the caller should pass an empty one.
  parameters.append(c.parameters);
  showXmlError(c.error);
  return true;
}

void WriteTouchDisplayFile(const QString& uri, const ExternalParameters& parameters) {
  writeFile(BuildTouchDisplayXml(uri, parameters));
}
