/*
 * Gives ChoiceRow its own accessibility interface, so that both the assistive Press and Toggle
 * actions become click(). The first constructor installs the factory, and Qt asks that factory for
 * widgets of class ChoiceRow.
 */
#include "widgets/choice_row.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace {

class ChoiceRowAccessible : public QAccessibleWidget {
public:
    explicit ChoiceRowAccessible(ChoiceRow *row) : QAccessibleWidget(row, QAccessible::RadioButton) {}

    QString text(QAccessible::Text t) const override
    {
        // Falls back to the row's text when the accessible name has been cleared.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return row()->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = row()->isChecked();
        return s;
    }
    QStringList actionNames() const override
    {
        // Press and Toggle come first, ahead of the base widget's actions.
        return QStringList{pressAction(), toggleAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &action) override
    {
        if (action == pressAction() || action == toggleAction()) {
            // A disabled row ignores assistive actions, just as it ignores clicks.
            if (row()->isEnabled())
                row()->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    ChoiceRow *row() const { return static_cast<ChoiceRow *>(widget()); }
};

QAccessibleInterface *choiceRowFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("ChoiceRow") && object && object->isWidgetType())
        return new ChoiceRowAccessible(static_cast<ChoiceRow *>(object));
    return nullptr;
}

} // namespace

ChoiceRow::ChoiceRow(const QString &text, QWidget *parent) : QRadioButton(text, parent)
{
    // A static local, so the installation runs once, on the first row built, however many rows
    // follow.
    static const bool installed = [] {
        QAccessible::installFactory(choiceRowFactory);
        return true;
    }();
    Q_UNUSED(installed);
    setAccessibleName(text);
}
