#pragma once

#include <QString>

#include <exception>

// The texts the screens show for a failed panel call. The panel client fails in
// two ways: HttpError (a transport failure, a bad status, or a reply the error
// interceptor rejected, with the reply attached) and everything else (mostly
// PanelException, whose text is "Exception: " + the panel's message).
class ErrorText {
public:
    // The failure's text form less its first "Exception: ": what most screens show.
    static QString plain(std::exception_ptr error);
    // `text` less a leading "Exception: " when it starts so.
    static QString withoutLeadingException(const QString &text);
    // `text` less its first "Exception: ", wherever it stands.
    static QString withoutFirstException(const QString &text);

    // The sign-in screen: the rejected reply's `msg`, else its `message`; time-outs
    // of connect and receive and a failed connect have their own texts.
    static QString forSignIn(std::exception_ptr error);
    // The registration and password reset screens: only the reply's `message` is
    // read, and only a failed connect has its own text.
    static QString forAccountForm(std::exception_ptr error);
    // The store screens and the checkout page: the rejected reply's
    // `message`; a failed connect and the time-outs have their own texts;
    // other transport failures read "网络错误：" and their detail.
    static QString forStore(std::exception_ptr error);
    // The profile tab's sheets and menu: the rejected reply's `message`, else
    // "网络错误：" and the transport's message; any other failure keeps its
    // whole text ("Exception: ..." stays; an operation the panel cannot serve
    // reads "Unsupported operation: " and its message).
    static QString forProfile(std::exception_ptr error);
    // The order list: the rejected reply's `message`; a failed connect reads
    // "无法连接到服务器" and every other transport failure, time-outs
    // included, a bare "网络错误"; other failures less their first "Exception: ".
    static QString forOrders(std::exception_ptr error);
};
