/*
 * Shows the signed-in account on the profile tab. ProfilePage watches the auth provider and
 * switches a stacked layout between a spinner, an error label, an empty page and a single
 * _ProfileBody, which it creates once and then feeds each new account. _ProfileBody hands build()
 * to BuildWhenShown and rebuilds its scroll content whenever the account, plans, servers, user
 * stats, theme or locale change, restoring the scroll offset afterwards. The content is a user
 * card with a usage bar and expiry lines, four stat cards, the ProfileMenu sections and a logout
 * button. A refresh, from the card's button or a pull gesture, asks the auth notifier again,
 * invalidates user stats and shows a spinner in the button's place until it ends.
 */
#include "pages/profile/profile_page.h"

#include "pages/error_text.h"
#include "pages/profile/profile_menu.h"
#include "platform/async/detach.h"
#include "platform/errors/exception_text.h"
#include "platform/logging/log_categories.h"
#include "providers/app_data_providers.h"
#include "state/container.h"
#include "widgets/app_bar.h"
#include "widgets/busy_button.h"
#include "widgets/centred_column.h"
#include "widgets/elided_label.h"
#include "widgets/line_icon.h"
#include "widgets/plain_label.h"
#include "widgets/pull_to_refresh.h"
#include "widgets/screen_guard.h"
#include "widgets/snackbar.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QColor kOrange(0xFF, 0x98, 0x00);

// The rule is scoped to the frame's object name; a bare rule would cascade its border and radius
// onto every child widget.
QFrame *card(const QString &name, QWidget *parent)
{
    const ColorScheme &cs = Theme::scheme();
    auto *f = new QFrame(parent);
    f->setObjectName(name);
    f->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 16px; }")
                         .arg(name, cs.surface.name(), cs.outlineVariant.name()));
    return f;
}

// An empty style leaves the label's style sheet untouched.
QLabel *text(const QString &t, QWidget *parent, const QString &name, const QString &style = {})
{
    auto *l = new PlainLabel(t, parent);
    l->setObjectName(name);
    if (!style.isEmpty())
        l->setStyleSheet(style);
    return l;
}

// more is appended after the colour, so colourStyle(c, "font-size: 12px;") gives "color: #rrggbb;
// font-size: 12px;".
QString colourStyle(const QColor &c, const QString &more = {})
{
    return QStringLiteral("color: %1; %2").arg(c.name(), more);
}

// The first character of the e-mail in upper case in a filled circle.
class _Avatar : public QWidget {
public:
    _Avatar(const QString &email, QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("avatar"));
        setFixedSize(52, 52);
        // An empty e-mail shows "?"; otherwise the first character is upper-cased, so "user@host"
        // shows "U".
        m_letter = email.isEmpty() ? QStringLiteral("?") : email.left(1).toUpper();
    }
    QString letter() const { return m_letter; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &cs = Theme::scheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(cs.primary);
        // The circle fills the whole fixed 52×52 widget, and the letter is centred over it in 22
        // px bold.
        p.drawEllipse(rect());
        QFont f = font();
        f.setPixelSize(22);
        f.setWeight(QFont::Bold);
        p.setFont(f);
        p.setPen(cs.onPrimary);
        p.drawText(rect(), Qt::AlignCenter, m_letter);
    }

private:
    QString m_letter;
};

// The plan text in a small pill in the primary container colour.
QLabel *planBadge(const QString &planText, QWidget *parent)
{
    const ColorScheme &cs = Theme::scheme();
    return text(planText, parent, QStringLiteral("planBadge"),
                QStringLiteral("background: %1; color: %2; border-radius: 9px; padding: 1px 8px; font-size: 12px; "
                               "font-weight: 600;")
                    .arg(cs.primaryContainer.name(), cs.onPrimaryContainer.name()));
}

// Maps the tone ProfileFormat chooses for the usage ratio to a colour; primary breaks out of the
// switch to the scheme's primary.
QColor barColour(ProfileFormat::BarTone tone)
{
    switch (tone) {
    case ProfileFormat::BarTone::error: return Theme::scheme().error;
    case ProfileFormat::BarTone::orange: return kOrange;
    case ProfileFormat::BarTone::primary: break;
    }
    return Theme::scheme().primary;
}

