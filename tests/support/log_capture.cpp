#include "support/log_capture.h"

#include <QMutex>
#include <QMutexLocker>

#include <cstring>

namespace {

// A message handler and a category filter are plain functions: what they
// share lives here, for the one capture that may exist at a time.
struct Shared {
    QMutex mutex;
    QStringList lines;
    QtMessageHandler previousHandler = nullptr;
    QLoggingCategory::CategoryFilter previousFilter = nullptr;
};
Shared *shared = nullptr;

void keep(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    QtMessageHandler previous = nullptr;
    {
        QMutexLocker lock(&shared->mutex);
        shared->lines << QString::fromUtf8(context.category ? context.category : "default") + QStringLiteral(": ") +
                             message;
        previous = shared->previousHandler;
    }
    if (type == QtFatalMsg && previous)
        previous(type, context, message);
}

// Called under the logging registry's lock for every category, now and
// whenever the rules change: the rules first, then our levels on top.
void openLevels(QLoggingCategory *category)
{
    if (shared->previousFilter)
        shared->previousFilter(category);
    if (std::strncmp(category->categoryName(), "orvex.", 6) == 0) {
        category->setEnabled(QtDebugMsg, true);
        category->setEnabled(QtInfoMsg, true);
    }
    category->setEnabled(QtWarningMsg, true);
    category->setEnabled(QtCriticalMsg, true);
}

} // namespace

LogCapture::LogCapture()
{
    Q_ASSERT(!shared);
    shared = new Shared;
    // The handler first: the filter opens levels whose lines must not reach
    // the console meanwhile.
    const QtMessageHandler previous = qInstallMessageHandler(keep);
    {
        QMutexLocker lock(&shared->mutex);
        shared->previousHandler = previous;
    }
    // The registry calls the filter from installFilter on; the previous one
    // must be known before that first call.
    shared->previousFilter = QLoggingCategory::installFilter(nullptr);
    QLoggingCategory::installFilter(openLevels);
}

LogCapture::~LogCapture()
{
    QLoggingCategory::installFilter(shared->previousFilter);
    qInstallMessageHandler(shared->previousHandler);
    delete shared;
    shared = nullptr;
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&shared->mutex);
    return shared->lines;
}

QByteArray LogCapture::text() const { return lines().join(QLatin1Char('\n')).toUtf8(); }
