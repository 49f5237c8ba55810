#pragma once
// Array additions of the kit, over QList.
//
// "Nothing" for an element or a closure's result is: an invalid QVariant, a null
// std::shared_ptr, or an empty std::optional (whose value is then unwrapped).
//
// Enumeration options: Reverse walks from the last element to the first. Concurrent lets
// the closure run on several threads at once (used for large arrays only; the closure
// must then be safe to call concurrently); results keep the order they would have
// serially. objectWithOptions/passingTest tests serially in enumeration order either way.
#include <QList>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

enum QYLPDFOSEnumerationOption : unsigned {
    QYLPDFOSEnumerationNone = 0,
    QYLPDFOSEnumerationConcurrent = 1,
    QYLPDFOSEnumerationReverse = 2,
};
using QYLPDFOSEnumerationOptions = unsigned;

namespace QYLPDFOSCollectionsDetail {
template <class T> struct Nothing {
    static bool is(const T &) { return false; }
    using Value = T;
    static const T &unwrap(const T &v) { return v; }
};
template <> struct Nothing<QVariant> {
    static bool is(const QVariant &v) { return !v.isValid(); }
    using Value = QVariant;
    static const QVariant &unwrap(const QVariant &v) { return v; }
};
template <class U> struct Nothing<std::shared_ptr<U>> {
    static bool is(const std::shared_ptr<U> &v) { return !v; }
    using Value = std::shared_ptr<U>;
    static const std::shared_ptr<U> &unwrap(const std::shared_ptr<U> &v) { return v; }
};
template <class U> struct Nothing<std::optional<U>> {
    static bool is(const std::optional<U> &v) { return !v.has_value(); }
    using Value = U;
    static const U &unwrap(const std::optional<U> &v) { return *v; }
};

// Calls fn(i) for every index 0..n-1; on several threads when asked and worth it.
template <class F> void forEachIndex(qsizetype n, QYLPDFOSEnumerationOptions options, const F &fn)
{
    constexpr qsizetype kMinConcurrent = 256;
    const unsigned cores = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    if (!(options & QYLPDFOSEnumerationConcurrent) || n < kMinConcurrent || cores < 2) {
        for (qsizetype i = 0; i < n; ++i) fn(i);
        return;
    }
    const qsizetype chunk = (n + cores - 1) / cores;
    std::vector<std::thread> threads;
    for (qsizetype begin = chunk; begin < n; begin += chunk) {
        const qsizetype end = std::min(n, begin + chunk);
        threads.emplace_back([begin, end, &fn] { for (qsizetype i = begin; i < end; ++i) fn(i); });
    }
    for (qsizetype i = 0; i < std::min(n, chunk); ++i) fn(i);
    for (auto &t : threads) t.join();
}
} // namespace QYLPDFOSCollectionsDetail

namespace QYLPDFOSCollections {

// The first element, nothing for an empty list.
template <class T> std::optional<T> ps_firstObject(const QList<T> &list)
{
    if (list.isEmpty()) return std::nullopt;
    return list.first();
}
// Appends `object` unless it is nothing.
template <class T> void ps_addObjectSafe(QList<T> &list, const T &object)
{
    if (!QYLPDFOSCollectionsDetail::Nothing<T>::is(object)) list.append(object);
}
// Appends every element of `other` unless `other` is nullptr.
template <class T> void ps_addObjectsFromArraySafe(QList<T> &list, const QList<T> *other)
{
    if (other) list.append(*other);
}

} // namespace QYLPDFOSCollections

