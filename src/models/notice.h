#pragma once

#include "platform/json/json.h"

#include <QList>
#include <QString>

#include <cstdint>

// The panel's announcement (content may hold HTML).
struct Notice {
    std::int64_t id = 1;
    QString title;
    QString content;

    // The body of /ann: one notice when `data` is an object, else none.
    static QList<Notice> listFromReply(const Json &reply);
};
