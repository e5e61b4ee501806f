#include "PageIdSet.h"

#include <algorithm>
#include <atomic>

namespace {

std::atomic<quint64> lastVersion{0};

quint64 newVersion()
{
    return lastVersion.fetch_add(1, std::memory_order_relaxed) + 1;
}

/// Long enough for the visits between two saves; a longer run of inserts starts over.
constexpr qsizetype longestTrail = 256;

} // namespace

PageIdSet::PageIdSet(PageIdSet &&other) noexcept
    : m_ids(std::move(other.m_ids))
    , m_version(std::exchange(other.m_version, 0))
    , m_trail(std::move(other.m_trail))
    , m_trailLength(std::exchange(other.m_trailLength, 0))
{
    // What is left behind is empty, which version 0 names.
    other.m_ids.clear();
}

PageIdSet &PageIdSet::operator=(PageIdSet &&other) noexcept
{
    if (this != &other) {
        m_ids = std::move(other.m_ids);
        other.m_ids.clear();
        m_version = std::exchange(other.m_version, 0);
        m_trail = std::move(other.m_trail);
        m_trailLength = std::exchange(other.m_trailLength, 0);
    }
    return *this;
}

void PageIdSet::changed()
{
    m_version = newVersion();
    m_trail.reset();
    m_trailLength = 0;
}

void PageIdSet::noteInsert(const QString &id)
{
    const quint64 before = m_version;
    m_version = newVersion();
    const bool restart = !m_trail || m_trailLength >= longestTrail;
    if (restart || m_trail.use_count() > 1 || m_trail->ids.size() != m_trailLength) {
        // A copy (or a longer line of this one) holds the trail: this content continues its own.
        auto trail = std::make_shared<Trail>();
        if (restart) {
            trail->versions.append(before);
        } else {
            trail->versions = m_trail->versions.first(m_trailLength + 1);
            trail->ids = m_trail->ids.first(m_trailLength);
        }
        m_trail = std::move(trail);
    }
    m_trail->ids.append(id);
    m_trail->versions.append(m_version);
    m_trailLength = m_trail->ids.size();
}

std::optional<QList<QString>> PageIdSet::insertedSince(const PageIdSet &earlier, const PageIdSet &later)
{
    if (earlier.m_version == later.m_version)
        return QList<QString>();
    if (!later.m_trail)
        return std::nullopt;
    const QList<quint64> &versions = later.m_trail->versions;
    for (qsizetype k = later.m_trailLength - 1; k >= 0; --k) {
        if (versions.at(k) == earlier.m_version)
            return later.m_trail->ids.mid(k, later.m_trailLength - k);
    }
    return std::nullopt;
}

void PageIdSet::clear()
{
    m_ids.clear();
    changed();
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
    if (m_ids.isEmpty() || m_ids.constLast() < id) {
        m_ids.append(id);
        noteInsert(id);
        return true;
    }
    const auto at = std::lower_bound(m_ids.cbegin(), m_ids.cend(), id);
    if (at != m_ids.cend() && *at == id)
        return false;
    m_ids.insert(at - m_ids.cbegin(), id);
    noteInsert(id);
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
    if (isEmpty()) {
        *this = other;
        return *this;
    }
    QList<QString> merged;
    merged.reserve(m_ids.size() + other.m_ids.size());
    std::set_union(m_ids.cbegin(), m_ids.cend(), other.m_ids.cbegin(), other.m_ids.cend(),
                   std::back_inserter(merged));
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
