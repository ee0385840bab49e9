/*
 * Static builders for the account screens' look. build covers the screen with a frameless scroll
 * area whose canvas centres one column between equal stretches. It returns that column's layout
 * for the screen to fill from the top. Each other builder returns one new widget styled from
 * Theme::scheme() as it is built: the logo (the bundled image clipped round, or an icon tile when
 * it will not load), the tile, title and muted labels, and three kinds of button.
 */
#include "pages/shared/auth_form_frame.h"

#include "widgets/busy_button.h"
#include "widgets/plain_label.h"
#include "widgets/theme.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

QVBoxLayout *AuthFormFrame::build(QWidget *screen)
{
    auto *outer = new QVBoxLayout(screen);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(screen);
    // A resizable widget makes the canvas follow the viewport's width, so the stretches can centre
    // the column; only content taller than the viewport scrolls.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);

    auto *canvas = new QWidget(scroll);
    auto *centre = new QHBoxLayout(canvas);
    centre->setContentsMargins(24, 32, 24, 32);
    auto *column = new QWidget(canvas);
    column->setMaximumWidth(480);
    centre->addStretch(1);
    // With stretch 100 against 1 on each side, the column takes nearly all the width until it
    // reaches its 480 maximum. For example, with 1000 pixels free inside the margins, the column
    // stops at 480 and each side stretch gets 260.
    centre->addWidget(column, 100);
    centre->addStretch(1);
    scroll->setWidget(canvas);

    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // AlignTop stacks the items at the top instead of spreading them over a tall screen.
    layout->setAlignment(Qt::AlignTop);
    return layout;
}

QLabel *AuthFormFrame::logo(int size, QWidget *parent)
{
    // A QImage: a QPixmap loaded by name would stay in the pixmap cache at its
    // full 512 x 512 (1 MB) for the rest of the run.
    const QImage source(QStringLiteral(":/brand/images/logo.png"));
    // A missing or unreadable asset gives the shield tile at full opacity instead.
    if (source.isNull())
        return tile(size, LineIconKind::shield, 1.0, parent);
    QPixmap rounded(size, size);
    // The transparent fill keeps the corners outside the clip see-through.
    rounded.fill(Qt::transparent);
    {
        // The painter has its own block, so painting has ended before the pixmap is given to the
        // label.
        QPainter p(&rounded);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        // The corner radius is 22% of the size; a 64-pixel logo gets 14.08-pixel corners.
        clip.addRoundedRect(QRectF(0, 0, size, size), size * 0.22, size * 0.22);
        p.setClipPath(clip);
        // drawImage scales the whole source into the size x size square.
        p.drawImage(QRect(0, 0, size, size), source);
    }
    auto *label = new PlainLabel(parent);
    label->setObjectName(QStringLiteral("brandLogo"));
    label->setPixmap(rounded);
    label->setFixedSize(size, size);
    return label;
}

QLabel *AuthFormFrame::tile(int size, LineIconKind icon, double opacity, QWidget *parent)
{
    QColor fill = Theme::scheme().primaryContainer;
    // Only the fill is faded by `opacity`; the icon drawn on it stays opaque.
    fill.setAlphaF(opacity);
    auto *label = new PlainLabel(parent);
    label->setObjectName(QStringLiteral("brandTile"));
    label->setAlignment(Qt::AlignCenter);
    label->setFixedSize(size, size);
    // The icon is half the tile, and the radius below is a quarter by integer division: size 64
    // gives a 32-pixel icon and 16-pixel corners, and size 70 gives 35 and 17.
    label->setPixmap(LineIcon::pixmap(icon, Theme::scheme().onPrimaryContainer, size / 2, label->devicePixelRatioF()));
    label->setStyleSheet(
        QStringLiteral("background: %1; border-radius: %2px;").arg(fill.name(QColor::HexArgb)).arg(size / 4));
    return label;
}

QLabel *AuthFormFrame::title(const QString &text, int pointSize, QWidget *parent)
{
    auto *label = new PlainLabel(text, parent);
    QFont f = label->font();
    f.setPointSize(pointSize);
    f.setBold(true);
    label->setFont(f);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QLabel *AuthFormFrame::muted(const QString &text, QWidget *parent)
{
    auto *label = new PlainLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    // Word wrap lets long text break within the column instead of widening it.
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::scheme().onSurfaceVariant.name()));
    return label;
}

BusyButton *AuthFormFrame::primaryButton(const QString &text, QWidget *parent)
{
    const ColorScheme &scheme = Theme::scheme();
    auto *b = new BusyButton(text, parent);
    b->setObjectName(QStringLiteral("primaryButton"));
    b->setMinimumHeight(48);
    b->setCursor(Qt::PointingHandCursor);
    QColor busyFill = scheme.primary;
    // The disabled look keeps the text colour and lays the primary fill at 75% alpha.
    busyFill.setAlphaF(0.75);
    b->setStyleSheet(
        QStringLiteral("QPushButton#primaryButton { background: %1; color: %2; border: none; border-radius: 12px;"
                       " font-size: 15px; font-weight: 600; }"
                       "QPushButton#primaryButton:disabled { background: %3; color: %2; }")
            .arg(scheme.primary.name(), scheme.onPrimary.name(), busyFill.name(QColor::HexArgb)));
    b->setSpinnerColor(Qt::white);
    return b;
}

QPushButton *AuthFormFrame::outlinedButton(const QString &text, QWidget *parent)
{
    const ColorScheme &scheme = Theme::scheme();
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QStringLiteral("outlinedButton"));
    b->setMinimumHeight(46);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(
        QStringLiteral("QPushButton#outlinedButton { background: transparent; color: %1; border: 1px solid %2;"
                       " border-radius: 12px; font-size: 14px; }")
            .arg(scheme.primary.name(), scheme.outline.name()));
    return b;
}

QPushButton *AuthFormFrame::textButton(const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QStringLiteral("textButton"));
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(
        QStringLiteral("QPushButton#textButton { background: transparent; color: %1; border: none; padding: 6px 8px; }")
            .arg(Theme::scheme().primary.name()));
    return b;
}
