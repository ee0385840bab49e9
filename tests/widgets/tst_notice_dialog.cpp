// The announcement dialog: HTML to text, its geometry, and the one way out
// (its own buttons, each running the dismissal exactly once).

#include "support/drain_events.h"
#include "widgets/notice_dialog.h"
#include "widgets/overlay_dialog.h"

#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

namespace {

// Every notice gets the same id and, by default, the title that contentAndGeometry expects.
Notice notice(const QString &content, const QString &title = QStringLiteral("系统公告"))
{
    Notice n;
    n.id = 1;
    n.title = title;
    n.content = content;
    return n;
}

// Returns the first visible _NoticeDialog among all widgets, or nullptr once none is shown. The
// tests use that nullptr to detect that the dialog has closed.
_NoticeDialog *openDialog()
{
    for (QWidget *w : QApplication::allWidgets()) {
        if (auto *d = qobject_cast<_NoticeDialog *>(w); d && d->isVisible())
            return d;
    }
    return nullptr;
}

} // namespace

class TestNoticeDialog : public QObject {
    Q_OBJECT

    QWidget *m_window = nullptr;

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Each test gets a freshly shown 960 x 680 parent, and cleanup deletes it.
    // qWaitForWindowExposed fails the test early if the window never appears.
    void init()
    {
        m_window = new QWidget;
        m_window->resize(960, 680);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }
    void cleanup()
    {
        delete m_window;
        m_window = nullptr;
    }

