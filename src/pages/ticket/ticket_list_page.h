#pragma once

#include "models/ticket.h"
#include "pages/shared/list_load.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

#include <optional>

class AppBar;
class BusyButton;
class Container;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The account's support tickets in the order the panel sends them, each with
// its status; a tap opens its conversation, and the floating button opens the
// sheet for a new ticket. The list reloads when it is pulled, after "重试",
// after a conversation closes and after a ticket was created.
class TicketListPage : public QWidget {
    Q_OBJECT
public:
    explicit TicketListPage(QWidget *parent = nullptr, Container *container = nullptr);

    QCoro::Task<void> _load();
    QCoro::Task<void> _showCreateSheet();
    void openTicket(const Ticket &ticket);

    bool loading() const { return m_load.loading; }
    const std::optional<QList<Ticket>> &tickets() const { return m_load.value; }
    std::optional<QString> errorText() const;
    QList<QWidget *> cards() const { return m_cards; }
    QPushButton *createButton() const { return m_fab; }
    QScrollArea *scrollArea() const { return m_scroll; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void placeFab();

    Container *m_container;
    AppBar *m_bar;
    QScrollArea *m_scroll;
    QPushButton *m_fab;
    QList<QWidget *> m_cards;
    ListLoad<QList<Ticket>> m_load;
};

// One ticket of the list: title (two lines at most), creation date, status.
class _TicketCard : public QWidget {
    Q_OBJECT
public:
    _TicketCard(const Ticket &ticket, QWidget *parent = nullptr);
    const Ticket &ticket() const { return m_ticket; }

Q_SIGNALS:
    void tapped();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Ticket m_ticket;
};

// The form of a new ticket. It closes with true once the panel took it.
class _CreateTicketSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTitleMax = 60;
    static constexpr int kContentMax = 500;

    explicit _CreateTicketSheet(Container *container, QWidget *parent = nullptr);

    QCoro::Task<void> _submit();

    QLineEdit *titleField() const { return m_title; }
    QPlainTextEdit *contentField() const { return m_content; }
    BusyButton *submitButton() const { return m_submit; }
    bool submitting() const { return m_submitting; }

private:
    Container *m_container;
    QLineEdit *m_title;
    QPlainTextEdit *m_content;
    BusyButton *m_submit;
    bool m_submitting = false;
};
