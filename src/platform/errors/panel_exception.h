#pragma once

#include <QString>

#include <stdexcept>

// A failure the panel (or one of our own checks of its reply) reports with a
// Chinese message meant for the user. Its text form is "Exception: " + message,
// which the screens strip before showing it.
class PanelException : public std::runtime_error {
public:
    explicit PanelException(const QString &message);

    const QString &message() const { return m_message; }
    // "Exception: " + message
    QString text() const;

private:
    QString m_message;
};

// An operation the adapter offers but the panel cannot serve.
class UnsupportedOperationException : public PanelException {
public:
    using PanelException::PanelException;
};
