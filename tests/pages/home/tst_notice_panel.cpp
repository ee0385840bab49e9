// The channel notices on the home tab: the panel the bell opens (states,
// unread chip, "全部已读", tiles, the detail dialog over it) and the urgent
// banner at the top of the column, all following the read marks.

#include <QtTest>

#include "home_fixture.h"
#include "pages/home/home_page.h"
#include "pages/home/notice_panel.h"
#include "pages/home/tunnel_card.h"
#include "pages/home/urgent_notice_banner.h"
#include "widgets/bottom_sheet.h"
#include "widgets/clamped_label.h"
#include "widgets/overlay_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Builds a notice with the given id, content and hashtags, dated three hours before the current
// time, so every notice made in a test has the same age. The hashtags are taken by value and moved
// in.
TgNotice notice(qint64 id, const QString &content, QStringList hashtags = {})
{
    TgNotice n;
    n.id = id;
    n.content = content;
    n.hashtags = std::move(hashtags);
    n.date = QDateTime::currentDateTime().addSecs(-3 * 3600);
    return n;
}

// Three notices in descending id order 57, 56, 55. The first two start with a hashtag that is also
// listed in hashtags; the last has none. markAllRead expects the stored read marks as these ids in
// this same order.
const QList<TgNotice> kThree = {notice(57, QStringLiteral("#维护 香港 02 节点紧急维护\n预计 30 分钟内恢复"), {"维护"}),
                                notice(56, QStringLiteral("#更新 客户端 1.0.0 发布\n新增分应用代理"), {"更新"}),
                                notice(55, QStringLiteral("欢迎加入官方频道"))};

// A logged-in state with a default-constructed UserInfo and nothing else set; every Home in this
// file starts from it.
AuthState signedIn()
{
    AuthState a;
    a.loggedIn = true;
    a.user = UserInfo{};
    return a;
}

// Walks every widget of the application and returns the first visible one that casts to T, or
// nullptr if none is visible. If several are visible, the order QApplication::allWidgets gives
// decides which one comes back. Tests use it to wait for a sheet or dialog to appear or to vanish.
template <typename T> T *shown()
{
    for (QWidget *w : QApplication::allWidgets()) {
        if (auto *t = qobject_cast<T *>(w); t && t->isVisible())
            return t;
    }
    return nullptr;
}

// A notice list that stays loading until `release` is set, and sets `ended`
// then. The flags come in by value, so the waiting frame owns them whatever
// became of the override that started it.
QCoro::Task<QList<TgNotice>> heldUntil(std::shared_ptr<bool> release, std::shared_ptr<bool> ended)
{
    // It polls every 10 ms instead of waiting on a signal, so only the shared flag can end it.
    // panelStates sets release in its "loading" row and then waits for ended.
    while (!*release)
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    *ended = true;
    // Once released it yields an empty list. By then the row has already made its checks against
    // the loading state.
    co_return {};
}

} // namespace

// Each test builds its own Home, and so its own fixture and container, so no test depends on what
// an earlier one marked read.
class TestNoticePanel : public QObject {
    Q_OBJECT