    void stripHtml_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("text");
        QTest::newRow("two paragraphs") << "<p>第一段</p><p>第二段</p>"
                                        << "第一段\n第二段";
        QTest::newRow("list items") << "<ul><li>香港</li><li class=\"x\">日本</li></ul>"
                                    << "• 香港\n• 日本";
        // Each break yields a newline, and runs of blank lines collapse, so four breaks leave
        // exactly one empty line between the two words.
        QTest::newRow("four breaks leave one empty line") << "上<br><br/><br /><br>下"
                                                          << "上\n\n下";
        QTest::newRow("only tags") << "<div><span></span></div><p></p>"
                                   << "";
        QTest::newRow("ampersand entity once") << "&amp;amp;"
                                               << "&amp;";
        // &amp; is decoded before &lt;. So &amp;lt; turns into &lt; and then into <, while
        // &amp;amp; is decoded only once and keeps one &amp;.
        QTest::newRow("ampersand before less-than") << "&amp;lt;"
                                                    << "<";
        QTest::newRow("all six entities") << "a&amp;b&lt;c&gt;d&nbsp;e&#39;f&quot;g"
                                          << "a&b<c>d e'f\"g";
        QTest::newRow("upper-case tags") << "<P>一</P><BR>二<Br/>三"
                                         << "一\n\n二\n三";
        QTest::newRow("other tags removed") << "<b>粗体</b> 与 <a href=\"x\">链接</a>"
                                            << "粗体 与 链接";
        // Trimming applies to the final text, including the spaces inside the paragraph.
        QTest::newRow("trimmed") << "  <p> 内容 </p>  "
                                 << "内容";
    }
    void stripHtml()
    {
        QFETCH(QString, html);
        QFETCH(QString, text);
        QCOMPARE(_NoticeDialog::_stripHtml(html), text);
    }

    // Every way of pressing the buttons, however fast: one dismissal.
    void buttonsDismissOnce_data()
    {
        QTest::addColumn<QStringList>("presses");
        QTest::newRow("我知道了") << QStringList{"ok"};
        QTest::newRow("close icon") << QStringList{"close"};
        QTest::newRow("both at once") << QStringList{"close", "ok"};
        QTest::newRow("ok twice") << QStringList{"ok", "ok"};
    }
    // The dismissal counter must reach exactly one, however many button clicks arrive before the
    // dialog closes.
    void buttonsDismissOnce()
    {
        QFETCH(QStringList, presses);
        int dismissed = 0;
        const OneShot<QVariant> closed =
            showNoticeDialog(m_window, notice(QStringLiteral("<p>欢迎</p>")), [&dismissed] { ++dismissed; });
        _NoticeDialog *dialog = openDialog();
        QVERIFY(dialog);
        QPushButton *ok = dialog->okButton();
        QToolButton *close = dialog->closeButton();
        for (const QString &press : presses) {
            if (press == QLatin1String("ok"))
                ok->click();
            else
                close->click();
        }
        // This is checked straight after the clicks, so the callback has already run on the first
        // press. The repeat check after closing shows that later presses added nothing.
        QCOMPARE(dismissed, 1);
        QTRY_VERIFY(closed.isDelivered());
        QTRY_VERIFY(!openDialog());
        QCOMPARE(dismissed, 1);
    }

    void outsideTapAndEscapeDoNothing()
    {
        int dismissed = 0;
        showNoticeDialog(m_window, notice(QStringLiteral("内容")), [&dismissed] { ++dismissed; });
        _NoticeDialog *dialog = openDialog();
        QVERIFY(dialog);
        OverlayDialog *overlay = OverlayDialog::of(dialog);
        // The click at (5, 5) lands on the overlay outside the card. Escape is sent directly to
        // the OK button.
        QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::keyClick(dialog->okButton(), Qt::Key_Escape);
        // Letting queued events run gives any deferred close time to happen before the checks.
        drainEvents();
        // The same dialog still being the visible one shows it neither closed nor was replaced.
        QCOMPARE(openDialog(), dialog);
        QCOMPARE(dismissed, 0);
    }

    void contentAndGeometry_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("hasBody");
        QTest::addColumn<QRect>("expected"); // x, y checked only where width/height are fixed
        QString longText;
        for (int i = 0; i < 80; ++i)
            longText += QStringLiteral("<p>第 %1 段：香港、日本节点已完成扩容。</p>").arg(i);
        // On a 960-wide window the 520-wide card is centred: (960 - 520) / 2 = 220. Then 80 + 640
        // + 80 = 800 fills the height.
        QTest::newRow("wide window, long text: 520 x 640")
            << QSize(960, 800) << longText << true << QRect(220, 80, 520, 640);
        // In 480 x 600 the card keeps 28 on each side, so it is 480 - 56 = 424 wide. It keeps 52
        // at the top and bottom, so it is 600 - 104 = 496 high.
        QTest::newRow("narrow window: 28 from the sides")
            << QSize(480, 600) << longText << true << QRect(28, 52, 424, 496);
        // An empty rect skips the geometry comparison. Without a body the dialog only has to be
        // shorter than the long-text card's 640.
        QTest::newRow("only tags: no body") << QSize(960, 680) << QStringLiteral("<p></p><br>") << false << QRect();
    }
    void contentAndGeometry()
    {
        QFETCH(QSize, window);
        QFETCH(QString, content);
        QFETCH(bool, hasBody);
        QFETCH(QRect, expected);
        m_window->resize(window);
        // The resize is allowed to settle before the dialog measures its parent window.
        drainEvents();
        showNoticeDialog(m_window, notice(content), {});
        _NoticeDialog *dialog = openDialog();
        QVERIFY(dialog);
        // Content that strips to an empty string gives no body widget at all.
        QCOMPARE(dialog->body() != nullptr, hasBody);
        QCOMPARE(dialog->titleText(), QStringLiteral("系统公告"));
        QCOMPARE(dialog->okButton()->text(), QStringLiteral("我知道了"));
        QCOMPARE(dialog->okButton()->height(), 46);
        QCOMPARE(dialog->closeButton()->toolTip(), QStringLiteral("关闭"));
        if (!expected.isNull())
            QCOMPARE(OverlayDialog::of(dialog)->card()->geometry(), expected);
        else
            QVERIFY(dialog->height() < 640);
        // The content is selectable text, never editable.
        if (hasBody) {
            QVERIFY(dialog->body()->isReadOnly());
            QVERIFY(dialog->body()->textInteractionFlags() & Qt::TextSelectableByMouse);
        }
    }

    void barrierAndBlur()
    {
        showNoticeDialog(m_window, notice(QStringLiteral("内容")), {});
        OverlayDialog *overlay = OverlayDialog::of(openDialog());
        QVERIFY(overlay);
        // The barrier is black at alpha 115, and the overlay does not dismiss on an outside tap.
        QCOMPARE(overlay->options().barrier, QColor(0, 0, 0, 115));
        QVERIFY(!overlay->options().dismissible);
        QVERIFY(!overlay->backdrop().isNull());
        // The backdrop's pixel size divided by its device pixel ratio must equal the window's
        // logical size.
        QCOMPARE(overlay->backdrop().size() / overlay->backdrop().devicePixelRatio(), m_window->size());
    }
};

QTEST_MAIN(TestNoticeDialog)
#include "tst_notice_dialog.moc"