namespace QYLPDFOSHigherOrderAdditions {

// The elements for which `predicate` is true; the others go to `failedObjects` when given.
// Ascending index order, or descending with the Reverse option.
template <class T, class P>
QList<T> qylpdf_filteredArrayWithOptions(const QList<T> &list, QYLPDFOSEnumerationOptions options,
                                         QList<T> *failedObjects, const P &predicate)
{
    const qsizetype n = list.size();
    std::vector<char> keep(static_cast<size_t>(n), 0);
    QYLPDFOSCollectionsDetail::forEachIndex(n, options, [&](qsizetype i) { keep[size_t(i)] = predicate(list.at(i)) ? 1 : 0; });
    QList<T> passed;
    if (failedObjects) failedObjects->clear();
    for (qsizetype k = 0; k < n; ++k) {
        const qsizetype i = (options & QYLPDFOSEnumerationReverse) ? n - 1 - k : k;
        if (keep[size_t(i)]) passed.append(list.at(i));
        else if (failedObjects) failedObjects->append(list.at(i));
    }
    return passed;
}
template <class T, class P> QList<T> qylpdf_filteredArrayUsingBlock(const QList<T> &list, const P &predicate)
{
    return qylpdf_filteredArrayWithOptions(list, QYLPDFOSEnumerationNone, static_cast<QList<T> *>(nullptr), predicate);
}
template <class T, class P>
QList<T> qylpdf_filteredArrayWithFailedObjects(const QList<T> &list, QList<T> *failedObjects, const P &predicate)
{
    return qylpdf_filteredArrayWithOptions(list, QYLPDFOSEnumerationNone, failedObjects, predicate);
}

// value = f(value, element) from the first element to the last.
template <class T, class V, class F> V qylpdf_foldLeftWithValue(const QList<T> &list, V value, const F &f)
{
    for (const T &e : list) value = f(std::move(value), e);
    return value;
}
// value = f(element, value) from the last element to the first.
template <class T, class V, class F> V qylpdf_foldRightWithValue(const QList<T> &list, V value, const F &f)
{
    for (qsizetype i = list.size() - 1; i >= 0; --i) value = f(list.at(i), std::move(value));
    return value;
}

// The closure's results that are not nothing, in enumeration order.
template <class T, class F>
auto qylpdf_mappedArrayWithOptions(const QList<T> &list, QYLPDFOSEnumerationOptions options, const F &f)
{
    using R = std::decay_t<std::invoke_result_t<const F &, const T &>>;
    using N = QYLPDFOSCollectionsDetail::Nothing<R>;
    using V = typename N::Value;
    const qsizetype n = list.size();
    std::vector<std::optional<V>> results(static_cast<size_t>(n));
    std::atomic<qsizetype> missing{0};
    QYLPDFOSCollectionsDetail::forEachIndex(n, options, [&](qsizetype i) {
        R r = f(list.at(i));
        if (N::is(r)) {
            missing.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        const qsizetype slot = (options & QYLPDFOSEnumerationReverse) ? n - 1 - i : i;
        results[size_t(slot)] = N::unwrap(r);
    });
    QList<V> out;
    out.reserve(n - missing.load());
    for (auto &s : results)
        if (s) out.append(std::move(*s));
    return out;
}
template <class T, class F> auto qylpdf_mappedArrayUsingBlock(const QList<T> &list, const F &f)
{
    return qylpdf_mappedArrayWithOptions(list, QYLPDFOSEnumerationNone, f);
}

// The first element, in enumeration order, for which test(element, index, stop) is true;
// the test may set *stop to end the search. Nothing when none passes.
template <class T, class F>
std::optional<T> qylpdf_objectWithOptions(const QList<T> &list, QYLPDFOSEnumerationOptions options, const F &test)
{
    const qsizetype n = list.size();
    bool stop = false;
    for (qsizetype k = 0; k < n && !stop; ++k) {
        const qsizetype i = (options & QYLPDFOSEnumerationReverse) ? n - 1 - k : k;
        if (test(list.at(i), i, &stop)) return list.at(i);
    }
    return std::nullopt;
}
template <class T, class F> std::optional<T> qylpdf_objectPassingTest(const QList<T> &list, const F &test)
{
    return qylpdf_objectWithOptions(list, QYLPDFOSEnumerationNone, test);
}

// Removes in place every element for which `predicate` is false.
template <class T, class P> void qylpdf_filterUsingBlock(QList<T> &list, const P &predicate)
{
    list.removeIf([&predicate](const T &e) { return !predicate(e); });
}

} // namespace QYLPDFOSHigherOrderAdditions
