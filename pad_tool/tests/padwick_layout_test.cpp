// Padwick's pad dialog at the size it opens with: every label and button shows its whole text,
// with the font a plain X display gives as with larger ones.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>

#include "cases.h"
#include "gui.h"
#include "padwick/PadReplacementDlg.h"

namespace {

TEST(PadwickLayout, EveryTextOfThePadDialogShowsWhole) {
  pad_test::App();
  orvanta_fake::Reset();
  const QFont platformFont = QApplication::font();
  struct Case {
    const char* name;
    QFont font;
  };
  const Case cases[] = {
      {"the font of a plain X display", QFont("Sans Serif", 9)},
      {"the offscreen platform's font", platformFont},
      {"a large font", QFont("Sans Serif", 16)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QApplication::setFont(c.font);
    PadReplacementDlg dialog(2, "HALVIK 3", "SN2");
    dialog.show();
    ASSERT_TRUE(pad_test::ProcessUntil([&] { return dialog.isVisible(); }));
    EXPECT_LE(330, dialog.width());
    EXPECT_LE(240, dialog.height());
    int texts = 0;
    for (QWidget* w : dialog.findChildren<QWidget*>()) {
      auto* label = qobject_cast<QLabel*>(w);
      auto* button = qobject_cast<QAbstractButton*>(w);
      if ((!label && !button) || !w->isVisible()) continue;
      SCOPED_TRACE((label ? label->text() : button->text()).toStdString());
      ++texts;
      const QSize needs = w->sizeHint();
      EXPECT_LE(needs.width(), w->width());
      EXPECT_LE(needs.height(), w->height());
      // Inside the dialog, not hidden behind its edge.
      EXPECT_TRUE(dialog.rect().contains(QRect(w->mapTo(&dialog, QPoint(0, 0)), w->size())));
    }
    EXPECT_EQ(6, texts) << "two labels, two choices, OK and Cancel";
  }
  QApplication::setFont(platformFont);
}

}  // namespace