    // The home tab over the given notices, with the read marks stored before.
    struct Home {
        // The fixture is held through unique_ptr so that it can be built inside the constructor
        // body, after HomeSetup has collected the overrides.
        std::unique_ptr<PageFixture> f;
        // Created over the fixture's container and handed to the page stack as its root.
        HomePage *page = nullptr;
        // Order matters here. The overrides are built first, then the fixture, then the stored
        // marks are written under "tg_notice_read_ids", and only after that is the HomePage
        // created. This way the marks are already in the prefs when the page is made.
        Home(QList<TgNotice> notices, QStringList storedMarks = {}, QList<Override> extra = {})
        {
            HomeSetup s;
            s.auth = signedIn();
            s.notices = std::move(notices);
            s.extra = std::move(extra);
            f = std::make_unique<PageFixture>(s.overrides());
            // An empty list skips the write, so the prefs keep whatever the fixture gave them.
            if (!storedMarks.isEmpty())
                f->prefs->setStringList(QStringLiteral("tg_notice_read_ids"), storedMarks);
            page = new HomePage(nullptr, f->container.get());
            f->stack->setRoot(QStringLiteral("home"), page);
        }
        // Clicks the bell and waits for a visible sheet. QTRY_VERIFY sits in a lambda that is
        // called at once because, on failure, the macro returns from a void function. In that case
        // a failure is recorded and this returns nullptr.
        _NoticePanelSheet *openPanel()
        {
            page->bell()->click();
            _NoticePanelSheet *sheet = nullptr;
            [&] { QTRY_VERIFY((sheet = shown<_NoticePanelSheet>()) != nullptr); }();
            return sheet;
        }
        // Reads the marks as ids through the read provider, not as the strings kept in the prefs.
        QList<qint64> marks() { return f->container->read(tgNoticeReadProvider); }
    };

private Q_SLOTS:
    // Qt's test mode sends QStandardPaths to test locations, so the stored marks do not land among
    // the user's real settings.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void panelStates_data()
    {
        QTest::addColumn<int>("list"); // 0 none, 1 three notices, 2 failing, 3 never settling
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("chip"); // empty: no chip and no "全部已读"
        QTest::newRow("no notices") << 0 << "empty"
                                    << "暂无通知"
                                    << "";
        QTest::newRow("three unread") << 1 << "list"
                                      << ""
                                      << "3 条未读";
        QTest::newRow("failed") << 2 << "failed"
                                << "通知加载失败"
                                << "";
        QTest::newRow("loading") << 3 << "loading"
                                 << ""
                                 << "";
    }
    void panelStates()
    {
        QFETCH(int, list);
        QFETCH(QString, state);
        QFETCH(QString, text);
        QFETCH(QString, chip);
        QList<Override> extra;
        auto release = std::make_shared<bool>(false);
        auto ended = std::make_shared<bool>(false);
        // Codes 2 and 3 replace the notice list provider. The lambda itself is not a coroutine, so
        // for code 2 the exception is thrown when the provider is called. For code 3 it returns
        // the pending heldUntil task.
        if (list >= 2) {
            const bool fail = list == 2;
            // release and ended are captured as shared_ptr copies. The held coroutine therefore
            // keeps both flags alive on its own.
            extra << overrideWith(tgNoticeListProvider, [fail, release, ended](Ref) -> QCoro::Task<QList<TgNotice>> {
                if (fail)
                    throw std::runtime_error("offline");
                return heldUntil(release, ended);
            });
        }
        // Only code 1 passes kThree. For codes 2 and 3 the override in extra is passed as well.
        Home h(list == 1 ? kThree : QList<TgNotice>{}, {}, extra);
        _NoticePanelSheet *sheet = h.openPanel();
        // QTRY because the body reaches its state only after the list provider settles, which
        // happens after the panel opens.
        QTRY_COMPARE(sheet->bodyState(), state);
        QCOMPARE(sheet->stateText(), text);
        // The chip and the "全部已读" button are checked against the same column: both show only when
        // unread notices are listed. With three unread notices the chip reads "3 条未读".
        QCOMPARE(sheet->unreadChip()->isVisibleTo(sheet), !chip.isEmpty());
        QCOMPARE(sheet->markAllButton()->isVisibleTo(sheet), !chip.isEmpty());
        if (!chip.isEmpty()) {
            QCOMPARE(sheet->unreadChip()->text(), chip);
            QCOMPARE(sheet->tiles().size(), 3);
        }
        // The sheet takes what it needs, never more than 82 % of the window.
        QVERIFY(BottomSheet::of(sheet)->panel()->height() <= int(h.f->window.height() * 0.82));
        if (list == 3) {
            // The list that never settled is let go, so that its computation
            // ends in this row instead of outliving the test.
            *release = true;
            QTRY_VERIFY(*ended);
        }
    }

