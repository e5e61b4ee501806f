/*
 * Recency is kept purely by list position: a hit in take and every stored insert put their entry
 * at the front, so trimming drops from the back.
 */
#include "DecodedPageCache.h"

#include <algorithm>

// A capacity of 0 or below becomes 1, so the picture just inserted survives the trim.
DecodedPageCache::DecodedPageCache(qsizetype capacity, QObject *parent)
    : QObject(parent)
    , m_capacity(std::max<qsizetype>(1, capacity))
{}

bool DecodedPageCache::contains(const QString &taskKey) const
{
    // Leaves the order alone, so asking does not save an entry from eviction.
    return std::any_of(m_entries.cbegin(), m_entries.cend(),
                       [&taskKey](const Entry &entry) { return entry.key == taskKey; });
}

QImage DecodedPageCache::take(const QString &taskKey)
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).key == taskKey) {
            // The entry stays held; the others keep their relative order.
            m_entries.move(i, 0);
            return m_entries.constFirst().image;
        }
    }
    return {};
}

void DecodedPageCache::insert(const QString &taskKey, const QImage &image)
{
    if (image.isNull())
        return;
    // Dropping the old entry first keeps keys unique, and a refresh at 3 of 3 goes to 2 and back,
    // evicting no other page.
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).key == taskKey) {
            m_entries.removeAt(i);
            break;
        }
    }
    m_entries.prepend({taskKey, image});
    while (m_entries.size() > m_capacity)
        m_entries.removeLast();
}

void DecodedPageCache::clear()
{
    m_entries.clear();
}

qint64 DecodedPageCache::bytes() const
{
    // Pixels shared with a copy elsewhere still count in full.
    qint64 total = 0;
    for (const Entry &entry : m_entries)
        total += entry.image.sizeInBytes();
    return total;
}
