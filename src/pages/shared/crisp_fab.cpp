/*
 * A round chat button floating over a screen. It watches its parent's resize and show events to
 * move back into the lower right corner and raise itself above siblings added later. A press opens
 * customer service with no account data.
 */
#include "pages/shared/crisp_fab.h"

#include "pages/screen_slots.h"
#include "widgets/line_icon.h"
#include "widgets/theme.h"

#include <QEvent>

CrispFab::CrispFab(QWidget *screen) : QToolButton(screen)
{
    const ColorScheme &scheme = Theme::scheme();
    setIcon(LineIcon::icon(LineIconKind::headset, scheme.onPrimaryContainer, 24));
    setIconSize(QSize(24, 24));
    setToolTip(QStringLiteral("在线客服"));
    setAccessibleName(QStringLiteral("在线客服"));
    setFixedSize(56, 56);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QToolButton { background: %1; color: %2; border: none; border-radius: 16px; }")
                      .arg(scheme.primaryContainer.name(), scheme.onPrimaryContainer.name()));
    // The chat opens without any account data: nobody is signed in here.
    connect(this, &QToolButton::clicked, this,
            [this] { openCustomerService(this, std::nullopt, std::nullopt, std::nullopt); });
    screen->installEventFilter(this);
    place();
    raise();
}

bool CrispFab::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        place();
        raise();
    }
    // The event is passed on, never consumed, so the screen still gets its resize and show.
    return QToolButton::eventFilter(watched, event);
}

void CrispFab::place()
{
    if (QWidget *p = parentWidget())
        move(p->width() - width() - 16, p->height() - height() - 16);
}
