// Small widgets and helpers the settings dialogs share: a titled group of radio buttons that
// reads and writes one item index, and a horizontal track bar whose label follows its position.
#pragma once

#include <QGroupBox>
#include <QSlider>
#include <QStringList>

#include <vector>

class QButtonGroup;
class QDialog;
class QLayout;
class QLabel;
class QRadioButton;

namespace kaplor {

// A titled group of exclusive radio buttons laid out in `columns` columns; the item index is
// the number of the checked button, -1 for none.
class RadioGroup : public QGroupBox {
  public:
    RadioGroup(const QString& name, const QString& title, const QStringList& items, int columns = 1,
               QWidget* parent = nullptr);
    int itemIndex() const;
    // An index outside the items unchecks every button.
    void setItemIndex(int index);
    QRadioButton* item(int index) const { return buttons_.at(static_cast<size_t>(index)); }
    int count() const { return static_cast<int>(buttons_.size()); }

  private:
    QButtonGroup* group_;
    std::vector<QRadioButton*> buttons_;
};

// A horizontal track bar from `minimum` to `maximum` with a tick at every step.
QSlider* makeTrackBar(const QString& name, int minimum, int maximum, QWidget* parent = nullptr);
// Makes `label` show the position of `bar` in decimal now and whenever it moves.
void followTrackBar(QSlider* bar, QLabel* label);

// Puts `body` above a right-aligned OK / Cancel pair (OK is the default button and accepts; Cancel
// and Escape reject) and gives the dialog a fixed size.
void finishDialog(QDialog* dialog, QLayout* body, const QString& okName, const QString& cancelName);

// A QLabel with an object name, for the few labels tests and handlers look up.
QLabel* makeLabel(const QString& name, const QString& text, QWidget* parent = nullptr);

} // namespace kaplor
