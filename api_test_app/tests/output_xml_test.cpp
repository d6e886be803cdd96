// Output-data documents byte for byte, and the loaders' edge cases and texts.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSettings>
#include <deque>

#include "api_test_app/Dialogs.h"
#include "api_test_app/OutputDataXml.h"
#include "orva_test/env.h"
#include "window_fixture.h"

namespace {

// Attribute order, quotes and the lack of line breaks are all part of the expected bytes, so a
// change in how the writer formats its output fails these tests.
const std::string kHead =
    "<?xml version=\"1.0\" standalone=\"yes\"?><Kelvra Version=\"3.2\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><OutputData>";
// The document ends with one newline after the root's end tag.
const std::string kTail = "</OutputData></Kelvra>\n";

// Puts a part between head and tail without escaping it, so callers pass markup that is already
// escaped, such as "A&amp;B" for the name A&B.
std::string doc(const std::string& part) {
  return kHead + part + kTail;
}

}  // namespace

TEST(OutputDataXml, BuildersWriteTheDocumentsByteForByte) {
  struct Case {
    QString built;
    std::string expected;
  };
  // The numbers are written as given, -1 included. An empty list still writes its element, as
  // <StatusLeds/>, while a null URI leaves out the URI element and keeps DesignTemplate. The
  // characters &, < and the double quote come out as entities in text and attributes.
  const Case cases[] = {
      {BuildBeeperXml(3, 40), doc("<Beeper Pattern=\"3\" Volume=\"40\"/>")},
      {BuildBeeperXml(-1, 0), doc("<Beeper Pattern=\"-1\" Volume=\"0\"/>")},
      {BuildLedXml({}), doc("<StatusLeds/>")},
      {BuildLedXml({"LED_RED", "A&B"}), doc("<StatusLeds><Led>LED_RED</Led><Led>A&amp;B</Led></StatusLeds>")},
      {BuildTouchDisplayXml(QString(), {}), doc("<TouchDisplay><DesignTemplate/></TouchDisplay>")},
      {BuildTouchDisplayXml("http://x/?a=1&b=2", {{"k", "v"}}),
       doc("<TouchDisplay><DesignTemplate><URI>http://x/?a=1&amp;b=2</URI>"
           "<ExternalParameter Key=\"k\" Value=\"v\"/></DesignTemplate></TouchDisplay>")},
      {BuildTouchDisplayXml(QString(), {{"a", "1"}, {"b", "<\"&"}}),
       doc("<TouchDisplay><DesignTemplate><ExternalParameter Key=\"a\" Value=\"1\"/>"
           "<ExternalParameter Key=\"b\" Value=\"&lt;&quot;&amp;\"/></DesignTemplate></TouchDisplay>")},
  };
  for (const Case& c : cases) EXPECT_EQ(c.built.toUtf8().toStdString(), c.expected);
}

TEST(OutputDataXml, LedLoaderCases) {
  // The version is compared as text, so "3.20" is refused although it is the same number as 3.2. A
  // missing version and a root in lower case lead to this same message.
  const std::string wrongVersion = "The file is not an KELVRA version 3.2 file.";
  struct Case {
    std::string xml;
    QStringList names;
    // Empty means no error may be reported; "*" means some message must be there, whose wording
    // comes from the XML reader and is not pinned down.
    std::string error;
  };
  // Only a missing OutputData or StatusLeds element gets a message of its own, while input with no
  // root element gives an empty result without one. In the last case B has its text, but its end
  // tag is cut short, so only A counts as read.
  const Case cases[] = {
      {doc("<StatusLeds><Led>A</Led><Led>B</Led></StatusLeds>"), {"A", "B"}, ""},
      // The list ends at the first end tag outside a "Led", here the one of "Other".
      {doc("<StatusLeds><Led>A</Led><Other>x</Other><Led>B</Led></StatusLeds>"), {"A"}, ""},
      {doc("<StatusLeds/>"), {}, ""},
      {"<?xml version=\"1.0\"?>", {}, ""},  // only a declaration: empty, no message
      {"", {}, ""},
      {"no xml at all", {}, ""},
      {"<Kelvra Version=\"3.20\"><OutputData><StatusLeds/></OutputData></Kelvra>", {}, wrongVersion},
      {"<Kelvra><OutputData><StatusLeds/></OutputData></Kelvra>", {}, wrongVersion},
      {"<kelvra Version=\"3.2\"><OutputData><StatusLeds/></OutputData></kelvra>", {}, wrongVersion},
      {"<Kelvra Version=\"3.2\"><StatusLeds/></Kelvra>", {}, "Missing OutputData tag."},
      {"<Kelvra Version=\"3.2\"><Something/></Kelvra>", {}, "Missing OutputData tag."},
      {"<Kelvra Version=\"3.2\"><OutputData><TouchDisplay/></OutputData></Kelvra>",
       {},
       "Missing StatusLeds tag."},
      // The names read before an error stay.
      {"<Kelvra "
       "Version=\"3.2\"><OutputData><StatusLeds><Led>A</Led><Led>B<x/></Led></StatusLeds></OutputData></"
       "Kelvra>",
       {"A"},
       "*"},
      {"<Kelvra Version=\"3.2\"><OutputData><StatusLeds><Led>A</Led><Led>B</Led", {"A"}, "*"},
  };
  for (const Case& c : cases) {
    LedFileContent r = ParseLedXml(QByteArray::fromStdString(c.xml));
    // The names are compared in the error cases too, since the loader returns what it read before
    // the error together with the message.
    EXPECT_EQ(r.names, c.names) << c.xml;
    if (c.error == "*")
      EXPECT_FALSE(r.error.isEmpty()) << c.xml;
    else
      EXPECT_EQ(r.error.toStdString(), c.error) << c.xml;
  }
}

