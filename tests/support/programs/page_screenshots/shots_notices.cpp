// The channel notices and the updater: the home tab with the urgent banner,
// the notice panel and a notice's detail, the announcement, and the update
// dialog before and during its download; the banner and the announcement
// again in the dark theme.

#include "config/remote_config.h"
#include "pages/home/home_fixture.h"
#include "pages/home/home_page.h"
#include "pages/home/notice_panel.h"
#include "pages/update/update_dialog.h"
#include "platform/http/http_client_factory.h"
#include "platform/installer/installer_launcher.h"
#include "screenshot_set.h"
#include "services/update_installer.h"
#include "support/fake_installer_launcher.h"
#include "support/standin_service.h"
#include "widgets/notice_dialog.h"
#include "widgets/theme.h"

#include <QDateTime>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The date is secsAgo seconds before the moment of the call, so the relative times shown depend on
// when the shots run.
TgNotice post(qint64 id, const QString &content, QStringList tags, qint64 secsAgo)
{
    TgNotice n;
    n.id = id;
    n.content = content;
    n.hashtags = std::move(tags);
    n.date = QDateTime::currentDateTime().addSecs(-secsAgo);
    return n;
}

QList<TgNotice> channel()
{
    // There are four posts with ids 57 down to 54, aged 25 minutes, 5 hours, 3 days and 60 days;
    // the first two carry one hashtag each, the third two and the last none.
    return {
        post(57,
             QStringLiteral(
                 "#维护 香港 02 节点紧急维护\n预计 30 分钟内恢复，请暂时切换其他节点。\n给您带来不便，敬请谅解。"),
             {"维护"}, 25 * 60),
        post(56,
             QStringLiteral(
                 "#更新 Windows 客户端 1.0.0 发布\n新增分应用代理与规则备份，修复了托盘菜单在高分屏上显示不全的问题。"),
             {"更新"}, 5 * 3600),
        post(55, QStringLiteral("#活动 春季促销开启\n年付立减 10 元，截止 4 月 30 日。"), {"活动", "促销"}, 3 * 86400),
        post(54, QStringLiteral("欢迎加入 Orvex 官方频道"), {}, 60 * 86400)};
}

Notice announcement()
{
    Notice n;
    n.title = QStringLiteral("🎉 春季促销与节点升级公告");
    // The content is HTML with bold, code and list markup, so the dialog renders rich text rather
    // than plain lines.
    n.content =
        QStringLiteral("<p>亲爱的用户：</p><p>即日起至 <b>4 月 30 日</b>，年付套餐使用优惠码 <code>WELCOME10</code> "
                       "立减 10 元。</p><ul><li>香港、日本节点已完成扩容</li><li>新增新加坡 IPLC 线路</li></ul>"
                       "<p>感谢您一直以来的支持！</p>");
    return n;
}

// The home tab over the channel, `read` marked read already.
struct NoticeHome {
    // Setup is a member because the fixture is built from its overrides. The fixture is a
    // unique_ptr so it can be created in the constructor body, after setup has been filled.
    HomeSetup setup;
    std::unique_ptr<PageFixture> f;
    HomePage *home = nullptr;

    explicit NoticeHome(QStringList read)
    {
        setup.auth = demoSignedIn();
        setup.servers = QList<Server>{server(1, QStringLiteral("香港 01 | IPLC"), QStringLiteral("hk1.example"), 443)};
        setup.notices = channel();
        f = std::make_unique<PageFixture>(setup.overrides());
        // The read ids are written to prefs before HomePage is constructed, so the page sees them
        // from its first load.
        f->prefs->setStringList(QStringLiteral("tg_notice_read_ids"), read);
        f->window.setWindowTitle(QStringLiteral("Velmora"));
        home = new HomePage(nullptr, f->container.get());
        f->stack->setRoot(QStringLiteral("home"), home);
        QTest::qWait(300);
    }
};

void updateShots(const QString &out)
{
    StandinService service{BuildSettings{}};
    // Without a started service and an installed HTTP client there is nothing to download, so the
    // update shots are skipped.
    if (!service.start() ||
        !HttpClientFactory::install(service.clientSettings().extraCaPem, service.clientSettings().namedHosts()))
        return;
    // temp is declared before the rig and the installer, so it is destroyed after them, and the
    // path it gives them outlives both.
    QTemporaryDir temp;
    InstallerRig rig;
    const auto installer = rig.installer(temp.path());
    auto config = std::make_shared<RemoteConfig>(BuildSettings{});
    config->latestVersion = QStringLiteral("1.2.0");
    config->updateMessage = QStringLiteral("· 新增分应用代理与规则备份\n· 节点测速更准确\n· 修复了若干问题");
    // The download key for this platform maps to the service's stalling.exe URL.
    config->downloadUrls.insert(InstallerLauncher::downloadKey(), service.downloadUrl(QStringLiteral("stalling.exe")));

    // All four notice ids are marked read, leaving only the update dialog on top of the home tab.
    NoticeHome h({QStringLiteral("57"), QStringLiteral("56"), QStringLiteral("55"), QStringLiteral("54")});
    checkForUpdate(h.home, config, installer);
    QTest::qWait(100);
    saveShot(h.f->window, out, QStringLiteral("update_dialog"));
    // The update button is clicked in every update dialog found, which starts the download shown
    // in the next shot.
    for (_UpdateDialog *d : h.f->window.findChildren<_UpdateDialog *>())
        d->updateButton()->click();
    QTest::qWait(1500); // a third arrives, then the download stalls
    saveShot(h.f->window, out, QStringLiteral("update_dialog_downloading"));
}

} // namespace

static ScreenshotSet noticeShots(QStringLiteral("notices"), [](const QString &out) {
    {
        // Only 55 is marked read, so 57, 56 and 54 count as unread.
        NoticeHome h({QStringLiteral("55")});
        saveShot(h.f->window, out, QStringLiteral("home_urgent_banner"));
        showNoticePanel(h.home, h.f->container.get());
        saveShot(h.f->window, out, QStringLiteral("notice_panel"));
        // In each notice panel sheet that has tiles, the second tile is clicked to open its
        // detail.
        for (_NoticePanelSheet *sheet : h.f->window.findChildren<_NoticePanelSheet *>()) {
            if (!sheet->tiles().isEmpty())
                QTest::mouseClick(sheet->tiles().at(1), Qt::LeftButton);
        }
        saveShot(h.f->window, out, QStringLiteral("notice_detail"));
    }
    {
        NoticeHome h({});
        showNoticeDialog(h.home, announcement(), {});
        saveShot(h.f->window, out, QStringLiteral("announcement"));
    }
    // The update shots run in the light theme, between the light and dark blocks.
    updateShots(out);

    // Each block's scope destroys its fixture before the next block builds one.
    Theme::apply(ThemeMode::dark);
    {
        NoticeHome h({});
        saveShot(h.f->window, out, QStringLiteral("home_urgent_banner_dark"));
        showNoticeDialog(h.home, announcement(), {});
        saveShot(h.f->window, out, QStringLiteral("announcement_dark"));
    }
    Theme::apply(ThemeMode::light);
});
