#pragma once

#include "models/subscribe_info.h"
#include "models/user_info.h"
#include "pages/customer_service/chat_push_script.h"
#include "platform/gui/web_view/web_view.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <optional>

class AppBar;
class QLabel;
class QProgressBar;
class QStackedLayout;

// The customer chat: the chat service's embed page in a web view, with the
// signed-in user's account handed to the page's chat script so the support
// staff see who is writing.
class CustomerServicePage {
public:
    // Pushes the chat page on the page stack `context` is in and returns at
    // once. Without a user (the sign-in screens) no account is handed over.
    static void open(QWidget *context, std::optional<UserInfo> userInfo = std::nullopt,
                     std::optional<SubscribeInfo> subscribeInfo = std::nullopt,
                     std::optional<QString> planName = std::nullopt);
    // The chat service's embed page for a chat host ("https://host/...", ending
    // in "/", or a bare host such as "127.0.0.5:8448", which stands for
    // "https://" + host + "/") and the service's site identifier; empty when
    // the host is not a web address.
    static QUrl embedUrl(const QString &chatHost, const QString &siteId);
};

// The pushed page. The web view (and with it the page helper, when none runs)
// is made only when this page opens, and goes with the page.
//
// The account goes only to pages on the chat host: every finished load there
// runs the hand-over script again (which itself checks the page is still on
// that host before it pushes); navigations of the page and new windows to any
// other host open in the system browser instead of the view.
class _WindowsCustomerServicePage : public QWidget {
    Q_OBJECT
public:
    _WindowsCustomerServicePage(QUrl embedUrl, ChatAccount account, QWidget *parent = nullptr);

    bool loading() const { return m_loading; }
    bool failed() const { return m_failed; }
    WebView *webView() const { return m_view; }
    AppBar *appBar() const { return m_bar; }
    QUrl chatUrl() const { return m_url; }
    const ChatAccount &account() const { return m_account; }

    // What the policy decides for a navigation or a new window to `url`.
    bool onChatHost(const QUrl &url) const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void _init();
    void _injectUserData(const QUrl &loaded);
    void setLoading(bool on);
    void setFailed(const QString &why);

    QUrl m_url;
    QString m_origin;
    ChatAccount m_account;
    bool m_loading = true;
    bool m_failed = false;
    bool m_started = false;

    AppBar *m_bar;
    QStackedLayout *m_body;
    QWidget *m_viewSlot;
    QProgressBar *m_progress;
    QLabel *m_failedText;
    QPointer<WebView> m_view;
};
