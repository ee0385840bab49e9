/*
 * Creates one element per entry on first request, using a registered override factory instead of
 * the entry's own when there is one, and keeps the elements in creation order. Elements fill a
 * FIFO callback queue through enqueue() (TypedElement::publish does so) and drain it with flush().
 * The static current pointer is a process-wide handle that this container's destructor clears if
 * it still points here. Teardown first sets the disposing flag, so element() throws and enqueue()
 * and flush() stop. It then runs the disposers newest first and detaches every element before
 * releasing them.
 */
#include "state/container.h"

#include "platform/errors/exception_text.h"
#include "platform/logging/log_categories.h"

namespace {
Container *g_current = nullptr;
}

Container::Container(std::initializer_list<Override> overrides)
{
    // A later override of the same entry replaces an earlier one.
    for (const Override &o : overrides)
        m_overrides[o.entry] = o;
}

Container::Container(const QList<Override> &overrides)
{
    for (const Override &o : overrides)
        m_overrides[o.entry] = o;
}

Container::~Container()
{
    if (g_current == this)
        g_current = nullptr;
    // The flag is set before the queue is cleared, so callbacks enqueued by disposers are refused
    // rather than kept.
    m_disposing = true;
    m_queue.clear();
    // Newest first: an entry's disposer may still use the entries it was made from.
    for (auto it = m_creationOrder.rbegin(); it != m_creationOrder.rend(); ++it)
        (*it)->runDisposers();
    // Cancels every listener and drops all edges before any element is released, so nothing
    // follows an element being torn down.
    for (auto &el : m_creationOrder)
        el->detach();
    m_elements.clear();
    // Releases the container's references newest first, matching the disposer order.
    while (!m_creationOrder.empty())
        m_creationOrder.pop_back();
}

Container *Container::current() { return g_current; }

void Container::setCurrent(Container *container) { g_current = container; }

ElementBase &Container::element(const ProviderBase &entry)
{
    if (m_disposing)
        throw ContainerDisposedError();
    auto found = m_elements.find(&entry);
    if (found != m_elements.end())
        return *found->second;
    auto o = m_overrides.find(&entry);
    // The element is only created here; its value is built at the first value() call.
    std::shared_ptr<ElementBase> el = o != m_overrides.end() ? o->second.create(*this) : entry.createElement(*this);
    m_elements.emplace(&entry, el);
    m_creationOrder.push_back(el);
    return *el;
}

void Container::invalidate(const ProviderBase &entry)
{
    auto found = m_elements.find(&entry);
    if (found != m_elements.end())
        found->second->invalidate();
}

void Container::enqueue(std::function<void()> callback)
{
    if (!m_disposing)
        m_queue.push_back(std::move(callback));
}

void Container::flush()
{
    // One drain loop at a time: a callback that changes entries only appends to
    // the queue, so no subscriber list is walked while it is being changed.
    if (m_flushing)
        return;
    m_flushing = true;
    // Callbacks enqueued by a running callback join this same loop; a destruction that starts
    // mid-drain stops it.
    while (!m_queue.empty() && !m_disposing) {
        auto callback = std::move(m_queue.front());
        m_queue.pop_front();
        // A failing listener is logged and skipped; the remaining callbacks still run.
        try {
            callback();
        } catch (const std::exception &e) {
            qCDebug(lcState) << "[state] a listener failed:" << exceptionText(e);
        } catch (...) {
            qCDebug(lcState) << "[state] a listener failed";
        }
    }
    m_flushing = false;
}
