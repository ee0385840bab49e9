#pragma once

#include "platform/gui/web_view/web_view.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;

// A payment page of the panel in a modal sheet (88 % of the window's height,
// not dragged closed) with an embedded web view.
class PaymentWebSheet {
public:
    // Asked after every page load but the first (a payment service's return
    // page, typically): true when the payment is known to have gone through,
    // which closes the sheet with true.
    using FinishedProbe = std::function<QCoro::Task<bool>()>;

    // Shows `url` and resolves when the sheet closes: true only when
    // `finished` said so; false for the close button, a tap outside the
    // sheet or the window going away. A URL that is not http or https is not
    // opened: that fails with "支付链接无效".
    static QCoro::Task<bool> open(QWidget *context, QUrl url, FinishedProbe finished = {});
};

// The sheet's content: header with lock, title and close button, and the web
// view with a thin progress bar while a page loads; when the view cannot be
// made or the page cannot be loaded, a failed view with "重试".
class _WindowsPaymentSheet : public QWidget {
    Q_OBJECT
public:
    _WindowsPaymentSheet(QUrl url, PaymentWebSheet::FinishedProbe finished, QWidget *parent = nullptr);
    ~_WindowsPaymentSheet() override;

    // Makes the web view (its page helper starts on first use) and loads the URL.
    void _initWebView();
    void retry();

    bool loading() const { return m_loading; }
    bool failed() const { return m_failed; }
    WebView *webView() const { return m_view; }
    QPushButton *closeButton() const { return m_close; }
    QPushButton *retryButton() const { return m_retry; }

Q_SIGNALS:
    // A page finished loading in the view (after the state was updated).
    void pageLoaded(const QUrl &url);
    void stateChanged();

private:
    void setLoading(bool on);
    void setFailed(bool on);
    QCoro::Task<void> probe();

    QUrl m_url;
    PaymentWebSheet::FinishedProbe m_finished;
    QPointer<WebView> m_view;
    QStackedWidget *m_body;
    QWidget *m_webHost;
    QWidget *m_viewSlot;
    QProgressBar *m_bar;
    QPushButton *m_close;
    QPushButton *m_retry;
    bool m_loading = true;
    bool m_failed = false;
    bool m_probing = false;
    bool m_probeAgain = false;
    int m_loadsFinished = 0;
};
