#pragma once

#include <QRadioButton>

// One row of a dialog that offers a few choices and closes on the one chosen:
// a radio button whose every activation, a click, the keyboard or an
// assistive technology's "Press" or "Toggle" action, is a click. A plain
// radio button takes the accessible Toggle as a change of its check mark
// only, without `clicked`, and refuses it on the row already chosen.
class ChoiceRow : public QRadioButton {
    Q_OBJECT
public:
    explicit ChoiceRow(const QString &text, QWidget *parent = nullptr);
};
