#pragma once

#include "state/ref.h"

#include <QObject>

#include <optional>

// Common base of notifiers: a QObject (a context for QCoro::connect and QPointer
// guards) that reaches other entries through ref() once its container made it.
class NotifierBase : public QObject {
public:
    using QObject::QObject;

    // Throws std::logic_error before the container attached it (e.g. in the
    // constructor); the factory passes what the constructor needs instead.
    Ref ref() const
    {
        if (!m_ref)
            throw std::logic_error("notifier used before its container made it");
        return *m_ref;
    }

protected:
    template <typename> friend class NotifierElement;
    template <typename> friend class AsyncNotifierElement;
    std::optional<Ref> m_ref;
};
