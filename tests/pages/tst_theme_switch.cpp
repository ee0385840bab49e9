// A live switch of the theme, both ways, over every tab of the signed-in
// window and over the sheets, dialogs and pages they open: every visible
// text reads at 4.5:1 against what lies behind it, and every styled part
// (cards, bars, chips) shows the background a fresh build in the new theme
// shows, as after a restart.

#include "pages/home/node_bar.h"
#include "pages/profile/profile_menu.h"
#include "pages/profile/profile_page.h"
#include "pages/rules/rules_page.h"
#include "pages/shell_fixture.h"
#include "support/drain_events.h"
#include "widgets/busy_button.h"
#include "widgets/contrast.h"
#include "widgets/modal_layer.h"
#include "widgets/page_stack.h"
#include "widgets/theme.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

#include <functional>

namespace {

// The layer or page a row opens over its tab; nothing makes the shell itself the root. Rows store
// it as an int, and the test casts it back.
enum class Opens {
    nothing,
    nodeSheet,
    noticePanel,
    themeDialog,
    signOutConfirm,
    inviteSheet,
    communitySheet,
    rulesHelp,
    addAppSheet,
    backpackPage,
    topUpPage,
    ordersPage,
    ticketsPage,
};

// One enabled, visible text: its widget path, its text and the contrast ratio of its ink over the
// colour behind it.
struct Face {
    QString path;
    QString text;
    double contrast;
};

// What one build shows: its texts and the backgrounds of its styled parts.
struct Look {
    QList<Face> faces;
    // Keyed by pathOf, so the live and the fresh build can be matched part by part.
    QMap<QString, QColor> parts;
};

// Builds class#name[index] segments from w up to and including root; index counts earlier siblings
// with the same meta-object and name, so the third unnamed QLabel under one parent reads
// QLabel#[2], and subclasses never share a count.
QString pathOf(const QWidget *w, const QWidget *root)
{
    QStringList parts;
    for (const QWidget *at = w; at && at != root->parentWidget(); at = at->parentWidget()) {
        int index = 0;
        if (const QWidget *parent = at->parentWidget()) {
            for (QObject *sibling : parent->children()) {
                if (sibling == at)
                    break;
                if (sibling->metaObject() == at->metaObject() && sibling->objectName() == at->objectName())
                    ++index;
            }
        }
        parts.prepend(QString::fromLatin1(at->metaObject()->className()) + QLatin1Char('#') + at->objectName() +
                      QLatin1Char('[') + QString::number(index) + QLatin1Char(']'));
        if (at == root)
            break;
    }
    return parts.join(QLatin1Char('/'));
}

// The colour most pixels of `r` show.
QColor dominant(const QImage &picture, const QRect &r)
{
    QHash<QRgb, int> count;
    const QRect area = r.intersected(picture.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++count[picture.pixel(x, y) | 0xFF000000u];
    QRgb best = 0;
    int most = -1;
    for (auto it = count.cbegin(); it != count.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return QColor::fromRgb(best);
}

// A widget counts only if it is visible relative to root, is at least 2 by 2, and overlaps root's
// own rect.
bool shownIn(const QWidget *w, const QWidget *root)
{
    if (!w->isVisibleTo(root) || w->width() < 2 || w->height() < 2)
        return false;
    // Not hidden by a scroll area's edge: some of it lies in the root.
    const QRect in(w->mapTo(root, QPoint(0, 0)), w->size());
    return in.intersects(root->rect());
}

// Events are drained so pending layout and style changes are painted before the single grab;
// rectIn scales the corners by the device pixel ratio, so at a ratio of 2 a 20 by 20 widget at
// (10,10) spans (20,20) to (58,58).
Look lookOf(QWidget *root)
{
    drainEvents();
    const QImage picture = root->grab().toImage();
    const qreal dpr = picture.devicePixelRatio();
    auto rectIn = [root, dpr](const QWidget *w) {
        const QRect r(w->mapTo(root, QPoint(0, 0)), w->size());
        return QRect(QPoint(int(r.left() * dpr), int(r.top() * dpr)),
                     QPoint(int(r.right() * dpr), int(r.bottom() * dpr)));
    };
    Look look;
    for (QWidget *w : root->findChildren<QWidget *>()) {
        // Qt's own internal children (qt_ prefix) and the _themeFade overlay are skipped, so they
        // are neither measured nor compared.
        if (!shownIn(w, root) || w->objectName().startsWith(QLatin1String("qt_")) ||
            w->objectName() == QLatin1String("_themeFade"))
            continue;
        QString text;
        if (auto *l = qobject_cast<QLabel *>(w))
            text = l->text();
        else if (auto *b = qobject_cast<QAbstractButton *>(w))
            text = b->text();
        // Only enabled widgets with non-blank text are held to the contrast rule.
        if (!text.trimmed().isEmpty() && w->isEnabled()) {
            w->ensurePolished();
            const QRect r = rectIn(w).intersected(picture.rect());
            const QColor behind = dominant(picture, r);
            // The ink is the widget's foreground-role colour, as Contrast::over resolves it
            // against the dominant background.
            const QColor ink = Contrast::over(w->palette().color(w->foregroundRole()), behind);
            look.faces << Face{pathOf(w, root), text, Contrast::ratio(ink, behind)};
        }
        // A styled part is a named widget whose own style sheet mentions background; style it
        // inherits from a parent does not count.
        if (!w->objectName().isEmpty() && w->styleSheet().contains(QLatin1String("background")))
            look.parts.insert(pathOf(w, root), dominant(picture, rectIn(w)));
    }
    return look;
}

// Each of red, green and blue may differ by at most 3 of 255, and alpha is ignored, so small
// rounding between the two builds still matches.
bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) <= 3 && qAbs(a.green() - b.green()) <= 3 && qAbs(a.blue() - b.blue()) <= 3;
}

// The signed-in window with an account that fills every card.
struct ThemedShell {
    ShellFixture f;
    MainShell *shell = nullptr;
    PageStack *stack = nullptr;

