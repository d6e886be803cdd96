// The callback tables, the registered-callbacks tree, the two DOM tables and the finger images.
#include <gtest/gtest.h>

#include <QtGui/QFont>
#include <QtXml/QDomDocument>

#include "api_test_app/CallBackModel.h"
#include "api_test_app/CodeLists.h"
#include "api_test_app/DomModels.h"
#include "api_test_app/FingerImage.h"
#include "api_test_app/RegisteredCallBackModel.h"
#include "api_test_app/ThreadPool.h"
#include "vlmfinger/vlmfinger_format.h"
#include "window_fixture.h"

namespace {

// Appends one entry per tick and hands each over to the model through its unique_ptr. Names count
// up from E0, so on an empty model the row number and the number in the name agree; a second call
// on the same model would start at E0 again.
void addRows(CallBackModel& m, std::initializer_list<bool> ticks) {
  int i = 0;
  for (bool t : ticks) {
    auto e = std::make_unique<CallBackEntry>();
    e->name = QString("E%1").arg(i++);
    e->ticked = t;
    m.append(std::move(e));
  }
}

// Reads the ticks back through data() with the check-state role, as a view would, not from the
// entries. A cell without a check state gives an invalid variant, whose toInt() is 0, and so reads
// as unticked.
std::vector<bool> ticks(const CallBackModel& m) {
  std::vector<bool> out;
  for (int r = 0; r < m.rowCount(); ++r)
    out.push_back(m.data(m.index(r, 1), Qt::CheckStateRole).toInt() == Qt::Checked);
  return out;
}

// The result of setContent is not looked at, so text that is not XML still gives a document object
// that can be handed to a model; the test of bad documents relies on this.
QDomDocument parse(const char* xml) {
  QDomDocument d;
  d.setContent(QString::fromUtf8(xml));
  return d;
}

}  // namespace

TEST(CallBackModelTest, HeaderOfTheTickColumnFollowsTheFirstRow) {
  CallBackModel m;
  addRows(m, {true, false, true});
  // Columns 0 and 2 have no tick box, so clicks on their headers must leave the ticks alone.
  m.OnHorizontalHeaderClicked(0);
  m.OnHorizontalHeaderClicked(2);
  EXPECT_EQ(ticks(m), (std::vector<bool>{true, false, true}));
  // The new value for every row is the opposite of the first row's tick. {true, false, true}
  // therefore becomes all false; flipping each row by itself would give {false, true, false}.
  m.OnHorizontalHeaderClicked(1);
  EXPECT_EQ(ticks(m), (std::vector<bool>{false, false, false}));
  // The first row is unticked by now, so the same click ticks every row.
  m.OnHorizontalHeaderClicked(1);
  EXPECT_EQ(ticks(m), (std::vector<bool>{true, true, true}));
  CallBackModel empty;
  empty.OnHorizontalHeaderClicked(1);  // nothing to toggle
  EXPECT_EQ(empty.rowCount(), 0);
}