    // A reload that gives the same ids with changed texts changes the tiles.
    void reloadWithChangedTextsUpdatesTheTiles()
    {
        // The list lives in a shared_ptr so that the test can edit what the provider returns after
        // the first load.
        auto current = std::make_shared<QList<TgNotice>>(kThree);
        Home h({}, {}, {overrideWith(tgNoticeListProvider, [current](Ref) -> QCoro::Task<QList<TgNotice>> {
                   co_return QList<TgNotice>(*current); // a copy: the promise moves from an lvalue
               })});
        _NoticePanelSheet *sheet = h.openPanel();
        QTRY_COMPARE(sheet->tiles().size(), 3);
        // A tile's headline is the notice's title().
        QCOMPARE(sheet->tiles().at(1)->headline(), kThree.at(1).title());
        (*current)[1].content = QStringLiteral("#更新 客户端 1.0.1 发布\n修复分应用代理");
        // invalidate drops the cached list, and read asks for it again. The provider then runs
        // anew and returns the edited second notice under the same ids 57, 56, 55.
        h.f->container->invalidate(tgNoticeListProvider);
        h.f->container->read(tgNoticeListProvider);
        // QTRY waits for the reload. The tile at index 1 must show the new title and content while
        // the count stays three.
        QTRY_COMPARE(sheet->tiles().at(1)->headline(), current->at(1).title());
        QCOMPARE(sheet->tiles().at(1)->notice().content, current->at(1).content);
        QCOMPARE(sheet->tiles().size(), 3);
    }

    void markAllRead()
    {
        Home h(kThree);
        // No marks are stored and all three notices are unread, so the bell shows its dot.
        QVERIFY(h.page->bellDot());
        _NoticePanelSheet *sheet = h.openPanel();
        QTRY_COMPARE(sheet->tiles().size(), 3);
        for (_NoticeTile *t : sheet->tiles()) {
            QVERIFY(!t->isRead());
            QCOMPARE(t->textOpacity(), 1.0);
            QCOMPARE(t->dotOpacity(), 1.0);
        }
        sheet->markAllButton()->click();
        QTRY_VERIFY(!sheet->unreadChip()->isVisibleTo(sheet));
        QVERIFY(!sheet->markAllButton()->isVisibleTo(sheet));
        QVERIFY(!h.page->bellDot());
        for (_NoticeTile *t : sheet->tiles()) {
            QVERIFY(t->isRead());
            // QTRY because the tiles may reach the read opacities of 0.5 for the text and 0 for
            // the dot only some time after the click.
            QTRY_COMPARE(t->textOpacity(), 0.5);
            QTRY_COMPARE(t->dotOpacity(), 0.0);
        }
        // The marks are kept in the prefs as decimal strings, in tile order.
        QCOMPARE(h.f->prefs->getStringList(QStringLiteral("tg_notice_read_ids"), {}), (QStringList{"57", "56", "55"}));
        // The banner hides as well, because notice 57 with its "维护" hashtag is now among the read
        // ids.
        QVERIFY(h.page->urgentBanner()->isHidden());
    }

