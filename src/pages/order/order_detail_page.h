#pragma once

#include "models/order.h"
#include "models/user_info.h"

#include <QColor>
#include <QFrame>
#include <QList>
#include <QWidget>

#include <optional>

class Container;
class QLabel;
class QVBoxLayout;

// One labelled line of the receipt: the label muted at the left, the value
// right-aligned (in `colour` when given).
class _DetailRow : public QWidget {
    Q_OBJECT
public:
    _DetailRow(const QString &label, const QString &value, std::optional<QColor> colour, QWidget *parent = nullptr);
    QString label() const { return m_label; }
    QString value() const { return m_value; }
    std::optional<QColor> colour() const { return m_colour; }

private:
    QString m_label;
    QString m_value;
    std::optional<QColor> m_colour;
};

// The receipt card: the outcome mark and line, the kind of transaction, the
// amount, the rows, the order number to copy and the closing hint.
class _InvoiceCard : public QFrame {
    Q_OBJECT
public:
    _InvoiceCard(const Order &order, std::optional<UserInfo> user, QWidget *parent = nullptr);

    QString headline() const;
    QString kindLine() const;
    QString amountText() const;
    QList<_DetailRow *> rows() const;
    QWidget *idRow() const { return m_idRow; }

private:
    QLabel *m_headline;
    QLabel *m_kind;
    QLabel *m_amount;
    QWidget *m_idRow;
};

// "交易凭证": one order as a transaction receipt. It follows the login state,
// so the account row shows once the user is known.
class OrderDetailPage : public QWidget {
    Q_OBJECT
public:
    explicit OrderDetailPage(Order order, Container *container = nullptr, QWidget *parent = nullptr);

    _InvoiceCard *card() const { return m_card; }

    // "—" for 0, else the local "yyyy-MM-dd HH:mm".
    static QString _fmtDatetime(qint64 unixSeconds);

private:
    void rebuild(std::optional<UserInfo> user);

    Order m_order;
    Container *m_container;
    QVBoxLayout *m_column;
    _InvoiceCard *m_card = nullptr;
};
