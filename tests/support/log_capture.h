#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QStringList>

// Everything the process says through Qt's logging while it lives, for the
// tests that look at what the client writes into its diagnostics: every
// level of our own categories ("orvex.*") is switched on whatever
// QT_LOGGING_RULES says, and warnings and criticals of every other category
// (Qt's own) too. Lines are kept, not printed, so a test may show them with
// its secrets masked; a fatal message still goes to the handler before, which
// ends the test as it would have.
//
// One at a time per process; it must be made after QtTest installed its own
// handler (in initTestCase, not at static initialisation) and goes before it
// is removed again. Messages from other threads are kept too.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // "<category>: <message>" per message so far, in order.
    QStringList lines() const;
    // The same lines joined by newlines, as UTF-8.
    QByteArray text() const;
};
