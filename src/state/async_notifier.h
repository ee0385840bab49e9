#pragma once

#include "state/async_element.h"
#include "state/notifier_base.h"
#include "state/provider.h"

#include <functional>
#include <memory>

// Asynchronous notifier entries: a notifier whose state is an AsyncValue. build()
// gives the initial value (run at the first read, and again when an entry it
// watched through ref() changes); its operations publish loading, data and error
// themselves. A state published by an operation replaces a build still running
// (that build's result is dropped). Setting loading or an error keeps the previous
// value readable.
//
//   class AuthNotifier : public AsyncNotifier<AuthState> {
//   public:
//       QCoro::Task<AuthState> build() override { ... }
//       QCoro::Task<> login(QString email, QString password) {
//           QPointer<AuthNotifier> self(this);
//           setLoading();
//           try {
//               ...co_await...
//               if (!self) co_return;
//               setData(state);
//           } catch (...) {
//               if (self) setError(std::current_exception());
//               throw;
//           }
//       }
//   };
//   AsyncNotifierProvider<AuthNotifier> authNotifierProvider("authNotifierProvider",
//       [](Ref) { return std::make_shared<AuthNotifier>(); });
//   AsyncValue<AuthState> s = container.read(authNotifierProvider);
//   AuthState a = co_await container.future(authNotifierProvider);
//   co_await container.notifier(authNotifierProvider)->login(email, password);
//
// A running build() keeps its notifier alive until it ends, but after a co_await
// the container may be gone: check ref().isCurrent() or a QPointer.
template <typename T> class AsyncNotifier : public NotifierBase {
public:
    using State = AsyncValue<T>;
    using ValueType = T;

    virtual QCoro::Task<T> build() = 0;

    const AsyncValue<T> &state() const { return m_state; }

    void setState(AsyncValue<T> next)
    {
        if (m_publish)
            m_publish(std::move(next));
        else
            m_state = std::move(next);
    }
    void setLoading() { setState(m_state.asLoading()); }
    void setData(T value) { setState(AsyncValue<T>::data(std::move(value))); }
    void setError(std::exception_ptr error) { setState(m_state.withError(std::move(error))); }

private:
    template <typename> friend class AsyncNotifierElement;
    std::function<void(AsyncValue<T>)> m_publish;
    AsyncValue<T> m_state;
};

template <typename N> class AsyncNotifierElement : public AsyncElement<typename N::ValueType> {
public:
    using T = typename N::ValueType;
    using Factory = std::function<std::shared_ptr<N>(Ref)>;

    AsyncNotifierElement(Container &c, const ProviderBase &entry, Factory factory)
        : AsyncElement<T>(c, entry), m_factory(std::move(factory))
    {
    }

    std::shared_ptr<N> notifier()
    {
        this->ensureFresh();
        requireNotifier();
        return m_notifier;
    }

    AsyncValue<T> value() override
    {
        this->ensureFresh();
        requireNotifier();
        return current();
    }

    void detach() override
    {
        if (m_notifier)
            m_notifier->m_publish = {};
        AsyncElement<T>::detach();
    }

protected:
    void build() override
    {
        Ref ref(this->weak_from_this(), this->generation());
        if (!m_notifier) {
            try {
                m_notifier = m_factory(ref);
                if (!m_notifier)
                    throw std::logic_error(this->entry().name().toStdString() + ": the factory gave no notifier");
            } catch (...) {
                m_error = std::current_exception();
                return;
            }
            std::weak_ptr<ElementBase> weak = this->weak_from_this();
            m_notifier->m_publish = [this, weak](AsyncValue<T> next) {
                if (weak.expired())
                    return;
                this->supersede();
                this->put(std::move(next));
            };
        }
        m_notifier->m_ref = ref;
        std::shared_ptr<N> keep = m_notifier;
        this->run([keep] { return keep->build(); }, keep);
    }
    AsyncValue<T> current() const override { return m_notifier ? m_notifier->m_state : AsyncValue<T>(); }
    void store(AsyncValue<T> next) override
    {
        if (m_notifier)
            m_notifier->m_state = std::move(next);
    }

private:
    void requireNotifier() const
    {
        if (m_notifier)
            return;
        if (m_error)
            std::rethrow_exception(m_error);
        throw std::logic_error(this->entry().name().toStdString() + " depends on itself");
    }

    Factory m_factory;
    std::shared_ptr<N> m_notifier;
    std::exception_ptr m_error;
};

template <typename N> class AsyncNotifierProvider : public ProviderBase {
public:
    using NotifierType = N;
    using Value = AsyncValue<typename N::ValueType>;
    using ElementType = AsyncNotifierElement<N>;
    using Factory = typename ElementType::Factory;

    AsyncNotifierProvider(const char *name, Factory factory) : ProviderBase(name), m_factory(std::move(factory)) {}

    std::shared_ptr<ElementBase> createElement(Container &c) const override
    {
        return std::make_shared<ElementType>(c, *this, m_factory);
    }

    // A notifier object (std::shared_ptr to N or a subclass, e.g. a fake) or a
    // factory taking a Ref.
    template <typename A> Override makeOverride(A &&arg) const
    {
        Factory f = stateFactoryFrom<Factory, std::shared_ptr<N>>(std::forward<A>(arg));
        return Override{this, [this, f](Container &c) { return std::make_shared<ElementType>(c, *this, f); }};
    }

private:
    Factory m_factory;
};
