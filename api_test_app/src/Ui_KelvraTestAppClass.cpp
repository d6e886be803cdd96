/*
 * Builds the widget tree of the test application's main window and fills in its texts. setupUi
 * creates the pages from the inside out with the small helpers below, hangs them into two nested
 * tab widgets, and puts a callback list to their right. Only when the tree is complete does it set
 * the tab order, call retranslateUi and connect signals, since these steps need existing widgets,
 * tab pages or object names. Qt's parent-child ownership frees the widgets with the window, so the
 * member pointers are valid only as long as that window lives.
 */
#include "api_test_app/Ui_KelvraTestAppClass.h"

#include <QtCore/QMetaObject>
#include <QtCore/QVariant>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>

namespace {

// A layout set on a container: spacing 6, margins 11.
template <class L>
L* containerLayout(QWidget* container, const char* name) {
  // Passing the container to the constructor installs the layout as that widget's top-level
  // layout. A widget can hold only one, so use this once per container and nestedLayout for
  // everything inside it.
  auto* l = new L(container);
  l->setSpacing(6);
  l->setContentsMargins(11, 11, 11, 11);
  l->setObjectName(QString::fromLatin1(name));
  return l;
}

// A layout nested in another: spacing 6.
template <class L>
L* nestedLayout(const char* name) {
  // Created without a parent, the layout belongs to nobody until addLayout puts it into another
  // one. Each call therefore needs a matching addLayout, or its widgets would never be arranged.
  auto* l = new L();
  l->setSpacing(6);
  l->setObjectName(QString::fromLatin1(name));
  return l;
}

// The object name is more than a label: connectSlotsByName at the end of setupUi finds widgets by
// it. Tab pages pass a null parent and get one when they are added to their tab widget.
template <class W>
W* widget(QWidget* parent, const char* name) {
  auto* w = new W(parent);
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

// The frame keeps the label recognizable as an output field while its text is still empty, as
// retranslateUi leaves all labels made here.
QLabel* panelLabel(QWidget* parent, const char* name) {
  auto* l = widget<QLabel>(parent, name);
  l->setFrameShape(QFrame::StyledPanel);
  return l;
}

// A false flag leaves the view's own default in place instead of switching the feature off. With
// editOnSelectedClick, the default edit triggers are replaced, so editing begins only on a click
// on an item that is already selected. The stretched last column fills any width left over.
void tableViewSettings(QTableView* v, bool alternating, bool editOnSelectedClick) {
  if (alternating) v->setAlternatingRowColors(true);
  if (editOnSelectedClick) v->setEditTriggers(QAbstractItemView::SelectedClicked);
  v->horizontalHeader()->setStretchLastSection(true);
  v->verticalHeader()->setVisible(false);
}

// Takes up spare width, so the widgets beside it keep their natural size. The 40 by 20 is only the
// preferred size; the layout the item is added to becomes its owner.
QSpacerItem* hExpanding() {
  return new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
}
// The vertical counterpart: it absorbs spare height and pushes what follows it to the bottom.
QSpacerItem* vExpanding() {
  return new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
}

}  // namespace

// Expects a non-null window and is meant to run once per object, since every call would overwrite
// the member pointers with new widgets.
void Ui_KelvraTestAppClass::setupUi(QMainWindow* w) {
  // A name the caller has already given to the window is kept.
  if (w->objectName().isEmpty()) w->setObjectName(QString::fromUtf8("KelvraTestAppClass"));
  w->resize(958, 748);
  actionExit = new QAction(w);
  actionExit->setObjectName(QString::fromUtf8("actionExit"));
  centralWidget = widget<QWidget>(w, "centralWidget");
  // This row holds the two halves of the window. The tab widget and the callback group are added
  // to it much further down, and the order of those two calls decides which one is on the left.
  horizontalLayout = containerLayout<QHBoxLayout>(centralWidget, "horizontalLayout");
  tabWidget = widget<QTabWidget>(centralWidget, "tabWidget");

  // Page "Generic": the module and its generic functions.
  Generic = widget<QWidget>(nullptr, "Generic");
  // Three layouts are nested here: the page's own, a vertical one and a three-column grid. Widgets
  // get the page as parent, not the layout, because a layout only positions widgets and does not
  // become their parent.
  verticalLayout_7 = containerLayout<QVBoxLayout>(Generic, "verticalLayout_7");
  verticalLayout_5 = nestedLayout<QVBoxLayout>("verticalLayout_5");
  gridLayout_2 = nestedLayout<QGridLayout>("gridLayout_2");
  groupBox_2 = widget<QGroupBox>(Generic, "groupBox_2");
  verticalLayout_4 = containerLayout<QVBoxLayout>(groupBox_2, "verticalLayout_4");
  horizontalLayout_4 = nestedLayout<QHBoxLayout>("horizontalLayout_4");
  filePath = panelLabel(groupBox_2, "filePath");
  horizontalLayout_4->addWidget(filePath);
  BtnFileSelect = widget<QPushButton>(groupBox_2, "BtnFileSelect");
  // 16777215 is Qt's maximum widget size and means no limit, so only the width is held to 30 and
  // the height stays free.
  BtnFileSelect->setMaximumSize(QSize(30, 16777215));
  horizontalLayout_4->addWidget(BtnFileSelect);
  verticalLayout_4->addLayout(horizontalLayout_4);
  // The last two arguments are row span and column span: the group covers columns 0 to 2, the full
  // width of the grid.
  gridLayout_2->addWidget(groupBox_2, 0, 0, 1, 3);
  BtnKelvOpen = widget<QPushButton>(Generic, "BtnKelvOpen");
  gridLayout_2->addWidget(BtnKelvOpen, 1, 0);
  BtnKelvClose = widget<QPushButton>(Generic, "BtnKelvClose");
  gridLayout_2->addWidget(BtnKelvClose, 1, 1);
  horizontalSpacer = hExpanding();
  // Column 2 takes the spare width, which keeps Kelv_Open and Kelv_Close from stretching across
  // the page.
  gridLayout_2->addItem(horizontalSpacer, 1, 2);
  BtnKelvGetAPIProperties = widget<QPushButton>(Generic, "BtnKelvGetAPIProperties");
  gridLayout_2->addWidget(BtnKelvGetAPIProperties, 2, 0);
  API_Props_Label = panelLabel(Generic, "API_Props_Label");
  // Starting in column 1 with a span of 2, the label ends at column 2, flush with the tables
  // below.
  gridLayout_2->addWidget(API_Props_Label, 2, 1, 1, 2);
  BtnKelvGetDeviceCount = widget<QPushButton>(Generic, "BtnKelvGetDeviceCount");
  gridLayout_2->addWidget(BtnKelvGetDeviceCount, 3, 0);
  deviceCount = panelLabel(Generic, "deviceCount");
  // Without a minimum width the empty label could shrink to little more than its frame.
  deviceCount->setMinimumSize(QSize(30, 0));
  gridLayout_2->addWidget(deviceCount, 3, 1);
  BtnKelvGetDevicesInfo = widget<QPushButton>(Generic, "BtnKelvGetDevicesInfo");
  gridLayout_2->addWidget(BtnKelvGetDevicesInfo, 4, 0);
  devicesInfo_tableView = widget<QTableView>(Generic, "devicesInfo_tableView");
  tableViewSettings(devicesInfo_tableView, true, false);
  gridLayout_2->addWidget(devicesInfo_tableView, 5, 0, 1, 3);
  genericCallback_tableView = widget<QTableView>(Generic, "genericCallback_tableView");
  tableViewSettings(genericCallback_tableView, false, true);
  gridLayout_2->addWidget(genericCallback_tableView, 6, 0, 1, 3);
  BtnRegisterGenericCallbacks = widget<QPushButton>(Generic, "BtnRegisterGenericCallbacks");
  gridLayout_2->addWidget(BtnRegisterGenericCallbacks, 7, 0);
  BtnUnRegisterGenericCallbacks = widget<QPushButton>(Generic, "BtnUnRegisterGenericCallbacks");
  gridLayout_2->addWidget(BtnUnRegisterGenericCallbacks, 7, 1);
  verticalLayout_5->addLayout(gridLayout_2);
  verticalLayout_7->addLayout(verticalLayout_5);
  // The tab gets an empty title here; retranslateUi finds the page again with indexOf and sets the
  // text. addTab also makes the tab widget the owner of the page, which had no parent until now.
  tabWidget->addTab(Generic, QString());

  // Page "Device".
  Device = widget<QWidget>(nullptr, "Device");
  verticalLayout_2 = containerLayout<QVBoxLayout>(Device, "verticalLayout_2");
  comboDevices = widget<QComboBox>(Device, "comboDevices");
  verticalLayout_2->addWidget(comboDevices);
  tabWidget_2 = widget<QTabWidget>(Device, "tabWidget_2");

  // The pages from here to "tab" go into the inner tab widget, below the device selection, so the
  // chosen device stays in view whichever of them is open.
  Generic_2 = widget<QWidget>(nullptr, "Generic_2");
  verticalLayout = containerLayout<QVBoxLayout>(Generic_2, "verticalLayout");
  gridLayout = nestedLayout<QGridLayout>("gridLayout");
  BtnKelvOpenDevice = widget<QPushButton>(Generic_2, "BtnKelvOpenDevice");
  gridLayout->addWidget(BtnKelvOpenDevice, 0, 0);
  BtnKelvIsDeviceOpened = widget<QPushButton>(Generic_2, "BtnKelvIsDeviceOpened");
  gridLayout->addWidget(BtnKelvIsDeviceOpened, 0, 2);
  IsDeviceOpened_checkBox = widget<QCheckBox>(Generic_2, "IsDeviceOpened_checkBox");
  // Disabled, so a click cannot change it, while setChecked from code still works. That makes the
  // box a pure state display; the boxes for ready and acquiring are set up the same way.
  IsDeviceOpened_checkBox->setEnabled(false);
  gridLayout->addWidget(IsDeviceOpened_checkBox, 0, 3);
  horizontalSpacer_2 = hExpanding();
  gridLayout->addItem(horizontalSpacer_2, 0, 4);
  BtnKelvCloseDevice = widget<QPushButton>(Generic_2, "BtnKelvCloseDevice");
  gridLayout->addWidget(BtnKelvCloseDevice, 1, 0);
  // A fixed gap between the button columns. Column 1 also holds the unregister button in row 4, so
  // it becomes as wide as the wider of the two.
  horizontalSpacer_3 = new QSpacerItem(40, 20, QSizePolicy::Fixed, QSizePolicy::Minimum);
  gridLayout->addItem(horizontalSpacer_3, 1, 1);
  BtnKelvIsDeviceReady = widget<QPushButton>(Generic_2, "BtnKelvIsDeviceReady");
  gridLayout->addWidget(BtnKelvIsDeviceReady, 1, 2);
  IsDeviceReady_checkBox = widget<QCheckBox>(Generic_2, "IsDeviceReady_checkBox");
  IsDeviceReady_checkBox->setEnabled(false);
  gridLayout->addWidget(IsDeviceReady_checkBox, 1, 3);
  // Keeps a constant gap of 13 pixels between the buttons and the table, even when the window
  // grows.
  verticalSpacer = new QSpacerItem(20, 13, QSizePolicy::Minimum, QSizePolicy::Fixed);
  gridLayout->addItem(verticalSpacer, 2, 0);
  deviceCallback_tableView = widget<QTableView>(Generic_2, "deviceCallback_tableView");
  deviceCallback_tableView->setEnabled(true);
  deviceCallback_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
  tableViewSettings(deviceCallback_tableView, false, true);
  // The span of 5 reaches to column 4, where the expanding spacer of row 0 sits, so the table uses
  // the whole width while the buttons stay compact.
  gridLayout->addWidget(deviceCallback_tableView, 3, 0, 1, 5);
  BtnRegisterDeviceCallbacks = widget<QPushButton>(Generic_2, "BtnRegisterDeviceCallbacks");
  gridLayout->addWidget(BtnRegisterDeviceCallbacks, 4, 0);
  BtnUnRegisterDeviceCallbacks = widget<QPushButton>(Generic_2, "BtnUnRegisterDeviceCallbacks");
  gridLayout->addWidget(BtnUnRegisterDeviceCallbacks, 4, 1);
  verticalLayout->addLayout(gridLayout);
  tabWidget_2->addTab(Generic_2, QString());

  Properties = widget<QWidget>(nullptr, "Properties");
  verticalLayout_3 = containerLayout<QVBoxLayout>(Properties, "verticalLayout_3");
  // Two button rows frame this page: the upper one handles the table of all properties, the lower
  // one the single property given by the combo box and the line edit. Each row ends in an
  // expanding spacer that keeps its buttons to the left.
  horizontalLayout_5 = nestedLayout<QHBoxLayout>("horizontalLayout_5");
  BtnKelvGetProperties = widget<QPushButton>(Properties, "BtnKelvGetProperties");
  horizontalLayout_5->addWidget(BtnKelvGetProperties);
  BtnKelvSetProperties = widget<QPushButton>(Properties, "BtnKelvSetProperties");
  horizontalLayout_5->addWidget(BtnKelvSetProperties);
  horizontalSpacer_4 = hExpanding();
  horizontalLayout_5->addItem(horizontalSpacer_4);
  verticalLayout_3->addLayout(horizontalLayout_5);
  deviceProperties_tableView = widget<QTableView>(Properties, "deviceProperties_tableView");
  tableViewSettings(deviceProperties_tableView, true, false);
  verticalLayout_3->addWidget(deviceProperties_tableView);
  comboDeviceProperties = widget<QComboBox>(Properties, "comboDeviceProperties");
  verticalLayout_3->addWidget(comboDeviceProperties);
  lineEditDeviceProperty = widget<QLineEdit>(Properties, "lineEditDeviceProperty");
  verticalLayout_3->addWidget(lineEditDeviceProperty);
  horizontalLayout_3 = nestedLayout<QHBoxLayout>("horizontalLayout_3");
  BtnKelvGetProperty = widget<QPushButton>(Properties, "BtnKelvGetProperty");
  horizontalLayout_3->addWidget(BtnKelvGetProperty);
  BtnKelvSetProperty = widget<QPushButton>(Properties, "BtnKelvSetProperty");
  horizontalLayout_3->addWidget(BtnKelvSetProperty);
  horizontalSpacer_5 = hExpanding();
  horizontalLayout_3->addItem(horizontalSpacer_5);
  verticalLayout_3->addLayout(horizontalLayout_3);
  tabWidget_2->addTab(Properties, QString());

  Acquisition_2 = widget<QWidget>(nullptr, "Acquisition_2");
  verticalLayout_10 = containerLayout<QVBoxLayout>(Acquisition_2, "verticalLayout_10");
  horizontalLayout_12 = nestedLayout<QHBoxLayout>("horizontalLayout_12");
  graphicsView = widget<QGraphicsView>(Acquisition_2, "graphicsView");
  graphicsView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  graphicsView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  horizontalLayout_12->addWidget(graphicsView);
  verticalLayout_10->addLayout(horizontalLayout_12);
  gridLayout_3 = nestedLayout<QGridLayout>("gridLayout_3");
  label_5 = widget<QLabel>(Acquisition_2, "label_5");
  gridLayout_3->addWidget(label_5, 0, 0);
  // The three radio buttons share one parent, and Qt makes radio buttons with the same parent
  // exclusive, so checking one unchecks the others. Another radio button group on this page would
  // need its own container or a QButtonGroup. None is checked here, so code reading the choice
  // must expect that no button is selected.
  radioButtonVisExternPreviewFinal = widget<QRadioButton>(Acquisition_2, "radioButtonVisExternPreviewFinal");
  gridLayout_3->addWidget(radioButtonVisExternPreviewFinal, 0, 1);
  radioButtonVisExternDisplay = widget<QRadioButton>(Acquisition_2, "radioButtonVisExternDisplay");
  gridLayout_3->addWidget(radioButtonVisExternDisplay, 0, 3);
  radioButtonVisIntern = widget<QRadioButton>(Acquisition_2, "radioButtonVisIntern");
  gridLayout_3->addWidget(radioButtonVisIntern, 1, 1);
  BtnKelvSetVisualizationWindow = widget<QPushButton>(Acquisition_2, "BtnKelvSetVisualizationWindow");
  gridLayout_3->addWidget(BtnKelvSetVisualizationWindow, 1, 3);
  label_2 = widget<QLabel>(Acquisition_2, "label_2");
  gridLayout_3->addWidget(label_2, 2, 0);
  impressionType_combo = widget<QComboBox>(Acquisition_2, "impressionType_combo");
  impressionType_combo->setMinimumSize(QSize(150, 0));
  // Covers columns 1 to 4, so both combo boxes line up with the right edge of the widgets in the
  // rows around them.
  gridLayout_3->addWidget(impressionType_combo, 2, 1, 1, 4);
  label_3 = widget<QLabel>(Acquisition_2, "label_3");
  gridLayout_3->addWidget(label_3, 3, 0);
  positionType_combo = widget<QComboBox>(Acquisition_2, "positionType_combo");
  positionType_combo->setMinimumSize(QSize(150, 0));
  gridLayout_3->addWidget(positionType_combo, 3, 1, 1, 4);
  BtnKelvBeginAcquisition = widget<QPushButton>(Acquisition_2, "BtnKelvBeginAcquisition");
  gridLayout_3->addWidget(BtnKelvBeginAcquisition, 4, 0, 1, 2);
  BtnKelvCancelAcquisition = widget<QPushButton>(Acquisition_2, "BtnKelvCancelAcquisition");
  gridLayout_3->addWidget(BtnKelvCancelAcquisition, 5, 0, 1, 2);
  // This fixed spacer gives column 2 its width of 20. As column widths apply to the whole grid, it
  // also separates columns 1 and 3 in the rows above and below.
  horizontalSpacer_6 = new QSpacerItem(20, 20, QSizePolicy::Fixed, QSizePolicy::Minimum);
  gridLayout_3->addItem(horizontalSpacer_6, 5, 2);
  BtnKelvIsDeviceAcquiring = widget<QPushButton>(Acquisition_2, "BtnKelvIsDeviceAcquiring");
  gridLayout_3->addWidget(BtnKelvIsDeviceAcquiring, 5, 3);
  IsDeviceAcquiring_checkBox = widget<QCheckBox>(Acquisition_2, "IsDeviceAcquiring_checkBox");
  IsDeviceAcquiring_checkBox->setEnabled(false);
  // Checkable, unchecked and two-state are already the defaults of QCheckBox; of the settings
  // here, only the disabled state changes its behaviour.
  IsDeviceAcquiring_checkBox->setCheckable(true);
  IsDeviceAcquiring_checkBox->setChecked(false);
  IsDeviceAcquiring_checkBox->setTristate(false);
  gridLayout_3->addWidget(IsDeviceAcquiring_checkBox, 5, 4);
  BtnKelvRequestAcquisitionOverride = widget<QPushButton>(Acquisition_2, "BtnKelvRequestAcquisitionOverride");
  gridLayout_3->addWidget(BtnKelvRequestAcquisitionOverride, 6, 0, 1, 2);
  BtnKelvAdjustAcquisitionProcess = widget<QPushButton>(Acquisition_2, "BtnKelvAdjustAcquisitionProcess");
  gridLayout_3->addWidget(BtnKelvAdjustAcquisitionProcess, 6, 3);
  verticalLayout_10->addLayout(gridLayout_3);
  tabWidget_2->addTab(Acquisition_2, QString());

  // Page "User control".
  tab = widget<QWidget>(nullptr, "tab");
  // The groups of this page sit in column 0 of gridLayout_5, in rows 0, 2, 3 and 4. Row 1 is not
  // used, and an empty grid row takes no height.
  gridLayout_6 = containerLayout<QGridLayout>(tab, "gridLayout_6");
  gridLayout_5 = nestedLayout<QGridLayout>("gridLayout_5");
  groupBox_6 = widget<QGroupBox>(tab, "groupBox_6");
  horizontalLayout_9 = containerLayout<QHBoxLayout>(groupBox_6, "horizontalLayout_9");
  BtnLoadAndSetOutputData = widget<QPushButton>(groupBox_6, "BtnLoadAndSetOutputData");
  horizontalLayout_9->addWidget(BtnLoadAndSetOutputData);
  horizontalSpacer_7 = hExpanding();
  horizontalLayout_9->addItem(horizontalSpacer_7);
  gridLayout_5->addWidget(groupBox_6, 0, 0);
  groupBox_3 = widget<QGroupBox>(tab, "groupBox_3");
  horizontalLayout_6 = containerLayout<QHBoxLayout>(groupBox_3, "horizontalLayout_6");
  horizontalLayout_2 = nestedLayout<QHBoxLayout>("horizontalLayout_2");
  label = widget<QLabel>(groupBox_3, "label");
  horizontalLayout_2->addWidget(label);
  comboBoxBeeperPattern = widget<QComboBox>(groupBox_3, "comboBoxBeeperPattern");
  horizontalLayout_2->addWidget(comboBoxBeeperPattern);
  label_4 = widget<QLabel>(groupBox_3, "label_4");
  horizontalLayout_2->addWidget(label_4);
  spinBoxBeeperVolume = widget<QSpinBox>(groupBox_3, "spinBoxBeeperVolume");
  // The range has to be set before the value, because QSpinBox clamps the value to the current
  // range. Its default maximum is 99, so calling setValue(100) first would leave 99.
  spinBoxBeeperVolume->setMinimum(0);
  spinBoxBeeperVolume->setMaximum(100);
  spinBoxBeeperVolume->setValue(100);
  horizontalLayout_2->addWidget(spinBoxBeeperVolume);
  horizontalSpacer_8 = hExpanding();
  horizontalLayout_2->addItem(horizontalSpacer_8);
  BtnBeep = widget<QPushButton>(groupBox_3, "BtnBeep");
  horizontalLayout_2->addWidget(BtnBeep);
  horizontalLayout_6->addLayout(horizontalLayout_2);
  gridLayout_5->addWidget(groupBox_3, 2, 0);
  groupBox_5 = widget<QGroupBox>(tab, "groupBox_5");
  gridLayout_4 = containerLayout<QGridLayout>(groupBox_5, "gridLayout_4");
  gridLayout_7 = nestedLayout<QGridLayout>("gridLayout_7");
  BtnLEDGetAvailable = widget<QPushButton>(groupBox_5, "BtnLEDGetAvailable");
  gridLayout_7->addWidget(BtnLEDGetAvailable, 0, 0);
  horizontalSpacer_9 = hExpanding();
  gridLayout_7->addItem(horizontalSpacer_9, 0, 1);
  comboBoxLEDAvailable = widget<QComboBox>(groupBox_5, "comboBoxLEDAvailable");
  // Here the width is unlimited and the height is held to 30.
  comboBoxLEDAvailable->setMaximumSize(QSize(16777215, 30));
  gridLayout_7->addWidget(comboBoxLEDAvailable, 1, 0, 1, 2);
  BtnLEDAdd = widget<QPushButton>(groupBox_5, "BtnLEDAdd");
  gridLayout_7->addWidget(BtnLEDAdd, 1, 2);
  listWidgetLED = widget<QListWidget>(groupBox_5, "listWidgetLED");
  // With a row span of 5 from row 2, the list reaches down to row 6. The buttons beside it in
  // column 2 use the same rows, so moving or adding one means adjusting this span.
  gridLayout_7->addWidget(listWidgetLED, 2, 0, 5, 2);
  BtnLEDLoad = widget<QPushButton>(groupBox_5, "BtnLEDLoad");
  gridLayout_7->addWidget(BtnLEDLoad, 2, 2);
  BtnLEDSave = widget<QPushButton>(groupBox_5, "BtnLEDSave");
  gridLayout_7->addWidget(BtnLEDSave, 3, 2);
  BtnLEDRemove = widget<QPushButton>(groupBox_5, "BtnLEDRemove");
  gridLayout_7->addWidget(BtnLEDRemove, 4, 2);
  // Row 5 takes the spare height, which separates the Set button at the bottom from Load, Save and
  // Remove at the top.
  verticalSpacer_2 = vExpanding();
  gridLayout_7->addItem(verticalSpacer_2, 5, 2);
  BtnLEDSet = widget<QPushButton>(groupBox_5, "BtnLEDSet");
  gridLayout_7->addWidget(BtnLEDSet, 6, 2);
  gridLayout_4->addLayout(gridLayout_7, 0, 0);
  gridLayout_5->addWidget(groupBox_5, 3, 0);
  groupBox_4 = widget<QGroupBox>(tab, "groupBox_4");
  gridLayout_9 = containerLayout<QGridLayout>(groupBox_4, "gridLayout_9");
  label_6 = widget<QLabel>(groupBox_4, "label_6");
  gridLayout_9->addWidget(label_6, 0, 0);
  lineEditTouchDisplayUri = widget<QLineEdit>(groupBox_4, "lineEditTouchDisplayUri");
  gridLayout_9->addWidget(lineEditTouchDisplayUri, 0, 1);
  tableWidgetTouchDisplayExternalParameters =
      widget<QTableWidget>(groupBox_4, "tableWidgetTouchDisplayExternalParameters");
  // This creates eight cells but no items. QTableWidget::item returns null for a cell that nobody
  // has filled yet, so code reading the table must check for that.
  tableWidgetTouchDisplayExternalParameters->setRowCount(4);
  tableWidgetTouchDisplayExternalParameters->setColumnCount(2);
  tableWidgetTouchDisplayExternalParameters->horizontalHeader()->setVisible(false);
  // Hidden headers still control the section sizes: the first column starts 150 wide, the second
  // stretches over the rest, and rows are 30 high.
  tableWidgetTouchDisplayExternalParameters->horizontalHeader()->setDefaultSectionSize(150);
  tableWidgetTouchDisplayExternalParameters->horizontalHeader()->setStretchLastSection(true);
  tableWidgetTouchDisplayExternalParameters->verticalHeader()->setVisible(false);
  tableWidgetTouchDisplayExternalParameters->verticalHeader()->setDefaultSectionSize(30);
  // Covers rows 1 to 5 of column 1, next to the label in row 2 and the Load, Save, spacer and Set
  // cells of column 2.
  gridLayout_9->addWidget(tableWidgetTouchDisplayExternalParameters, 1, 1, 5, 1);
  label_8 = widget<QLabel>(groupBox_4, "label_8");
  gridLayout_9->addWidget(label_8, 2, 0);
  BtnTouchDisplayLoad = widget<QPushButton>(groupBox_4, "BtnTouchDisplayLoad");
  gridLayout_9->addWidget(BtnTouchDisplayLoad, 2, 2);
  BtnTouchDisplaySave = widget<QPushButton>(groupBox_4, "BtnTouchDisplaySave");
  gridLayout_9->addWidget(BtnTouchDisplaySave, 3, 2);
  verticalSpacer_3 = vExpanding();
  gridLayout_9->addItem(verticalSpacer_3, 4, 2);
  BtnTouchDisplaySet = widget<QPushButton>(groupBox_4, "BtnTouchDisplaySet");
  gridLayout_9->addWidget(BtnTouchDisplaySet, 5, 2);
  gridLayout_5->addWidget(groupBox_4, 4, 0);
  gridLayout_6->addLayout(gridLayout_5, 0, 0);
  tabWidget_2->addTab(tab, QString());
  // The inner tab widget joins the page after the combo box, and so appears below it.
  verticalLayout_2->addWidget(tabWidget_2);
  tabWidget->addTab(Device, QString());

  // The two logs.
  XMLLog = widget<QWidget>(nullptr, "XMLLog");
  horizontalLayout_8 = containerLayout<QHBoxLayout>(XMLLog, "horizontalLayout_8");
  // Made through the same helper as the plain Qt widgets, so LogBrowser must keep a constructor
  // that accepts just a parent.
  textBrowserXML = widget<LogBrowser>(XMLLog, "textBrowserXML");
  horizontalLayout_8->addWidget(textBrowserXML);
  tabWidget->addTab(XMLLog, QString());
  CallbackLog = widget<QWidget>(nullptr, "CallbackLog");
  horizontalLayout_14 = containerLayout<QHBoxLayout>(CallbackLog, "horizontalLayout_14");
  textBrowserCallback = widget<LogBrowser>(CallbackLog, "textBrowserCallback");
  horizontalLayout_14->addWidget(textBrowserCallback);
  tabWidget->addTab(CallbackLog, QString());
  // Added first, the tabs take the left side of the row.
  horizontalLayout->addWidget(tabWidget);

  // The registered callbacks, right.
  groupBox = widget<QGroupBox>(centralWidget, "groupBox");
  // The width limit of 250 lets the tabs receive the extra space when the window is widened.
  groupBox->setMaximumSize(QSize(250, 16777215));
  // In Qt AlignLeading is the same value as AlignLeft, so the horizontal part simply means left,
  // which is mirrored in right-to-left layouts.
  groupBox->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
  horizontalLayout_13 = containerLayout<QHBoxLayout>(groupBox, "horizontalLayout_13");
  verticalLayout_11 = nestedLayout<QVBoxLayout>("verticalLayout_11");
  registeredCallbacks_treeView = widget<QTreeView>(groupBox, "registeredCallbacks_treeView");
  registeredCallbacks_treeView->header()->setVisible(false);
  registeredCallbacks_treeView->header()->setDefaultSectionSize(100);
  verticalLayout_11->addWidget(registeredCallbacks_treeView);
  horizontalLayout_13->addLayout(verticalLayout_11);
  horizontalLayout->addWidget(groupBox);
  // The window takes ownership of the central widget here and would delete one that had been set
  // before.
  w->setCentralWidget(centralWidget);

  // The tool bar starts out empty; nothing in setupUi adds an action to it.
  mainToolBar = widget<QToolBar>(w, "mainToolBar");
  w->addToolBar(Qt::TopToolBarArea, mainToolBar);
  statusBar = widget<QStatusBar>(w, "statusBar");
  w->setStatusBar(statusBar);

  // Each call places its second widget directly after its first, so the calls form a chain and
  // their sequence matters. To insert a widget, split one link into two: A to B becomes A to new,
  // then new to B. Both widgets must be in the same window, which is why this follows
  // setCentralWidget. Widgets on pages that are not showing are skipped when the user presses Tab.
  QWidget::setTabOrder(tabWidget, BtnFileSelect);
  QWidget::setTabOrder(BtnFileSelect, BtnKelvOpen);
  QWidget::setTabOrder(BtnKelvOpen, BtnKelvClose);
  QWidget::setTabOrder(BtnKelvClose, BtnKelvGetAPIProperties);
  QWidget::setTabOrder(BtnKelvGetAPIProperties, BtnKelvGetDeviceCount);
  QWidget::setTabOrder(BtnKelvGetDeviceCount, BtnKelvGetDevicesInfo);
  QWidget::setTabOrder(BtnKelvGetDevicesInfo, comboDevices);
  QWidget::setTabOrder(comboDevices, BtnKelvCloseDevice);
  QWidget::setTabOrder(BtnKelvCloseDevice, BtnKelvIsDeviceReady);
  QWidget::setTabOrder(BtnKelvIsDeviceReady, deviceCallback_tableView);
  QWidget::setTabOrder(deviceCallback_tableView, BtnRegisterDeviceCallbacks);
  QWidget::setTabOrder(BtnRegisterDeviceCallbacks, textBrowserXML);
  QWidget::setTabOrder(textBrowserXML, registeredCallbacks_treeView);
  QWidget::setTabOrder(registeredCallbacks_treeView, lineEditDeviceProperty);
  QWidget::setTabOrder(lineEditDeviceProperty, BtnKelvGetProperty);
  QWidget::setTabOrder(BtnKelvGetProperty, BtnKelvSetProperty);
  QWidget::setTabOrder(BtnKelvSetProperty, BtnKelvSetProperties);
  QWidget::setTabOrder(BtnKelvSetProperties, deviceProperties_tableView);
  QWidget::setTabOrder(deviceProperties_tableView, comboDeviceProperties);
  QWidget::setTabOrder(comboDeviceProperties, BtnKelvGetProperties);

  // Must follow all addTab calls, because the tab titles are assigned by looking up each page in
  // its tab widget.
  retranslateUi(w);
  // The string-based form is checked at run time only: a misspelled signal or slot still compiles
  // and merely logs a warning.
  QObject::connect(actionExit, SIGNAL(triggered()), w, SLOT(close()));
  // The index changes come before connectSlotsByName, so slots connected by name do not run for
  // them.
  tabWidget->setCurrentIndex(0);
  tabWidget_2->setCurrentIndex(0);
  // Index -1 means no selection. The combo box has no entries yet at this point, so code that
  // reads the pattern must be ready for that state.
  comboBoxBeeperPattern->setCurrentIndex(-1);
  // Connects slots of the window named on_<object name>_<signal> to the matching child widgets.
  // Changing a name string above therefore breaks such a connection without a compile error, and a
  // widget must already belong to the window to be found.
  QMetaObject::connectSlotsByName(w);
}

// Sets all visible texts in one place, so it can run again after a language change. It needs the
// complete widget tree from setupUi. A repeated call also empties filePath, API_Props_Label and
// deviceCount, so values shown there must be written again afterwards.
void Ui_KelvraTestAppClass::retranslateUi(QMainWindow* w) {
  // The first argument is the translation context and must match the one in the translation files.
  // If no translation is found, the given text itself is returned.
  auto tr = [](const char* text) { return QApplication::translate("KelvraTestAppClass", text, nullptr); };
  w->setWindowTitle(tr("KelvraTestApp"));
  actionExit->setText(tr("Exit"));
  groupBox_2->setTitle(tr("Kelvra Module"));
  filePath->setText(QString());
  BtnFileSelect->setText(tr("..."));
  BtnKelvOpen->setText(tr("Kelv_Open"));
  BtnKelvClose->setText(tr("Kelv_Close"));
  BtnKelvGetAPIProperties->setText(tr("Kelv_GetAPIProperties"));
  API_Props_Label->setText(QString());
  BtnKelvGetDeviceCount->setText(tr("Kelv_GetDeviceCount"));
  deviceCount->setText(QString());
  BtnKelvGetDevicesInfo->setText(tr("Kelv_GetDevicesInfo"));
  BtnRegisterGenericCallbacks->setText(tr("RegisterGenericCallbacks"));
  BtnUnRegisterGenericCallbacks->setText(tr("UnRegisterGenericCallbacks"));
  // Looking up the index by page keeps the titles right when tabs are reordered. For a page that
  // was not added, indexOf gives -1 and setTabText does nothing.
  tabWidget->setTabText(tabWidget->indexOf(Generic), tr("Generic"));
  BtnKelvOpenDevice->setText(tr("Kelv_OpenDevice"));
  BtnKelvIsDeviceOpened->setText(tr("Kelv_IsDeviceOpened"));
  // The state boxes share one source text in one context, so they also share one translation;
  // different wording would need a disambiguation argument in place of the null.
  IsDeviceOpened_checkBox->setText(tr("State"));
  BtnKelvCloseDevice->setText(tr("Kelv_CloseDevice"));
  BtnKelvIsDeviceReady->setText(tr("Kelv_IsDeviceReady"));
  IsDeviceReady_checkBox->setText(tr("State"));
  BtnRegisterDeviceCallbacks->setText(tr("RegisterDeviceCallbacks"));
  BtnUnRegisterDeviceCallbacks->setText(tr("UnRegisterDeviceCallbacks"));
  // The same source text as the outer "Generic" tab, so both change together in a translation.
  tabWidget_2->setTabText(tabWidget_2->indexOf(Generic_2), tr("Generic"));
  BtnKelvGetProperties->setText(tr("Kelv_GetProperties"));
  BtnKelvSetProperties->setText(tr("Kelv_SetProperties"));
  BtnKelvGetProperty->setText(tr("Kelv_GetProperty"));
  BtnKelvSetProperty->setText(tr("Kelv_SetProperty"));
  tabWidget_2->setTabText(tabWidget_2->indexOf(Properties), tr("Properties"));
  label_5->setText(tr("Visualization"));
  radioButtonVisExternPreviewFinal->setText(tr("extern Preview/Final"));
  radioButtonVisExternDisplay->setText(tr("extern Display"));
  radioButtonVisIntern->setText(tr("intern"));
  BtnKelvSetVisualizationWindow->setText(tr("Kelv_SetVisualizationWindow"));
  label_2->setText(tr("Impressiontype"));
  label_3->setText(tr("Positiontype"));
  BtnKelvBeginAcquisition->setText(tr("Kelv_BeginAcquisition"));
  BtnKelvCancelAcquisition->setText(tr("Kelv_CancelAcquisition"));
  BtnKelvIsDeviceAcquiring->setText(tr("Kelv_IsDeviceAcquiring"));
  IsDeviceAcquiring_checkBox->setText(tr("State"));
  BtnKelvRequestAcquisitionOverride->setText(tr("Kelv_RequestAcquisitionOverride"));
  BtnKelvAdjustAcquisitionProcess->setText(tr("Kelv_AdjustAcquisitionProcess"));
  tabWidget_2->setTabText(tabWidget_2->indexOf(Acquisition_2), tr("Acquisition"));
  groupBox_6->setTitle(tr("Generic OutputData"));
  BtnLoadAndSetOutputData->setText(tr("loadAndSetOutputData"));
  groupBox_3->setTitle(tr("Beeper"));
  label->setText(tr("Pattern"));
  label_4->setText(tr("Volume"));
  // The suffix is only displayed: value() still returns the plain number from 0 to 100.
  spinBoxBeeperVolume->setSuffix(tr("%"));
  BtnBeep->setText(tr("Beep"));
  groupBox_5->setTitle(tr("LED"));
  BtnLEDGetAvailable->setText(tr("GetAvailable"));
  BtnLEDAdd->setText(tr("Add"));
  BtnLEDLoad->setText(tr("Load"));
  BtnLEDSave->setText(tr("Save"));
  BtnLEDRemove->setText(tr("Remove"));
  BtnLEDSet->setText(tr("Set"));
  groupBox_4->setTitle(tr("TouchDisplay"));
  label_6->setText(tr("URI"));
  label_8->setText(tr("external Parameter"));
  BtnTouchDisplayLoad->setText(tr("Load"));
  BtnTouchDisplaySave->setText(tr("Save"));
  BtnTouchDisplaySet->setText(tr("Set"));
  tabWidget_2->setTabText(tabWidget_2->indexOf(tab), tr("User control"));
  // The outer pages get their titles by the same lookup, but in tabWidget; searching the inner tab
  // widget for them would give -1 and leave the tab blank.
  tabWidget->setTabText(tabWidget->indexOf(Device), tr("Device"));
  tabWidget->setTabText(tabWidget->indexOf(XMLLog), tr("XML Log"));
  tabWidget->setTabText(tabWidget->indexOf(CallbackLog), tr("Callback Log"));
  groupBox->setTitle(tr("Registered Callback Status"));
}
