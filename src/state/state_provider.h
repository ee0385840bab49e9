#pragma once

#include "state/provider.h"

// State entries: a replaceable value with an initial value. Set through the
// container (or a Ref); watchers are told when the new value differs.
//
//   StateProvider<std::optional<Server>> selectedServerProvider("selectedServerProvider", std::nullopt);
//   StateProvider<ProxyMode> proxyModeProvider("proxyModeProvider", ProxyMode::rules);
//   container.set(selectedServerProvider, server);
//   container.update(serverLatenciesProvider, [&](auto map) { map[id] = ms; return map; });
//
// The initial value may also come from a factory taking a Ref; when that factory
// watches an entry that changes, the value starts again from the new initial value.
template <typename T> class StateProvider : public ProviderBase {
public:
    using Value = T;
    using ElementType = ProviderElement<T>;
    using Factory = typename ElementType::Factory;

    template <typename A>
    StateProvider(const char *name, A &&initialOrFactory)
        : ProviderBase(name), m_factory(stateFactoryFrom<Factory, T>(std::forward<A>(initialOrFactory)))
    {
    }

    std::shared_ptr<ElementBase> createElement(Container &c) const override
    {
        return std::make_shared<ElementType>(c, *this, m_factory);
    }

    // Another initial value (or a factory of it).
    template <typename A> Override makeOverride(A &&arg) const
    {
        Factory f = stateFactoryFrom<Factory, T>(std::forward<A>(arg));
        return Override{this, [this, f](Container &c) { return std::make_shared<ElementType>(c, *this, f); }};
    }

private:
    Factory m_factory;
};