TEST(OutputDataXml, TouchDisplayLoaderCases) {
  struct Case {
    std::string xml;
    QString uri;
    // Compared as a whole, so number, order and content of the pairs must all agree.
    ExternalParameters parameters;
    std::string error;
  };
  // A missing TouchDisplay element is an error, but one that is empty or holds something other
  // than a DesignTemplate is just empty content. In the cut-off document the URI and the first
  // parameter were complete before the break, so both are kept beside the message.
  const Case cases[] = {
      {doc("<TouchDisplay><DesignTemplate><URI>u</URI><ExternalParameter Key=\"a\" Value=\"1\"/>"
           "<ExternalParameter Key=\"b\" Value=\"2\"/></DesignTemplate></TouchDisplay>"),
       "u",
       {{"a", "1"}, {"b", "2"}},
       ""},
      // No URI: the first parameter is taken at once.
      {doc("<TouchDisplay><DesignTemplate><ExternalParameter Key=\"a\" "
           "Value=\"1\"/></DesignTemplate></TouchDisplay>"),
       "",
       {{"a", "1"}},
       ""},
      // Missing key: skipped; missing value: empty.
      {doc("<TouchDisplay><DesignTemplate><ExternalParameter Value=\"1\"/><ExternalParameter Key=\"\" "
           "Value=\"2\"/>"
           "<ExternalParameter Key=\"k\"/></DesignTemplate></TouchDisplay>"),
       "",
       {{"k", ""}},
       ""},
      // A parameter with something inside ends the list.
      {doc("<TouchDisplay><DesignTemplate><ExternalParameter Key=\"a\" Value=\"1\"><x/></ExternalParameter>"
           "<ExternalParameter Key=\"b\" Value=\"2\"/></DesignTemplate></TouchDisplay>"),
       "",
       {{"a", "1"}},
       ""},
      {doc("<TouchDisplay><Other/></TouchDisplay>"), "", {}, ""},
      {doc("<TouchDisplay/>"), "", {}, ""},
      {"<Kelvra Version=\"3.2\"><OutputData><StatusLeds/></OutputData></Kelvra>",
       "",
       {},
       "Missing TouchDisplay tag."},
      {doc("<TouchDisplay><DesignTemplate><URI>u</URI><ExternalParameter Key=\"a\" Value=\"1\"/><Broken"),
       "u",
       {{"a", "1"}},
       "*"},
  };
  for (const Case& c : cases) {
    TouchDisplayContent r = ParseTouchDisplayXml(QByteArray::fromStdString(c.xml));
    EXPECT_EQ(r.uri, c.uri) << c.xml;
    EXPECT_EQ(r.parameters, c.parameters) << c.xml;
    if (c.error == "*")
      EXPECT_FALSE(r.error.isEmpty()) << c.xml;
    else
      EXPECT_EQ(r.error.toStdString(), c.error) << c.xml;
  }
}

TEST(OutputDataXml, DocumentsSurviveASaveAndLoad) {
  // The key and value hold characters that must be escaped in attributes, and the second value is
  // empty; an empty value has to come back as a pair and not be dropped.
  ExternalParameters params = {{"key&", "a<b\"c&d"}, {"second", ""}};
  TouchDisplayContent t = ParseTouchDisplayXml(BuildTouchDisplayXml(QString(), params).toUtf8());
  // A null QString equals an empty one, so this accepts either form for a document without a URI.
  EXPECT_EQ(t.uri, QString());
  EXPECT_EQ(t.parameters, params);
  EXPECT_TRUE(t.error.isEmpty());
  // The last name is given as UTF-8 bytes, which QString decodes on construction. It survives only
  // if the builder's text is encoded as UTF-8 and read back the same way.
  QStringList names = {"RED", "GREEN & BLUE", "\xc3\xa9t\xc3\xa9"};
  EXPECT_EQ(ParseLedXml(BuildLedXml(names).toUtf8()).names, names);
}

