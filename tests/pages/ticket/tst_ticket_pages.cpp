/*
 * Exercises the ticket list, ticket detail and create-ticket pages and the ticket label helpers
 * with Qt Test. Each case builds a PageFixture and scripts the panel through the adapter's
 * coroutine callbacks, which can throw PanelException to stand for a refusal. The adapter records
 * each call as text, and the cases match against that record. OneShot gates park a callback until
 * deliver, so a case can order overlapping loads or see a busy state. Helpers build tickets and
 * long conversations and read back the bubbles the detail page shows.
 */
#include <QtTest>

#include "pages/page_fixture.h"
#include "pages/ticket/ticket_detail_page.h"
#include "pages/ticket/ticket_labels.h"
#include "pages/ticket/ticket_list_page.h"
#include "platform/async/one_shot.h"
#include "platform/errors/panel_exception.h"
#include "support/drain_events.h"
#include "support/gui_body_texts.h"
#include "support/run_task.h"
#include "widgets/app_bar.h"
#include "widgets/bottom_sheet.h"
#include "widgets/busy_button.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

namespace {

// Only the four fields given are set; createdAt 0 is what the labels treat as an unknown time.
Ticket ticket(qint64 id, const QString &title, int status, qint64 createdAt = 0)
{
    Ticket t;
    t.id = id;
    t.title = title;
    t.status = status;
    t.createdAt = createdAt;
    return t;
}

TicketMessage message(bool staff, const QString &content, qint64 at)
{
    TicketMessage m;
    m.fromStaff = staff;
    m.content = content;
    m.createdAt = at;
    return m;
}

// A conversation long enough to scroll, newest first as the panel sends it
// (or oldest first, as a panel might).
Ticket conversation(qint64 id, int status, int count, bool oldestFirst = false)
{
    Ticket t = ticket(id, QStringLiteral("香港节点晚高峰无法连接"), status, 1'700'000'000);
    for (int i = 0; i < count; ++i) {
        // Messages start at the base second and come 60 s apart, so with 12 messages the last is
        // 660 s after the first; odd indexes are staff.
        const TicketMessage m =
            message(i % 2 == 1, QStringLiteral("第 %1 条消息\n第二行\n第三行").arg(i + 1), 1'700'000'000 + i * 60);
        // Prepending leaves index count-1, the newest, first in the list.
        if (oldestFirst)
            t.messages.append(m);
        else
            t.messages.prepend(m);
    }
    return t;
}

QStringList bubbleTexts(const TicketDetailPage &page)
{
    QStringList out;
    // Reads each bubble's label named bubbleText, in the order bubbles() lists them.
    for (QWidget *b : page.bubbles())
        out << b->findChild<QLabel *>(QStringLiteral("bubbleText"))->text();
    return out;
}

// The bubble of the newest message lies inside the visible part of the list.
bool newestInView(const TicketDetailPage &page)
{
    _BubbleItem *newest = nullptr;
    for (QWidget *w : page.bubbles()) {
        // Every entry of bubbles() is taken to be a _BubbleItem; with equal times, >= lets the
        // later bubble win.
        auto *b = static_cast<_BubbleItem *>(w);
        if (!newest || b->message().createdAt >= newest->message().createdAt)
            newest = b;
    }
    if (!newest)
        return false;
    QWidget *viewport = page.messageList()->viewport();
    // The bubble's rectangle in viewport coordinates; contains needs all of it inside, so a
    // half-shown bubble counts as out of view.
    const QRect shown(newest->mapTo(viewport, QPoint(0, 0)), newest->size());
    return viewport->rect().contains(shown);
}

} // namespace

class TestTicketPages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Test mode points QStandardPaths locations at test-only folders, away from the user's real
    // settings.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void stateRules_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("chip");
        QTest::addColumn<bool>("replyBar");
        // Status 1 is open and shows the reply bar; 0 and any other value, 2 here, read as closed
        // without one.
        QTest::newRow("open") << 1 << "进行中" << true;
        QTest::newRow("closed") << 0 << "已关闭" << false;
        QTest::newRow("unknown counts as closed") << 2 << "已关闭" << false;
    }
    void stateRules()
    {
        QFETCH(int, status);
        QFETCH(QString, chip);
        QFETCH(bool, replyBar);
        QCOMPARE(TicketLabels::statusText(status), chip);
        QCOMPARE(TicketLabels::showsReplyBar(status), replyBar);
    }

