#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

/// A few decoded page pictures held by one reader screen, so that a page turn to a page decoded ahead
/// shows it at once instead of decoding a full page first. Keyed by a page view's task text; the least
/// recently used picture goes when a new one would exceed the capacity. Main thread only.
class DecodedPageCache : public QObject
{
    Q_OBJECT

public:
    /// The page shown, the next one and the one before: enough for turning either way.
    static constexpr qsizetype defaultCapacity = 3;

    explicit DecodedPageCache(qsizetype capacity = defaultCapacity, QObject *parent = nullptr);

    [[nodiscard]] qsizetype capacity() const { return m_capacity; }
    [[nodiscard]] qsizetype size() const { return m_entries.size(); }
    [[nodiscard]] bool contains(const QString &taskKey) const;
    /// The picture, now the most recently used; a null image when it is not held.
    QImage take(const QString &taskKey);
    /// Adds or refreshes a picture; null images are ignored.
    void insert(const QString &taskKey, const QImage &image);
    void clear();
    /// Bytes of pixel data held, for the memory figures.
    [[nodiscard]] qint64 bytes() const;

private:
    struct Entry
    {
        QString key;
        QImage image;
    };
    qsizetype m_capacity;
    /// Most recently used first.
    QList<Entry> m_entries;
};
