#pragma once
// QYLPDFOSOrderedDictionary: a mutable dictionary that remembers the order in which its keys
// were first set and hands them out in that order (lookups, key lists, iteration and the
// description all follow that order).
//
// Invariant: keyArray() holds every key of the dictionary exactly once, in the order of first
// insertion, and nothing else. Replacing the value of a present key keeps its position;
// removing a key and setting it again moves it to the end; insertObject() places a key at a
// given position.
//
// Keys must be usable as QHash keys (QString, integers, ...). The default form maps text
// keys to QVariant values, as property lists do; the kit also uses it from object number to
// bytes (QYLPDFOSOrderedDictionary<qint64, QByteArray>) and from file name to bytes.
//
// Not synchronised: one thread changes a dictionary at a time.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QMap>
#include <QString>
#include <QVariant>
#include <type_traits>
#include <utility>

namespace QYLPDFOSOrderedDictionaryText {
// The text of a value in a description at indentation level `indent`: a string is itself;
// a map or list is written in the property-list form at that level; numbers are written with
// `locale` when one is given; anything else is its QVariant text or type name.
QString text(const QVariant &value, const QLocale *locale, int indent);
inline QString text(const QString &value, const QLocale *, int) { return value; }
QString text(const QByteArray &value, const QLocale *locale, int indent);
template <class T, std::enable_if_t<std::is_arithmetic_v<T>, int> = 0>
QString text(T value, const QLocale *locale, int)
{
    if constexpr (std::is_floating_point_v<T>)
        return locale ? locale->toString(double(value), 'g', 17) : QString::number(double(value), 'g', 17);
    else if constexpr (std::is_same_v<T, bool>)
        return value ? QStringLiteral("1") : QStringLiteral("0");
    else if constexpr (std::is_signed_v<T>)
        return locale ? locale->toString(qlonglong(value)) : QString::number(qlonglong(value));
    else
        return locale ? locale->toString(qulonglong(value)) : QString::number(qulonglong(value));
}
} // namespace QYLPDFOSOrderedDictionaryText

template <class Key = QString, class Value = QVariant>
class QYLPDFOSOrderedDictionary {
public:
    using KeyType = Key;
    using ValueType = Value;

    // An empty dictionary.
    QYLPDFOSOrderedDictionary() = default;
    // An empty dictionary with room for `capacity` entries.
    explicit QYLPDFOSOrderedDictionary(qsizetype capacity)
    {
        m_dictionary.reserve(capacity);
        m_keyArray.reserve(capacity);
    }
    QYLPDFOSOrderedDictionary(std::initializer_list<std::pair<Key, Value>> entries)
    {
        for (const auto &e : entries) setObject(e.second, e.first);
    }

    // A plain dictionary with the same entries; it keeps no order of its own.
    QHash<Key, Value> copy() const { return m_dictionary; }
    QHash<Key, Value> mutableCopy() const { return m_dictionary; }
    // The entries as a sorted map (for a QVariantMap of the default form).
    QMap<Key, Value> toMap() const
    {
        QMap<Key, Value> map;
        for (auto it = m_dictionary.cbegin(); it != m_dictionary.cend(); ++it) map.insert(it.key(), it.value());
        return map;
    }

    // Sets the value of `key`. A new key goes to the end of the order; a present key keeps
    // its position.
    void setObject(const Value &value, const Key &key)
    {
        auto it = m_dictionary.find(key);
        if (it == m_dictionary.end()) {
            m_keyArray.append(key);
            m_dictionary.insert(key, value);
        } else {
            it.value() = value;
        }
    }
    // Removes the entry and its place in the order. Answers whether there was one.
    bool removeObjectForKey(const Key &key)
    {
        if (!m_dictionary.remove(key)) return false;
        m_keyArray.removeOne(key);
        return true;
    }
    void removeAllObjects()
    {
        m_dictionary.clear();
        m_keyArray.clear();
    }

