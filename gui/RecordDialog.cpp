/*
 * Gives the record dialogs a shared frame: a fixed-size window whose stretching body holds the
 * subclass's fields, and an Ok and Cancel row that FormCreate adds once those fields exist, before
 * the dialog is scaled, translated and given its fonts. Ok runs CheckInput, then OnAccept, and
 * only when both pass does it set Accepted and close. ShowModal returns that flag.
 */
#include "gui/RecordDialog.h"

#include <QApplication>
#include <QBoxLayout>
#include <QPushButton>

#include "core/QMLanguage.h"
#include "gui/LayoutRows.h"
#include "gui/ModifyFonts.h"
#include "gui/ScaleForm.h"
#include "gui/TranslateComponent.h"

namespace norvia {

TRecordDialog::TRecordDialog(QWidget* owner, const char* name, int width, int height)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(name);
  setFixedSize(width, height);
  layout_ = new QVBoxLayout(this);
  body_ = new QVBoxLayout;
  // The body stretches with factor 1, so the spare height of the fixed-size dialog goes to the
  // fields and the button row added later stays at the bottom.
  layout_->addLayout(body_, 1);
}

void TRecordDialog::AddButtons() {
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  cmdOk = new QPushButton(Caption(N_("Ok")), this);
  cmdOk->setObjectName("cmdOk");
  cmdOk->setDefault(true);
  cmdCancel = new QPushButton(Caption(N_("Cancel")), this);
  cmdCancel->setObjectName("cmdCancel");
  for (QPushButton* button : {cmdOk, cmdCancel}) {
    button->setMinimumWidth(100);
    buttons->addWidget(button);
  }
  layout_->addLayout(buttons);
  connect(cmdOk, &QPushButton::clicked, this, &TRecordDialog::cmdOkClick);
  connect(cmdCancel, &QPushButton::clicked, this, &TRecordDialog::cmdCancelClick);
}

bool TRecordDialog::ShowModal() {
  exec();
  // The value exec returns is dropped: only cmdOkClick sets Accepted, so a dialog closed by
  // Cancel, by the close box or by a done() from elsewhere reports false.
  return Accepted;
}

void TRecordDialog::FormCreate(const char* faceName) {
  // Made after the fields: the order in which a dialog's controls are made is
  // the order Tab takes, and the dialog opens on the first of them.
  AddButtons();
  ScaleFormToScreen(this, true, false);
  if (Language) TranslateComponent(*Language, this);
  ModifyFontsFor(this, QString::fromUtf8(faceName));
  Accepted = false;
}

void TRecordDialog::SetTitle(const char* word) {
  setWindowTitle(QApplication::applicationDisplayName() + " - " + QString::fromStdString(_(word)));
}

void TRecordDialog::cmdOkClick() {
  if (!CheckInput()) return;
  if (OnAccept && !OnAccept()) return;
  Accepted = true;
  accept();
}

void TRecordDialog::cmdCancelClick() { reject(); }

}  // namespace norvia
