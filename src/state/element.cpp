/*
 * Runs the lifecycle every element shares. ensureFresh() builds lazily, and invalidate() rebuilds
 * at once only when something subscribes, otherwise it marks the element dirty. rebuild() bumps
 * the generation and erases this element's edges from every dependency before build(), so build()
 * records fresh edges through addDependant. After a change, propagate() walks a copy of the
 * dependants and calls dependencyChanged() on each, which rebuilds or marks dirty in the same way.
 * m_building detects an element that needs itself while building.
 */
#include "state/element.h"

#include "state/container.h"

#include <algorithm>
#include <stdexcept>

ElementBase::ElementBase(Container &container, const ProviderBase &entry) : m_container(container), m_entry(entry) {}

ElementBase::~ElementBase() = default;

bool ElementBase::disposing() const { return m_container.disposing(); }

void ElementBase::ensureFresh()
{
    // While building, a read of this element (e.g. from a dependant recomputed by
    // a result published during the build) sees the value in progress.
    if (m_building)
        return;
    if (!m_built || m_dirty)
        rebuild();
}

void ElementBase::invalidate()
{
    // An element that was never built has nothing to drop; its first read builds it anyway.
    if (!m_built || disposing())
        return;
    if (hasSubscribers())
        rebuild();
    else
        m_dirty = true;
}

void ElementBase::rebuild()
{
    // Re-entering while building means build() reached this element again, a cycle.
    if (m_building)
        throw std::logic_error(m_entry.name().toStdString() + " depends on itself");
    m_building = true;
    // For example, generation 3 becomes 4, so an edge stamped 3 is skipped in propagate() and a
    // Ref from build 3 stops counting.
    ++m_generation;
    clearDependencies();
    m_dirty = false;
    // Set before build(), so a failed build is not retried on every read; subclasses keep the
    // error and rethrow it from value().
    m_built = true;
    try {
        build();
    } catch (...) {
        // Reset on failure, otherwise the next rebuild would be reported as a self-dependency.
        m_building = false;
        throw;
    }
    m_building = false;
}

void ElementBase::addDependant(ElementBase &dependant, std::function<bool()> shouldRebuild)
{
    m_dependants.push_back(Edge{&dependant, dependant.generation(), std::move(shouldRebuild)});
    dependant.m_dependencies.push_back(this);
}

void ElementBase::addDisposer(std::function<void()> disposer) { m_disposers.push_back(std::move(disposer)); }

bool ElementBase::hasSubscribers()
{
    dropEndedListeners();
    return !m_listeners.empty() || !m_dependants.empty();
}

void ElementBase::dropEndedListeners()
{
    m_listeners.erase(std::remove_if(m_listeners.begin(), m_listeners.end(),
                                     [](const std::shared_ptr<ListenerBase> &l) { return !l->alive(); }),
                      m_listeners.end());
}

void ElementBase::propagate()
{
    if (disposing())
        return;
    // Iterates a copy, because a dependant's rebuild erases its edges from this very vector.
    const std::vector<Edge> edges = m_dependants;
    for (const Edge &e : edges) {
        // Skip edges whose dependant was rebuilt meanwhile (by an earlier edge or
        // a nested change): its new build recorded fresh edges.
        if (e.dependant->generation() != e.generation)
            continue;
        if (e.shouldRebuild && !e.shouldRebuild())
            continue;
        e.dependant->dependencyChanged();
    }
}

void ElementBase::dependencyChanged()
{
    // m_dirty was cleared before build(), so this mark survives and the next read rebuilds.
    if (m_building) {
        m_dirty = true;
        return;
    }
    if (hasSubscribers())
        rebuild();
    else
        m_dirty = true;
}

void ElementBase::clearDependencies()
{
    for (ElementBase *dep : m_dependencies) {
        auto &edges = dep->m_dependants;
        edges.erase(std::remove_if(edges.begin(), edges.end(), [this](const Edge &e) { return e.dependant == this; }),
                    edges.end());
    }
    m_dependencies.clear();
}

void ElementBase::runDisposers()
{
    // Disposers added while these run land in a fresh list; they run in reverse order of
    // registration and their exceptions are swallowed.
    auto disposers = std::move(m_disposers);
    m_disposers.clear();
    for (auto it = disposers.rbegin(); it != disposers.rend(); ++it) {
        try {
            (*it)();
        } catch (...) {
        }
    }
}

void ElementBase::detach()
{
    // Cancelled listeners make their Subscriptions inactive, and any queued callback checks
    // alive() before running.
    for (const auto &l : m_listeners)
        l->cancel();
    m_listeners.clear();
    m_dependants.clear();
    m_dependencies.clear();
}