    void times_data()
    {
        QTest::addColumn<qint64>("at");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        // The times are built in local time and the expected labels are local too, so the rows
        // hold in any time zone.
        const QDateTime local(QDate(2025, 3, 7), QTime(9, 5));
        QTest::newRow("known") << local.toSecsSinceEpoch() << "2025-03-07"
                               << "03-07 09:05";
        QTest::newRow("afternoon") << QDateTime(QDate(2025, 12, 31), QTime(23, 59)).toSecsSinceEpoch() << "2025-12-31"
                                   << "12-31 23:59";
        // Zero and negative seconds have no label; value_or turns the empty optional into the
        // empty string compared.
        QTest::newRow("unknown") << qint64(0) << ""
                                 << "";
        QTest::newRow("negative") << qint64(-1) << ""
                                  << "";
    }
    void times()
    {
        QFETCH(qint64, at);
        QFETCH(QString, date);
        QFETCH(QString, time);
        QCOMPARE(TicketLabels::createdDate(at).value_or(QString()), date);
        QCOMPARE(TicketLabels::messageTime(at).value_or(QString()), time);
    }

    void listStates_data()
    {
        QTest::addColumn<int>("outcome"); // 0 tickets, 1 empty, 2 failure
        QTest::addColumn<QStringList>("texts");
        // Ticket 320 comes first, as returned. Each card gives title, then date when createdAt is
        // known, then status, so the closed 320 with time 0 has no date, and 288 shows 2026-02-11
        // before its open chip.
        QTest::newRow("tickets in the panel's order")
            << 0 << QStringList({"新工单", "已关闭", "发票申请", "2026-02-11", "进行中"});
        QTest::newRow("empty") << 1 << QStringList({"暂无工单", "点击右下角按钮提交新工单"});
        QTest::newRow("failure") << 2 << QStringList({"加载失败：工单服务维护中", "重试"});
    }
    void listStates()
    {
        QFETCH(int, outcome);
        QFETCH(QStringList, texts);
        PageFixture f;
        // An exception thrown in the coroutine reaches the page when it awaits the load, giving
        // the failure text and retry button.
        f.adapter->onTickets = [outcome]() -> QCoro::Task<QList<Ticket>> {
            if (outcome == 2)
                throw PanelException(QStringLiteral("工单服务维护中"));
            if (outcome == 1)
                co_return {};
            co_return QList<Ticket>{ticket(320, QStringLiteral("新工单"), 0),
                                    ticket(288, QStringLiteral("发票申请"), 1,
                                           QDateTime(QDate(2026, 2, 11), QTime(9, 20)).toSecsSinceEpoch())};
        };
        auto *page = new TicketListPage(nullptr, f.container.get());
        f.stack->setRoot(QStringLiteral("tickets"), page);
        // QTRY_VERIFY keeps the event loop turning until the first load ends.
        QTRY_VERIFY(!page->loading());
        QCOMPARE(bodyTexts(page), texts);
        QCOMPARE(page->createButton()->text(), QStringLiteral("提交工单"));
    }

    // "重试" loads again; a load that ends after a newer one is dropped.
    void retryAndLatestLoadWins()
    {
        PageFixture f;
        int calls = 0;
        OneShot<bool> slowFirst;
        // Call 1 is the load the page starts when shown; it parks on slowFirst, so the explicit
        // _load becomes call 2 and finishes first.
        f.adapter->onTickets = [&calls, slowFirst]() -> QCoro::Task<QList<Ticket>> {
            const int n = ++calls;
            if (n == 1) {
                co_await slowFirst;
                co_return QList<Ticket>{ticket(1, QStringLiteral("旧结果"), 1)};
            }
            co_return QList<Ticket>{ticket(2, QStringLiteral("新结果"), 1)};
        };
        auto *page = new TicketListPage(nullptr, f.container.get());
        f.stack->setRoot(QStringLiteral("tickets"), page);
        runTask(page->_load());
        // Releasing the gate lets the stale call 1 finish last; drainEvents runs it to the end
        // before the check.
        slowFirst.deliver(true);
        drainEvents();
        QCOMPARE(page->tickets()->first().title, QStringLiteral("新结果"));
    }

