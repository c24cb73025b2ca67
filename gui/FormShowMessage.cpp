#include "gui/FormShowMessage.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <optional>

#include "core/QMLanguage.h"
#include "gui/ModifyFonts.h"
#include "gui/WrapLabel.h"

namespace norvia {

namespace {

constexpr int kClientWidth = 434;
constexpr int kShownHeight = 260;
constexpr int kTextLeft = 7;
constexpr int kTextTop = 7;
constexpr int kTextWidth = 420;
// Between the text and its frame.
constexpr int kTextMargin = 3;
constexpr int kButtonSize = 40;
// Room under the text: the buttons, and on the select page also the list.
constexpr int kButtonBand = 70;
constexpr int kSelectBand = 110;
// How often the callbacks are polled while the box is open.
constexpr int kPollMs = 10;
// Room that the window's title bar and frame take on the screen.
constexpr int kWindowFrameRoom = 64;

QString ToQt(const std::string& text) { return QString::fromStdString(text); }

// A page's text control lies in the viewport of its scroll area, on the page.
QScrollArea* AreaOf(const TWrapLabel* label) {
  return static_cast<QScrollArea*>(label->parentWidget()->parentWidget());
}
QWidget* PageOf(const TWrapLabel* label) { return AreaOf(label)->parentWidget(); }

// What a key that scrolls a text view does to the text's scroll bar; none
// for any other key.
std::optional<QAbstractSlider::SliderAction> ScrollAction(const QKeyEvent& event) {
  const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
  const bool control = modifiers == Qt::ControlModifier;
  if (modifiers != Qt::NoModifier && !control) return std::nullopt;
  switch (event.key()) {
    case Qt::Key_Home: return QAbstractSlider::SliderToMinimum;
    case Qt::Key_End: return QAbstractSlider::SliderToMaximum;
    default: break;
  }
  if (control) return std::nullopt;
  switch (event.key()) {
    case Qt::Key_Up: return QAbstractSlider::SliderSingleStepSub;
    case Qt::Key_Down: return QAbstractSlider::SliderSingleStepAdd;
    case Qt::Key_PageUp: return QAbstractSlider::SliderPageStepSub;
    case Qt::Key_PageDown: return QAbstractSlider::SliderPageStepAdd;
    default: return std::nullopt;
  }
}

std::string JoinLines(const std::vector<std::string>& items) {
  std::string joined;
  for (const std::string& item : items) joined += item + "\n";
  return joined;
}

}  // namespace

TfrmShowMessage::TfrmShowMessage(QWidget* owner, const std::string& text, TMessageKind kind)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      MessageKind(kind),
      MessageText(text) {
  setObjectName("frmShowMessage");
  setWindowTitle(QApplication::applicationDisplayName());
  BuildLayout();
  ModifyFontsFor(this, QStringLiteral("HelveticaNeueLT W1G 55 Roman"));
  FuncsTimer = new QTimer(this);
  FuncsTimer->setObjectName("FuncsTimer");
  FuncsTimer->setSingleShot(true);
  FuncsTimer->setInterval(kPollMs);
  connect(FuncsTimer, &QTimer::timeout, this, &TfrmShowMessage::FuncsTimerTimer);
}

TfrmShowMessage::~TfrmShowMessage() = default;

TWrapLabel* TfrmShowMessage::AddPage(const char* page_name, const char* label_name) {
  auto* page = new QWidget(PageControl);
  page->setObjectName(page_name);
  // Messages carry paths and reasons from the system, which the user must be
  // able to read whole: the text wraps, within a word (a path) longer than a
  // line too, and scrolls where the screen cannot hold the box it needs.
  auto* area = new QScrollArea(page);
  area->setObjectName(QString::fromLatin1(label_name) + "Area");
  area->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  area->setWidgetResizable(true);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The buttons keep the keyboard, so that Enter and Escape answer as they
  // would without the area; the box scrolls the text for them (eventFilter).
  area->setFocusPolicy(Qt::NoFocus);
  auto* label = new TWrapLabel;
  label->setObjectName(label_name);
  label->setAlignment(Qt::AlignCenter);
  label->setMargin(kTextMargin);
  // A label keeps telling its height for a width only while it wraps, and by
  // that the area gives it the height of all its lines.
  label->setWordWrap(true);
  label->setAutoFillBackground(true);
  QPalette palette = label->palette();
  palette.setColor(QPalette::Window, Qt::white);
  palette.setColor(QPalette::WindowText, Qt::black);
  label->setPalette(palette);
  area->setWidget(label);
  PageControl->addWidget(page);
  return label;
}

void TfrmShowMessage::AddButton(QWidget* page, const char* name, const QString& text, int left,
                                TMessageResult result) {
  auto* button = new QPushButton(page);
  button->setObjectName(name);
  button->setToolTip(text);
  button->setAccessibleName(text);
  const QStyle::StandardPixmap glyph = result == ResultNo ? QStyle::SP_DialogNoButton
                                       : result == ResultYes ? QStyle::SP_DialogYesButton
                                                             : QStyle::SP_DialogOkButton;
  button->setIcon(style()->standardIcon(glyph));
  button->setIconSize(QSize(24, 24));
  button->setGeometry(left, 0, kButtonSize, kButtonSize);  // moved to the bottom by FormShow
  connect(button, &QPushButton::clicked, this, [this, result] { Finish(result); });
  button->installEventFilter(this);
}

void TfrmShowMessage::BuildLayout() {
  PageControl = new QStackedWidget(this);
  PageControl->setObjectName("PageControl");
  const int centre = (kClientWidth - kButtonSize) / 2;
  const int left = 60;
  const int right = kClientWidth - 60 - kButtonSize;

  OkLabel = AddPage("OkTS", "OkLabel");
  AddButton(PageOf(OkLabel), "cmdOkOk", QString::fromStdString(_("Ok")), centre, ResultOk);
  NoLabel = AddPage("NoTS", "NoLabel");
  AddButton(PageOf(NoLabel), "cmdNoNo", QString::fromStdString(_("No")), centre, ResultNo);
  YesNoLabel = AddPage("YesNoTS", "YesNoLabel");
  AddButton(PageOf(YesNoLabel), "cmdYesNoYes", QString::fromStdString(_("Yes")), left, ResultYes);
  AddButton(PageOf(YesNoLabel), "cmdYesNoNo", QString::fromStdString(_("No")), right, ResultNo);
  SelectLabel = AddPage("SelectTS", "SelectLabel");
  // The list lies above the buttons, and Tab reaches it first.
  SelectComboBox = new QComboBox(PageOf(SelectLabel));
  SelectComboBox->setObjectName("SelectComboBox");
  AddButton(PageOf(SelectLabel), "cmdSelectYes", QString::fromStdString(_("Yes")), left, ResultYes);
  AddButton(PageOf(SelectLabel), "cmdSelectNo", QString::fromStdString(_("No")), right, ResultNo);
  auto* none = new QWidget(PageControl);
  none->setObjectName("NoneTS");
  PageControl->addWidget(none);
  NoneLabel = new TWrapLabel(none);
  NoneLabel->setObjectName("NoneLabel");
  NoneLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  NoneLabel->setMargin(kTextMargin);
}

void TfrmShowMessage::SetItems(const std::vector<std::string>& items, std::int32_t selected) {
  SelectComboBox->clear();
  for (const std::string& item : items) SelectComboBox->addItem(ToQt(item));
  if (selected >= SelectComboBox->count()) selected = 0;
  SelectComboBox->setCurrentIndex(SelectComboBox->count() == 0 ? -1 : selected);
}

std::vector<std::string> TfrmShowMessage::Items() const {
  std::vector<std::string> items;
  for (int i = 0; i < SelectComboBox->count(); ++i) items.push_back(SelectComboBox->itemText(i).toStdString());
  return items;
}

std::int32_t TfrmShowMessage::SelectedIndex() const { return SelectComboBox->currentIndex(); }

TWrapLabel* TfrmShowMessage::KindLabel() const {
  switch (MessageKind) {
    case MessageNo: return NoLabel;
    case MessageYesNo: return YesNoLabel;
    case MessageSelect: return SelectLabel;
    case MessageOk: break;
  }
  return OkLabel;
}

void TfrmShowMessage::FormShow() {
  TWrapLabel* text_control = KindLabel();
  PageControl->setCurrentWidget(PageOf(text_control));
  text_control->setText(ToQt(MessageText));

  // The text is measured in the width that its lines get inside the frame.
  const int band = MessageKind == MessageSelect ? kSelectBand : kButtonBand;
  const int frame = AreaOf(text_control)->frameWidth();
  NoneLabel->setText(ToQt(MessageText));
  const int needed = NoneLabel->heightForWidth(kTextWidth - 2 * frame) + 2 * frame;
  const int grow = needed - (kShownHeight - kTextTop - band) + 11;
  int height = kShownHeight + std::max(grow, 0);
  // The whole box stays on the screen, its buttons too; the text scrolls.
  if (const QScreen* shown_on = screen()) {
    height = std::max(kShownHeight, std::min(height, shown_on->availableGeometry().height() - kWindowFrameRoom));
  }

  setFixedSize(kClientWidth, height);
  PageControl->setGeometry(0, 0, kClientWidth, height);
  for (TWrapLabel* label : {OkLabel, NoLabel, YesNoLabel, SelectLabel}) {
    const int label_band = label == SelectLabel ? kSelectBand : kButtonBand;
    AreaOf(label)->setGeometry(kTextLeft, kTextTop, kTextWidth, height - kTextTop - label_band);
    for (auto* button : PageOf(label)->findChildren<QPushButton*>()) {
      button->move(button->x(), height - kButtonSize - 15);
    }
  }
  SelectComboBox->setGeometry(kTextLeft, height - kSelectBand + 10, kTextWidth, 26);
  // The keyboard starts on the list, or on the first button, which keeps it
  // while the keys that scroll move the text. Enter answers with the first
  // button (Yes: the entry the list shows is chosen) unless the focus is on
  // another button.
  auto* first_button = PageOf(text_control)->findChild<QPushButton*>();
  first_button->setDefault(true);
  if (MessageKind == MessageSelect) SelectComboBox->setFocus();
  else first_button->setFocus();
}

int TfrmShowMessage::Execute() {
  FormShow();
  if (DonePredicate && DonePredicate(true)) {
    MessageResult = ResultDone;
    return MessageResult;
  }
  if (DonePredicate || ListProvider || TextUpdater) FuncsTimer->start();
  exec();
  FuncsTimer->stop();
  return MessageResult;
}

void TfrmShowMessage::RefreshChoices() {
  std::vector<std::string> items;
  ListProvider(items);
  if (JoinLines(items) == JoinLines(Items())) return;
  const std::string remembered =
      SelectComboBox->currentIndex() < 0 ? std::string() : SelectComboBox->currentText().toStdString();
  const auto found = std::find(items.begin(), items.end(), remembered);
  SetItems(items, found == items.end() ? 0 : static_cast<std::int32_t>(found - items.begin()));
}

void TfrmShowMessage::FuncsTimerTimer() {
  bool keep = false;
  if (TextUpdater) {
    std::string text = MessageText;
    TextUpdater(text);
    if (text != MessageText) {
      MessageText = text;
      for (TWrapLabel* label : {OkLabel, NoLabel, YesNoLabel, SelectLabel, NoneLabel}) label->setText(ToQt(MessageText));
    }
  }
  if (MessageKind == MessageSelect && ListProvider) {
    RefreshChoices();
    keep = true;
  }
  if (DonePredicate) {
    if (DonePredicate(false)) {
      Finish(ResultDone);
      return;
    }
    keep = true;
  }
  if (keep) FuncsTimer->start();
}

void TfrmShowMessage::Finish(TMessageResult result) {
  FuncsTimer->stop();
  MessageResult = result;
  done(result);
}

void TfrmShowMessage::reject() { Finish(ResultNo); }

bool TfrmShowMessage::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    if (const auto action = ScrollAction(*static_cast<QKeyEvent*>(event))) {
      AreaOf(KindLabel())->verticalScrollBar()->triggerAction(*action);
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

namespace {

int ShowMessageBox(const std::string& text, TMessageKind kind, TDonePredicate done, TTextUpdater updater = {}) {
  TfrmShowMessage box(nullptr, text, kind);
  box.DonePredicate = std::move(done);
  box.TextUpdater = std::move(updater);
  return box.Execute();
}

}  // namespace

int ShowOkMessage(const std::string& text, TDonePredicate done) {
  return ShowMessageBox(text, MessageOk, std::move(done));
}

int ShowNoMessage(const std::string& text, TDonePredicate done, TTextUpdater updater) {
  return ShowMessageBox(text, MessageNo, std::move(done), std::move(updater));
}

int ShowYesNoMessage(const std::string& text, TDonePredicate done) {
  return ShowMessageBox(text, MessageYesNo, std::move(done));
}

int ShowSelectMessage(const std::string& text, std::vector<std::string>& items, std::int32_t& selected,
                      TDonePredicate done, TListProvider provider) {
  TfrmShowMessage box(nullptr, text, MessageSelect);
  box.DonePredicate = std::move(done);
  box.ListProvider = std::move(provider);
  box.SetItems(items, selected);
  const int result = box.Execute();
  items = box.Items();
  selected = box.SelectedIndex();
  return result;
}

}  // namespace norvia
