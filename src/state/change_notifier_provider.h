#pragma once

#include "state/provider.h"

#include <QMetaObject>

#include <functional>
#include <memory>

// Change-notifying entries: hold one observable QObject; every emission of its
// change signal reaches the watchers (the value is the same object each time) and
// recomputes the entries that watch it.
//
//   ChangeNotifierProvider<TunnelServiceBase> tunnelServiceProvider("tunnelServiceProvider",
//       [](Ref ref) {
//           auto service = std::make_shared<TunnelService>(...);
//           ref.onDispose([service] { service->dispose(); });   // container teardown only
//           return std::shared_ptr<TunnelServiceBase>(service);
//       },
//       &TunnelServiceBase::changed);
//   Provider<TunnelStatus> tunnelStatusProvider("tunnelStatusProvider", [](Ref ref) {
//       return ref.watch(tunnelServiceProvider)->status();   // told only when it differs
//   });
//   container.watch(tunnelServiceProvider, this, [this](const std::shared_ptr<TunnelServiceBase> &s) { ... });
template <typename T> class ChangeNotifierElement : public TypedElement<std::shared_ptr<T>> {
public:
    using Factory = std::function<std::shared_ptr<T>(Ref)>;
    using Connector = std::function<QMetaObject::Connection(T *, std::function<void()>)>;

    ChangeNotifierElement(Container &c, const ProviderBase &entry, Factory factory, Connector connector)
        : TypedElement<std::shared_ptr<T>>(c, entry), m_factory(std::move(factory)), m_connector(std::move(connector))
    {
    }
    ~ChangeNotifierElement() override { QObject::disconnect(m_connection); }

    std::shared_ptr<T> value() override
    {
        this->ensureFresh();
        if (m_error)
            std::rethrow_exception(m_error);
        if (!m_object)
            throw std::logic_error(this->entry().name().toStdString() + " depends on itself");
        return m_object;
    }

    void detach() override
    {
        QObject::disconnect(m_connection);
        TypedElement<std::shared_ptr<T>>::detach();
    }

protected:
    void build() override
    {
        Ref ref(this->weak_from_this(), this->generation());
        std::shared_ptr<T> made;
        try {
            made = m_factory(ref);
            if (!made)
                throw std::logic_error(this->entry().name().toStdString() + ": the factory gave no object");
            m_error = nullptr;
        } catch (...) {
            m_error = std::current_exception();
            return;
        }
        std::shared_ptr<T> old = std::exchange(m_object, made);
        if (old == made)
            return;
        QObject::disconnect(m_connection);
        std::weak_ptr<ElementBase> weak = this->weak_from_this();
        if (made && m_connector) {
            m_connection = m_connector(made.get(), [this, weak] {
                if (!weak.expired() && m_object)
                    this->publish(m_object, m_object);
            });
        }
        if (old)
            this->publish(old, made);
    }

private:
    Factory m_factory;
    Connector m_connector;
    std::shared_ptr<T> m_object;
    std::exception_ptr m_error;
    QMetaObject::Connection m_connection;
};

template <typename T> class ChangeNotifierProvider : public ProviderBase {
public:
    using Value = std::shared_ptr<T>;
    using ElementType = ChangeNotifierElement<T>;
    using Factory = typename ElementType::Factory;
    using Connector = typename ElementType::Connector;

    // `changed` is the object's change signal (its arguments, if any, are ignored).
    template <typename S, typename... Args>
    ChangeNotifierProvider(const char *name, Factory factory, void (S::*changed)(Args...))
        : ProviderBase(name), m_factory(std::move(factory)), m_connector(connectorFor(changed))
    {
    }

    std::shared_ptr<ElementBase> createElement(Container &c) const override
    {
        return std::make_shared<ElementType>(c, *this, m_factory, m_connector);
    }

    // The object (std::shared_ptr to T or a subclass, e.g. a fake) or a factory.
    template <typename A> Override makeOverride(A &&arg) const
    {
        Factory f = stateFactoryFrom<Factory, std::shared_ptr<T>>(std::forward<A>(arg));
        return Override{this,
                        [this, f](Container &c) { return std::make_shared<ElementType>(c, *this, f, m_connector); }};
    }

private:
    template <typename S, typename... Args> static Connector connectorFor(void (S::*changed)(Args...))
    {
        return [changed](T *object, std::function<void()> fn) {
            return QObject::connect(static_cast<S *>(object), changed, object, [fn] { fn(); });
        };
    }

    Factory m_factory;
    Connector m_connector;
};
