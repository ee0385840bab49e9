#pragma once

#include "models/ticket.h"
#include "pages/shared/list_load.h"

#include <QCoro/QCoroTask>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

class AppBar;
class Container;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class Spinner;

// One ticket's conversation as chat bubbles (staff at the left, the user at
// the right), in the reverse of the panel's order, so its first message (the
// newest) stands at the bottom, where the page scrolls to after each load;
// while the ticket is open, a reply bar below.
class TicketDetailPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kScrollMs = 300;

    explicit TicketDetailPage(Ticket ticket, QWidget *parent = nullptr, Container *container = nullptr);

    QCoro::Task<void> _loadDetail();
    QCoro::Task<void> _sendReply();
    // Once the next frame is drawn, and only while the list is on screen,
    // slides it to its end (or, should the newest message stand elsewhere,
    // to where that message is in view).
    void _scrollToBottom();

    // The loaded detail when there is one, else the ticket handed in.
    const Ticket &shownTicket() const { return m_load.value ? *m_load.value : m_ticket; }
    bool loading() const { return m_load.loading; }
    bool sending() const { return m_sending; }
    std::optional<QString> errorText() const;
    QList<QWidget *> bubbles() const { return m_bubbles; }
    QWidget *replyBar() const { return m_replyBar; }
    QPlainTextEdit *replyField() const { return m_field; }
    QToolButton *sendButton() const { return m_send; }
    QScrollArea *messageList() const { return m_scroll; }
    AppBar *appBar() const { return m_bar; }

private:
    void rebuildHeader();
    void _buildMessageList();
    void fitField();
    int newestScrollTarget() const;

    Container *m_container;
    Ticket m_ticket;
    ListLoad<Ticket> m_load;
    bool m_sending = false;

    AppBar *m_bar;
    QLabel *m_chip = nullptr;
    QScrollArea *m_scroll;
    QList<QWidget *> m_bubbles;
    QWidget *m_replyBar;
    QPlainTextEdit *m_field;
    QToolButton *m_send;
    Spinner *m_sendSpinner;
    QVariantAnimation m_slide;
};

// One message: the bubble with its avatar on the writer's side and, when
// known, its time under it.
class _BubbleItem : public QWidget {
    Q_OBJECT
public:
    explicit _BubbleItem(const TicketMessage &message, QWidget *parent = nullptr);
    const TicketMessage &message() const { return m_message; }

private:
    TicketMessage m_message;
};
