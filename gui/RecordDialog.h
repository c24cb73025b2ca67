#pragma once
// TRecordDialog: what the record dialogs and the pickers of the records window
// share. A fixed dialog with "Ok" and "Cancel" at the bottom; it only collects
// input: the caller fills it before ShowModal, reads Accepted and the controls
// afterwards and stores the record.
#include <QDialog>
#include <functional>

class QBoxLayout;
class QPushButton;

namespace norvia {

class TRecordDialog : public QDialog {
 public:
  // Shows the dialog modally; the result is Accepted.
  bool ShowModal();

  // Set by Ok just before the dialog closes; Cancel and the close box leave it false.
  bool Accepted = false;
  // Asked by Ok once the dialog's own checks have passed: false keeps the
  // dialog open with the user's input, as when the caller could not store it.
  std::function<bool()> OnAccept;

  // Made by FormCreate, after the dialog's fields.
  QPushButton* cmdOk = nullptr;
  QPushButton* cmdCancel = nullptr;

 protected:
  // A client area of width x height; Body() takes the controls above the buttons.
  TRecordDialog(QWidget* owner, const char* name, int width, int height);

  QBoxLayout* Body() const { return body_; }
  // The end of every dialog's creation, once its fields are in Body(): "Ok"
  // and "Cancel" under them, then the dialog fitted to the screen, translated,
  // the program's font face on its controls. Tab goes through the fields in
  // the order they were made, then to Ok and Cancel; the dialog opens with the
  // focus on its first field.
  void FormCreate(const char* faceName);
  // The caption: the application title, " - " and the translated word.
  void SetTitle(const char* word);
  // The dialog's own check of its input on Ok; false keeps it open.
  virtual bool CheckInput() { return true; }

  void cmdOkClick();
  void cmdCancelClick();

 private:
  void AddButtons();

  QBoxLayout* layout_;
  QBoxLayout* body_;
};

}  // namespace norvia