// A label, the value in large bold type, and the unit under it when there is one.
QWidget *statCard(const QString &label, const ProfileFormat::Stat &stat, QWidget *parent)
{
    const ColorScheme &cs = Theme::scheme();
    QFrame *box = card(QStringLiteral("statCard"), parent);
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(8, 12, 8, 12);
    col->setSpacing(2);
    auto *l = text(label, box, QStringLiteral("statLabel"),
                   colourStyle(cs.onSurfaceVariant, QStringLiteral("font-size: 12px;")));
    l->setAlignment(Qt::AlignCenter);
    col->addWidget(l);
    auto *v = text(stat.value, box, QStringLiteral("statValue"), QStringLiteral("font-size: 20px; font-weight: 700;"));
    v->setAlignment(Qt::AlignCenter);
    col->addWidget(v);
    // A stat without a unit gets no third label, so its card has two lines instead of three.
    if (!stat.unit.isEmpty()) {
        auto *u = text(stat.unit, box, QStringLiteral("statUnit"),
                       colourStyle(cs.onSurfaceVariant, QStringLiteral("font-size: 12px;")));
        u->setAlignment(Qt::AlignCenter);
        col->addWidget(u);
    }
    return box;
}

} // namespace

// ---- page -------------------------------------------------------------------

ProfilePage::ProfilePage(QWidget *parent, Container *container)
    : QWidget(parent), m_container(container ? container : Container::current())
{
    setObjectName(QStringLiteral("profilePage"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new AppBar(QStringLiteral("我的"), AppBar::Leading::none, this));
    // The stack holds the spinner, error and empty pages, plus the body once one exists; rebuild
    // only switches between them.
    m_stack = new QStackedLayout;
    col->addLayout(m_stack, 1);

    m_spinner = new QWidget(this);
    auto *sc = new QVBoxLayout(m_spinner);
    sc->addWidget(new Spinner(36, m_spinner), 0, Qt::AlignCenter);
    m_stack->addWidget(m_spinner);
    m_error = new PlainLabel(this);
    m_error->setObjectName(QStringLiteral("authError"));
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    m_stack->addWidget(m_error);
    // Shown when auth has a value but no user, that is, when no one is signed in.
    m_empty = new QWidget(this);
    m_stack->addWidget(m_empty);

    // Each new AuthState the provider delivers runs rebuild, so the page follows sign-in, sign-out
    // and auth errors as they happen.
    m_container->watch(authNotifierProvider, this, [this](const AsyncValue<AuthState> &auth) { rebuild(auth); });
}

void ProfilePage::rebuild(const AsyncValue<AuthState> &auth)
{
    // With no value yet, an error shows its text in the label; otherwise the spinner covers
    // loading.
    if (!auth.hasValue()) {
        if (auth.hasError()) {
            m_error->setText(exceptionText(auth.error()));
            m_stack->setCurrentWidget(m_error);
        } else {
            m_stack->setCurrentWidget(m_spinner);
        }
        return;
    }
    const AuthState &state = auth.value();
    if (!state.user) {
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    // The body is made once. Later accounts update it in place, so its provider watches and scroll
    // area persist across sign-ins.
    if (m_body) {
        m_body->setAccount(*state.user, state.subscribeInfo);
    } else {
        m_body = new _ProfileBody(m_container, *state.user, state.subscribeInfo, this);
        m_stack->addWidget(m_body);
    }
    m_stack->setCurrentWidget(m_body);
}

// Empty unless the error label is the widget currently showing.
QString ProfilePage::errorText() const { return m_stack->currentWidget() == m_error ? m_error->text() : QString(); }

bool ProfilePage::showsSpinner() const { return m_stack->currentWidget() == m_spinner; }

// ---- body -------------------------------------------------------------------

_ProfileBody::_ProfileBody(Container *container, UserInfo user, std::optional<SubscribeInfo> info, QWidget *parent)
    : QWidget(parent), m_container(container), m_user(std::move(user)), m_info(std::move(info))
{
    setObjectName(QStringLiteral("profileBody"));
    // The content is not built here; build is handed to BuildWhenShown together with this widget.
    m_lazy = new BuildWhenShown(this, [this] { build(); });
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    col->addWidget(m_scroll);
    // Pull-to-refresh and the card's refresh button start the same detached _doRefresh.
    PullToRefresh::attach(m_scroll,
                          [this] { detachTask(_doRefresh(), lcUi(), QStringLiteral("[ui] profile page doRefresh")); });

    // Every entry the page shows rebuilds it; the theme and the language
    // change the menu's values (and the theme every colour).
    auto again = [this](const auto &) { rebuild(); };
    m_container->watch(plansProvider, this, again);
    m_container->watch(serversProvider, this, again);
    m_container->watch(userStatProvider, this, again);
    m_container->watch(themeModeProvider, this, again);
    m_container->watch(localeProvider, this, again);
}

// Stores the new account and rebuilds; the old scroll content is swapped out inside build().
void _ProfileBody::setAccount(UserInfo user, std::optional<SubscribeInfo> info)
{
    m_user = std::move(user);
    m_info = std::move(info);
    rebuild();
}

QWidget *_ProfileBody::part(const QString &name) const
{
    // Calls built() first, then looks the name up in the current scroll content; it returns null
    // when there is no content or no such child.
    built();
    return m_scroll->widget() ? m_scroll->widget()->findChild<QWidget *>(name) : nullptr;
}

QStringList _ProfileBody::textsOf(const QString &name) const
{
    QStringList out;
    QWidget *w = part(name);
    if (!w)
        return out;
    for (QLabel *l : w->findChildren<QLabel *>()) {
        // Counts only labels visible relative to w and with non-empty text, in findChildren order.
        if (l->isVisibleTo(w) && !l->text().isEmpty())
            out << l->text();
    }
    return out;
}

void _ProfileBody::build()
{
    const ColorScheme &cs = Theme::scheme();
    // A plans or servers provider still loading or failed falls back through valueOr to an empty
    // list, so the server count reads 0.
    const QList<Plan> plans = m_container->read(plansProvider).valueOr({});
    const int servers = int(m_container->read(serversProvider).valueOr({}).size());
    const QDateTime now = QDateTime::currentDateTime();
    // The figures are kept in a member and also read below through the reference f.
    m_figures = ProfileFigures::of(m_user, m_info, plans, servers, now);
    const ProfileFigures &f = m_figures;

    // The scroll offset is read before the content is replaced, so it can be put back afterwards.
    const int scrolled = m_scroll->verticalScrollBar()->value();
    auto *host = new QWidget(m_scroll);
    // The tab ends above the navigation bar; a little room after the last row.
    QVBoxLayout *col = centredColumn(host, QMargins(16, 8, 16, 24), 14);
    QWidget *column = col->parentWidget();

    // _UserCard
    QFrame *user = card(QStringLiteral("userCard"), column);
    auto *uc = new QVBoxLayout(user);
    uc->setContentsMargins(16, 16, 16, 14);
    uc->setSpacing(10);
    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(new _Avatar(m_user.email, user));
    auto *who = new QVBoxLayout;
    who->setSpacing(4);
    auto *email = new ElidedLabel(m_user.email, user);
    email->setObjectName(QStringLiteral("email"));
    email->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 700;"));
    who->addWidget(email);
    auto *badgeRow = new QHBoxLayout;
    badgeRow->setSpacing(8);
    badgeRow->addWidget(planBadge(f.planText, user));
    badgeRow->addWidget(text(QStringLiteral("UID: ") + f.uidText, user, QStringLiteral("uid"),
                             colourStyle(cs.onSurfaceVariant, QStringLiteral("font-size: 12px;"))));
    badgeRow->addStretch(1);
    who->addLayout(badgeRow);
    top->addLayout(who, 1);
    // While refreshing, a 36×36 spinner takes the refresh button's place, so the card offers no
    // second refresh until this one ends.
    if (m_refreshing) {
        auto *busy = new Spinner(20, user);
        busy->setObjectName(QStringLiteral("refreshing"));
        busy->setFixedSize(36, 36);
        top->addWidget(busy);
    } else {
        auto *refresh = new QToolButton(user);
        refresh->setObjectName(QStringLiteral("refreshButton"));
        refresh->setToolTip(QStringLiteral("刷新"));
        refresh->setAccessibleName(QStringLiteral("刷新"));
        refresh->setAutoRaise(true);
        refresh->setFixedSize(36, 36);
        refresh->setIcon(LineIcon::icon(LineIconKind::refresh, cs.onSurfaceVariant, 20));
        refresh->setCursor(Qt::PointingHandCursor);
        connect(refresh, &QToolButton::clicked, this,
                [this] { detachTask(_doRefresh(), lcUi(), QStringLiteral("[ui] profile page doRefresh")); });
        top->addWidget(refresh);
    }
    uc->addLayout(top);
    auto *line = new QFrame(user);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(cs.outlineVariant.name()));
    uc->addWidget(line);
    auto *usage = new QHBoxLayout;
    usage->addWidget(
        text(QStringLiteral("流量使用"), user, QStringLiteral("usageTitle"), QStringLiteral("font-weight: 600;")));
    usage->addStretch(1);
    usage->addWidget(text(ProfileFormat::fmtBytes(f.used) + QStringLiteral(" / ") + ProfileFormat::fmtBytes(f.total),
                          user, QStringLiteral("usageText")));
    uc->addLayout(usage);
    auto *bar = new QProgressBar(user);
    bar->setObjectName(QStringLiteral("usageBar"));
    // A range of 0–1000 gives the bar steps of a tenth of a percent: a ratio of 0.4567 sets 457.
    bar->setRange(0, 1000);
    bar->setValue(qRound(f.ratio * 1000));
    bar->setTextVisible(false);
    bar->setFixedHeight(8);
    const QColor fill = barColour(ProfileFormat::barTone(f.ratio));
    // The fill colour is also stored as a property, so it can be read back without parsing the
    // style sheet.
    bar->setProperty("fillColor", fill);
    bar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 4px; } "
                                      "QProgressBar::chunk { background: %2; border-radius: 4px; }")
                           .arg(cs.surfaceVariant.name(), fill.name()));
    uc->addWidget(bar);
    auto *lines = new QHBoxLayout;
    const ProfileFormat::Line expiry = ProfileFormat::expiryLine(f.expiredAt, now);
    auto *expiryLabel =
        text(expiry.text, user, QStringLiteral("expiryLine"),
             colourStyle(expiry.error ? cs.error : cs.onSurfaceVariant, QStringLiteral("font-size: 13px;")));
    // errorColour records whether the error colour was chosen for this line.
    expiryLabel->setProperty("errorColour", expiry.error);
    lines->addWidget(expiryLabel);
    lines->addStretch(1);
    const ProfileFormat::Line remaining = ProfileFormat::remainingLine(f.daysLeft, f.used, f.total);
    auto *remainingLabel = text(
        remaining.text, user, QStringLiteral("remainingLine"),
        colourStyle(remaining.error ? cs.error : cs.primary, QStringLiteral("font-size: 13px; font-weight: 600;")));
    remainingLabel->setProperty("errorColour", remaining.error);
    lines->addWidget(remainingLabel);
    uc->addLayout(lines);
    col->addWidget(user);

    // _StatsRow: four cards of equal width.
    auto *stats = new QWidget(column);
    stats->setObjectName(QStringLiteral("statsRow"));
    auto *sr = new QHBoxLayout(stats);
    sr->setContentsMargins(0, 0, 0, 0);
    sr->setSpacing(10);
    // A stretch factor of 1 on each card keeps all four the same width.
    sr->addWidget(statCard(QStringLiteral("剩余天数"), ProfileFormat::daysStat(f.daysLeft), stats), 1);
    sr->addWidget(statCard(QStringLiteral("已用流量"), ProfileFormat::usedStat(f.used), stats), 1);
    sr->addWidget(statCard(QStringLiteral("可用节点"), ProfileFormat::serversStat(f.serverCount), stats), 1);
    sr->addWidget(statCard(QStringLiteral("账户余额"), ProfileFormat::balanceStat(f.balance), stats), 1);
    col->addWidget(stats);

    // The menu.
    ProfileMenu::Figures menu;
    // Open tickets are read only when stats have loaded and hold a value; otherwise the count
    // stays 0 and the support tile shows no badge.
    const AsyncValue<std::optional<UserStat>> stat = m_container->read(userStatProvider);
    if (stat.hasValue() && stat.value())
        menu.openTickets = stat.value()->openTickets;
    menu.theme = m_container->read(themeModeProvider);
    menu.locale = m_container->read(localeProvider);
    // The sections are made with this body as their parent and then reparented into the column
    // below.
    m_sections = ProfileMenu::sections(this, m_container, menu);
    for (_MenuSection *s : std::as_const(m_sections)) {
        s->setParent(column);
        col->addWidget(s);
    }

    m_logout = new BusyButton(QStringLiteral("退出登录"), column);
    m_logout->setObjectName(QStringLiteral("logoutButton"));
    m_logout->setFixedHeight(48);
    m_logout->setCursor(Qt::PointingHandCursor);
    m_logout->setSpinnerColor(cs.error);
    m_logout->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %1; "
                                           "border-radius: 24px; font-size: 15px; font-weight: 600; }")
                                .arg(cs.error.name()));
    connect(m_logout, &QPushButton::clicked, this, [this] {
        // Each click hands a new confirmation coroutine to the button's run, which awaits the
        // dialog and the tunnel shutdown.
        m_logout->run([this]() -> QCoro::Task<> { co_await ProfileMenu::_confirmLogout(this, m_container); });
    });
    col->addWidget(m_logout);
    col->addStretch(1);

    // The old content is taken out, hidden at once and deleted later rather than immediately,
    // since a rebuild can start from a handler of one of its own widgets, such as the refresh
    // button.
    QWidget *old = m_scroll->takeWidget();
    m_scroll->setWidget(host);
    if (old) {
        old->hide();
        old->deleteLater();
    }
    // The offset is restored on the next event-loop turn, once the new content has a layout and a
    // scroll range. The QPointer skips this if the scroll area is gone by then.
    QTimer::singleShot(0, m_scroll, [scroll = QPointer<QScrollArea>(m_scroll), scrolled] {
        if (scroll)
            scroll->verticalScrollBar()->setValue(scrolled);
    });
}

