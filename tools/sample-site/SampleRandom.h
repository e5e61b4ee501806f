#pragma once

#include <QList>
#include <QString>

/// A small deterministic generator (splitmix64). The sample site seeds one per chapter, page and section, so
/// the same request always yields the same bytes, on every machine and with every standard library.
class SampleRandom
{
public:
    explicit SampleRandom(quint64 seed)
        : m_state(seed)
    {}

    /// Seeds from the chapter id, the page and a salt that keeps the sections of one page independent.
    SampleRandom(const QString &chapter, qint64 page, quint64 salt = 0)
    {
        quint64 hash = 14695981039346656037ULL; // FNV-1a over the UTF-16 code units
        for (const QChar c : chapter) {
            hash ^= c.unicode();
            hash *= 1099511628211ULL;
        }
        m_state =
            hash ^ (static_cast<quint64>(page) * 0x9E3779B97F4A7C15ULL) ^ (salt * 0xC2B2AE3D27D4EB4FULL);
    }

    [[nodiscard]] quint64 next()
    {
        quint64 z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    /// A number in [0, bound); bound must be positive.
    [[nodiscard]] int below(int bound) { return static_cast<int>(next() % static_cast<quint64>(bound)); }

    /// A number in [low, high].
    [[nodiscard]] int between(int low, int high) { return low + below(high - low + 1); }

    /// True in about percent out of a hundred draws.
    [[nodiscard]] bool chance(int percent) { return below(100) < percent; }

    template<typename T> [[nodiscard]] const T &pick(const QList<T> &items)
    {
        return items.at(below(static_cast<int>(items.size())));
    }

private:
    quint64 m_state = 0;
};
