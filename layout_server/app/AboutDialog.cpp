/*
 * Builds the about box in code: a column with logo, product name, version, legal notice and an OK
 * button. The constructor creates all widgets as children of the dialog, so Qt deletes them with
 * it, and fills in the version and legal texts last. The legal label is kept in a member so that
 * legalText can read back what is displayed.
 */
#include "AboutDialog.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

const char kVersion[] = "7.5.3.71";
const char kLegalNotice[] = "Copyright (C) Orvanta. All rights reserved.";

// The parent owns the returned label, so callers need not delete it. The object name lets style
// sheets and findChild reach it.
QLabel* centred(QWidget* parent, const char* name, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

}  // namespace

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  if (objectName().isEmpty()) setObjectName("dlgAbout");
  resize(210, 159);
  setWindowTitle(QCoreApplication::translate("dlgAbout", "About Plavex"));
  setWindowIcon(QIcon(":/images/Plavex_little.png"));

  auto* layout = new QVBoxLayout(this);
  layout->setObjectName("verticalLayout");
  auto* form = new QFormLayout();
  form->setObjectName("formLayout");
  QLabel* logo = centred(this, "lblCompanyLogo", QString());
  logo->setPixmap(QPixmap(":/Plavex/CompanyLogo.png"));
  form->setWidget(0, QFormLayout::SpanningRole, logo);
  // The form was made without a parent; adding it here hands it to the outer layout.
  layout->addLayout(form);
  layout->addWidget(centred(this, "label", QCoreApplication::translate("dlgAbout", "Plavex")));
  QLabel* version = centred(this, "productVersion", QString());
  layout->addWidget(version);
  m_legal = centred(this, "legalNotice", QString());
  layout->addWidget(m_legal);
  // The expanding spacer takes up spare height, keeping the button at the bottom when the dialog
  // grows.
  layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, Qt::Horizontal, this);
  buttons->setObjectName("buttonBox");
  buttons->setLayoutDirection(Qt::RightToLeft);
  buttons->setCenterButtons(true);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  version->setText(kVersion);
  m_legal->setText(kLegalNotice);
}

QString AboutDialog::legalText() const {
  return m_legal->text();
}
