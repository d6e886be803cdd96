/*
 * Builds the About dialog completely in its constructor: a grid with the logo, the program name,
 * two version constants from the header and the publisher, plus a button that closes it. It keeps
 * no state, and the caller decides whether it is modal and when it is shown.
 */
#include "firmware_updater/DlgCompanyAbout.h"

#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

DlgCompanyAbout::DlgCompanyAbout(const QString& title, QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setWindowTitle(title);
  auto* grid = new QGridLayout(this);
  auto* logo = new QLabel(this);
  logo->setPixmap(QPixmap(":/CompanyLogo.png"));
  logo->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  // The logo covers rows 0 and 1 of columns 0 and 1, so the label and value pairs start at row 2.
  grid->addWidget(logo, 0, 0, 2, 2);
  grid->addWidget(new QLabel(tr("Orvanta Firmware Updater"), this), 0, 2);
  grid->addWidget(new QLabel(tr("Product Version:"), this), 2, 0);
  grid->addWidget(new QLabel(kProductVersion, this), 2, 1);
  grid->addWidget(new QLabel(tr("File Version:"), this), 3, 0);
  grid->addWidget(new QLabel(kFileVersion, this), 3, 1);
  grid->addWidget(new QLabel(tr("Publisher:"), this), 4, 0);
  grid->addWidget(new QLabel("Velmora", this), 4, 1);
  grid->addWidget(new QLabel(tr("All rights reserved."), this), 5, 1);
  auto* ok = new QPushButton(tr("OK"), this);
  grid->addWidget(ok, 5, 2, Qt::AlignRight);
  connect(ok, SIGNAL(clicked()), this, SLOT(close()));
}
