#pragma once

// Internals shared by every kind of entry. Code outside src/state/ uses the entry
// headers (provider.h, future_provider.h ...) and container.h, not this file.

#include <QObject>
#include <QPointer>
#include <QString>

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class Container;
class ElementBase;
struct Override;

// "Only when the value differs": operator== when the type has one, otherwise every
// change counts as a difference. std::shared_ptr compares by identity.
template <typename T> bool stateValuesEqual(const T &a, const T &b)
{
    if constexpr (std::equality_comparable<T>)
        return a == b;
    else
        return false;
}

// An entry: a global object naming a value; the value itself lives in each
// Container (one element per entry per container). Not copyable: its address
// is its identity.
class ProviderBase {
public:
    explicit ProviderBase(const char *name) : m_name(QString::fromUtf8(name)) {}
    ProviderBase(const ProviderBase &) = delete;
    ProviderBase &operator=(const ProviderBase &) = delete;
    virtual ~ProviderBase() = default;

    const QString &name() const { return m_name; }

    // The element with the entry's own factory.
    virtual std::shared_ptr<ElementBase> createElement(Container &container) const = 0;

private:
    QString m_name;
};

// One subscription (watch, selection watch, listen). Tied to a QObject when given
// one: once that object is destroyed the callback is never called again.
class ListenerBase {
public:
    explicit ListenerBase(QObject *context) : m_context(context), m_hasContext(context != nullptr) {}
    virtual ~ListenerBase() = default;
    bool alive() const { return !m_cancelled && (!m_hasContext || !m_context.isNull()); }
    void cancel() { m_cancelled = true; }

private:
    QPointer<QObject> m_context;
    bool m_hasContext;
    bool m_cancelled = false;
};

// Returned by watch and listen. Dropping it keeps the subscription (it ends with
// its QObject or its container); cancel() ends it early.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::weak_ptr<ListenerBase> listener) : m_listener(std::move(listener)) {}
    void cancel()
    {
        if (auto l = m_listener.lock())
            l->cancel();
    }
    bool active() const
    {
        auto l = m_listener.lock();
        return l && l->alive();
    }

private:
    std::weak_ptr<ListenerBase> m_listener;
};

// The per-container state of one entry: dependency edges, subscriptions, and the
// build / invalidate cycle. Subclasses hold the value.
class ElementBase : public std::enable_shared_from_this<ElementBase> {
public:
    ElementBase(Container &container, const ProviderBase &entry);
    virtual ~ElementBase();
    ElementBase(const ElementBase &) = delete;
    ElementBase &operator=(const ElementBase &) = delete;

    Container &container() const { return m_container; }
    const ProviderBase &entry() const { return m_entry; }
    // Bumped by every rebuild; a Ref of an older generation no longer records
    // dependencies and its computation's result is dropped.
    std::uint64_t generation() const { return m_generation; }

    // Builds at the first use and after an invalidation that was left for later.
    void ensureFresh();
    // Rebuilds now when someone listens (watchers, listeners or dependants),
    // otherwise at the next read.
    void invalidate();
    // `dependant` rebuilds when this element changes and shouldRebuild() (empty:
    // always) says so. Recorded for the dependant's current generation only.
    void addDependant(ElementBase &dependant, std::function<bool()> shouldRebuild);
    void addDisposer(std::function<void()> disposer);

    bool hasSubscribers();
    bool isBuilt() const { return m_built; }

    // Used by Container's teardown only.
    void runDisposers();
    virtual void detach();

protected:
    // Computes the value (first build and every rebuild). Dependencies from the
    // previous build are already cleared.
    virtual void build() = 0;
    void rebuild();
    // Call after the value changed, once the new value is in place: updates the
    // dependants. Watchers are queued by TypedElement::publish.
    void propagate();
    bool disposing() const;
    // Forgets the subscriptions whose object is gone or that were cancelled,
    // with their callbacks and what those hold. Done on every change and new
    // subscription: an entry that only ever changes (the engine, each second)
    // would otherwise keep every closed screen's callbacks for the whole run.
    void dropEndedListeners();

    std::vector<std::shared_ptr<ListenerBase>> m_listeners;

private:
    struct Edge {
        ElementBase *dependant;
        std::uint64_t generation;
        std::function<bool()> shouldRebuild;
    };
    void dependencyChanged();
    void clearDependencies();

    Container &m_container;
    const ProviderBase &m_entry;
    std::vector<Edge> m_dependants;
    std::vector<ElementBase *> m_dependencies;
    std::vector<std::function<void()>> m_disposers;
    std::uint64_t m_generation = 0;
    bool m_built = false;
    bool m_dirty = false;
    bool m_building = false;
};

// An element whose readers see values of type V.
template <typename V> class TypedElement : public ElementBase {
public:
    using ElementBase::ElementBase;

    // The current value, building first when needed; rethrows a build failure.
    virtual V value() = 0;

    Subscription addListener(QObject *context, std::function<void(const V &prev, const V &next)> fn)
    {
        dropEndedListeners();
        auto l = std::make_shared<Listener>(context, std::move(fn));
        m_listeners.push_back(l);
        return Subscription(l);
    }

protected:
    // The value changed from prev to next: recompute dependants now, then call
    // every subscription registered at this moment (queued, so a callback that
    // changes other entries never runs inside another's iteration).
    void publish(const V &prev, const V &next);

private:
    struct Listener : ListenerBase {
        Listener(QObject *c, std::function<void(const V &, const V &)> f) : ListenerBase(c), fn(std::move(f)) {}
        std::function<void(const V &, const V &)> fn;
    };
};