    // Closing a conversation reloads the list, so a status changed there shows.
    void returningFromATicketReloads()
    {
        PageFixture f;
        int loads = 0;
        f.adapter->onTickets = [&loads]() -> QCoro::Task<QList<Ticket>> {
            ++loads;
            // Only the first load reports status 1, so the closed chip can appear only if
            // returning reloads the list.
            co_return QList<Ticket>{ticket(301, QStringLiteral("香港节点"), loads == 1 ? 1 : 0)};
        };
        f.adapter->onTicketDetail = [](std::int64_t id) -> QCoro::Task<Ticket> { co_return conversation(id, 0, 2); };
        auto *page = new TicketListPage(nullptr, f.container.get());
        f.stack->setRoot(QStringLiteral("tickets"), page);
        QTRY_COMPARE(page->cards().size(), 1);
        QTest::mouseClick(page->cards().first(), Qt::LeftButton);
        TicketDetailPage *detail = nullptr;
        QTRY_VERIFY((detail = qobject_cast<TicketDetailPage *>(f.stack->top())));
        QCOMPARE(f.adapter->calls.last(), QStringLiteral("getTicketDetail(301)"));
        // The app bar's leading button leaves the detail page.
        QTest::mouseClick(detail->appBar()->leadingButton(), Qt::LeftButton);
        QTRY_COMPARE(loads, 2);
        QTRY_VERIFY(bodyTexts(page).contains(QStringLiteral("已关闭")));
    }

