#pragma once

#include "state/element.h"
#include "state/state_errors.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <utility>

// A replacement of one entry's factory for one container, made with overrideWith
// (declared by each kind of entry; see overrideWith below).
struct Override {
    const ProviderBase *entry = nullptr;
    std::function<std::shared_ptr<ElementBase>(Container &)> create;
};

// Holds the values of the entries. Start-up creates one (with its overrides) and
// publishes it with setCurrent(); tests create their own.
//
//   Container c({ overrideWith(authStoreProvider, store),
//                 overrideWith(panelAdapterProvider, adapter) });
//
//   QString v = c.read(someProvider);              // current value (builds at first read)
//   c.watch(serversProvider, this,                 // now, then on every change, until
//           [this](const AsyncValue<QList<Server>> &s) { render(s); });   // `this` dies
//   c.watch(authNotifierProvider,                  // only when the selected part changes
//           [](const AsyncValue<AuthState> &a) { return a.hasValue() && a.value().loggedIn; },
//           this, [this](bool loggedIn) { ... });
//   c.listen(selectedServerProvider, this,         // not at once; previous and next
//           [](const std::optional<Server> &prev, const std::optional<Server> &next) { ... });
//   QList<Server> list = co_await c.future(serversProvider);   // awaits data, throws the error
//   c.invalidate(serversProvider);                 // recompute (now if watched)
//   c.set(selectedServerProvider, server);         // state entries
//   c.notifier(pacModeProvider)->setValue(true);   // notifier entries
//
// Entries are created at their first use and live as long as the container (no
// release while the program runs). Everything runs on one thread.
class Container {
public:
    Container(std::initializer_list<Override> overrides = {});
    explicit Container(const QList<Override> &overrides);
    ~Container();
    Container(const Container &) = delete;
    Container &operator=(const Container &) = delete;

    // The application's container: set by start-up, read by code that has no other
    // way to reach it (services, the tray). Cleared when that container is destroyed.
    static Container *current();
    static void setCurrent(Container *container);

    // The current value: T for plain, computed, state and notifier entries,
    // AsyncValue<T> for future entries and asynchronous notifiers, the held object
    // (std::shared_ptr<T>) for change-notifying entries. Rethrows a failed build of
    // a plain entry (e.g. UnimplementedError for a missing override).
    template <typename P> typename P::Value read(const P &entry) { return elementOf(entry).value(); }

    // Calls fn with the current value at once and then after every change, until
    // `context` is destroyed (nullptr: as long as the container) or cancel().
    template <typename P, typename F> Subscription watch(const P &entry, QObject *context, F fn)
    {
        using V = typename P::Value;
        auto &el = elementOf(entry);
        V now = el.value();
        std::function<void(const V &)> cb(std::move(fn));
        auto sub = el.addListener(context, [cb](const V &, const V &next) { cb(next); });
        cb(now);
        return sub;
    }

    // Watch of a selection: fn gets selector(value) at once and then only when it
    // differs (operator==) from the last selection it got.
    template <typename P, typename S, typename F> Subscription watch(const P &entry, S selector, QObject *context, F fn)
    {
        using V = typename P::Value;
        using R = std::decay_t<std::invoke_result_t<S &, const V &>>;
        auto &el = elementOf(entry);
        auto last = std::make_shared<R>(selector(el.value()));
        std::function<void(const R &)> cb(std::move(fn));
        auto sub = el.addListener(context, [cb, selector, last](const V &, const V &next) mutable {
            R s = selector(next);
            if (stateValuesEqual(s, *last))
                return;
            *last = s;
            cb(*last);
        });
        cb(*last);
        return sub;
    }

    // fn(previous, next) after every change; not called at once. Builds the entry
    // (a failure of that build is not reported here).
    template <typename P, typename F> Subscription listen(const P &entry, QObject *context, F fn)
    {
        using V = typename P::Value;
        auto &el = elementOf(entry);
        try {
            el.value();
        } catch (...) {
        }
        return el.addListener(context, std::function<void(const V &, const V &)>(std::move(fn)));
    }

    // Future entries and asynchronous notifiers: the next settled result (awaits a
    // running load; data now when settled). A failure is thrown. Defined in
    // async_element.h.
    template <typename P> auto future(const P &entry) -> QCoro::Task<typename P::Value::ValueType>;

    // Notifier and asynchronous notifier entries: the notifier object (a
    // std::shared_ptr<N>) whose operations change the value.
    template <typename P> auto notifier(const P &entry) { return elementOf(entry).notifier(); }

    // State entries: replace / update the value (watchers are told when it differs).
    template <typename P, typename V> void set(const P &entry, V &&value)
    {
        elementOf(entry).set(typename P::Value(std::forward<V>(value)));
    }
    template <typename P, typename F> void update(const P &entry, F fn)
    {
        auto &el = elementOf(entry);
        el.set(fn(el.value()));
    }

    // Drops the value: rebuilds now when the entry is watched or listened to (a
    // future keeps its previous value while it reloads), otherwise at the next read.
    void invalidate(const ProviderBase &entry);

    // Internals used by the entry kinds and Ref.
    template <typename P> typename P::ElementType &elementOf(const P &entry)
    {
        return static_cast<typename P::ElementType &>(element(entry));
    }
    ElementBase &element(const ProviderBase &entry);
    void enqueue(std::function<void()> callback);
    void flush();
    bool disposing() const { return m_disposing; }

private:
    std::unordered_map<const ProviderBase *, Override> m_overrides;
    std::unordered_map<const ProviderBase *, std::shared_ptr<ElementBase>> m_elements;
    std::vector<std::shared_ptr<ElementBase>> m_creationOrder;
    std::deque<std::function<void()>> m_queue;
    bool m_flushing = false;
    bool m_disposing = false;
};

template <typename V> void TypedElement<V>::publish(const V &prev, const V &next)
{
    if (disposing())
        return;
    dropEndedListeners();
    Container &c = container();
    for (const auto &base : m_listeners) {
        if (!base->alive())
            continue;
        std::shared_ptr<Listener> l = std::static_pointer_cast<Listener>(base);
        c.enqueue([l, prev, next] {
            if (l->alive())
                l->fn(prev, next);
        });
    }
    propagate();
    c.flush();
}

// overrideWith(entry, x): x is either a factory taking a Ref (the entry kind's own
// factory type) or a value: the plain value, the initial state, the notifier
// object, the held object, or, for a future entry, its data.
template <typename P, typename A> Override overrideWith(const P &entry, A &&valueOrFactory)
{
    return entry.makeOverride(std::forward<A>(valueOrFactory));
}
