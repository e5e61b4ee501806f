#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>

#include <initializer_list>
#include <utility>

/// The ids of the pages read ("12-3"), kept sorted in one flat list. The state file stores them in
/// this order, so reading tens of thousands of them is a plain append (a hash set spends most of a
/// start-up hashing them), writing needs no sort, and two states that share most of their pages are
/// compared and merged in one walk. A lookup is a binary search; an insert moves the tail once.
///
/// Copies share the list until one side changes it, like the Qt containers it replaces.
class PageIdSet
{
public:
    using const_iterator = QList<QString>::const_iterator;
    using iterator = const_iterator;
    using value_type = QString;

    PageIdSet() = default;
    PageIdSet(const PageIdSet &) = default;
    PageIdSet &operator=(const PageIdSet &) = default;
    // A set moved from holds no ids, so it must not keep the version of the ids it gave away.
    PageIdSet(PageIdSet &&other) noexcept
        : m_ids(std::move(other.m_ids))
        , m_version(std::exchange(other.m_version, 0))
        , m_insertion(std::exchange(other.m_insertion, {}))
    {}
    PageIdSet &operator=(PageIdSet &&other) noexcept
    {
        m_ids = std::move(other.m_ids);
        m_version = std::exchange(other.m_version, 0);
        m_insertion = std::exchange(other.m_insertion, {});
        return *this;
    }
    PageIdSet(std::initializer_list<QString> ids);
    template<typename It> PageIdSet(It first, It last) { assignUnsorted(QList<QString>(first, last)); }
    // Implicit on purpose: a set of ids built anywhere else converts without ceremony.
    PageIdSet(const QSet<QString> &ids); // NOLINT(google-explicit-constructor)

    /// Takes `ids` as they are when they are strictly ascending, else sorts them and drops repeats.
    [[nodiscard]] static PageIdSet fromList(QList<QString> ids);

    [[nodiscard]] bool contains(const QString &id) const;
    /// True when `id` was new.
    bool insert(const QString &id);
    /// True when `id` was there.
    bool remove(const QString &id);
    void clear()
    {
        m_ids.clear();
        changed();
    }
    void reserve(qsizetype n) { m_ids.reserve(n); }

    PageIdSet &unite(const PageIdSet &other);
    PageIdSet &operator|=(const PageIdSet &other) { return unite(other); }
    PageIdSet &operator+=(const PageIdSet &other) { return unite(other); }
    [[nodiscard]] friend PageIdSet operator|(PageIdSet a, const PageIdSet &b) { return a.unite(b); }
    /// The ids of `a` that `b` lacks.
    [[nodiscard]] static PageIdSet difference(const PageIdSet &a, const PageIdSet &b);

    [[nodiscard]] qsizetype size() const { return m_ids.size(); }
    [[nodiscard]] qsizetype count() const { return m_ids.size(); }
    [[nodiscard]] bool isEmpty() const { return m_ids.isEmpty(); }
    [[nodiscard]] bool empty() const { return m_ids.isEmpty(); }

    [[nodiscard]] const_iterator begin() const { return m_ids.cbegin(); }
    [[nodiscard]] const_iterator end() const { return m_ids.cend(); }
    [[nodiscard]] const_iterator cbegin() const { return m_ids.cbegin(); }
    [[nodiscard]] const_iterator cend() const { return m_ids.cend(); }

    /// The ids in order (the order the state file keeps them in).
    [[nodiscard]] const QList<QString> &sorted() const { return m_ids; }
    [[nodiscard]] QList<QString> values() const { return m_ids; }
    [[nodiscard]] QSet<QString> toSet() const { return QSet<QString>(m_ids.cbegin(), m_ids.cend()); }
    /// Whether both hold the very same list (not merely equal ids).
    [[nodiscard]] bool isSharedWith(const PageIdSet &other) const { return m_ids.isSharedWith(other.m_ids); }

    /// Which ids these are: every change gives a new number, never given before in this process, and
    /// copies share it, so one number always stands for the same ids. Zero when unknown.
    [[nodiscard]] quint64 version() const { return m_version; }
    /// When the last change was one id inserted into the ids of version `into`, that version and
    /// where the id now is; otherwise `into` is zero. Lets a writer that kept those ids add the one
    /// instead of comparing them all.
    struct Insertion
    {
        quint64 into = 0;
        qsizetype at = -1;
    };
    [[nodiscard]] Insertion lastInsertion() const { return m_insertion; }

    friend bool operator==(const PageIdSet &a, const PageIdSet &b) { return a.m_ids == b.m_ids; }

private:
    void assignUnsorted(QList<QString> ids);
    void changed() { changed(Insertion()); }
    void changed(Insertion insertion);

    QList<QString> m_ids;
    quint64 m_version = 0;
    Insertion m_insertion;
};
