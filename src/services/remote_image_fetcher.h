#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QUrl>

#include <optional>

// Fetches a small picture that the panel names by URL (a community link's
// icon). The address comes from the panel's public configuration, so only
// HTTPS is used, the body may hold at most kMaxBytes (a larger one is cut
// off while it arrives) and the whole fetch ends within kTimeoutMs. Every
// failure gives none; the caller shows its fallback.
class RemoteImageFetcher {
public:
    static constexpr qint64 kMaxBytes = 512 * 1024;
    static constexpr int kTimeoutMs = 10'000;

    // An https URL with a host.
    static bool isAllowed(const QUrl &url);

    static QCoro::Task<std::optional<QByteArray>> fetch(QUrl url);
};