    void tileOpensDetailOverTheSheet()
    {
        Home h(kThree);
        _NoticePanelSheet *sheet = h.openPanel();
        QTRY_COMPARE(sheet->tiles().size(), 3);
        // The tile at index 1 is notice 56.
        _NoticeTile *second = sheet->tiles().at(1);
        QTest::mouseClick(second, Qt::LeftButton);
        _NoticeDetailDialog *detail = nullptr;
        QTRY_VERIFY((detail = shown<_NoticeDetailDialog>()) != nullptr);
        // The title is the first line of the content with the leading "#更新 " dropped.
        QCOMPARE(detail->titleText(), QStringLiteral("客户端 1.0.0 发布"));
        QVERIFY(second->isRead());
        // Opening a tile marks only that notice read. The marks become [56], and the chip drops
        // from 3 to 2.
        QCOMPARE(h.marks(), QList<qint64>{56});
        QCOMPARE(sheet->unreadChip()->text(), QStringLiteral("2 条未读"));
        // Over the sheet, which stays open underneath; a tap outside closes
        // the dialog only.
        QVERIFY(sheet->isVisible());
        OverlayDialog *overlay = OverlayDialog::of(detail);
        // The click lands on the overlay at (3, 3), away from the dialog's body.
        QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(3, 3));
        QTRY_VERIFY(!shown<_NoticeDetailDialog>());
        QVERIFY(sheet->isVisible());
        // Closing the sheet.
        sheet->closeButton()->click();
        QTRY_VERIFY(!shown<_NoticePanelSheet>());
    }

    // What the tile and the detail dialog make of a notice's text.
    void noticeTexts_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("tileHeadline");
        QTest::addColumn<QString>("tilePreview");
        QTest::addColumn<QString>("detailTitle");
        QTest::addColumn<QString>("detailBody");
        QTest::newRow("hashtag, title and body") << "#维护 香港节点维护\n预计 30 分钟内恢复"
                                                 << "香港节点维护"
                                                 << "预计 30 分钟内恢复"
                                                 << "香港节点维护"
                                                 << "香港节点维护\n预计 30 分钟内恢复";
        // The hashtag fills the whole first line, so there is no title. The tile headline keeps
        // the whole content, the detail title falls back to "通知", and the body drops the hashtag
        // line.
        QTest::newRow("hashtag alone on the first line") << "#更新\n新版本发布"
                                                         << "#更新\n新版本发布"
                                                         << "新版本发布"
                                                         << "通知"
                                                         << "新版本发布";
        // The full-width blank U+3000 ends the hashtag the way a space does. What follows becomes
        // the title, and with no second line the preview is empty.
        QTest::newRow("full-width blank after the hashtag") << "#维护\u3000今晚升级"
                                                            << "今晚升级"
                                                            << ""
                                                            << "今晚升级"
                                                            << "今晚升级";
        // Only a hashtag at the very start is removed. One further into the text stays in the
        // title.
        QTest::newRow("hashtag further in stays") << "今晚 #维护 升级"
                                                  << "今晚 #维护 升级"
                                                  << ""
                                                  << "今晚 #维护 升级"
                                                  << "今晚 #维护 升级";
    }
    void noticeTexts()
    {
        QFETCH(QString, content);
        QFETCH(QString, tileHeadline);
        QFETCH(QString, tilePreview);
        QFETCH(QString, detailTitle);
        QFETCH(QString, detailBody);
        const TgNotice n = notice(9, content);
        // The tile is built on its own, unread and with an empty third argument, with no page
        // around it.
        _NoticeTile tile(n, false, {});
        QCOMPARE(tile.headline(), tileHeadline);
        // Headlines are clamped to two lines.
        QCOMPARE(tile.headlineLabel()->maxLines(), 2);
        QCOMPARE(tile.previewLabel()->text(), tilePreview);
        QCOMPARE(tile.previewLabel()->isVisibleTo(&tile), !tilePreview.isEmpty());
        _NoticeDetailDialog detail(n);
        QCOMPARE(detail.titleText(), detailTitle);
        QCOMPARE(detail.bodyText(), detailBody);
    }

    void categoryChips_data()
    {
        QTest::addColumn<QStringList>("hashtags");
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QColor>("colour");
        // Hashtags pick the category: "故障" gives the maintenance chip in red, "系统" the update
        // chip, "促销" activity, and no hashtag the grey announcement chip.
        QTest::newRow("maintenance") << QStringList{"故障"} << "#维护通知" << QColor(0xE5, 0x39, 0x35);
        QTest::newRow("update") << QStringList{"系统"} << "#系统更新" << QColor(0x1E, 0x88, 0xE5);
        QTest::newRow("activity") << QStringList{"促销"} << "#活动" << QColor(0x43, 0xA0, 0x47);
        QTest::newRow("announcement") << QStringList{} << "#公告" << QColor(0x75, 0x75, 0x75);
    }
    void categoryChips()
    {
        QFETCH(QStringList, hashtags);
        QFETCH(QString, chip);
        QFETCH(QColor, colour);
        const TgNotice n = notice(1, QStringLiteral("内容"), hashtags);
        // The tile's chip text must equal "#" plus the category style's label, and the colour
        // comes from the same style.
        QCOMPARE(_NoticeTile(n, false, {}).chipText(), chip);
        QCOMPARE(NoticeCategoryStyle::of(n.category()).colour, colour);
        QCOMPARE(QStringLiteral("#") + NoticeCategoryStyle::of(n.category()).label, chip);
    }

    // The banner: the first urgent notice not yet read, first in the column.
    void bannerFollowsTheReadMarks()
    {
        // Notices 1, 2 and 4 carry urgent hashtags ("维护", "故障"); notice 3 is plain.
        const QList<TgNotice> notices = {notice(1, QStringLiteral("#维护 已读的维护"), {"维护"}),
                                         notice(2, QStringLiteral("#维护 香港维护\n详情"), {"维护"}),
                                         notice(3, QStringLiteral("普通公告")),
                                         notice(4, QStringLiteral("#故障\n日本线路故障"), {"故障"})};
        // Notice 1 is stored as read, so the banner starts at notice 2, the first urgent notice
        // that is still unread.
        Home h(notices, {QStringLiteral("1")});
        UrgentNoticeBanner *banner = h.page->urgentBanner();
        QTRY_VERIFY(banner->shown() && banner->shown()->id == 2);
        QVERIFY(banner->isVisibleTo(h.page));
        QCOMPARE(banner->tile()->headline(), QStringLiteral("香港维护"));
        // First in the home column, before the connect card.
        QVERIFY(banner->geometry().bottom() < h.page->tunnelCard()->geometry().top());
        // Three are unread: notices 2, 3 and 4.
        QCOMPARE(h.f->container->read(unreadTgNoticeCountProvider), 3);

        // The cross only marks it read: the next urgent one, whose title is
        // empty, shows its whole content.
        banner->tile()->closeButton()->click();
        QTRY_VERIFY(banner->shown() && banner->shown()->id == 4);
        // Notice 4's first line is a lone hashtag, so it has no title and the headline is the
        // whole content, as in noticeTexts.
        QTRY_COMPARE(banner->tile()->headline(), QStringLiteral("#故障\n日本线路故障"));
        QVERIFY(!shown<_NoticeDetailDialog>());
        QCOMPARE(h.f->container->read(unreadTgNoticeCountProvider), 2);

        // A tap opens it and marks it read; no urgent one is left.
        QTest::mouseClick(banner->tile(), Qt::LeftButton);
        _NoticeDetailDialog *detail = nullptr;
        QTRY_VERIFY((detail = shown<_NoticeDetailDialog>()) != nullptr);
        QCOMPARE(detail->titleText(), QStringLiteral("通知"));
        QCOMPARE(detail->bodyText(), QStringLiteral("日本线路故障"));
        // Notices 1, 2 and 4 are now all read, so no urgent notice is left to show and the banner
        // hides.
        QTRY_VERIFY(!banner->isVisibleTo(h.page));
        // The marks keep the order in which the notices were read.
        QCOMPARE(h.marks(), (QList<qint64>{1, 2, 4}));

        // The panel counts the closed banner's notice as read.
        detail->closeButton()->click();
        QTRY_VERIFY(!shown<_NoticeDetailDialog>());
        _NoticePanelSheet *sheet = h.openPanel();
        // Only notice 3, the plain one, is left unread.
        QCOMPARE(sheet->unreadChip()->text(), QStringLiteral("1 条未读"));
    }
};

QTEST_MAIN(TestNoticePanel)
#include "tst_notice_panel.moc"
