#pragma once

#include "platform/web_helper/web_helper_protocol.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;
class QProcess;
class QTimer;
class WebView;

// The client's side of the page helper (orvex_web): starts it when the first
// page needs it, speaks the helper protocol with it over a local socket that
// only this user can reach, and hands each page its messages. The helper is
// let go (it ends by itself) when the last page closes; a page made later
// starts a new one. When the helper cannot start, does not answer, or ends
// while pages are open, every open page is told (WebView::helperFailed).
class WebHelperClient : public QObject {
    Q_OBJECT
public:
    // How long a starting helper may take to say hello.
    static constexpr int kStartMs = 30000;

    static WebHelperClient &instance();

    // The helper program; by default orvex_web beside the executable.
    QString program() const;
    void setProgram(const QString &path) { m_program = path; }

    // A page joins with what the helper needs to make it ("open" fields),
    // and leaves when it goes (the helper closes it).
    int addPage(WebView *view, const QJsonObject &openFields);
    void removePage(int page);
    // Sends a message for `page`; a load starts the helper when none runs
    // (other messages then have nothing to act on and are dropped). The
    // latest "place" is remembered and sent again to a new helper.
    void send(WebHelperProtocol::Type type, int page, const QJsonObject &fields = {});

    // The running helper's process id; 0 when none runs.
    qint64 processId() const;

private:
    struct Run;
    explicit WebHelperClient(QObject *parent);
    ~WebHelperClient() override;

    void startRun();
    void onConnection();
    void onReadyRead();
    void failRun(const QString &why);
    void letGo();
    void write(const QByteArray &frame);

    struct Page {
        QPointer<WebView> view;
        QJsonObject open;
        QJsonObject place;
    };
    QString m_program;
    QHash<int, Page> m_pages;
    int m_nextPage = 1;
    std::unique_ptr<Run> m_run;
};
