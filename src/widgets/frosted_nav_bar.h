#pragma once

#include <QList>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

// One tab of the bar: label, and which of the four glyphs it draws.
struct _NavMeta {
    QString label;
    int glyph = 0; // 0 home, 1 rule, 2 shopping bag, 3 person
};

// One tab: its glyph and label; the selected one on a rounded background in
// the primary-container colour that fades in over 260 ms.
class _NavPill : public QWidget {
    Q_OBJECT
public:
    _NavPill(_NavMeta meta, QWidget *parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    const _NavMeta &meta() const { return m_meta; }

Q_SIGNALS:
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    QSize sizeHint() const override { return {96, 52}; }

private:
    _NavMeta m_meta;
    bool m_selected = false;
    QVariantAnimation m_fade;
};

// The floating navigation bar under the tabs: 64 high, radius 30, a
// translucent tint over the content with a hairline border and a soft shadow.
// Placed by its parent (16 from the sides, 16 from the bottom).
class _FrostedNavBar : public QWidget {
    Q_OBJECT
public:
    static const QList<_NavMeta> &tabs(); // "主页", "规则", "商店", "我的"
    static constexpr int kHeight = 64;

    explicit _FrostedNavBar(QWidget *parent = nullptr);
    void setSelectedIndex(int index);
    int selectedIndex() const { return m_selected; }
    _NavPill *pill(int index) const { return m_pills.value(index); }

Q_SIGNALS:
    void tapped(int index);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<_NavPill *> m_pills;
    int m_selected = 0;
};
