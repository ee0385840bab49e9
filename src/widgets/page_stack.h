#pragma once

#include "platform/async/one_shot.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <qcoro/qcorotask.h>

// Pages on top of each other like a navigator: the top page is shown, the
// ones below keep their state hidden. Every change fades the arriving page in
// (and a leaving page out) over 200 ms.
//
//     PageStack::of(this)->push(new OrdersPage(...));
//     QVariant r = co_await PageStack::of(this)->pushForResult(new CheckoutPage(...));
//     PageStack::of(this)->pop(QVariant(true));   // from inside the page
class PageStack : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFadeMs = 200;

    explicit PageStack(QWidget *parent = nullptr);
    ~PageStack() override;

    void push(QWidget *page);
    QCoro::Task<QVariant> pushForResult(QWidget *page);
    // Removes the top page (never the last one); its awaiting caller gets `result`.
    bool pop(const QVariant &result = {});
    // Replaces every page with `page`, known by `key`. The router compares
    // rootKey() first, so the same screen keeps its page and state.
    void setRoot(const QString &key, QWidget *page);

    QWidget *top() const;
    int depth() const { return int(m_pages.size()); }
    QString rootKey() const { return m_rootKey; }
    static PageStack *of(QWidget *inside);

Q_SIGNALS:
    void topChanged(QWidget *top);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place(QWidget *page);
    void fade(QWidget *page, bool in, bool deleteAfter);

    QList<QPointer<QWidget>> m_pages;
    QHash<QWidget *, OneShot<QVariant>> m_results;
    QString m_rootKey;
};
