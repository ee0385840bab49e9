#pragma once

#include "models/theme_mode.h"
#include "widgets/line_icon.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class Container;
class QLabel;

// One row of the profile menu: a white icon on a small tile of its colour,
// the title, an optional badge pill and value, and a chevron. A tap (or Enter
// or Space with the focus on it) anywhere on the row runs its action.
class _MenuTile : public QWidget {
    Q_OBJECT
public:
    struct Spec {
        LineIconKind icon = LineIconKind::info;
        QColor color;
        QString title;
        QString value; // empty: none
        QString badge; // empty: none
        bool highlight = false;
        std::function<void()> onTap;
    };

    explicit _MenuTile(Spec spec, QWidget *parent = nullptr);
    const Spec &spec() const { return m_spec; }

    // The highlighted badge's light amber and dark amber.
    static const QColor kHighlightBackground;
    static const QColor kHighlightText;

Q_SIGNALS:
    void tapped();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void tap();
    Spec m_spec;
    bool m_pressed = false;
    bool m_hovered = false;
};

// A titled card of tiles with thin dividers that start after the icons; a
// section without tiles is not made at all (make() gives nullptr).
class _MenuSection : public QWidget {
    Q_OBJECT
public:
    static _MenuSection *make(const QString &title, QList<_MenuTile::Spec> tiles, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    QList<_MenuTile *> tiles() const { return m_tiles; }

private:
    _MenuSection(const QString &title, const QList<_MenuTile::Spec> &tiles, QWidget *parent);
    QString m_title;
    QList<_MenuTile *> m_tiles;
};

// The three menu sections of the profile tab with what each entry opens, the
// theme, language and about dialogs, the sign-in page of the panel in the
// browser, and the sign-out with its confirmation.
class ProfileMenu {
public:
    // What the menu shows besides its fixed entries.
    struct Figures {
        int openTickets = 0;
        ThemeMode theme = ThemeMode::system;
        QString locale = QStringLiteral("zh");
    };
    // The sections "账户", "支持" and "应用", for a menu inside `page`.
    static QList<_MenuSection *> sections(QWidget *page, Container *container, const Figures &figures);

    static QString _themeLabel(ThemeMode mode);
    static QString _localeLabel(const QString &locale);
    static QString versionText(); // "v" and the running version

    static QCoro::Task<void> _showThemeDialog(QWidget *context, Container *container, ThemeMode current);
    static QCoro::Task<void> _showLanguageDialog(QWidget *context, Container *container, QString current);
    static void _showAboutDialog(QWidget *context);
    static QCoro::Task<void> _openInBrowser(QWidget *context, Container *container);
    static QCoro::Task<void> _confirmLogout(QWidget *context, Container *container);
};
