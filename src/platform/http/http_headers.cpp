/*
 * Keeps headers as an ordered list of name/value pairs, matching names without regard to letter
 * case. set() and merge() leave a name with one entry, at the position where that name first
 * appeared. add() appends further entries: value() returns only the first of them, and values()
 * returns all of them in list order.
 */
#include "platform/http/http_headers.h"

namespace {
bool sameName(const QByteArray &a, const QByteArray &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }
} // namespace

// Goes through set(), so a name repeated in the list ends up with its last value, kept at its
// first position.
HttpHeaders::HttpHeaders(std::initializer_list<QPair<QByteArray, QByteArray>> items)
{
    for (const auto &item : items)
        set(item.first, item.second);
}

void HttpHeaders::set(const QByteArray &name, const QByteArray &value)
{
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (sameName(m_items[i].first, name)) {
            m_items[i].second = value;
            // Walks backwards from the end so that removeAt() does not shift entries still to be
            // checked. For example, [A:1, a:2] after set("A","3") becomes [A:3].
            for (qsizetype j = m_items.size() - 1; j > i; --j)
                if (sameName(m_items[j].first, name))
                    m_items.removeAt(j);
            return;
        }
    }
    m_items.append({name, value});
}

void HttpHeaders::add(const QByteArray &name, const QByteArray &value) { m_items.append({name, value}); }

void HttpHeaders::remove(const QByteArray &name)
{
    m_items.removeIf([&](const auto &item) { return sameName(item.first, name); });
}

bool HttpHeaders::contains(const QByteArray &name) const
{
    for (const auto &item : m_items)
        if (sameName(item.first, name))
            return true;
    return false;
}

QByteArray HttpHeaders::value(const QByteArray &name, const QByteArray &defaultValue) const
{
    for (const auto &item : m_items)
        if (sameName(item.first, name))
            return item.second;
    return defaultValue;
}

QList<QByteArray> HttpHeaders::values(const QByteArray &name) const
{
    QList<QByteArray> out;
    for (const auto &item : m_items)
        if (sameName(item.first, name))
            out.append(item.second);
    return out;
}

void HttpHeaders::merge(const HttpHeaders &other)
{
    for (const auto &item : other.m_items)
        set(item.first, item.second);
}
