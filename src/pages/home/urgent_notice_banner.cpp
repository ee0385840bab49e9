/*
 * Shows the current urgent notice from the container as one clickable tile and hides the whole
 * banner when there is none. present ignores a notice with the same id and content, otherwise
 * drops the old tile and builds a new one. The tile uses theme-dependent amber colours, shows the
 * title or else the content, and offers a view label and a close button; both callbacks are
 * supplied by the banner and mark the notice read, opening its detail only on a tap.
 */
#include "pages/home/urgent_notice_banner.h"

#include "pages/home/notice_panel.h"
#include "providers/app_data_providers.h"
#include "state/container.h"
#include "widgets/clamped_label.h"
#include "widgets/line_icon.h"
#include "widgets/plain_label.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Amber, darker on the light theme's pale ground and the other way round.
struct BannerColours {
    QColor text;
    QColor background;
    QColor border;
};

// The border is the same half-transparent amber on both themes; only text and background swap
// between light-on-dark and dark-on-pale.
BannerColours bannerColours()
{
    QColor border(0xFF, 0xB3, 0x00);
    border.setAlphaF(0.5);
    if (Theme::isDark())
        return {QColor(0xFF, 0xD5, 0x4F), QColor(0x3E, 0x30, 0x00), border};
    return {QColor(0x6D, 0x4C, 0x00), QColor(0xFF, 0xF8, 0xE1), border};
}

} // namespace

UrgentNoticeBanner::UrgentNoticeBanner(Container &container, QWidget *parent) : QWidget(parent), m_container(container)
{
    setObjectName(QStringLiteral("urgentNoticeBanner"));
    auto *col = new QVBoxLayout(this);
    // The bottom margin spaces the tile from what follows, and vanishes with the banner when it is
    // hidden.
    col->setContentsMargins(0, 0, 0, 14);
    m_container.watch(urgentTgNoticeProvider, this, [this](const std::optional<TgNotice> &n) { present(n); });
}

void UrgentNoticeBanner::present(const std::optional<TgNotice> &notice)
{
    // A re-emitted notice with equal id and content keeps the existing tile; a content change
    // under the same id rebuilds it.
    if (notice && m_notice && notice->id == m_notice->id && notice->content == m_notice->content)
        return;
    m_notice = notice;
    if (m_tile) {
        // Often reached from the tile's own click: it goes on a later turn.
        m_tile->hide();
        m_tile->deleteLater();
        m_tile = nullptr;
    }
    // With no notice the banner hides and m_notice is already reset to empty.
    setVisible(notice.has_value());
    if (!notice)
        return;
    // Each callback captures its own copy of the notice, so it does not depend on m_notice, which
    // a later present may replace.
    const TgNotice n = *notice;
    m_tile = new _UrgentBannerTile(
        n,
        [this, n] {
            markNoticeRead(m_container, n.id);
            showNoticeDetail(this, n);
        },
        [this, n] { markNoticeRead(m_container, n.id); }, this);
    layout()->addWidget(m_tile);
}

_UrgentBannerTile::_UrgentBannerTile(const TgNotice &notice, std::function<void()> onOpen,
                                     std::function<void()> onClose, QWidget *parent)
    : QFrame(parent), m_onOpen(std::move(onOpen))
{
    setObjectName(QStringLiteral("urgentBannerTile"));
    setCursor(Qt::PointingHandCursor);
    const BannerColours c = bannerColours();
    setStyleSheet(QStringLiteral("#urgentBannerTile { background: %1; border: 1px solid %2; border-radius: 12px; }")
                      .arg(c.background.name(), c.border.name(QColor::HexArgb)));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 6, 10);
    row->setSpacing(10);
    auto *icon = new PlainLabel(this);
    // Rendered at the device pixel ratio so the icon stays sharp on high-density screens.
    icon->setPixmap(LineIcon::pixmap(LineIconKind::campaign, c.text, 20, devicePixelRatioF()));
    icon->setFixedSize(20, 20);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    m_text = new ClampedLabel(2, this);
    m_text->setObjectName(QStringLiteral("bannerText"));
    QFont f = m_text->font();
    f.setPixelSize(13);
    f.setWeight(QFont::DemiBold);
    m_text->setFont(f);
    m_text->setColor(c.text);
    const QString title = notice.title();
    // A notice with an empty title shows its content instead.
    m_text->setText(title.isEmpty() ? notice.content : title);
    row->addWidget(m_text, 1, Qt::AlignVCenter);
    auto *view = new PlainLabel(QStringLiteral("查看"), this);
    view->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; font-weight: 600;").arg(c.text.name()));
    row->addWidget(view, 0, Qt::AlignVCenter);
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("bannerClose"));
    m_close->setIcon(LineIcon::icon(LineIconKind::close, c.text, 16));
    m_close->setIconSize(QSize(16, 16));
    m_close->setAutoRaise(true);
    m_close->setToolTip(QStringLiteral("关闭"));
    m_close->setAccessibleName(QStringLiteral("关闭"));
    row->addWidget(m_close, 0, Qt::AlignVCenter);
    connect(m_close, &QToolButton::clicked, this, [onClose] { onClose(); });
}

QString _UrgentBannerTile::headline() const { return m_text->text(); }

void _UrgentBannerTile::mouseReleaseEvent(QMouseEvent *event)
{
    // Opens only on a left-button release still inside the tile, so dragging out cancels; the
    // close button handles its own clicks.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onOpen)
        m_onOpen();
    QFrame::mouseReleaseEvent(event);
}