TEST(CallBackModelTest, CellsAndHeaders) {
  CallBackModel m;
  addRows(m, {true});
  EXPECT_EQ(m.columnCount(), 3);
  // The table is flat: a valid parent index has no rows below it, which keeps a view from looking
  // for children.
  EXPECT_EQ(m.rowCount(m.index(0, 0)), 0);
  EXPECT_EQ(m.headerData(0, Qt::Horizontal).toString(), "Event");
  EXPECT_EQ(m.headerData(1, Qt::Horizontal).toString(), "");
  EXPECT_EQ(m.headerData(2, Qt::Horizontal).toString(), "Status");
  EXPECT_FALSE(m.headerData(0, Qt::Vertical).isValid());
  EXPECT_EQ(m.data(m.index(0, 0)).toString(), "E0");
  // The tick column has no display text and the name column has no check state, so each column
  // answers only its own role.
  EXPECT_FALSE(m.data(m.index(0, 1)).isValid());
  EXPECT_FALSE(m.data(m.index(0, 0), Qt::CheckStateRole).isValid());
  // Only the tick box takes a value; every call reports success.
  EXPECT_TRUE(m.setData(m.index(0, 0), "x", Qt::EditRole));
  // Even on the tick column the edit role is ignored although the call returns true. The return
  // value therefore does not tell whether anything changed; the ticks have to be read again.
  EXPECT_TRUE(m.setData(m.index(0, 1), Qt::Unchecked, Qt::EditRole));
  EXPECT_EQ(ticks(m), std::vector<bool>{true});
  EXPECT_TRUE(m.setData(m.index(0, 1), Qt::Unchecked, Qt::CheckStateRole));
  EXPECT_EQ(ticks(m), std::vector<bool>{false});
  EXPECT_TRUE(m.flags(m.index(0, 1)) & Qt::ItemIsUserCheckable);
  EXPECT_FALSE(m.flags(m.index(0, 0)) & Qt::ItemIsUserCheckable);
  // Qt's base class gives no flags at all for an invalid index; this model answers with enabled
  // alone.
  EXPECT_EQ(m.flags(QModelIndex()), Qt::ItemIsEnabled);
}

TEST(RegisteredCallBackModelTest, EntriesAreMatchedByEventAndDevice) {
  TestApp();
  RegisteredCallBackModel m;
  // The model gets plain pointers to entries on the stack, so it must never delete them. findItem
  // later has to give back these same addresses.
  CallBackEntry a, b, c;
  m.addItem("KELV_DEVICE_COUNT", "", "", &a);
  m.addItem("KELV_PREVIEW", "DEV1", "", &b);
  m.addItem("KELV_PREVIEW", "DEV2", "", &c);
  m.addItem("KELV_PREVIEW", "DEV2", "again", &c);  // the same registration: one entry
  ASSERT_EQ(m.rowCount(), 3);
  EXPECT_EQ(m.headerData(0, Qt::Horizontal).toString(), "Title");
  QModelIndex first = m.index(0, 0);
  // The first child row shows the device; an empty device name is displayed as "Generic".
  EXPECT_EQ(m.data(m.index(0, 0, first)).toString(), "Generic");
  EXPECT_EQ(m.findItem("KELV_PREVIEW", "DEV2")->entry(), &c);
  EXPECT_EQ(m.findItem("KELV_PREVIEW", "")->entry(), &b);  // empty device: the event's first entry
  // Event names are compared with case, and a miss gives null, so callers have to test the result
  // before using it.
  EXPECT_EQ(m.findItem("kelv_preview", "DEV1"), nullptr);
  EXPECT_EQ(m.findThreadPool("KELV_PREVIEW", "DEV1"), nullptr);  // no pool yet

  // Fonts: device and status lines two points smaller than the event lines.
  QFont small = m.data(m.index(1, 0, first), Qt::FontRole).value<QFont>();
  EXPECT_EQ(small.pointSize(), QApplication::font().pointSize() - 2);
  // Event lines return no font, which leaves the view's own font in use.
  EXPECT_FALSE(m.data(first, Qt::FontRole).isValid());

  // Indexes the model did not make are refused.
  EXPECT_FALSE(m.index(3, 0).isValid());
  EXPECT_FALSE(m.index(0, 1).isValid());
  // Each event line has exactly two children, the device in row 0 and the status in row 1, so row
  // 2 does not exist.
  EXPECT_FALSE(m.index(2, 0, first).isValid());
  EXPECT_FALSE(m.parent(first).isValid());
  // Two indexes are equal only if row, column, internal pointer and model all agree, so parent()
  // has to rebuild the very index that index() gave out.
  EXPECT_EQ(m.parent(m.index(1, 0, first)), first);

  // KELV_PREVIEW has the entries b (DEV1) and c (DEV2) at this point. The empty device matches b
  // first, so b goes and the next lookup with an empty device finds c.
  m.removeItem("KELV_PREVIEW", "");  // a generic-style removal takes the first entry
  ASSERT_EQ(m.rowCount(), 2);
  EXPECT_EQ(m.findItem("KELV_PREVIEW", "")->entry(), &c);
}

