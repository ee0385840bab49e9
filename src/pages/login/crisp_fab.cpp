/*
 * A 56x56 round button pinned to the bottom-right corner of the screen widget it is created on,
 * which calls a shared opener with itself when clicked. It watches its parent for resize and show
 * events to move back into the corner and stay above the parent's other children. The opener is
 * one function-local static for the whole process, so setting it changes what every existing and
 * future button does.
 */
#include "pages/login/crisp_fab.h"

#include "widgets/theme.h"

#include <QEvent>

namespace {
CrispFab::Opener &opener()
{
    // Empty until setOpener is called; until then a click does nothing.
    static CrispFab::Opener fn;
    return fn;
}
} // namespace

CrispFab::CrispFab(QWidget *screen) : QToolButton(screen)
{
    const ColorScheme &scheme = Theme::scheme();
    setText(QStringLiteral("🎧"));
    setToolTip(QStringLiteral("在线客服"));
    setFixedSize(56, 56);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QToolButton { background: %1; color: %2; border-radius: 16px; font-size: 22px; }")
                      .arg(scheme.primaryContainer.name(), scheme.onPrimaryContainer.name()));
    // The opener is read at click time, not captured here, so a later setOpener also reaches
    // buttons built before it.
    connect(this, &QToolButton::clicked, this, [this] {
        if (opener())
            opener()(this);
    });
    screen->installEventFilter(this);
    // Placed once now because the parent may already have its final size and send no further
    // resize.
    place();
    raise();
}

void CrispFab::setOpener(Opener fn)
{
    // Replaces the one shared opener; passing an empty function turns all clicks back into no-ops.
    opener() = std::move(fn);
}

bool CrispFab::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        place();
        raise();
    }
    // The event is passed on to the base filter, so the parent still receives its resize and show.
    return QToolButton::eventFilter(watched, event);
}

void CrispFab::place()
{
    // Keeps a 16 px margin on both sides: on a 400x800 parent the button lands at (328, 728).
    if (QWidget *p = parentWidget())
        move(p->width() - width() - 16, p->height() - height() - 16);
}