    void createValidation_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("sent"); // empty: nothing sent
        // A blank title or a description of only whitespace sends nothing; the third row shows
        // both fields trimmed before the call, recorded as createTicket(title,content).
        QTest::newRow("spaces only title") << "   "
                                           << "描述"
                                           << "";
        QTest::newRow("empty description") << "标题"
                                           << "\n  \n"
                                           << "";
        QTest::newRow("trimmed at both ends") << "  无法连接  "
                                              << "\n 晚上八点后 \n"
                                              << "createTicket(无法连接,晚上八点后)";
    }
    void createValidation()
    {
        QFETCH(QString, title);
        QFETCH(QString, content);
        QFETCH(QString, sent);
        PageFixture f;
        f.adapter->onCreateTicket = [](QString, QString) -> QCoro::Task<void> { co_return; };
        auto *sheet = new _CreateTicketSheet(f.container.get());
        BottomSheet *bottom = BottomSheet::open(&f.window, sheet, {0.9, true, true, true, true});
        QVariant closedWith;
        // An invalid closedWith means the sheet was never closed with a result; a created ticket
        // closes it with true.
        connect(bottom, &BottomSheet::closed, this, [&closedWith](const QVariant &r) { closedWith = r; });
        sheet->titleField()->setText(title);
        sheet->contentField()->setPlainText(content);
        runTask(sheet->_submit());
        if (sent.isEmpty()) {
            QCOMPARE(f.snack(), QStringLiteral("请填写标题和内容"));
            QVERIFY(!f.adapter->calls.join(' ').contains(QStringLiteral("createTicket")));
            QVERIFY(!closedWith.isValid());
            // A refused validation leaves the sheet open, so the case closes it itself.
            bottom->close();
        } else {
            QCOMPARE(f.adapter->calls.last(), sent);
            QTRY_COMPARE(closedWith, QVariant(true));
        }
    }

    void createLimits()
    {
        PageFixture f;
        auto *sheet = new _CreateTicketSheet(f.container.get());
        BottomSheet::open(&f.window, sheet, {0.9, true, true, true, true});
        sheet->titleField()->setFocus();
        // Typing 61 characters keeps 60: the title field holds at most 60.
        QTest::keyClicks(sheet->titleField(), QString(61, QLatin1Char('a')));
        QCOMPARE(sheet->titleField()->text().size(), 60);
        sheet->contentField()->setFocus();
        // Exactly 500 characters are accepted; one more typed character, or a 20-character
        // insertion, both leave 500.
        sheet->contentField()->setPlainText(QString(500, QLatin1Char('b')));
        QTest::keyClicks(sheet->contentField(), QStringLiteral("c"));
        QCOMPARE(sheet->contentField()->toPlainText().size(), 500);
        sheet->contentField()->insertPlainText(QString(20, QLatin1Char('d'))); // a paste
        QCOMPARE(sheet->contentField()->toPlainText().size(), 500);
    }

    // A refused ticket keeps the sheet and its texts; a created one reloads the list.
    void createFailureAndSuccess()
    {
        PageFixture f;
        int loads = 0;
        f.adapter->onTickets = [&loads]() -> QCoro::Task<QList<Ticket>> {
            ++loads;
            co_return {};
        };
        bool refuse = true;
        OneShot<bool> gate;
        // gate holds the first submit so the busy button can be seen; refuse switches between the
        // error and success outcomes.
        f.adapter->onCreateTicket = [&refuse, gate](QString, QString) -> QCoro::Task<void> {
            co_await gate;
            if (refuse)
                throw PanelException(QStringLiteral("工单数量已达上限"));
        };
        auto *page = new TicketListPage(nullptr, f.container.get());
        f.stack->setRoot(QStringLiteral("tickets"), page);
        QTRY_COMPARE(loads, 1);
        QTest::mouseClick(page->createButton(), Qt::LeftButton);
        _CreateTicketSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = f.window.findChild<_CreateTicketSheet *>()));
        sheet->titleField()->setText(QStringLiteral("标题"));
        sheet->contentField()->setPlainText(QStringLiteral("内容"));
        QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
        QVERIFY(sheet->submitButton()->isBusy());
        gate.deliver(true);
        // The refusal shows as an error snack, clears the busy state and keeps the sheet with its
        // texts.
        QTRY_COMPARE(f.snack(), QStringLiteral("工单数量已达上限"));
        QCOMPARE(f.snackKind(), SnackKind::error);
        QVERIFY(!sheet->submitButton()->isBusy());
        QCOMPARE(sheet->titleField()->text(), QStringLiteral("标题"));
        refuse = false;
        // The gate is already delivered, and the case expects it not to hold this second submit,
        // which succeeds, closes the sheet and reloads the list.
        QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
        QTRY_VERIFY(!f.window.findChild<_CreateTicketSheet *>());
        QTRY_COMPARE(loads, 2);
    }

    void closingTheSheetDoesNotReload()
    {
        PageFixture f;
        int loads = 0;
        f.adapter->onTickets = [&loads]() -> QCoro::Task<QList<Ticket>> {
            ++loads;
            co_return {};
        };
        auto *page = new TicketListPage(nullptr, f.container.get());
        f.stack->setRoot(QStringLiteral("tickets"), page);
        QTRY_COMPARE(loads, 1);
        QTest::mouseClick(page->createButton(), Qt::LeftButton);
        _CreateTicketSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = f.window.findChild<_CreateTicketSheet *>()));
        // Closes the sheet without a result; after pending events run, no second load may have
        // started.
        BottomSheet::of(sheet)->close();
        QTRY_VERIFY(!f.window.findChild<_CreateTicketSheet *>());
        drainEvents();
        QCOMPARE(loads, 1);
    }

    // The conversation stands in the reverse of the panel's order, so the
    // panel's first message is at the bottom; after the load the newest
    // message is in view (at the bottom, or at the top should a panel list
    // the oldest first); staff stand at the left.
    void detailKeepsTheNewestInView_data()
    {
        // With the newest first, the panel's first message is the newest and ends at the bottom,
        // with the scroll bar at its maximum; with the oldest first, the newest is on top and the
        // bar is not at its maximum.
        QTest::addColumn<bool>("oldestFirst");
        QTest::addColumn<bool>("atBottom");
        QTest::newRow("panel lists the newest first") << false << true;
        QTest::newRow("panel lists the oldest first") << true << false;
    }
    void detailKeepsTheNewestInView()
    {
        QFETCH(bool, oldestFirst);
        QFETCH(bool, atBottom);
        PageFixture f;
        const Ticket detail = conversation(301, 1, 12, oldestFirst);
        f.adapter->onTicketDetail = [detail](std::int64_t) -> QCoro::Task<Ticket> { co_return detail; };
        auto *page = new TicketDetailPage(ticket(301, QStringLiteral("标题"), 1), nullptr, f.container.get());
        f.stack->setRoot(QStringLiteral("detail"), page);
        QTRY_VERIFY(!page->loading());
        QStringList expected;
        // Prepending reverses the panel order, which is the order the page shows.
        for (const TicketMessage &m : detail.messages)
            expected.prepend(m.content);
        QCOMPARE(bubbleTexts(*page), expected);
        QCOMPARE(bubbleTexts(*page).last(), detail.messages.first().content);
        QScrollBar *scroll = page->messageList()->verticalScrollBar();
        // Twelve three-line messages make the list taller than the viewport, so the scroll
        // position means something.
        QVERIFY(scroll->maximum() > 0);
        QTRY_COMPARE(scroll->value() == scroll->maximum(), atBottom);
        QTRY_VERIFY(newestInView(*page));
        // Newest first puts message 1 (index 0, even, own) at the top; oldest first puts message
        // 12 (odd, staff) there, so the own bubble moves to index 1.
        const int own = oldestFirst ? 1 : 0;
        QCOMPARE(page->bubbles().at(own)->objectName(), QStringLiteral("ownBubble"));
        QCOMPARE(page->bubbles().at(1 - own)->objectName(), QStringLiteral("staffBubble"));
        QCOMPARE(page->appBar()->title(), QStringLiteral("香港节点晚高峰无法连接"));
        // Status 1 keeps the reply bar shown.
        QVERIFY(page->replyBar()->isVisible());
    }

    void detailStates_data()
    {
        QTest::addColumn<int>("outcome"); // 0 closed, 1 no messages, 2 failure, 3 a message without time
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<bool>("replyBar");
        // The closed ticket's one message, at 2023-11-14 22:13, shows with its time label and no
        // reply bar; in the last row a message with time 0 shows no time label.
        QTest::newRow("closed: no reply bar")
            << 0 << QStringList({"第 1 条消息\n第二行\n第三行", "11-14 22:13"}) << false;
        QTest::newRow("no messages") << 1 << QStringList({"暂无消息"}) << true;
        QTest::newRow("failure keeps the bar of the ticket handed in")
            << 2 << QStringList({"加载失败：工单不存在", "重试"}) << true;
        QTest::newRow("time unknown") << 3 << QStringList({"你好"}) << true;
    }
    void detailStates()
    {
        QFETCH(int, outcome);
        QFETCH(QStringList, texts);
        QFETCH(bool, replyBar);
        PageFixture f;
        f.adapter->onTicketDetail = [outcome](std::int64_t id) -> QCoro::Task<Ticket> {
            if (outcome == 2)
                throw PanelException(QStringLiteral("工单不存在"));
            Ticket t = ticket(id, QStringLiteral("发票"), outcome == 0 ? 0 : 1);
            if (outcome == 0)
                t.messages = {message(false, QStringLiteral("第 1 条消息\n第二行\n第三行"),
                                      QDateTime(QDate(2023, 11, 14), QTime(22, 13)).toSecsSinceEpoch())};
            if (outcome == 3)
                t.messages = {message(true, QStringLiteral("你好"), 0)};
            co_return t;
        };
        auto *page = new TicketDetailPage(ticket(7, QStringLiteral("发票"), 1), nullptr, f.container.get());
        f.stack->setRoot(QStringLiteral("detail"), page);
        QTRY_VERIFY(!page->loading());
        QCOMPARE(bodyTexts(page), texts);
        QCOMPARE(page->replyBar()->isVisible(), replyBar);
        // On failure the chip still follows the ticket handed in, status 1, so only outcome 0
        // reads closed.
        QCOMPARE(page->appBar()->findChild<QLabel *>(QStringLiteral("statusChip"))->text(),
                 outcome == 0 ? QStringLiteral("已关闭") : QStringLiteral("进行中"));
    }

    // A reply is sent trimmed, the field empties, the reloaded conversation
    // shows it at the bottom in view; a failed reply keeps the text.
    void reply()
    {
        PageFixture f;
        Ticket held = conversation(301, 1, 14);
        bool refuse = false;
        // Each load returns a copy of held, so replies prepended to held show up at the next load.
        f.adapter->onTicketDetail = [&held](std::int64_t) -> QCoro::Task<Ticket> { co_return Ticket(held); };
        f.adapter->onReplyTicket = [&held, &refuse](std::int64_t, QString content) -> QCoro::Task<void> {
            if (refuse)
                throw PanelException(QStringLiteral("工单已关闭，无法回复"));
            held.messages.prepend(message(false, content, QDateTime::currentSecsSinceEpoch()));
            co_return;
        };
        auto *page = new TicketDetailPage(ticket(301, QStringLiteral("标题"), 1), nullptr, f.container.get());
        f.stack->setRoot(QStringLiteral("detail"), page);
        QTRY_VERIFY(!page->loading());

        // A reply of only whitespace is dropped before reaching the adapter.
        page->replyField()->setPlainText(QStringLiteral("   \n "));
        runTask(page->_sendReply());
        QVERIFY(!f.adapter->calls.join(' ').contains(QStringLiteral("replyTicket")));

        page->replyField()->setPlainText(QStringLiteral("  收到，谢谢！\n"));
        QTest::mouseClick(page->sendButton(), Qt::LeftButton);
        QTRY_VERIFY(!page->sending());
        // The text is sent trimmed at both ends, the field empties, and the reload puts the new
        // message last, at the bottom.
        QVERIFY(f.adapter->calls.contains(QStringLiteral("replyTicket(301,收到，谢谢！)")));
        QVERIFY(page->replyField()->toPlainText().isEmpty());
        QCOMPARE(bubbleTexts(*page).last(), QStringLiteral("收到，谢谢！"));
        QTRY_VERIFY(newestInView(*page));

        // A refused reply gives an error snack and keeps the typed text and the send button for
        // another try.
        refuse = true;
        page->replyField()->setPlainText(QStringLiteral("再问一下"));
        runTask(page->_sendReply());
        QCOMPARE(f.snack(), QStringLiteral("工单已关闭，无法回复"));
        QCOMPARE(f.snackKind(), SnackKind::error);
        QCOMPARE(page->replyField()->toPlainText(), QStringLiteral("再问一下"));
        QVERIFY(page->sendButton()->isVisible());
    }

    // A ticket the panel closed meanwhile loses its reply bar at the next load.
    void closedByThePanel()
    {
        PageFixture f;
        int status = 1;
        f.adapter->onTicketDetail = [&status](std::int64_t id) -> QCoro::Task<Ticket> {
            co_return conversation(id, status, 1);
        };
        auto *page = new TicketDetailPage(ticket(301, QStringLiteral("标题"), 1), nullptr, f.container.get());
        f.stack->setRoot(QStringLiteral("detail"), page);
        QTRY_VERIFY(!page->loading());
        QVERIFY(page->replyBar()->isVisible());
        // status is captured by reference, so the next load reports the ticket closed and the bar
        // hides.
        status = 0;
        runTask(page->_loadDetail());
        QVERIFY(!page->replyBar()->isVisible());
    }
};

// QTEST_MAIN creates the application and runs every private slot; the moc include is needed
// because Q_OBJECT is declared in this .cpp.
QTEST_MAIN(TestTicketPages)
#include "tst_ticket_pages.moc"
