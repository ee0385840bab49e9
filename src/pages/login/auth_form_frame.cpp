/*
 * Helpers for the sign-in screens: a scrolling, centred column capped at 480 pixels, plus logo,
 * glyph tile, title and muted labels styled from the theme.
 */
#include "pages/login/auth_form_frame.h"

#include "widgets/theme.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScrollArea>
#include <QVBoxLayout>

QVBoxLayout *AuthFormFrame::build(QWidget *screen)
{
    auto *outer = new QVBoxLayout(screen);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(screen);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);

    auto *canvas = new QWidget(scroll);
    auto *centre = new QHBoxLayout(canvas);
    centre->setContentsMargins(24, 32, 24, 32);
    auto *column = new QWidget(canvas);
    column->setMaximumWidth(480);
    // With stretches 1:100:1 the column takes nearly all of a narrow window; once it reaches 480
    // pixels the stretches absorb the rest and centre it.
    centre->addStretch(1);
    centre->addWidget(column, 100);
    centre->addStretch(1);
    scroll->setWidget(canvas);

    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // Keeps the form at the top instead of spreading it when the canvas is taller.
    layout->setAlignment(Qt::AlignTop);
    return layout;
}

QLabel *AuthFormFrame::logo(int size, QWidget *parent)
{
    const QPixmap source(QStringLiteral(":/brand/images/logo.png"));
    if (source.isNull())
        return tile(size, QStringLiteral("🛡"), 1.0, parent);
    QPixmap rounded(size, size);
    rounded.fill(Qt::transparent);
    {
        QPainter p(&rounded);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        // The corner radius is 22% of the side, for example 15.84 pixels on a 72-pixel logo.
        clip.addRoundedRect(QRectF(0, 0, size, size), size * 0.22, size * 0.22);
        p.setClipPath(clip);
        // The source is scaled into the square and clipped to the rounded path.
        p.drawPixmap(QRect(0, 0, size, size), source);
    }
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("brandLogo"));
    label->setPixmap(rounded);
    label->setFixedSize(size, size);
    return label;
}

QLabel *AuthFormFrame::tile(int size, const QString &glyph, double opacity, QWidget *parent)
{
    QColor fill = Theme::scheme().primaryContainer;
    // The opacity goes into the fill's alpha, which HexArgb keeps in the stylesheet.
    fill.setAlphaF(opacity);
    auto *label = new QLabel(glyph, parent);
    label->setObjectName(QStringLiteral("brandTile"));
    label->setAlignment(Qt::AlignCenter);
    label->setFixedSize(size, size);
    label->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: %3px; font-size: %4px;")
                             .arg(fill.name(QColor::HexArgb), Theme::scheme().onPrimaryContainer.name())
                             .arg(size / 4)
                             .arg(size / 2));
    return label;
}

QLabel *AuthFormFrame::title(const QString &text, int pointSize, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPointSize(pointSize);
    f.setBold(true);
    label->setFont(f);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QLabel *AuthFormFrame::muted(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::scheme().onSurfaceVariant.name()));
    return label;
}