    explicit ThemedShell(ThemeMode mode)
    {
        f.setUp();
        ScriptedPanelAdapter &p = *f.panel;
        p.user.email = QStringLiteral("u@example.com");
        p.user.planId = 2;
        // The subscription runs well past any test run, with 200 GiB in the plan and 3 + 17 = 20
        // GiB used.
        p.user.expiredAt = 4'102'444'800; // 2100
        p.user.balance = 1990;
        p.subscribeInfo.planId = 2;
        p.subscribeInfo.expiredAt = 4'102'444'800;
        p.subscribeInfo.transferEnable = 200LL * 1024 * 1024 * 1024;
        p.subscribeInfo.u = 3LL * 1024 * 1024 * 1024;
        p.subscribeInfo.d = 17LL * 1024 * 1024 * 1024;
        p.subscribeInfo.resetDay = 15;
        p.servers = {ScriptedPanelAdapter::server(1, QStringLiteral("香港 01 | IPLC")),
                     ScriptedPanelAdapter::server(2, QStringLiteral("日本 东京 02"))};
        for (int i = 1; i <= 2; ++i) {
            Plan plan;
            plan.id = i;
            plan.name = i == 1 ? QStringLiteral("白银套餐") : QStringLiteral("黄金套餐");
            plan.sort = i;
            plan.transferEnable = 100LL * i;
            plan.deviceLimit = i == 1 ? 0 : 3;
            // Monthly prices come to 991 and 1981; plan 1 has a device limit of 0 and plan 2 a
            // limit of 3.
            plan.monthPrice = 990 * i + 1;
            plan.content = QStringLiteral(R"([{"feature":"全部节点","support":true}])");
            p.plans << plan;
        }
        Order pending;
        pending.id = QStringLiteral("T1");
        pending.planId = 2;
        pending.period = QStringLiteral("month_price");
        pending.total = 1990;
        pending.status = int(OrderStatus::pending);
        p.orders = {pending};
        // As the application does: the setting applies the theme, its watch
        // coming before any screen's.
        f.c->listen(themeModeProvider, f.window, [](ThemeMode, ThemeMode m) { Theme::apply(m); });
        runTask(f.c->notifier(themeModeProvider)->set(mode));
        // Applied directly as well, so the first build is in the given mode whatever the watch
        // does on this set.
        Theme::apply(mode);
        f.signIn();
        stack = new PageStack(f.window);
        f.window->layout()->addWidget(stack);
        shell = new MainShell(*f.c, *f.app, f.clock(), nullptr);
        stack->setRoot(QStringLiteral("shell"), shell);
        f.window->show();
        drainEvents();
    }
    // Tearing down in the destructor ends each scope in followsALiveSwitch with its fixture gone
    // before the next one is built.
    ~ThemedShell() { f.tearDown(); }