    qsizetype count() const { return m_dictionary.size(); }
    bool isEmpty() const { return m_dictionary.isEmpty(); }
    bool contains(const Key &key) const { return m_dictionary.contains(key); }
    // The value of `key`, or a default-constructed value (nothing) when absent.
    Value objectForKey(const Key &key) const { return m_dictionary.value(key); }
    Value value(const Key &key, const Value &fallback = Value()) const { return m_dictionary.value(key, fallback); }

    // The keys in order, and from last to first.
    QList<Key> keyEnumerator() const { return m_keyArray; }
    QList<Key> reverseKeyEnumerator() const
    {
        QList<Key> reversed;
        reversed.reserve(m_keyArray.size());
        for (auto it = m_keyArray.crbegin(); it != m_keyArray.crend(); ++it) reversed.append(*it);
        return reversed;
    }
    // The values in key order.
    QList<Value> allValues() const
    {
        QList<Value> values;
        values.reserve(m_keyArray.size());
        for (const Key &k : m_keyArray) values.append(m_dictionary.value(k));
        return values;
    }

    // Puts `key` at position `index` with `value`. A present key is first removed (entry and
    // place); `index` counts after that removal and must not exceed the number of keys left.
    // An index out of range changes nothing and answers false.
    bool insertObject(const Value &value, const Key &key, qsizetype index)
    {
        const qsizetype remaining = m_keyArray.size() - (m_dictionary.contains(key) ? 1 : 0);
        if (index < 0 || index > remaining) return false;
        removeObjectForKey(key);
        m_keyArray.insert(index, key);
        m_dictionary.insert(key, value);
        return true;
    }

    // The key at `index`; a default-constructed key when `index` is not below the count.
    Key keyAtIndex(qsizetype index) const
    {
        if (index < 0 || index >= m_keyArray.size()) return Key();
        return m_keyArray.at(index);
    }

    // The keys in order (the dictionary's own list).
    const QList<Key> &keyArray() const { return m_keyArray; }

    // "{\n", one "    key = value;\n" line per entry, "}\n", every line prefixed with four
    // spaces per indentation level; nested values are written at the same level.
    QString descriptionWithLocale(const QLocale *locale, int indent) const
    {
        const QString prefix(qMax(0, indent) * 4, QLatin1Char(' '));
        QString out = prefix + QStringLiteral("{\n");
        for (const Key &k : m_keyArray) {
            out += prefix + QStringLiteral("    ") + QYLPDFOSOrderedDictionaryText::text(k, locale, indent)
                + QStringLiteral(" = ")
                + QYLPDFOSOrderedDictionaryText::text(m_dictionary.value(k), locale, indent) + QStringLiteral(";\n");
        }
        out += prefix + QStringLiteral("}\n");
        return out;
    }
    QString description() const { return descriptionWithLocale(nullptr, 0); }

    // Iteration in key order: `for (auto it = d.begin(); it != d.end(); ++it) it.key(), it.value()`.
    class const_iterator {
    public:
        const_iterator(const QYLPDFOSOrderedDictionary *d, qsizetype i) : m_d(d), m_i(i) {}
        const Key &key() const { return m_d->m_keyArray.at(m_i); }
        const Value &value() const { return *m_d->m_dictionary.constFind(key()); }
        const Key &operator*() const { return key(); }
        const_iterator &operator++()
        {
            ++m_i;
            return *this;
        }
        bool operator==(const const_iterator &o) const { return m_d == o.m_d && m_i == o.m_i; }
        bool operator!=(const const_iterator &o) const { return !(*this == o); }

    private:
        const QYLPDFOSOrderedDictionary *m_d;
        qsizetype m_i;
    };
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, m_keyArray.size()); }

    // Same entries; the order is not compared (as two dictionaries compare).
    bool operator==(const QYLPDFOSOrderedDictionary &o) const { return m_dictionary == o.m_dictionary; }

private:
    QHash<Key, Value> m_dictionary;
    QList<Key> m_keyArray;
};

// The default form: text keys, property-list values.
using QYLPDFOSOrderedVariantDictionary = QYLPDFOSOrderedDictionary<QString, QVariant>;
