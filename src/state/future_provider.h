#pragma once

#include "state/async_element.h"
#include "state/provider.h"

// Future entries: an asynchronous value computed by a coroutine at the first read
// and kept (loading, then data or error) until invalidated or until a watched
// entry changes. Two reads while loading share one computation; a reload keeps
// the previous value readable (isLoading() with hasValue()), so does a failed
// reload (hasError() with hasValue()); when a reload replaces a running one, the
// older result is dropped.
//
//   FutureProvider<QList<Plan>> plansProvider("plansProvider",
//       [](Ref ref) -> QCoro::Task<QList<Plan>> {
//           auto adapter = ref.read(panelAdapterProvider);
//           co_return co_await adapter->getPlans();
//       });
//   FutureProvider<QList<TgNotice>> tgNoticeListProvider("tgNoticeListProvider",
//       [](Ref ref) -> QCoro::Task<QList<TgNotice>> {
//           const bool loggedIn = ref.watch(authNotifierProvider,
//               [](const AsyncValue<AuthState> &a) { return a.hasValue() && a.value().loggedIn; });
//           if (!loggedIn) co_return {};
//           ...
//       });
//   AsyncValue<QList<Plan>> now = container.read(plansProvider);
//   QList<Plan> plans = co_await container.future(plansProvider);
//   container.invalidate(plansProvider);
//
// The factory is stored for the container's life, so a coroutine lambda's
// captures stay valid; prefer taking what it needs from the Ref.
template <typename T> class FutureElement : public AsyncElement<T> {
public:
    using Factory = std::function<QCoro::Task<T>(Ref)>;

    FutureElement(Container &c, const ProviderBase &entry, Factory factory)
        : AsyncElement<T>(c, entry), m_factory(std::move(factory))
    {
    }

protected:
    void build() override
    {
        Ref ref(this->weak_from_this(), this->generation());
        this->run([this, ref] { return m_factory(ref); }, nullptr);
    }
    AsyncValue<T> current() const override { return m_state; }
    void store(AsyncValue<T> next) override { m_state = std::move(next); }

private:
    Factory m_factory;
    AsyncValue<T> m_state;
};

template <typename T> class FutureProvider : public ProviderBase {
public:
    using Value = AsyncValue<T>;
    using ElementType = FutureElement<T>;
    using Factory = typename ElementType::Factory;

    FutureProvider(const char *name, Factory factory) : ProviderBase(name), m_factory(std::move(factory)) {}

    std::shared_ptr<ElementBase> createElement(Container &c) const override
    {
        return std::make_shared<ElementType>(c, *this, m_factory);
    }

    // A factory taking a Ref, or the data itself (settled at the first read).
    template <typename A> Override makeOverride(A &&arg) const
    {
        Factory f;
        if constexpr (std::is_invocable_v<A &, Ref>) {
            f = Factory(std::forward<A>(arg));
        } else {
            f = [value = T(std::forward<A>(arg))](Ref) -> QCoro::Task<T> { co_return value; };
        }
        return Override{this, [this, f](Container &c) { return std::make_shared<ElementType>(c, *this, f); }};
    }

private:
    Factory m_factory;
};
