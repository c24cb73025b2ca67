#pragma once
// Building blocks of the windows' layouts: the program's window frame,
// captions that are translated with their window, rows of caption and field in
// a grid, buttons, and labels that show data.
#include <QString>
#include <Qt>

class QGridLayout;
class QLabel;
class QPushButton;
class QRect;
class QWidget;

namespace norvia {

// The frame of the program's windows, which have a fixed size: a title bar
// with the system menu, minimise and close, and no maximise.
constexpr Qt::WindowFlags kProgramWindowFlags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                                Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                                Qt::WindowCloseButtonHint;

// An English caption as the layout holds it; TranslateComponent translates it
// with its window. Mark the text with N_ where it is written.
QString Caption(const char* english);

// Puts "caption" and the field into row `row` of the grid, at the column pair
// `pair` (columns 2 x pair and 2 x pair + 1); the field spans `span` pairs.
// The caption is the field's buddy.
QLabel* AddField(QGridLayout* grid, int row, int pair, const char* caption, QWidget* field, int span = 1);

// A button that never becomes the window's default, with a caption.
QPushButton* NewButton(QWidget* parent, const char* name, const char* caption);

// A label placed at `geometry`; a caption given here is translated with its window.
QLabel* NewLabel(QWidget* parent, const char* name, const QRect& geometry, const QString& text = {});

// A label that shows data: the program sets its text, translation leaves it alone.
QLabel* NewValueLabel(QWidget* parent, const char* name);
QLabel* NewValueLabel(QWidget* parent, const char* name, const QRect& geometry);

}  // namespace norvia
