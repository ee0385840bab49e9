/*
 * Keeps a stack of child pages of which only the top one is shown: push and pushForResult add a
 * page, pop takes the top one off and setRoot replaces them all. place parents each page, fits it
 * to the stack and drops it from the lists when it is destroyed; fade runs the opacity animation
 * and deletes leaving pages once it ends. A page awaited through pushForResult has a OneShot in
 * m_results, delivered by pop, by setRoot or when the page is destroyed.
 */
#include "widgets/page_stack.h"

#include "platform/memory/freed_memory.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>

PageStack::PageStack(QWidget *parent) : QWidget(parent) {}

PageStack::~PageStack()
{
    // Pages go while the lists they leave still exist; awaiting callers get
    // their empty answer.
    const QList<QWidget *> pages = findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *page : pages)
        delete page;
}

// Null when the stack is empty.
QWidget *PageStack::top() const { return m_pages.isEmpty() ? nullptr : m_pages.last().data(); }

PageStack *PageStack::of(QWidget *inside)
{
    // Starts at the parent, so a PageStack passed in finds the stack around it, not itself; a null
    // widget gives null.
    for (QWidget *w = inside ? inside->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *stack = qobject_cast<PageStack *>(w))
            return stack;
    }
    return nullptr;
}

void PageStack::place(QWidget *page)
{
    page->setParent(this);
    // A page deleted from outside leaves the stack at once.
    connect(page, &QObject::destroyed, this, [this, page] {
        // Null entries go too: the page's own QPointer may already read null when destroyed is
        // emitted.
        m_pages.removeIf([page](const QPointer<QWidget> &p) { return p.isNull() || p.data() == page; });
        m_results.remove(page);
    });
    // The page covers the whole stack; resizeEvent keeps it so.
    page->setGeometry(rect());
    page->show();
    page->raise();
}

void PageStack::push(QWidget *page)
{
    // Taken before the append, while top() still answers the previous page.
    QWidget *below = top();
    m_pages.append(page);
    place(page);
    fade(page, true, false);
    if (below)
        below->hide();
    Q_EMIT topChanged(page);
}

QCoro::Task<QVariant> PageStack::pushForResult(QWidget *page)
{
    // Filed under the page so pop or setRoot can answer the caller.
    const OneShot<QVariant> result;
    m_results.insert(page, result);
    // A page deleted by someone else still answers its caller.
    connect(page, &QObject::destroyed, this, [result] { result.deliver(QVariant()); });
    push(page);
    // Suspends until the result is delivered: pop's value, or an empty QVariant from setRoot or
    // the page's destruction.
    co_return co_await result;
}

bool PageStack::pop(const QVariant &result)
{
    // With zero or one page nothing happens and false is returned: the root page stays.
    if (m_pages.size() < 2)
        return false;
    QPointer<QWidget> leaving = m_pages.takeLast();
    if (QWidget *below = top()) {
        below->setGeometry(rect());
        below->show();
        // The page below goes under the leaving one, so the fade-out is drawn over it.
        below->stackUnder(leaving);
    }
    if (leaving) {
        // take also removes the entry, so the page's later destruction finds nothing left to drop.
        m_results.take(leaving).deliver(result);
        fade(leaving, false, true);
        // Once it has faded out and been deleted.
        FreedMemory::releaseSoon();
    }
    Q_EMIT topChanged(top());
    return true;
}

void PageStack::setRoot(const QString &key, QWidget *page)
{
    // The old pages are copied out so they can still be answered and faded after the list holds
    // only the new root.
    const QList<QPointer<QWidget>> old = m_pages;
    m_pages = {page};
    m_rootKey = key;
    place(page);
    fade(page, true, false);
    for (const QPointer<QWidget> &p : old) {
        if (!p)
            continue;
        // Each awaiting caller of a replaced page resumes with an empty QVariant.
        m_results.take(p).deliver(QVariant());
        fade(p, false, true);
    }
    if (!old.isEmpty())
        FreedMemory::releaseSoon();
    Q_EMIT topChanged(page);
}

void PageStack::fade(QWidget *page, bool in, bool deleteAfter)
{
    auto *effect = new QGraphicsOpacityEffect(page);
    effect->setOpacity(in ? 0.0 : 1.0);
    page->setGraphicsEffect(effect);
    // Parented to the page, so it goes with the page; with kFadeMs 200 a page fades from 0 to 1
    // (or 1 to 0) in 200 ms.
    auto *animation = new QPropertyAnimation(effect, "opacity", page);
    animation->setDuration(kFadeMs);
    animation->setStartValue(in ? 0.0 : 1.0);
    animation->setEndValue(in ? 1.0 : 0.0);
    QPointer<QWidget> guard(page);
    connect(animation, &QAbstractAnimation::finished, page, [guard, deleteAfter] {
        if (!guard)
            return;
        // The effect is dropped once done: it would keep redirecting the
        // page's painting (and web views do not paint through it).
        guard->setGraphicsEffect(nullptr);
        if (deleteAfter)
            guard->deleteLater();
    });
    // A leaving page lets clicks through to the page beneath while it fades.
    if (deleteAfter)
        page->setAttribute(Qt::WA_TransparentForMouseEvents);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void PageStack::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Every non-window child is fitted, including pages still fading out.
    for (QObject *child : children()) {
        if (auto *w = qobject_cast<QWidget *>(child); w && w->isWindow() == false)
            w->setGeometry(rect());
    }
}