    void showTab(int tab)
    {
        shell->selectTab(tab);
        drainEvents();
    }

    // The tab's menu tile of that title, on the profile tab.
    _MenuTile *tile(const QString &title) const
    {
        auto *profile = qobject_cast<ProfilePage *>(shell->tab(3));
        if (!profile || !profile->body())
            return nullptr;
        for (_MenuSection *s : profile->body()->sections())
            for (_MenuTile *t : s->tiles())
                if (t->spec().title == title)
                    return t;
        return nullptr;
    }

    // Opens what the row names and returns the root of what it shows.
    QWidget *open(Opens what)
    {
        auto layer = [this]() -> QWidget * {
            drainEvents();
            // The newest modal layer is taken to be the last direct child of the window.
            const auto layers = f.window->findChildren<ModalLayer *>(Qt::FindDirectChildrenOnly);
            return layers.isEmpty() ? nullptr : layers.last();
        };
        auto tap = [this](const QString &title) {
            if (_MenuTile *t = tile(title))
                t->spec().onTap();
        };
        auto pushed = [this]() -> QWidget * {
            drainEvents();
            // Waiting past the fade means the grab shows the settled page; a depth of 1 means
            // nothing was pushed.
            QTest::qWait(PageStack::kFadeMs + 50); // the arriving page's fade-in
            return stack->depth() > 1 ? stack->top() : nullptr;
        };
        switch (what) {
        case Opens::nothing: return shell;
        case Opens::nodeSheet: shell->tab(0)->findChild<_NodeBar *>()->_showSheet(); return layer();
        case Opens::noticePanel:
            // Every tool button on the home tab with that accessible name is clicked.
            for (QToolButton *b : shell->tab(0)->findChildren<QToolButton *>())
                if (b->accessibleName() == QStringLiteral("通知"))
                    b->click();
            return layer();
        case Opens::themeDialog: {
            tap(QStringLiteral("主题外观"));
            drainEvents();
            // Only a visible dialog named choiceDialog counts as the theme dialog.
            for (QDialog *d : f.window->findChildren<QDialog *>(QStringLiteral("choiceDialog")))
                if (d->isVisible())
                    return d;
            return nullptr;
        }
        case Opens::signOutConfirm:
            qobject_cast<ProfilePage *>(shell->tab(3))->body()->logoutButton()->click();
            return layer();
        case Opens::inviteSheet: tap(QStringLiteral("邀请好友")); return layer();
        case Opens::communitySheet: tap(QStringLiteral("社区")); return layer();
        case Opens::rulesHelp: qobject_cast<RulesPage *>(shell->tab(1))->_showHelp(); return layer();
        case Opens::addAppSheet: qobject_cast<RulesPage *>(shell->tab(1))->_showAddAppSheet(); return layer();
        case Opens::backpackPage: tap(QStringLiteral("套餐背包")); return pushed();
        case Opens::topUpPage: tap(QStringLiteral("充值余额")); return pushed();
        case Opens::ordersPage: tap(QStringLiteral("我的订单")); return pushed();
        case Opens::ticketsPage: tap(QStringLiteral("工单支持")); return pushed();
        }
        return nullptr;
    }
};

} // namespace

