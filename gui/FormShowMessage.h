#pragma once
// The program's own message box and its four entry functions.
//
// Every message, question and choice goes through this modal box. Besides its
// buttons the program itself can close it: a done predicate, polled while the
// box is open, closes it with 0 when the situation the message is about has
// gone (the stick was pulled out); a list provider keeps the choice list
// current; a text updater may change the text. Callers translate their texts.
//
// Results: 1 Ok, 6 Yes, 7 No or closed by the user, 0 closed by the done
// predicate.
#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QStackedWidget;
class QTimer;

namespace norvia {

class TWrapLabel;

// Asked with true when the box is shown, then with false on every tick;
// true closes the box with result 0.
using TDonePredicate = std::function<bool(bool at_show)>;
// Fills the given empty list with the current choices, on every tick.
using TListProvider = std::function<void(std::vector<std::string>& items)>;
// May change the shown text; asked once, on the first tick.
using TTextUpdater = std::function<void(std::string& text)>;

enum TMessageKind : std::int32_t { MessageOk = 1, MessageNo = 2, MessageYesNo = 3, MessageSelect = 7 };

enum TMessageResult : std::int32_t { ResultDone = 0, ResultOk = 1, ResultYes = 6, ResultNo = 7 };

int ShowOkMessage(const std::string& text, TDonePredicate done = {});
// The error box: a single button that answers No.
int ShowNoMessage(const std::string& text, TDonePredicate done = {}, TTextUpdater updater = {});
int ShowYesNoMessage(const std::string& text, TDonePredicate done = {});
// `items` and `selected` go in and come back as the box held them when it
// closed (the list provider may have changed them); `selected` is -1 when
// nothing was selected. An index beyond the items selects the first.
int ShowSelectMessage(const std::string& text, std::vector<std::string>& items, std::int32_t& selected,
                      TDonePredicate done = {}, TListProvider provider = {});

class TfrmShowMessage : public QDialog {
 public:
  TfrmShowMessage(QWidget* owner, const std::string& text, TMessageKind kind);
  ~TfrmShowMessage() override;

  // Shows the box modally and returns MessageResult. A done predicate that
  // already holds closes it before it is seen.
  int Execute();

  TTextUpdater TextUpdater;
  TListProvider ListProvider;
  TDonePredicate DonePredicate;

  // The select page's choices.
  void SetItems(const std::vector<std::string>& items, std::int32_t selected);
  std::vector<std::string> Items() const;
  std::int32_t SelectedIndex() const;

  TMessageKind MessageKind;
  std::string MessageText;
  std::int32_t MessageResult = ResultDone;

 protected:
  // The close box (and Escape) answers No.
  void reject() override;
  // The keys that scroll a text (the arrows up and down, the page keys, Home
  // and End, also with Ctrl) pressed on a button scroll the shown text, the
  // button keeping the focus, so that a keyboard reaches every line of a text
  // taller than the box. The select page's list keeps its own keys.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildLayout();
  // The text control of the page of MessageKind.
  TWrapLabel* KindLabel() const;
  TWrapLabel* AddPage(const char* page_name, const char* label_name);
  void AddButton(QWidget* page, const char* name, const QString& text, int left, TMessageResult result);
  // The kind's page with the text, the window fitted to the text's height.
  void FormShow();
  void FuncsTimerTimer();
  void RefreshChoices();
  void Finish(TMessageResult result);

  QStackedWidget* PageControl;
  // Each page's text: every line of it whole, however long its words.
  TWrapLabel* OkLabel;
  TWrapLabel* NoLabel;
  TWrapLabel* YesNoLabel;
  TWrapLabel* SelectLabel;
  TWrapLabel* NoneLabel;  // never shown: measures the text
  QComboBox* SelectComboBox;
  QTimer* FuncsTimer;
};

}  // namespace norvia
