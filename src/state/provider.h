#pragma once

#include "state/ref.h"

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

// Plain and computed entries: a value made by a factory from other entries.
// watch() inside the factory makes it a computed entry: recomputed when a watched
// entry changes, telling its watchers only when the new value differs (operator==
// when T has one). A factory that throws makes read() rethrow.
//
//   // Declared in a header, defined once in a .cpp:
//   extern Provider<std::shared_ptr<AuthStore>> authStoreProvider;
//   Provider<std::shared_ptr<AuthStore>> authStoreProvider("authStoreProvider");  // must be overridden
//   Provider<int> unreadTgNoticeCountProvider("unreadTgNoticeCountProvider", [](Ref ref) {
//       const auto notices = ref.watch(tgNoticeListProvider).valueOr({});
//       const auto read = ref.watch(tgNoticeReadProvider);
//       return int(std::count_if(notices.begin(), notices.end(),
//                                [&](const TgNotice &n) { return !read.contains(n.id); }));
//   });
template <typename T> class ProviderElement : public TypedElement<T> {
public:
    using Factory = std::function<T(Ref)>;

    ProviderElement(Container &c, const ProviderBase &entry, Factory factory)
        : TypedElement<T>(c, entry), m_factory(std::move(factory))
    {
    }

    T value() override
    {
        this->ensureFresh();
        if (m_error)
            std::rethrow_exception(m_error);
        if (!m_value)
            throw std::logic_error(this->entry().name().toStdString() + " depends on itself");
        return *m_value;
    }

    // State entries: replace the value.
    void set(T next)
    {
        this->ensureFresh();
        replace(std::move(next));
    }

protected:
    void build() override
    {
        Ref ref(this->weak_from_this(), this->generation());
        try {
            T next = m_factory(ref);
            m_error = nullptr;
            replace(std::move(next));
        } catch (...) {
            m_error = std::current_exception();
            m_value.reset();
        }
    }

private:
    void replace(T next)
    {
        m_error = nullptr;
        if (m_value && stateValuesEqual(*m_value, next))
            return;
        std::optional<T> prev = std::move(m_value);
        m_value = std::move(next);
        if (prev) {
            const T current = *m_value;
            this->publish(*prev, current);
        }
    }

    Factory m_factory;
    std::optional<T> m_value;
    std::exception_ptr m_error;
};

// Turns an override argument into a factory: a callable taking a Ref is the
// factory itself, anything else is the value it gives.
template <typename Factory, typename R, typename A> Factory stateFactoryFrom(A &&arg)
{
    if constexpr (std::is_invocable_v<A &, Ref>) {
        return Factory(std::forward<A>(arg));
    } else {
        R value(std::forward<A>(arg));
        return Factory([value](Ref) { return value; });
    }
}

template <typename T> class Provider : public ProviderBase {
public:
    using Value = T;
    using ElementType = ProviderElement<T>;
    using Factory = typename ElementType::Factory;

    Provider(const char *name, Factory factory) : ProviderBase(name), m_factory(std::move(factory)) {}

    // An entry that start-up must override: reading it otherwise fails with
    // UnimplementedError("<name> must be overridden").
    explicit Provider(const char *name)
        : ProviderBase(name),
          m_factory([n = std::string(name)](Ref) -> T { throw UnimplementedError(n + " must be overridden"); })
    {
    }

    std::shared_ptr<ElementBase> createElement(Container &c) const override
    {
        return std::make_shared<ElementType>(c, *this, m_factory);
    }

    // A value (e.g. the AuthStore start-up made) or a factory taking a Ref.
    template <typename A> Override makeOverride(A &&arg) const
    {
        Factory f = stateFactoryFrom<Factory, T>(std::forward<A>(arg));
        return Override{this, [this, f](Container &c) { return std::make_shared<ElementType>(c, *this, f); }};
    }

private:
    Factory m_factory;
};