class TestThemeSwitch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Leaves the shared theme light once the suite ends.
    void cleanupTestCase() { Theme::apply(ThemeMode::light); }

    // Sixteen screens in both directions make 32 rows.
    void followsALiveSwitch_data()
    {
        QTest::addColumn<bool>("toDark");
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("opens");
        struct Screen {
            const char *name;
            int tab;
            Opens opens;
        };
        const Screen screens[] = {
            {"home tab", 0, Opens::nothing},
            {"rules tab", 1, Opens::nothing},
            {"store tab", 2, Opens::nothing},
            {"profile tab", 3, Opens::nothing},
            {"node sheet", 0, Opens::nodeSheet},
            {"notice panel", 0, Opens::noticePanel},
            {"rules help", 1, Opens::rulesHelp},
            {"add-application sheet", 1, Opens::addAppSheet},
            {"theme dialog", 3, Opens::themeDialog},
            {"sign-out confirmation", 3, Opens::signOutConfirm},
            {"invitation sheet", 3, Opens::inviteSheet},
            {"community sheet", 3, Opens::communitySheet},
            {"plan backpack", 3, Opens::backpackPage},
            {"top-up page", 3, Opens::topUpPage},
            {"orders page", 3, Opens::ordersPage},
            {"tickets page", 3, Opens::ticketsPage},
        };
        for (bool toDark : {true, false}) {
            for (const Screen &s : screens) {
                QTest::addRow("%s, %s", s.name, toDark ? "light to dark" : "dark to light")
                    << toDark << s.tab << int(s.opens);
            }
        }
    }
    // The live build shows all four tabs in the old theme first, so every tab exists before the
    // switch, and then opens the row's layer in the new theme; the fresh build starts in the new
    // theme.
    void followsALiveSwitch()
    {
        QFETCH(bool, toDark);
        QFETCH(int, tab);
        QFETCH(int, opens);
        const ThemeMode from = toDark ? ThemeMode::light : ThemeMode::dark;
        const ThemeMode to = toDark ? ThemeMode::dark : ThemeMode::light;

        // Built in one theme, every tab shown once, then switched live.
        Look live;
        {
            ThemedShell s(from);
            for (int i = 0; i < 4; ++i)
                s.showTab(i);
            s.showTab(tab);
            runTask(s.f.c->notifier(themeModeProvider)->set(to));
            // Proves the watch on the setting applied the new theme.
            QCOMPARE(Theme::isDark(), toDark);
            QWidget *root = s.open(Opens(opens));
            QVERIFY(root);
            live = lookOf(root);
        }
        // Built in the new theme, as after a restart.
        Look fresh;
        {
            ThemedShell s(to);
            s.showTab(tab);
            QWidget *root = s.open(Opens(opens));
            QVERIFY(root);
            fresh = lookOf(root);
        }

        QStringList unreadable;
        // Both builds must meet 4.5:1, so a text that is unreadable even after a restart fails as
        // well.
        for (const Look *look : {&live, &fresh}) {
            for (const Face &face : look->faces) {
                if (face.contrast < 4.5)
                    unreadable << QStringLiteral("%1 \"%2\" %3:1 (%4)")
                                      .arg(look == &live ? QStringLiteral("live") : QStringLiteral("fresh"), face.text)
                                      .arg(face.contrast, 0, 'f', 2)
                                      .arg(face.path);
            }
        }
        QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(QLatin1Char('\n'))));
        QVERIFY(!fresh.faces.isEmpty());

        QStringList differing;
        // Only parts both builds have are compared, each colour within near's tolerance.
        for (auto it = fresh.parts.cbegin(); it != fresh.parts.cend(); ++it) {
            if (!live.parts.contains(it.key()))
                continue; // a part only the other build has (a ticking text, a spinner)
            if (!near(live.parts.value(it.key()), it.value()))
                differing << QStringLiteral("%1: %2, fresh %3")
                                 .arg(it.key(), live.parts.value(it.key()).name(), it.value().name());
        }
        QVERIFY2(differing.isEmpty(), qPrintable(differing.join(QLatin1Char('\n'))));
        // Most parts are in both builds: the comparison saw the screen.
        QVERIFY(fresh.parts.isEmpty() || live.parts.size() * 2 >= fresh.parts.size());
    }
};

QTEST_MAIN(TestThemeSwitch)
#include "tst_theme_switch.moc"
