// Notices and the updater as a user meets them (see E2eClient), against a
// stand-in whose configuration offers a newer version: on Linux, where the
// client installs nothing, the update dialog hands the download to the
// browser and stays, with nothing downloaded; the announcement shows once
// per run; the urgent banner and the bell's panel follow the read marks,
// which survive a restart.

#include "app/orvex_app.h"
#include "pages/home/home_page.h"
#include "pages/home/notice_panel.h"
#include "pages/home/urgent_notice_banner.h"
#include "pages/update/update_dialog.h"
#include "providers/app_data_providers.h"
#include "providers/auth_notifier.h"
#include "state/container.h"
#include "support/e2e_client.h"
#include "support/gui_url_catcher.h"
#include "support/run_task.h"
#include "widgets/bottom_sheet.h"
#include "widgets/notice_dialog.h"
#include "widgets/snackbar.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>
#include <QtTest>

namespace {
constexpr int kWaitMs = E2eClient::waitMs;
}

class TestEndToEndNotices : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void updateAnnouncementNotices();

private:
    // The update dialog after start: "稍后更新" puts it off.
    void putOffUpdate();
    // The announcement after sign-in, dismissed.
    void dismissAnnouncement();
    HomePage *home() const { return E2eClient::visible<HomePage>(); }

    E2eClient m_e2e;
    const QString m_installer = QDir(QDir::tempPath()).filePath(QStringLiteral("wendmark_update.exe"));
};

void TestEndToEndNotices::initTestCase()
{
    QFile::remove(m_installer);
    QVERIFY2(m_e2e.setUp({QStringLiteral("--latest-version"), QStringLiteral("9.9.0")}), qPrintable(m_e2e.error()));
}

void TestEndToEndNotices::cleanupTestCase() { QFile::remove(m_installer); }

void TestEndToEndNotices::putOffUpdate()
{
    _UpdateDialog *dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = E2eClient::visible<_UpdateDialog>()) != nullptr, kWaitMs);
    QPointer<_UpdateDialog> guard = dialog;
    dialog->laterButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!guard, kWaitMs);
}

void TestEndToEndNotices::dismissAnnouncement()
{
    _NoticeDialog *announcement = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((announcement = E2eClient::visible<_NoticeDialog>()) != nullptr, kWaitMs);
    QCOMPARE(announcement->titleText(), QStringLiteral("🎉 春季促销与节点升级公告"));
    QVERIFY(announcement->body());
    QVERIFY(announcement->body()->toPlainText().startsWith(QStringLiteral("亲爱的用户：\n即日起至 4 月 30 日")));
    announcement->okButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!E2eClient::visible<_NoticeDialog>(), kWaitMs);
}

void TestEndToEndNotices::updateAnnouncementNotices()
{
    QVERIFY2(m_e2e.start(), qPrintable(m_e2e.error()));

    // The offer of the stand-in's configuration, over the sign-in page.
    _UpdateDialog *dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = E2eClient::visible<_UpdateDialog>()) != nullptr, kWaitMs);
    QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("发现新版本 9.9.0"));
    QVERIFY(dialog->texts().contains(QStringLiteral("当前版本：1.0.0")));
    {
        // Linux cannot check an installer's signature: the browser gets the
        // download, nothing lands in the shared temporary folder.
        UrlCatcher browser;
        dialog->updateButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(browser.urls.size(), 1, kWaitMs);
        QVERIFY2(browser.urls.first().path().endsWith(QLatin1String("/download/orvex-setup.exe")),
                 qPrintable(browser.urls.first().path()));
    }
    QVERIFY(!dialog->downloading());
    QVERIFY(!QFileInfo::exists(m_installer));
    QVERIFY(dialog->updateButton()->isVisible());
    QVERIFY(dialog->laterButton()->isVisible());
    putOffUpdate();

    // Signed in: the announcement once, the urgent banner, the bell's dot.
    QVERIFY2(m_e2e.signIn(), qPrintable(m_e2e.error()));
    dismissAnnouncement();
    QTRY_VERIFY_WITH_TIMEOUT(home() && home()->urgentBanner()->shown(), kWaitMs);
    UrgentNoticeBanner *banner = home()->urgentBanner();
    QCOMPARE(banner->tile()->headline(), QStringLiteral("香港 02 节点紧急维护"));
    QVERIFY(home()->bellDot());

    // The panel: four unread, then all read.
    home()->bell()->click();
    _NoticePanelSheet *panel = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((panel = E2eClient::visible<_NoticePanelSheet>()) != nullptr, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(panel->tiles().size(), 4, kWaitMs);
    QCOMPARE(panel->unreadChip()->text(), QStringLiteral("4 条未读"));
    panel->markAllButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!panel->unreadChip()->isVisible(), kWaitMs);
    QVERIFY(!panel->markAllButton()->isVisible());
    QVERIFY(!home()->bellDot());
    QTRY_VERIFY_WITH_TIMEOUT(!banner->isVisible(), kWaitMs);
    panel->closeButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!E2eClient::visible<_NoticePanelSheet>(), kWaitMs);

    // Signed out and in again in the same run: no announcement this time.
    runTask(m_e2e.app()->container().notifier(authNotifierProvider)->logout());
    QVERIFY2(m_e2e.signIn(), qPrintable(m_e2e.error()));
    QTest::qWait(1500);
    QVERIFY(!E2eClient::visible<_NoticeDialog>());

    // Started again: the offer and the announcement return, the marks stay.
    QVERIFY2(m_e2e.restart(), qPrintable(m_e2e.error()));
    putOffUpdate();
    QVERIFY2(m_e2e.signIn(), qPrintable(m_e2e.error()));
    dismissAnnouncement();
    QTRY_VERIFY_WITH_TIMEOUT(home() && home()->tunnelCard(), kWaitMs);
    Container &c = m_e2e.app()->container();
    QTRY_COMPARE_WITH_TIMEOUT(c.read(tgNoticeListProvider).valueOr({}).size(), 4, kWaitMs);
    QCOMPARE(c.read(tgNoticeReadProvider).size(), 4);
    QCOMPARE(c.read(unreadTgNoticeCountProvider), 0);
    QVERIFY(!home()->bellDot());
    QVERIFY(!home()->urgentBanner()->isVisible());
    home()->bell()->click();
    QTRY_VERIFY_WITH_TIMEOUT((panel = E2eClient::visible<_NoticePanelSheet>()) != nullptr, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(panel->tiles().size(), 4, kWaitMs);
    QVERIFY(!panel->unreadChip()->isVisible());
    for (_NoticeTile *tile : panel->tiles())
        QVERIFY(tile->isRead());
}

QTEST_MAIN(TestEndToEndNotices)
#include "tst_end_to_end_notices.moc"
