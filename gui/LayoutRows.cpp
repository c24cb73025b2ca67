#include "gui/LayoutRows.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace norvia {

QString Caption(const char* english) { return QString::fromUtf8(english); }

QLabel* AddField(QGridLayout* grid, int row, int pair, const char* caption, QWidget* field, int span) {
  auto* label = new QLabel(Caption(caption));
  label->setBuddy(field);
  grid->addWidget(label, row, 2 * pair);
  grid->addWidget(field, row, 2 * pair + 1, 1, 2 * span - 1);
  return label;
}

QPushButton* NewButton(QWidget* parent, const char* name, const char* caption) {
  auto* button = new QPushButton(Caption(caption), parent);
  button->setObjectName(name);
  button->setAutoDefault(false);
  return button;
}

QLabel* NewLabel(QWidget* parent, const char* name, const QRect& geometry, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setGeometry(geometry);
  return label;
}

QLabel* NewValueLabel(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setProperty("norviaNoTranslate", true);
  label->setTextFormat(Qt::PlainText);  // data from the data base or the station, never markup
  return label;
}

QLabel* NewValueLabel(QWidget* parent, const char* name, const QRect& geometry) {
  QLabel* label = NewValueLabel(parent, name);
  label->setGeometry(geometry);
  return label;
}

}  // namespace norvia
