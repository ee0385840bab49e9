#pragma once

#include <QList>
#include <QPixmap>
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
// the primary-container colour that fades in over 260 ms. Reached with Tab
// and chosen with Space or Enter as well as by a tap; named by its label.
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
    void keyPressEvent(QKeyEvent *event) override;
    QSize sizeHint() const override { return {96, 52}; }

private:
    _NavMeta m_meta;
    bool m_selected = false;
    QVariantAnimation m_fade;
};

// The bar's soft shadow: a blurred rounded shape drawn once per size into a
// picture that each repaint only copies. It lies under the bar and lets every
// click through. (A graphics effect would render what lies beneath the bar
// again on every repaint there.)
class _NavShadow : public QWidget {
public:
    static constexpr int kSpread = 24; // room the blur takes on each side
    static constexpr int kOffsetY = 6;

    explicit _NavShadow(QWidget *parent);
    // Takes its place around the bar's geometry.
    void follow(const QRect &bar);
    // How many times the picture was drawn (a test looks at it).
    int pictureBuilds() const { return m_builds; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_picture;
    int m_builds = 0;
};

// The floating navigation bar under the tabs: 64 high, radius 30, a
// translucent tint with a hairline border over its painted shadow. Placed by
// its parent (16 from the sides, kBottomMargin from the bottom); the tabs end
// kClearance above the window's bottom, so nothing lies under it.
class _FrostedNavBar : public QWidget {
    Q_OBJECT
public:
    static const QList<_NavMeta> &tabs(); // "主页", "规则", "商店", "我的"
    static constexpr int kHeight = 64;
    static constexpr int kBottomMargin = 16;
    static constexpr int kClearance = kHeight + kBottomMargin;

    explicit _FrostedNavBar(QWidget *parent = nullptr);
    void setSelectedIndex(int index);
    int selectedIndex() const { return m_selected; }
    _NavPill *pill(int index) const { return m_pills.value(index); }
    _NavShadow *shadow() const { return m_shadow; }

Q_SIGNALS:
    void tapped(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QList<_NavPill *> m_pills;
    _NavShadow *m_shadow = nullptr;
    int m_selected = 0;
};
