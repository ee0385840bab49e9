/*
 * Builds the community sheet: a fixed heading, then a host widget whose contents are rebuilt from
 * the community links provider each time the container reports a change. Each link becomes a
 * _LinkRow whose icon and tint come from the static _iconFor, _colorFor and _buildIcon helpers,
 * and whose tap calls back into tapRow with the row's index into m_links. A key starting with
 * "http" gets the link icon first, plus a coroutine that swaps in the fetched picture if it
 * arrives while the label still exists. m_rows, m_links and m_state describe the host built last,
 * and rebuild resets them together.
 */
#include "pages/profile/community_sheet.h"

#include "pages/link_opener.h"
#include "platform/format/display_name.h"
#include "platform/logging/log_categories.h"
#include "providers/app_data_providers.h"
#include "services/remote_image_fetcher.h"
#include "state/container.h"
#include "widgets/bottom_sheet.h"
#include "widgets/elided_label.h"
#include "widgets/plain_label.h"
#include "widgets/screen_guard.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QVBoxLayout>

namespace {

// The row's square icon box is 40 px; the drawn icon is 22 px, inside a 26 px label (see
// _buildIcon).
constexpr int kIconBox = 40;
constexpr int kIconSize = 22;

// The Material palette's red, teal and blue grey.
const QColor kRed(0xF4, 0x43, 0x36);
const QColor kTeal(0x00, 0x96, 0x88);
const QColor kBlueGrey(0x60, 0x7D, 0x8B);

// Replaces its link icon by the picture at `url` once that has loaded.
QCoro::Task<void> loadPicture(QLabel *target, QUrl url)
{
    // The guard is read after the await because the label can be destroyed while the fetch runs,
    // for instance when rebuild deletes the host it lives in. A missing label or a failed fetch
    // leaves the link icon in place.
    ScreenGuard guard(target);
    const std::optional<QByteArray> bytes = co_await RemoteImageFetcher::fetch(url);
    if (!guard || !bytes)
        co_return;
    QImage image;
    // Bytes that do not decode to an image are only logged at debug level, and the fallback icon
    // stays.
    if (!image.loadFromData(*bytes) || image.isNull()) {
        qCDebug(lcUi).noquote() << "[ui] icon not loaded: not a picture";
        co_return;
    }
    // The image is scaled in device pixels and then tagged with the ratio so it stays sharp. At a
    // ratio of 2 it is scaled to fit 44 x 44 pixels, keeping its aspect ratio, and is drawn in 22
    // x 22 logical pixels.
    const qreal dpr = guard->devicePixelRatioF();
    QPixmap pm = QPixmap::fromImage(
        image.scaled(QSize(kIconSize, kIconSize) * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pm.setDevicePixelRatio(dpr);
    guard->setPixmap(pm);
    // Marks the label once the fetched picture has replaced the fallback icon, so the two cases
    // can be told apart.
    guard->setProperty("pictureLoaded", true);
}

// One tappable row: a tinted icon box, the cleaned title and the optional subtitle (each elided to
// one line), and an open-in-new mark at the right.
class _LinkRow : public QWidget {
public:
    _LinkRow(const CommunityLink &link, std::function<void()> onTap, QWidget *parent)
        : QWidget(parent), m_onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("communityRow"));
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(DisplayName::clean(link.title));
        const ColorScheme &cs = Theme::scheme();
        const QColor color = _CommunitySheet::_colorFor(link.icon);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(20, 10, 20, 10);
        row->setSpacing(14);
        auto *box = new QFrame(this);
        box->setObjectName(QStringLiteral("iconBox"));
        box->setFixedSize(kIconBox, kIconBox);
        QColor tint = color;
        // The box background is the link colour at 12 % opacity, written as #AARRGGBB so the style
        // sheet keeps the alpha.
        tint.setAlphaF(0.12);
        box->setStyleSheet(
            QStringLiteral("#iconBox { background: %1; border-radius: 10px; }").arg(tint.name(QColor::HexArgb)));
        auto *boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(0, 0, 0, 0);
        boxLayout->addWidget(_CommunitySheet::_buildIcon(link.icon, color, box), 0, Qt::AlignCenter);
        row->addWidget(box);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *title = new ElidedLabel(DisplayName::clean(link.title), this);
        title->setObjectName(QStringLiteral("linkTitle"));
        title->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 600;"));
        texts->addWidget(title);
        if (!link.subtitle.isEmpty()) {
            auto *subtitle = new ElidedLabel(link.subtitle, this);
            subtitle->setObjectName(QStringLiteral("linkSubtitle"));
            subtitle->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(cs.onSurfaceVariant.name()));
            texts->addWidget(subtitle);
        }
        // The text column takes all spare width (stretch 1), which pushes the open mark to the
        // right edge.
        row->addLayout(texts, 1);
        auto *open = new PlainLabel(this);
        open->setPixmap(LineIcon::pixmap(LineIconKind::openInNew, cs.onSurfaceVariant, 18, devicePixelRatioF()));
        row->addWidget(open);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Fires only for a left-button release inside the row, so pressing and then dragging off
        // the row cancels the tap.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

} // namespace

// Keys are matched exactly and case-sensitively; _buildIcon never asks about "http…" keys, because
// it handles them itself.
std::optional<LineIconKind> _CommunitySheet::_iconFor(const QString &key)
{
    if (key == QLatin1String("telegram"))
        return LineIconKind::send;
    if (key == QLatin1String("group"))
        return LineIconKind::people;
    if (key == QLatin1String("youtube"))
        return LineIconKind::playCircle;
    if (key == QLatin1String("twitter"))
        return std::nullopt;
    if (key == QLatin1String("tiktok"))
        return LineIconKind::musicNote;
    if (key == QLatin1String("instagram"))
        return LineIconKind::camera;
    if (key == QLatin1String("email"))
        return LineIconKind::mail;
    return LineIconKind::link;
}

// Any key not listed, including an "http…" picture key, gets the blue grey; "telegram" and "group"
// share one colour.
QColor _CommunitySheet::_colorFor(const QString &key)
{
    if (key == QLatin1String("telegram") || key == QLatin1String("group"))
        return QColor(0xFF2AABEEu);
    if (key == QLatin1String("youtube"))
        return kRed;
    if (key == QLatin1String("twitter"))
        return QColor(0xFF1A1A1Au);
    if (key == QLatin1String("tiktok"))
        return QColor(0xFF010101u);
    if (key == QLatin1String("instagram"))
        return QColor(0xFFE1306Cu);
    if (key == QLatin1String("email"))
        return kTeal;
    return kBlueGrey;
}

QWidget *_CommunitySheet::_buildIcon(const QString &key, const QColor &color, QWidget *parent)
{
    auto *icon = new PlainLabel(parent);
    icon->setObjectName(QStringLiteral("linkIcon"));
    icon->setAlignment(Qt::AlignCenter);
    icon->setFixedSize(kIconSize + 4, kIconSize + 4);
    // "twitter" is drawn as a bold 𝕏 in the link colour instead of a line icon, which is why
    // _iconFor returns no icon for it.
    if (key == QLatin1String("twitter")) {
        icon->setText(QStringLiteral("𝕏"));
        icon->setStyleSheet(QStringLiteral("color: %1; font-size: 18px; font-weight: 700;").arg(color.name()));
        return icon;
    }
    // For a picture key the link icon is drawn first as a placeholder; without a parent, the
    // pixmap is made at ratio 1.
    const LineIconKind kind =
        key.startsWith(QLatin1String("http")) ? LineIconKind::link : _iconFor(key).value_or(LineIconKind::link);
    icon->setPixmap(LineIcon::pixmap(kind, color, kIconSize, parent ? parent->devicePixelRatioF() : 1.0));
    // Started without awaiting: the coroutine runs on its own and updates the label later,
    // checking that the label still exists first.
    if (key.startsWith(QLatin1String("http")))
        loadPicture(icon, QUrl(key));
    return icon;
}

void _CommunitySheet::_showCommunitySheet(QWidget *context, Container *container)
{
    SheetOptions options;
    options.heightFraction = 0.9;
    options.fitContent = true;
    BottomSheet::open(context, new _CommunitySheet(container), options);
}

_CommunitySheet::_CommunitySheet(Container *container, QWidget *parent) : QWidget(parent), m_container(container)
{
    setObjectName(QStringLiteral("communitySheet"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 16);
    col->setSpacing(0);
    auto *heading = new PlainLabel(QStringLiteral("社区"), this);
    heading->setObjectName(QStringLiteral("sheetTitle"));
    heading->setContentsMargins(20, 0, 20, 8);
    heading->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
    col->addWidget(heading);
    // Every change of the links provider rebuilds the body; the heading added above stays in place
    // and is never rebuilt.
    m_container->watch(communityLinksProvider, this, [this](const AsyncValue<QList<CommunityLink>> &) { rebuild(); });
}

void _CommunitySheet::rebuild()
{
    // The rows are made afresh in a new host; the old one goes with its rows.
    if (m_host) {
        // The old host is hidden at once so it never shows next to the new one, and its deletion
        // is deferred to the event loop.
        m_host->hide();
        m_host->deleteLater();
    }
    m_rows.clear();
    m_links.clear();
    // m_state pointed into the old host, so it is cleared with it; stateText reads empty until a
    // new state widget is made.
    m_state = nullptr;
    m_host = new QWidget(this);
    m_body = new QVBoxLayout(m_host);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(0);
    // The new host goes below the heading, the only other item the constructor puts in the sheet's
    // layout.
    static_cast<QVBoxLayout *>(layout())->addWidget(m_host);

    const ColorScheme &cs = Theme::scheme();
    const AsyncValue<QList<CommunityLink>> links = m_container->read(communityLinksProvider);
    auto stateLine = [&](const QString &text) {
        auto *l = new PlainLabel(text, m_host);
        l->setObjectName(QStringLiteral("stateText"));
        l->setAlignment(Qt::AlignCenter);
        l->setContentsMargins(20, 24, 20, 24);
        l->setStyleSheet(QStringLiteral("color: %1;").arg(cs.onSurfaceVariant.name()));
        m_state = l;
        m_body->addWidget(l);
    };
    // A spinner appears only on the first load; a reload that still holds earlier links keeps
    // showing them.
    if (links.isLoading() && !links.hasValue()) {
        auto *spinner = new Spinner(28, m_host);
        spinner->setObjectName(QStringLiteral("loading"));
        m_state = spinner;
        m_body->addSpacing(16);
        m_body->addWidget(spinner, 0, Qt::AlignHCenter);
        m_body->addSpacing(16);
        return;
    }
    // Likewise, the failure line appears only when there are no earlier links to fall back on.
    if (links.hasError() && !links.hasValue()) {
        stateLine(QStringLiteral("加载失败"));
        return;
    }
    m_links = links.valueOr({});
    if (m_links.isEmpty()) {
        stateLine(QStringLiteral("暂无社区链接"));
        return;
    }
    // Rows are separated by one-pixel dividers indented 20 + 40 + 14 = 74 px (row margin, icon box
    // and spacing), so each divider starts under the title text.
    for (int i = 0; i < m_links.size(); ++i) {
        if (i > 0) {
            auto *divider = new QFrame(m_host);
            divider->setFixedHeight(1);
            divider->setStyleSheet(QStringLiteral("background: %1;").arg(cs.outlineVariant.name()));
            auto *line = new QHBoxLayout;
            line->setContentsMargins(20 + kIconBox + 14, 0, 20, 0);
            line->addWidget(divider);
            m_body->addLayout(line);
        }
        auto *row = new _LinkRow(
            m_links.at(i), [this, i] { tapRow(i); }, m_host);
        m_rows << row;
        m_body->addWidget(row);
    }
}

QString _CommunitySheet::stateText() const
{
    // Only a label state yields text; rows, or a state widget that is not a QLabel, give an empty
    // string.
    auto *label = qobject_cast<QLabel *>(m_state);
    return label ? label->text() : QString();
}

void _CommunitySheet::tapRow(int index)
{
    // Out-of-range indexes are ignored, so a call carrying an index from an older, longer list
    // does nothing.
    if (index < 0 || index >= m_links.size())
        return;
    // Strict mode rejects addresses containing invalid characters instead of repairing them.
    const QUrl url(m_links.at(index).url, QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty())
        return; // an address that does not parse does nothing
    LinkOpener::open(this, url);
}
