/*
 * Tests PageStack navigation: push, pop with a fade, awaiting a page's result, and replacing the
 * root. The pushForResult helper starts a coroutine that awaits stack->pushForResult and writes
 * the answer into a shared optional. The test can then inspect that handle while the coroutine
 * finishes on its own. QPointer is used wherever a test must see a page deleted later by the
 * stack.
 */
#include <QtTest>

#include "widgets/page_stack.h"

#include <QGraphicsOpacityEffect>
#include <QLineEdit>

namespace {
using Result = std::shared_ptr<std::optional<QVariant>>;
Result pushForResult(PageStack *stack, QWidget *page)
{
    // Shared ownership keeps the slot alive whichever side finishes last. An empty optional means
    // "no answer yet", and an answer holding an invalid QVariant still counts as delivered.
    auto out = std::make_shared<std::optional<QVariant>>();
    [](PageStack *stack, QWidget *page, Result out) -> QCoro::Task<> {
        *out = co_await stack->pushForResult(page);
    }(stack, page, out);
    return out;
}
} // namespace

// Navigation keeps the pages below alive with their state, deletes what is
// popped once it has faded, and answers every caller that awaits a page.
class TestPageStack : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void pushKeepsStatePopDeletesAfterFade()
    {
        PageStack stack;
        stack.resize(400, 300);
        stack.show();
        auto *root = new QLineEdit;
        stack.setRoot(QStringLiteral("main"), root);
        // Text set after setRoot must survive a push and a pop, which shows the root widget is
        // hidden and shown again, not rebuilt.
        root->setText(QStringLiteral("typed"));
        QPointer<QWidget> detail = new QWidget;
        stack.push(detail);
        QCOMPARE(stack.depth(), 2);
        QCOMPARE(stack.top(), detail.data());
        QVERIFY(!root->isVisible());
        // The pushed page fills the whole stack.
        QCOMPARE(detail->geometry(), stack.rect());

        // The arriving page fades in, and the effect is gone when done.
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(detail->graphicsEffect());
        QVERIFY(effect);
        // Read right after the push, the fade has not reached full opacity yet.
        QVERIFY(effect->opacity() < 1.0);
        QTRY_VERIFY(!detail->graphicsEffect());

        QVERIFY(stack.pop());
        QCOMPARE(stack.top(), root);
        QVERIFY(root->isVisible());
        QCOMPARE(root->text(), QStringLiteral("typed"));
        QVERIFY(detail); // still fading out
        QTRY_VERIFY(!detail);
        // With a single page left, pop returns false and keeps the root.
        QVERIFY(!stack.pop()); // the last page stays
        QCOMPARE(stack.depth(), 1);
    }

    void awaitedPageAnswers_data()
    {
        QTest::addColumn<int>("ending");
        QTest::newRow("popped with a result") << 0;
        QTest::newRow("deleted by someone else") << 1;
        QTest::newRow("replaced by a new root") << 2;
    }
    void awaitedPageAnswers()
    {
        QFETCH(int, ending);
        PageStack stack;
        stack.setRoot(QStringLiteral("a"), new QWidget);
        auto *page = new QWidget;
        const Result result = pushForResult(&stack, page);
        // Nothing is answered while the page is still on the stack.
        QVERIFY(!*result);
        if (ending == 0)
            stack.pop(QVariant(QStringLiteral("paid")));
        else if (ending == 1)
            delete page;
        else
            stack.setRoot(QStringLiteral("b"), new QWidget);
        QTRY_VERIFY(result->has_value());
        // Only a pop with a value yields a result. Deletion and root replacement deliver an empty
        // QVariant, whose toString is empty.
        QCOMPARE((*result)->toString(), ending == 0 ? QStringLiteral("paid") : QString());
        // Every ending leaves exactly one page on the stack.
        QCOMPARE(stack.depth(), 1);
        QVERIFY(stack.top());
    }

    void rootReplacementAndLookup()
    {
        PageStack stack;
        QPointer<QWidget> splash = new QWidget;
        stack.setRoot(QStringLiteral("splash"), splash);
        QCOMPARE(stack.rootKey(), QStringLiteral("splash"));
        auto *shell = new QWidget;
        auto *inner = new QWidget(shell);
        stack.setRoot(QStringLiteral("main"), shell);
        QCOMPARE(stack.rootKey(), QStringLiteral("main"));
        QCOMPARE(stack.depth(), 1);
        // of() finds the stack from any descendant of a page. The stack itself is not inside a
        // stack, so it gets nullptr.
        QCOMPARE(PageStack::of(inner), &stack);
        QCOMPARE(PageStack::of(&stack), nullptr);
        // The replaced splash root is deleted, possibly after a delay, hence the QTRY.
        QTRY_VERIFY(!splash);
    }
};

QTEST_MAIN(TestPageStack)
#include "tst_page_stack.moc"
