#pragma once

#include "state/container.h"

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

// What an entry's factory (or a notifier, through ref()) uses to reach other
// entries. watch() records a dependency: when that entry changes, this one is
// rebuilt (a computed entry recomputes, a future entry re-runs and drops the
// older run's result). read() does not.
//
// A small handle, taken by value (also as a coroutine parameter). After a
// co_await, isCurrent() tells whether this computation is still the latest one;
// a stale computation's watch() no longer records dependencies, and once the
// container is gone every operation throws ContainerDisposedError.
//
//   Provider<int> doubledProvider("doubledProvider", [](Ref ref) {
//       return ref.watch(counterProvider) * 2;
//   });
//   FutureProvider<QList<Server>> serversProvider("serversProvider",
//       [](Ref ref) -> QCoro::Task<QList<Server>> {
//           auto adapter = ref.read(panelAdapterProvider);
//           auto result = co_await adapter->getServers();
//           co_return result.servers;
//       });
class Ref {
public:
    Ref(std::weak_ptr<ElementBase> element, std::uint64_t generation)
        : m_element(std::move(element)), m_generation(generation)
    {
    }

    template <typename P> typename P::Value watch(const P &entry) const
    {
        auto self = lock();
        auto &dep = self->container().elementOf(entry);
        if (self->generation() == m_generation)
            dep.addDependant(*self, {});
        return dep.value();
    }

    // Rebuilds this entry only when selector(value) changes; gives the selection.
    template <typename P, typename S> auto watch(const P &entry, S selector) const
    {
        using V = typename P::Value;
        using R = std::decay_t<std::invoke_result_t<S &, const V &>>;
        auto self = lock();
        auto &dep = self->container().elementOf(entry);
        R selected = selector(dep.value());
        if (self->generation() == m_generation) {
            dep.addDependant(*self, [&dep, selector, selected]() mutable {
                try {
                    return !stateValuesEqual(R(selector(dep.value())), selected);
                } catch (...) {
                    return true;
                }
            });
        }
        return selected;
    }

    template <typename P> typename P::Value read(const P &entry) const { return lock()->container().read(entry); }

    // Awaits the next settled value of a future entry or asynchronous notifier
    // (without recording a dependency; watch() it as well to be rebuilt).
    template <typename P> auto future(const P &entry) const { return lock()->container().future(entry); }

    template <typename P> auto notifier(const P &entry) const { return lock()->container().notifier(entry); }

    template <typename P, typename V> void set(const P &entry, V &&value) const
    {
        lock()->container().set(entry, std::forward<V>(value));
    }

    void invalidate(const ProviderBase &entry) const { lock()->container().invalidate(entry); }
    void invalidateSelf() const { lock()->invalidate(); }

    // Runs when the container is torn down (entries are never released earlier).
    void onDispose(std::function<void()> fn) const { lock()->addDisposer(std::move(fn)); }

    // This computation is still the entry's latest, and the container still exists.
    bool isCurrent() const
    {
        auto self = m_element.lock();
        return self && !self->container().disposing() && self->generation() == m_generation;
    }

    Container &container() const { return lock()->container(); }

private:
    std::shared_ptr<ElementBase> lock() const
    {
        auto self = m_element.lock();
        if (!self || self->container().disposing())
            throw ContainerDisposedError();
        return self;
    }

    std::weak_ptr<ElementBase> m_element;
    std::uint64_t m_generation;
};
