#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

// HTTP header list with case-insensitive names. Keeps the order in which
// names were first set (servers and middlewares never depend on it, but logs
// and tests read better that way). Setting a name replaces every earlier
// value of that name.
class HttpHeaders {
public:
    HttpHeaders() = default;
    HttpHeaders(std::initializer_list<QPair<QByteArray, QByteArray>> items);

    void set(const QByteArray &name, const QByteArray &value);
    void add(const QByteArray &name, const QByteArray &value); // keeps earlier values
    void remove(const QByteArray &name);
    bool contains(const QByteArray &name) const;
    // First value of the name, or defaultValue when absent.
    QByteArray value(const QByteArray &name, const QByteArray &defaultValue = {}) const;
    QList<QByteArray> values(const QByteArray &name) const;

    // Copies every entry of other over this list (other's values win).
    void merge(const HttpHeaders &other);

    const QList<QPair<QByteArray, QByteArray>> &items() const { return m_items; }
    bool isEmpty() const { return m_items.isEmpty(); }
    qsizetype size() const { return m_items.size(); }

private:
    QList<QPair<QByteArray, QByteArray>> m_items;
};