TEST(RegisteredCallBackModelTest, StatusUpdatesReachTheTreeOnTheGuiThreadOnly) {
  TestApp();
  RegisteredCallBackModel m;
  CallBackEntry entry;
  m.addItem("KELV_OBJECT_COUNT", "DEV1", "", &entry);
  int updates = 0;
  // The connection has no context object, so the lambda runs directly in the thread that emits.
  // The plain int counter is enough only because the signal is raised on the GUI thread.
  QObject::connect(&m, &RegisteredCallBackModel::updateList, [&] { ++updates; });
  std::thread worker([&] { m.updateStatus("KELV_OBJECT_COUNT", "DEV1", "too few objects"); });
  // Joining first makes sure updateStatus has returned, so the empty text below shows a deferred
  // update and not a worker that has yet to run.
  worker.join();
  QModelIndex item = m.index(0, 0);
  EXPECT_EQ(m.data(m.index(1, 0, item)).toString(), "");  // not yet: the GUI thread applies it
  Drain();
  EXPECT_EQ(m.data(m.index(1, 0, item)).toString(), "too few objects");
  EXPECT_EQ(updates, 1);
  // A status for a registration that is gone changes nothing.
  std::thread late([&] { m.updateStatus("KELV_PREVIEW", "DEV1", "x"); });
  late.join();
  Drain();
  EXPECT_EQ(updates, 1);
}

