#pragma once

#include "models/app_route.h"

#include <QList>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

// The palette of custom application tiles, in order.
extern const QList<quint32> customAppColors;

// "添加自定义应用": a route for a service without a preset: name, tile colour,
// domains (split at commas, line breaks and blanks), proxy or direct. A
// name or a domain list that is empty does nothing; a domain the
// configuration would refuse is named in a short message and nothing is
// added. Repeated domains are kept once.
class _AddCustomAppDialog : public QWidget {
public:
    explicit _AddCustomAppDialog(std::function<void(AppRoute)> onAdd, QWidget *parent = nullptr);

    // The domains of the text, in input order, blanks and empty pieces left out.
    static QStringList splitDomains(const QString &text);
    // The route the dialog makes (nothing checked here); `nowMs` gives its id.
    static AppRoute buildRoute(const QString &name, const QStringList &domains, int colourIndex, const QString &action,
                               qint64 nowMs);

    QLineEdit *nameField() const { return m_name; }
    QPlainTextEdit *domainsField() const { return m_domains; }
    QList<QPushButton *> swatches() const { return m_swatches; }
    QRadioButton *proxyChoice() const { return m_proxy; }
    QRadioButton *directChoice() const { return m_direct; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *addButton() const { return m_add; }
    int colourIndex() const { return m_colour; }
    QString errorText() const;
    void _submit();

private:
    void chooseColour(int index);

    std::function<void(AppRoute)> m_onAdd;
    QLineEdit *m_name;
    QPlainTextEdit *m_domains;
    QList<QPushButton *> m_swatches;
    QRadioButton *m_proxy;
    QRadioButton *m_direct;
    QPushButton *m_cancel;
    QPushButton *m_add;
    QLabel *m_error;
    int m_colour = 0;
};
