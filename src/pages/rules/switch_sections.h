#pragma once

#include "pages/rules/section_block.h"

#include <functional>

class Container;
class QLabel;
class QToolButton;

// The switch blocks of the rules tab. Each watches its setting entries and
// writes through their notifiers; only the PAC switch reconnects a running
// tunnel, the others take effect at the next connect.

// "TUN 全局接管": the TUN switch and, while it is on, the administrator note.
class _TunModeSection : public _SectionBlock {
public:
    _TunModeSection(Container *container, QWidget *parent = nullptr);
    _SwitchRow *row() const { return m_row; }
    bool warningShown() const;

private:
    _SwitchRow *m_row;
    QWidget *m_warning;
};

// "TLS 分片": record fragmentation, deep fragmentation and the REALITY note.
class _FragmentSection : public _SectionBlock {
public:
    _FragmentSection(Container *container, QWidget *parent = nullptr);
    _SwitchRow *recordRow() const { return m_record; }
    _SwitchRow *deepRow() const { return m_deep; }

private:
    _SwitchRow *m_record;
    _SwitchRow *m_deep;
};

// "PAC 直连优先": usable in rules mode only. The switch shows the setting
// while usable and off (disabled) otherwise, without touching the setting.
// A change is saved first and then `reconnect` runs.
class _PacModeSection : public _SectionBlock {
public:
    _PacModeSection(Container *container, std::function<void()> reconnect, QWidget *parent = nullptr);
    _SwitchRow *row() const { return m_row; }
    bool notesShown() const;
    QString statusText() const;
    QString hintText() const;

private:
    void refresh();

    Container *m_container;
    _SwitchRow *m_row;
    QWidget *m_notes;
    _NoteLine *m_status;
    _NoteLine *m_hint;
};

// One address card of the LAN block: the protocol, "address:port" and a copy
// button.
class _ProxyAddressCard : public QFrame {
public:
    _ProxyAddressCard(const QString &protocol, QWidget *parent = nullptr);
    void setAddress(const QString &address);
    QString address() const { return m_addressText; }
    QToolButton *copyButton() const { return m_copy; }

private:
    _ElidedLabel *m_address;
    QToolButton *m_copy;
    QString m_addressText;
};

// "局域网代理": the LAN-sharing switch and, while on, where other devices
// find the shared proxy, with the warning that it takes no password.
class _LanProxySection : public _SectionBlock {
public:
    _LanProxySection(Container *container, QWidget *parent = nullptr);
    _SwitchRow *row() const { return m_row; }
    // What the block shows under the switch, top to bottom ("" when hidden).
    QStringList detailTexts() const;
    QList<_ProxyAddressCard *> cards() const { return {m_http, m_socks}; }
    bool cardsShown() const;

private:
    void refresh();

    Container *m_container;
    _SwitchRow *m_row;
    QWidget *m_details;
    _NoteLine *m_noAddress;
    _NoteLine *m_note;
    QWidget *m_cards;
    _ProxyAddressCard *m_http;
    _ProxyAddressCard *m_socks;
    _NoteLine *m_noPassword;
};
