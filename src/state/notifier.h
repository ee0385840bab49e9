#pragma once

#include "state/notifier_base.h"
#include "state/provider.h"

#include <functional>
#include <memory>

// Notifier entries: a value owned by a notifier object whose operations replace it.
// setState publishes at once: readers see the new value as soon as setState
// returns (a setting publishes before it writes its preference key), watchers are
// told when it differs.
//
//   class BoolSettingNotifier : public Notifier<bool> {
//   public:
//       BoolSettingNotifier(std::shared_ptr<Preferences> prefs, QString key, bool def)
//           : Notifier<bool>(prefs->getBool(key, def)), m_prefs(prefs), m_key(key) {}
//       QCoro::Task<> setValue(bool v) { setState(v); co_await m_prefs->setBool(m_key, v); }
//   ...
//   };
//   NotifierProvider<BoolSettingNotifier> pacModeProvider("pacModeProvider", [](Ref ref) {
//       return std::make_shared<BoolSettingNotifier>(ref.read(sharedPreferencesProvider),
//                                                    "orvex_pac_mode", true);
//   });
//   bool on = container.read(pacModeProvider);
//   co_await container.notifier(pacModeProvider)->setValue(false);
//   // start-up: overrideWith(autostartProvider, std::make_shared<AutostartNotifier>(registered))
//
// The notifier lives as long as its container; a coroutine it starts by itself (a
// load begun in the constructor) checks a QPointer to it after every co_await. When its factory watches an entry
// that changes, a new notifier replaces it; factories normally read().
template <typename T> class Notifier : public NotifierBase {
public:
    using State = T;

    explicit Notifier(T initial) : m_state(std::move(initial)) {}

    const T &state() const { return m_state; }

    void setState(T next)
    {
        if (stateValuesEqual(m_state, next))
            return;
        T prev = std::move(m_state);
        m_state = std::move(next);
        if (m_publish) {
            const T current = m_state;
            m_publish(prev, current);
        }
    }

private:
    template <typename> friend class NotifierElement;
    std::function<void(const T &, const T &)> m_publish;
    T m_state;
};

template <typename N> class NotifierElement : public TypedElement<typename N::State> {
public:
    using T = typename N::State;
    using Factory = std::function<std::shared_ptr<N>(Ref)>;

    NotifierElement(Container &c, const ProviderBase &entry, Factory factory)
        : TypedElement<T>(c, entry), m_factory(std::move(factory))
    {
    }

    T value() override
    {
        this->ensureFresh();
        if (m_error)
            std::rethrow_exception(m_error);
        return notifierOrThrow()->state();
    }

    std::shared_ptr<N> notifier()
    {
        this->ensureFresh();
        if (m_error)
            std::rethrow_exception(m_error);
        return notifierOrThrow();
    }

    void detach() override
    {
        if (m_notifier)
            m_notifier->m_publish = {};
        TypedElement<T>::detach();
    }

protected:
    void build() override
    {
        Ref ref(this->weak_from_this(), this->generation());
        std::shared_ptr<N> made;
        try {
            made = m_factory(ref);
            if (!made)
                throw std::logic_error(this->entry().name().toStdString() + ": the factory gave no notifier");
            m_error = nullptr;
        } catch (...) {
            m_error = std::current_exception();
            return;
        }
        std::shared_ptr<N> old = std::exchange(m_notifier, made);
        if (old && old != made)
            old->m_publish = {};
        made->m_ref = ref;
        std::weak_ptr<ElementBase> weak = this->weak_from_this();
        made->m_publish = [this, weak](const T &prev, const T &next) {
            if (!weak.expired())
                this->publish(prev, next);
        };
        if (old && !stateValuesEqual(old->state(), made->state())) {
            const T prev = old->state();
            const T next = made->state();
            this->publish(prev, next);
        }
    }

private:
    std::shared_ptr<N> notifierOrThrow() const
    {
        if (!m_notifier)
            throw std::logic_error(this->entry().name().toStdString() + " depends on itself");
        return m_notifier;
    }

    Factory m_factory;
    std::shared_ptr<N> m_notifier;
    std::exception_ptr m_error;
};

template <typename N> class NotifierProvider : public ProviderBase {
public:
    using NotifierType = N;
    using Value = typename N::State;
    using ElementType = NotifierElement<N>;
    using Factory = typename ElementType::Factory;

    NotifierProvider(const char *name, Factory factory) : ProviderBase(name), m_factory(std::move(factory)) {}

    std::shared_ptr<ElementBase> createElement(Container &c) const override
    {
        return std::make_shared<ElementType>(c, *this, m_factory);
    }

    // A notifier object (std::shared_ptr to N or a subclass) or a factory taking a Ref.
    template <typename A> Override makeOverride(A &&arg) const
    {
        Factory f = stateFactoryFrom<Factory, std::shared_ptr<N>>(std::forward<A>(arg));
        return Override{this, [this, f](Container &c) { return std::make_shared<ElementType>(c, *this, f); }};
    }

private:
    Factory m_factory;
};
