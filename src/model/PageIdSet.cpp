/*
 * Keeps a strictly ascending list of page ids and stamps it with a version number unique in the
 * process. Bulk construction goes through assignUnsorted, which sets up the order that the binary
 * searches and the set walks rely on. Insert, remove and unite leave the version alone when they
 * find nothing to do; otherwise the new state gets a new number.
 */
#include "PageIdSet.h"

#include <algorithm>
#include <atomic>

void PageIdSet::changed(Insertion insertion)
{
    static std::atomic<quint64> versions{0};
    // fetch_add returns the old count, so the first version is 1 and zero stays free for
    // "unknown". Relaxed order is enough, as the numbers need only be unique.
    m_version = versions.fetch_add(1, std::memory_order_relaxed) + 1;
    m_insertion = insertion;
}

PageIdSet::PageIdSet(std::initializer_list<QString> ids)
{
    assignUnsorted(QList<QString>(ids));
}

PageIdSet::PageIdSet(const QSet<QString> &ids)
{
    assignUnsorted(QList<QString>(ids.cbegin(), ids.cend()));
}

PageIdSet PageIdSet::fromList(QList<QString> ids)
{
    PageIdSet set;
    set.assignUnsorted(std::move(ids));
    return set;
}

void PageIdSet::assignUnsorted(QList<QString> ids)
{
    // The search stops at an equal pair as well as a descending one, so "1-1", "1-1" also takes
    // the sorting path and loses its repeat.
    const bool ascending =
        std::adjacent_find(ids.cbegin(), ids.cend(),
                           [](const QString &a, const QString &b) { return !(a < b); }) == ids.cend();
    if (!ascending) {
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    }
    m_ids = std::move(ids);
    changed();
}

bool PageIdSet::contains(const QString &id) const
{
    const auto at = std::lower_bound(m_ids.cbegin(), m_ids.cend(), id);
    return at != m_ids.cend() && *at == id;
}

bool PageIdSet::insert(const QString &id)
{
    // Reading on, the new page usually sorts last or near it.
    const quint64 before = m_version;
    if (m_ids.isEmpty() || m_ids.constLast() < id) {
        m_ids.append(id);
        changed({before, m_ids.size() - 1});
        return true;
    }
    const auto at = std::lower_bound(m_ids.cbegin(), m_ids.cend(), id);
    if (at != m_ids.cend() && *at == id)
        return false;
    // Taken before the insert, which invalidates the iterator. Order is by text: "12-10" goes to
    // index 0 of a list holding only "12-3".
    const qsizetype index = at - m_ids.cbegin();
    m_ids.insert(index, id);
    changed({before, index});
    return true;
}

bool PageIdSet::remove(const QString &id)
{
    const auto at = std::lower_bound(m_ids.cbegin(), m_ids.cend(), id);
    if (at == m_ids.cend() || *at != id)
        return false;
    m_ids.removeAt(at - m_ids.cbegin());
    changed();
    return true;
}

PageIdSet &PageIdSet::unite(const PageIdSet &other)
{
    if (other.isEmpty() || isSharedWith(other))
        return *this;
    if (isEmpty())
        return *this = other;
    QList<QString> merged;
    merged.reserve(m_ids.size() + other.m_ids.size());
    std::set_union(m_ids.cbegin(), m_ids.cend(), other.m_ids.cbegin(), other.m_ids.cend(),
                   std::back_inserter(merged));
    // An equal size means `other` added no id, so the list and its version can stay.
    if (merged.size() != m_ids.size()) {
        m_ids = std::move(merged);
        changed();
    }
    return *this;
}

PageIdSet PageIdSet::difference(const PageIdSet &a, const PageIdSet &b)
{
    PageIdSet result;
    if (a.isSharedWith(b))
        return result;
    std::set_difference(a.m_ids.cbegin(), a.m_ids.cend(), b.m_ids.cbegin(), b.m_ids.cend(),
                        std::back_inserter(result.m_ids));
    result.changed();
    return result;
}
