#pragma once

#include <QFrame>
#include <QPointer>
#include <QStringList>

#include <QDialog>
class QLabel;
class QPushButton;

// The connection error card above the navigation bar: the first line of the
// message (at most 3 lines, with an ellipsis) and a "详情" button that opens
// the whole message with the core's recent log lines.
class _ErrorBanner : public QFrame {
    Q_OBJECT
public:
    explicit _ErrorBanner(QWidget *parent = nullptr);
    void setContent(const QString &message, const QStringList &logs);

    QString shownText() const; // the banner's line as drawn (tests)
    QPushButton *detailsButton() const { return m_details; }
    QDialog *detailsDialog() const { return m_dialog; }
    // The text up to the first line break.
    static QString firstLine(const QString &message);

public Q_SLOTS:
    void openDetails();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void relayoutText();

    QLabel *m_icon;
    QLabel *m_text;
    QPushButton *m_details;
    QString m_message;
    QStringList m_logs;
    QPointer<QDialog> m_dialog;
};