TEST(DevicesInfoDomModelTest, DocumentsAndCells) {
  DevicesInfoDomModel m;
  // Without a document there are no rows, but the four columns are there already.
  EXPECT_EQ(m.rowCount(), 0);
  EXPECT_EQ(m.columnCount(), 4);
  m.setDocument(
      parse("<Kelvra><DeviceIdentifierList><D><DeviceId>ID\r\n1</DeviceId><ModelName>M</ModelName>"
            "<SerNum>S1\nS2\rS3</SerNum></D></DeviceIdentifierList></Kelvra>"));
  ASSERT_EQ(m.rowCount(), 1);
  // Line breaks are dropped, not replaced by a blank, in each of their three forms: "ID\r\n1"
  // becomes "ID1", and "S1\nS2\rS3" becomes "S1S2S3".
  EXPECT_EQ(m.data(m.index(0, 0)).toString(), "ID1");
  EXPECT_EQ(m.data(m.index(0, 2)).toString(), "S1S2S3");
  EXPECT_EQ(m.data(m.index(0, 3)).toString(), "");  // no Interface element
  EXPECT_FALSE(m.data(m.index(0, 0), Qt::EditRole).isValid());
  EXPECT_EQ(m.flags(m.index(0, 0)), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
  const char* titles[] = {"Device Id", "Model name", "Serial Number", "Interface"};
  for (int s = 0; s < 4; ++s) EXPECT_EQ(m.headerData(s, Qt::Horizontal).toString(), titles[s]);
  // A wrong root, a missing list and text that is no XML at all. The model still holds the good
  // document's row when the first of them arrives, so zero rows also shows that the old content is
  // gone.
  for (const char* bad : {"<Other><DeviceIdentifierList><D/></DeviceIdentifierList></Other>",
                          "<Kelvra><D/></Kelvra>", "not xml"}) {
    m.setDocument(parse(bad));
    EXPECT_EQ(m.rowCount(), 0) << bad;
    EXPECT_EQ(m.headerData(3, Qt::Horizontal).toString(), "Interface");
  }
}

TEST(DevicePropertiesDomModelTest, ValuesShowOnOneLineAndSetValuesReachTheCell) {
  DevicePropertiesDomModel m;
  m.setDocument(parse("<Kelvra><DeviceProperties><A>x\ny</A><B/><C>c</C></DeviceProperties></Kelvra>"));
  ASSERT_EQ(m.rowCount(), 3);
  EXPECT_EQ(m.data(m.index(0, 0)).toString(), "A");
  EXPECT_EQ(m.data(m.index(0, 1)).toString(), "xy");
  m.setPropertyValue(2, "new");
  EXPECT_EQ(m.data(m.index(2, 1)).toString(), "new");
  // Row 1 is the empty element B.
  m.setPropertyValue(1, "lost");  // an element without text has no first child to take it
  EXPECT_EQ(m.data(m.index(1, 1)).toString(), "");
  EXPECT_EQ(m.headerData(0, Qt::Horizontal).toString(), "Property");
  EXPECT_EQ(m.headerData(1, Qt::Horizontal).toString(), "Value");
  EXPECT_FALSE(m.flags(m.index(0, 1)) & Qt::ItemIsEditable);
  m.clear();
  EXPECT_EQ(m.rowCount(), 0);
}

TEST(FingerImageTest, PayloadsAndWhatTheyGive) {
  const QVector<QRgb> grey = MakeGreyColorTable();
  ASSERT_EQ(grey.size(), 256);
  EXPECT_EQ(grey[0], qRgba(0, 0, 0, 255));
  EXPECT_EQ(grey[200], qRgba(200, 200, 200, 255));

  std::vector<uint8_t> px(6 * 4);
  // Each pixel is its index times ten, at most 23 * 10 = 230, so no value wraps in a byte. With
  // six pixels in a row, (5, 0) is index 5 and grey 50, and (0, 3) is index 18 and grey 180.
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 10);
  std::vector<uint8_t> good = vlmfinger_format::Encode(px.data(), 6, 4);
  QImage picture;
  ASSERT_TRUE(DecodeFingerImage(good.data(), static_cast<uint32_t>(good.size()), grey, picture));
  EXPECT_EQ(picture.size(), QSize(6, 4));
  EXPECT_EQ(picture.format(), QImage::Format_Indexed8);
  EXPECT_EQ(picture.pixel(5, 0), qRgba(50, 50, 50, 255));  // rows top-down
  EXPECT_EQ(picture.pixel(0, 3), qRgba(180, 180, 180, 255));

  // No entry (not the format) and an empty raster (runs short) leave the picture unchanged.
  std::vector<uint8_t> foreign = {'P', 'N', 'G', 0, 1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<uint8_t> truncated(good.begin(), good.end() - 2);
  // The empty vector is passed with size 0 and a data pointer that may be null, so the decoder has
  // to check the size before it reads.
  for (const auto& bad : {foreign, truncated, std::vector<uint8_t>()}) {
    // A fresh copy for each input; QImage compares size and pixels, so a partly written picture
    // would show up as a difference.
    QImage kept = picture;
    EXPECT_FALSE(DecodeFingerImage(bad.data(), static_cast<uint32_t>(bad.size()), grey, kept));
    EXPECT_EQ(kept, picture);
  }
}

TEST(CodeListsTest, TheFirstAndLastEntriesAndTheGaps) {
  EXPECT_STREQ(kImpressionTypes[26].name, "KELV_VOICE_IMP_UNKNOWN");
  EXPECT_EQ(kImpressionTypes[26].code, 10000);
  EXPECT_STREQ(kPositionTypes[47].name, "KELV_VOICE_UNKNOWN");
  EXPECT_EQ(kPositionTypes[47].code, 10000);
  // The first two positions share one code, so a lookup from code to name cannot tell them apart.
  EXPECT_EQ(kPositionTypes[0].code, kPositionTypes[1].code);
  EXPECT_STREQ(kPositionTypes[31].name, "Kelv_FACE_UNKNOWN");
  // No entry may use the codes 11 and 12 or 17 to 19; the failing entry's name is printed.
  for (const NamedCode& c : kPositionTypes) {
    EXPECT_TRUE(c.code < 11 || c.code > 12) << c.name;
    EXPECT_TRUE(c.code < 17 || c.code > 19) << c.name;
  }
}