QCoro::Task<void> _ProfileBody::_doRefresh()
{
    // A refresh already in progress makes any second one return at once.
    if (m_refreshing)
        co_return;
    ScreenGuard guard(this);
    // The container outlives the page; the page may be gone after the await.
    Container *container = m_container;
    // The flag is set and the content rebuilt before the await, so the card shows its spinner for
    // the whole wait.
    m_refreshing = true;
    rebuild();
    try {
        const bool answered = co_await container->notifier(authNotifierProvider)->refresh();
        // User stats are invalidated whether or not the server answered, and before the guard
        // check, because only the container is needed for it.
        container->invalidate(userStatProvider);
        if (!guard)
            co_return;
        // false means the server gave no reply and is reported as a connection failure; true shows
        // a plain success note for 2000 ms.
        if (answered)
            Snackbar::show(this, QStringLiteral("刷新成功"), SnackKind::plain, 2000);
        else
            Snackbar::show(this, QStringLiteral("刷新失败：无法连接到服务器"), SnackKind::error);
    } catch (...) {
        if (guard)
            Snackbar::show(this, QStringLiteral("刷新失败：") + ErrorText::plain(std::current_exception()),
                           SnackKind::error);
    }
    // Both the success and the failure paths end here. If the page is gone, nothing is touched;
    // otherwise the flag is cleared and the rebuild brings the refresh button back.
    if (!guard)
        co_return;
    m_refreshing = false;
    rebuild();
}