// The file operations with their dialogs, the remembered folder and the message boxes.
class OutputDataFiles : public WindowTest {
 protected:
  // The QFile is closed when the function returns, so the bytes are on disk before a caller uses
  // the path. A failed open is reported but does not stop the test, and the path is returned all
  // the same.
  QString Write(const QString& name, const QByteArray& bytes) {
    QString path = QString::fromStdString(orva_test::SubDir("files")) + "/" + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  // Reads the setting afresh on each call, so it sees what the code under test has stored. The two
  // names and the key must match those used there; an absent key gives an empty string.
  static QString Remembered() {
    return QSettings("Velmora", "kelvra_testapp").value("kelvra_file_path").toString();
  }
};

TEST_F(OutputDataFiles, SavedFilesAreUtf8DocumentsAndTheFolderIsRemembered) {
  QString path = QString::fromStdString(orva_test::SubDir("saved")) + "/leds.xml";
  // The path the next file dialog will return. Each dialog shown is recorded in asked, and each
  // message box in messages.
  answers = {path};
  WriteLedFile({});
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].caption, "Save file");
  EXPECT_EQ(asked[0].dir, QDir::homePath());  // nothing remembered yet
  EXPECT_EQ(asked[0].filter, "*.xml");
  // The folder is stored, not the file's full path.
  EXPECT_EQ(Remembered(), QFileInfo(path).absolutePath());
  QFile f(path);
  // Opened without the Text flag, so line ends are not converted and the comparison covers the
  // real bytes.
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll().toStdString(), doc("<StatusLeds/>"));

  answers = {path};
  EXPECT_EQ(ReadLedFile(), QStringList());
  EXPECT_EQ(asked[1].caption, "Open file");
  // The open dialog starts in the folder that the save dialog stored, so both share one remembered
  // place.
  EXPECT_EQ(asked[1].dir, QFileInfo(path).absolutePath());
  EXPECT_TRUE(messages.empty());

  // A cancelled dialog changes nothing, the remembered folder included.
  QString before = Remembered();
  // With no answer left, the dialog behaves as cancelled.
  answers = {};
  EXPECT_EQ(ReadLedFile(), QStringList());
  EXPECT_EQ(Remembered(), before);
}

TEST_F(OutputDataFiles, TouchDisplayFilesBySuffix) {
  QString xml = Write("design.xml", BuildTouchDisplayXml("u", {{"a", "1"}}).toUtf8());
  // Same bytes as design.xml, so any difference in the result can only come from the suffix.
  QString upper = Write("design.XML", BuildTouchDisplayXml("u", {{"a", "1"}}).toUtf8());
  QString html = Write("page.html", "<html></html>");
  struct Case {
    QString path;
    bool isXml;
    QString uri;
    int parameters;
  };
  const Case cases[] = {
      {xml, true, "u", 1},
      {upper, false, "", 0},
      {html, false, "file:///" + QFileInfo(html).absoluteFilePath().mid(1), 0},
  };
  for (const Case& c : cases) {
    QString uri;
    ExternalParameters params;
    // Starts as the opposite of the expected value, so the check passes only if the function sets
    // the flag itself.
    bool isXml = !c.isXml;
    answers = {c.path};
    // True means that a file was chosen and handled, not that it held anything: the upper-case
    // suffix also returns true, with an empty URI and no parameters.
    EXPECT_TRUE(ReadTouchDisplayFile(uri, params, isXml));
    EXPECT_EQ(isXml, c.isXml) << c.path.toStdString();
    EXPECT_EQ(uri, c.uri) << c.path.toStdString();
    EXPECT_EQ(params.size(), c.parameters);
  }
  EXPECT_EQ(asked.back().filter, "*.xml;;*.html");
  EXPECT_TRUE(messages.empty());
}

TEST_F(OutputDataFiles, UnreadableAndWrongFilesShowTheirBoxes) {
  QString missing = QString::fromStdString(orva_test::SubDir("files")) + "/missing.xml";
  answers = {missing};
  EXPECT_EQ(ReadLedFile(), QStringList());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].kind, MessageKind::Warning);
  EXPECT_EQ(messages[0].title, "file");
  // Only the start and the end are compared, because the text between them is the reason for the
  // failed open and depends on the system.
  EXPECT_TRUE(messages[0].text.startsWith("Cannot read file " + missing + ":\n"));
  EXPECT_TRUE(messages[0].text.endsWith("."));

  QString uri;
  ExternalParameters params;
  bool isXml = false;
  answers = {missing};
  // The same missing file now gives false, and it adds a second message box.
  EXPECT_FALSE(ReadTouchDisplayFile(uri, params, isXml));

  QString wrong = Write("wrong.xml", "<Kelvra Version=\"3.20\"/>");
  answers = {wrong};
  EXPECT_EQ(ReadLedFile(), QStringList());
  // One box for each of the three failed reads: the LED file, the touch display file and the wrong
  // version. The last one is therefore at index 2.
  ASSERT_EQ(messages.size(), 3u);
  // A file that cannot be opened gives a warning; one that opens but has the wrong content gives a
  // critical message.
  EXPECT_EQ(messages[2].kind, MessageKind::Critical);
  EXPECT_EQ(messages[2].title, "Wrong XML file");
  EXPECT_EQ(messages[2].text, "The file is not an KELVRA version 3.2 file.");
}
