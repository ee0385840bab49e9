#pragma once

#include "pages/rules/section_block.h"
#include "services/proxy_mode.h"

#include <QList>

class Container;
class QLabel;

// One row of the built-in rules view.
struct _RuleEntry {
    LineIconKind icon;
    QColor tileColour;
    QColor iconColour;
    QString title;
    QString tag;
    QString description;
    QString actionLabel;
    bool proxy = false; // the pill in the primary-container colours

    bool operator==(const _RuleEntry &) const = default;
};

// A row: icon tile, title with its tag, description, and the action pill.
class _DefaultRuleTile : public QWidget {
public:
    _DefaultRuleTile(const _RuleEntry &entry, QWidget *parent = nullptr);
};

// "内置规则": a read-only description of the built-in routing of the chosen
// mode (fixed texts, not read from the configuration; the unmatched-traffic
// row follows the settings that decide the configuration's final outbound,
// the PAC switch among them) and, in rules mode, the switch for unmatched
// traffic, which takes effect at the next connect.
class _DefaultRulesSection : public _SectionBlock {
public:
    _DefaultRulesSection(Container *container, QWidget *parent = nullptr);

    // The rows of the mode; the last one says where the core sends what no
    // rule matched (`unmatchedToProxy`, as the configuration has it).
    static QList<_RuleEntry> entriesFor(ProxyMode mode, bool unmatchedToProxy);

    QList<_RuleEntry> shownEntries() const { return m_entries; }
    QString badgeText() const;
    // The unmatched-traffic switch; null outside rules mode.
    _SwitchRow *finalRow() const;

private:
    void rebuild();

    Container *m_container;
    QLabel *m_badge;
    QWidget *m_rows;
    QList<_RuleEntry> m_entries;
    QWidget *m_final;
    _SwitchRow *m_finalRow;
};
