/*
 * Shows the node currently chosen in the container as one tappable row: a flag, the cleaned name,
 * a protocol badge, the rate and the last latency. The constructor lays out the labels and
 * subscribes to the selected-server and latency providers; either change reruns rebuild, which
 * reads both providers afresh and fills or hides each label. A left click released inside the row
 * opens a NodeSheet in a bottom sheet, and a node picked there goes to ConnectAction::chooseNode.
 * The text accessors read the labels back for checks, giving an empty string for a hidden label.
 */
#include "pages/home/node_bar.h"

#include "pages/home/connect_action.h"
#include "pages/home/node_labels.h"
#include "pages/home/node_sheet.h"
#include "platform/format/display_name.h"
#include "providers/app_data_providers.h"
#include "state/container.h"
#include "widgets/bottom_sheet.h"
#include "widgets/elided_label.h"
#include "widgets/plain_label.h"
#include "widgets/status_colors.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

_NodeBar::_NodeBar(Container *container, QWidget *parent) : QWidget(parent), m_container(container)
{
    const ColorScheme &scheme = Theme::scheme();
    setCursor(Qt::PointingHandCursor);
    setObjectName(QStringLiteral("nodeBar"));
    // A plain QWidget subclass paints no style sheet background unless this attribute is set, so
    // without it the rounded fill would not appear.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral("#nodeBar { background: %1; border-radius: 12px; }").arg(scheme.surfaceVariant.name()));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    m_flag = new PlainLabel(this);
    m_flag->setAlignment(Qt::AlignCenter);
    m_flag->setFixedSize(36, 36);
    m_flag->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 8px; font-size: 18px;").arg(scheme.surface.name()));
    row->addWidget(m_flag);
    // Cut to the room the row leaves it, so the card fits the narrowest window.
    m_name = new ElidedLabel(QString(), this);
    m_name->setStyleSheet(QStringLiteral("font-weight: 600;"));
    row->addWidget(m_name, 1);
    m_protocol = new PlainLabel(this); // _ProtocolBadge
    // The badge fill is the same blue at 12% opacity; name(QColor::HexArgb) keeps that alpha in
    // the style sheet, where plain name() would drop it and give solid blue.
    QColor protoBg = StatusColors::blue();
    protoBg.setAlphaF(0.12);
    m_protocol->setStyleSheet(
        QStringLiteral(
            "color: %1; background: %2; border-radius: 4px; padding: 0 4px; font-size: 10px; font-weight: 700;")
            .arg(StatusColors::blue().name(), protoBg.name(QColor::HexArgb)));
    row->addWidget(m_protocol, 0, Qt::AlignVCenter);
    m_rate = new PlainLabel(this);
    m_rate->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(scheme.onSurfaceVariant.name()));
    row->addWidget(m_rate);
    m_latency = new PlainLabel(this); // _LatencyText
    row->addWidget(m_latency);
    auto *change = new PlainLabel(QStringLiteral("切换 ›"), this);
    change->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(scheme.primary.name()));
    row->addWidget(change);

    // The values passed to the callbacks are ignored: rebuild reads both providers itself, so a
    // change to either one redraws the whole row consistently.
    m_container->watch(selectedServerProvider, this, [this](const std::optional<Server> &) { rebuild(); });
    m_container->watch(serverLatenciesProvider, this, [this](const QHash<qint64, std::optional<int>> &) { rebuild(); });
}

void _NodeBar::rebuild()
{
    const std::optional<Server> server = m_container->read(selectedServerProvider);
    const auto latencies = m_container->read(serverLatenciesProvider);
    m_flag->setText(server ? NodeLabels::barFlag(server->name) : QStringLiteral("🌐"));
    m_name->setText(server ? DisplayName::clean(server->name) : QStringLiteral("点击选择节点"));
    // The accessible name uses the full cleaned name from text(), not the elided one that is
    // drawn.
    setAccessibleName(server ? QStringLiteral("切换节点：") + m_name->text() : QStringLiteral("点击选择节点"));
    // With no server the protocol and rate labels are only hidden, and their old text stays; that
    // is why protocolText and rateText test isHidden first.
    m_protocol->setVisible(server.has_value());
    m_rate->setVisible(server.has_value());
    if (server) {
        m_protocol->setText(server->type.toUpper());
        m_rate->setText(NodeLabels::rateText(server->rate));
    }
    // Latency shows only when the hash has an entry for this server's id; an entry whose value is
    // empty still shows, with whatever NodeLabels gives for no value.
    const bool hasLatency = server && latencies.contains(server->id);
    m_latency->setVisible(hasLatency);
    if (hasLatency) {
        const std::optional<int> ms = latencies.value(server->id);
        m_latency->setText(NodeLabels::latencyText(ms));
        m_latency->setStyleSheet(
            QStringLiteral("color: %1; font-weight: 700;").arg(NodeLabels::latencyColor(ms).name()));
    }
}

QString _NodeBar::flagText() const { return m_flag->text(); }
QString _NodeBar::nameText() const { return m_name->text(); }
QString _NodeBar::nameShownText() const { return m_name->shownText(); }
QString _NodeBar::protocolText() const { return m_protocol->isHidden() ? QString() : m_protocol->text(); }
QString _NodeBar::rateText() const { return m_rate->isHidden() ? QString() : m_rate->text(); }
QString _NodeBar::latencyText() const { return m_latency->isHidden() ? QString() : m_latency->text(); }

// Read from the providers rather than the label's style sheet: no server gives an invalid QColor,
// and a server with no entry passes an empty optional through value().
QColor _NodeBar::latencyColor() const
{
    const std::optional<Server> server = m_container->read(selectedServerProvider);
    if (!server)
        return {};
    return NodeLabels::latencyColor(m_container->read(serverLatenciesProvider).value(server->id));
}

void _NodeBar::_showSheet()
{
    const std::optional<Server> selected = m_container->read(selectedServerProvider);
    Container *c = m_container;
    // The callback captures only the container pointer, so choosing a node does not go through
    // this bar; the current id, if any, is passed so the sheet can mark it.
    auto *sheet = new NodeSheet(
        selected ? std::optional<qint64>(selected->id) : std::nullopt,
        [c](Server s) { ConnectAction::chooseNode(c, std::move(s)); }, nullptr, c);
    SheetOptions options;
    options.heightFraction = 0.67; // at most: a short list gets a shorter sheet
    options.fitContent = true;
    BottomSheet::open(this, sheet, options);
}

void _NodeBar::mouseReleaseEvent(QMouseEvent *event)
{
    // Acting on release and checking the position means a press that is dragged off the row before
    // release opens nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        _showSheet();
}
