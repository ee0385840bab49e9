/*
 * Fans a theme change out through one process-wide signal: Themed::applied() emits it, follow()
 * and onChange() connect callbacks scoped to an owner, and styleSheet() attaches a named helper to
 * the widget that recomputes its sheet from the current scheme on every emission.
 */
#include "widgets/themed.h"

#include "widgets/theme.h"

#include <QWidget>

namespace {

// The hook's one sender: apply() emits, registered owners restyle.
class ThemeHook : public QObject {
    Q_OBJECT
public:
    static ThemeHook &instance()
    {
        // Never deleted, so it outlives every owner connected to it.
        static ThemeHook *hook = new ThemeHook; // lives as long as the process
        return *hook;
    }
Q_SIGNALS:
    void applied();
};

// A widget's style sheet as a function of the scheme, kept on the widget.
class ThemedSheet : public QObject {
public:
    explicit ThemedSheet(QWidget *widget) : QObject(widget), m_widget(widget)
    {
        setObjectName(QStringLiteral("_themedSheet"));
        connect(&ThemeHook::instance(), &ThemeHook::applied, this, &ThemedSheet::restyle);
    }
    void set(std::function<QString(const ColorScheme &)> sheet)
    {
        m_sheet = std::move(sheet);
        restyle();
    }
    void restyle()
    {
        const QString sheet = m_sheet ? m_sheet(Theme::scheme()) : QString();
        // Comparing first skips setStyleSheet's re-polish when the new scheme yields the same
        // text.
        if (m_widget->styleSheet() != sheet)
            m_widget->setStyleSheet(sheet);
    }

private:
    QWidget *m_widget;
    std::function<QString(const ColorScheme &)> m_sheet;
};

} // namespace

void Themed::applied() { Q_EMIT ThemeHook::instance().applied(); }

void Themed::follow(QObject *owner, std::function<void()> restyle)
{
    restyle();
    onChange(owner, std::move(restyle));
}

void Themed::onChange(QObject *owner, std::function<void()> restyle)
{
    // With owner as context, the connection ends when owner is destroyed.
    QObject::connect(&ThemeHook::instance(), &ThemeHook::applied, owner, std::move(restyle));
}

void Themed::styleSheet(QWidget *widget, std::function<QString(const ColorScheme &)> sheet)
{
    ThemedSheet *themed = nullptr;
    // Found by object name, so repeated calls reuse one helper and one connection instead of
    // stacking restyles.
    for (QObject *child : widget->children()) {
        if (child->objectName() == QLatin1String("_themedSheet")) {
            themed = static_cast<ThemedSheet *>(child);
            break;
        }
    }
    if (!themed)
        themed = new ThemedSheet(widget);
    themed->set(std::move(sheet));
}

#include "themed.moc"
