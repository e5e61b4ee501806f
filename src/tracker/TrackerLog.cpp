/*
 * Turns the difference between two tracker states into one line of JSON and plays such lines back
 * over a set of collections. encode() writes all scalars but only the collections that changed,
 * and gives up when the line would be too long. apply() walks the log line by line; applyLine()
 * decodes a whole line before touching the state, while page ids are pooled across lines and
 * applied after the last one. Each line is a difference from the one before, so lines must be
 * applied in order and reading stops at the first bad one.
 */
#include "TrackerLog.h"

#include "model/JsonReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <cstring>

using namespace Qt::StringLiterals;

namespace TrackerLog {

namespace {

/// {"set": {key: value…}, "remove": [key…]}, or nothing when the maps are equal.
template<typename T>
std::optional<QJsonObject> mapChange(const QMap<QString, T> &from, const QMap<QString, T> &to)
{
    // Maps that share their data are equal, so an untouched map costs no walk.
    if (from.isSharedWith(to))
        return std::nullopt;
    QJsonObject set;
    QJsonArray removed;
    auto a = from.cbegin();
    auto b = to.cbegin();
    // Both maps iterate in key order, so one merge walk finds every difference. From {a:1, b:2} to
    // {b:3, c:4}: a is removed, b is set to 3, c is set to 4.
    while (a != from.cend() || b != to.cend()) {
        // A changed copy of a map shares its keys' texts with the original: most keys match by address.
        if (a != from.cend() && b != to.cend() && a.key().constData() == b.key().constData() &&
            a.key().size() == b.key().size()) {
            if (!(a.value() == b.value()))
                set.insert(b.key(), b.value());
            ++a;
            ++b;
        } else if (b == to.cend() || (a != from.cend() && a.key() < b.key())) {
            removed.append(a.key());
            ++a;
        } else if (a == from.cend() || b.key() < a.key()) {
            set.insert(b.key(), b.value());
            ++b;
        } else {
            // The same key held in two separate buffers fails the address test and ends up here,
            // where only the value matters.
            if (!(a.value() == b.value()))
                set.insert(b.key(), b.value());
            ++a;
            ++b;
        }
    }
    if (set.isEmpty() && removed.isEmpty())
        return std::nullopt;
    QJsonObject change;
    if (!set.isEmpty())
        change.insert(u"set"_s, set);
    if (!removed.isEmpty())
        change.insert(u"remove"_s, removed);
    return change;
}

/// A visit goes in front and the oldest falls off the end: {"add": [newest…], "keep": n}, the new
/// visits followed by the first n of the old list. Anything else (a merge that interleaved another
/// device's visits) is written whole: {"all": […]}.
std::optional<QJsonObject> historyChange(const QList<PageVisitRecord> &from, const QList<PageVisitRecord> &to)
{
    if (from == to)
        return std::nullopt;
    QJsonObject change;
    // The fewest new visits are tried first, so the longest kept run wins. From [c, b, a] to [d,
    // c, b]: with 0 added d does not match c; with 1 added [c, b] matches the front of the old
    // list, giving add [d] and keep 2.
    for (qsizetype added = 0; added <= to.size(); ++added) {
        const qsizetype kept = to.size() - added;
        // The comparison below reads this many items from the old list, so a longer tail must be
        // skipped or it would run past the end.
        if (kept > from.size())
            continue;
        // A look at the first kept visit rules out most positions before the full comparison.
        if (kept > 0 && !(to.at(added) == from.first()))
            continue;
        if (!std::equal(to.cbegin() + added, to.cend(), from.cbegin()))
            continue;
        change.insert(u"add"_s, jsonArrayFrom(to.first(added)));
        change.insert(u"keep"_s, qint64(kept));
        return change;
    }
    change.insert(u"all"_s, jsonArrayFrom(to));
    return change;
}

/// The ids only `to` has and the ids only `from` has, in one walk over both sorted lists. A visit's
/// copy of the set shares every id's text with the set it was copied from, so nearly every step is a
/// comparison of two addresses.
void pageChange(const QList<QString> &from, const QList<QString> &to, QJsonArray &added, QJsonArray &removed)
{
    const QString *a = from.constData();
    const QString *aEnd = a + from.size();
    const QString *b = to.constData();
    const QString *bEnd = b + to.size();
    // Runs of the very same ids (bit for bit the same text references) are skipped a block at a time.
    constexpr qsizetype block = 32;
    while (a != aEnd && b != bEnd) {
        // Equal bytes mean equal references and so equal ids. Differing bytes prove nothing, since
        // equal text may sit in two buffers, so the single steps below decide.
        if (aEnd - a >= block && bEnd - b >= block &&
            std::memcmp(static_cast<const void *>(a), static_cast<const void *>(b),
                        block * sizeof(QString)) == 0) {
            a += block;
            b += block;
            continue;
        }
        if (a->constData() == b->constData() && a->size() == b->size()) {
            ++a;
            ++b;
            continue;
        }
        // Both lists must be sorted in the order that compare() gives. The smaller id cannot
        // appear later in the other list, which is why it can be reported at once.
        const int order = a->compare(*b);
        if (order == 0) {
            ++a;
            ++b;
        } else if (order < 0) {
            removed.append(*a++);
        } else {
            added.append(*b++);
        }
    }
    // At most one of these two loops runs: whatever is left over exists on one side only.
    for (; a != aEnd; ++a)
        removed.append(*a);
    for (; b != bEnd; ++b)
        added.append(*b);
}

// Plays a change made by mapChange() into the map. The map may be half changed when this returns
// false, so the caller passes copies.
template<typename T> bool readMapChange(const QJsonValue &value, QMap<QString, T> &map)
{
    // A map that did not change is left out of the line, so a missing entry is a success.
    if (value.isUndefined())
        return true;
    if (!value.isObject())
        return false;
    const QJsonObject change = value.toObject();
    const QJsonValue set = change.value("set"_L1);
    const QJsonValue removed = change.value("remove"_L1);
    if ((!set.isUndefined() && !set.isObject()) || (!removed.isUndefined() && !removed.isArray()))
        return false;
    // Removals come before the new values, so a key named in both ends up set. A missing "remove"
    // reads as an empty array.
    for (const QJsonValue &key : removed.toArray()) {
        if (!key.isString())
            return false;
        map.remove(key.toString());
    }
    const QJsonObject entries = set.toObject();
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        if (!it.value().isDouble())
            return false;
        if constexpr (std::is_same_v<T, qint64>) {
            const double number = it.value().toDouble();
            // Counts must be whole numbers: 3.5 becomes 3 and back 3.0, which differs, so the line
            // is refused instead of rounded.
            if (number != double(qint64(number)))
                return false;
            map.insert(it.key(), qint64(number));
        } else {
            map.insert(it.key(), it.value().toDouble());
        }
    }
    return true;
}

// Decodes an array element by element; a single bad element rejects the whole list, so no
// shortened list is ever applied.
template<typename T>
std::optional<QList<T>> readList(const QJsonValue &value, Decoded<T> (*decode)(const QJsonValue &))
{
    if (!value.isArray())
        return std::nullopt;
    QList<T> items;
    const QJsonArray array = value.toArray();
    items.reserve(array.size());
    for (const QJsonValue &element : array) {
        Decoded<T> item = decode(element);
        if (!item.ok())
            return std::nullopt;
        items.append(std::move(item).value());
    }
    return items;
}

// A missing value gives an empty list, because encode() leaves out "add" or "remove" when there is
// nothing in it; nothing is returned only for a malformed value.
std::optional<QStringList> readTexts(const QJsonValue &value)
{
    if (value.isUndefined())
        return QStringList();
    if (!value.isArray())
        return std::nullopt;
    QStringList texts;
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isString())
            return std::nullopt;
        texts.append(element.toString());
    }
    return texts;
}

/// One line, decoded whole before anything of it is applied.
struct Line
{
    QString id;
    // Never written into the collections; apply() hands on those of the last good line.
    TrackerState scalars;
    // Empty means the line does not mention the favorites, which differs from a present but empty
    // list that clears them.
    std::optional<QList<PageKey>> favorites;
    // Set together with historyAdd, and only when historyAll is not used.
    std::optional<qsizetype> historyKeep;
    std::optional<QList<PageVisitRecord>> historyAdd;
    std::optional<QList<PageVisitRecord>> historyAll;
    QMap<QString, double> dailyReadingSeconds;
    QMap<QString, qint64> dailyPagesRead;
    QMap<QString, double> chapterReadingSeconds;
    QStringList pagesAdded;
    QStringList pagesRemoved;
};

/// Applies the line to `state` when the whole line decodes; false (and `state` unchanged) otherwise.
bool applyLine(QByteArrayView bytes, TrackerCollections &state, Line &line, PageIdSet &added,
               QSet<QString> &removed)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject object = document.object();
    const QJsonValue id = object.value("id"_L1);
    const QJsonValue scalars = object.value("scalars"_L1);
    if (!id.isString() || !scalars.isObject())
        return false;
    line.id = id.toString();
    JsonReader reader{QJsonValue(scalars)};
    line.scalars.readScalars(reader, false);
    if (reader.failed())
        return false;

    if (const QJsonValue favorites = object.value("favorites"_L1); !favorites.isUndefined()) {
        line.favorites = readList<PageKey>(favorites, &PageKey::fromJson);
        if (!line.favorites)
            return false;
    }
    if (const QJsonValue history = object.value("history"_L1); !history.isUndefined()) {
        // A history that is not an object reads as an empty one here and is then refused by the
        // check on "keep".
        const QJsonObject change = history.toObject();
        if (change.contains("all"_L1)) {
            line.historyAll = readList<PageVisitRecord>(change.value("all"_L1), &PageVisitRecord::fromJson);
            if (!line.historyAll)
                return false;
        } else {
            const QJsonValue keep = change.value("keep"_L1);
            // The count must be whole and not negative, as it becomes the length of a slice.
            if (!keep.isDouble() || keep.toDouble() < 0 || keep.toDouble() != double(qint64(keep.toDouble())))
                return false;
            line.historyKeep = qsizetype(keep.toDouble());
            line.historyAdd = readList<PageVisitRecord>(change.value("add"_L1), &PageVisitRecord::fromJson);
            if (!line.historyAdd)
                return false;
        }
    }
    // The changes go into copies, so a fault in a later map or in the page lists leaves the
    // state's own maps as they were. The copies share their data until they are modified.
    TrackerCollections maps;
    maps.dailyReadingSeconds = state.dailyReadingSeconds;
    maps.dailyPagesRead = state.dailyPagesRead;
    maps.chapterReadingSeconds = state.chapterReadingSeconds;
    if (!readMapChange(object.value("dailyReadingSeconds"_L1), maps.dailyReadingSeconds) ||
        !readMapChange(object.value("dailyPagesRead"_L1), maps.dailyPagesRead) ||
        !readMapChange(object.value("chapterReadingSeconds"_L1), maps.chapterReadingSeconds))
        return false;
    if (const QJsonValue pages = object.value("uniquePagesRead"_L1); !pages.isUndefined()) {
        if (!pages.isObject())
            return false;
        const auto add = readTexts(pages.toObject().value("add"_L1));
        const auto remove = readTexts(pages.toObject().value("remove"_L1));
        if (!add || !remove)
            return false;
        line.pagesAdded = *add;
        line.pagesRemoved = *remove;
    }

    // Everything decoded: now the line takes effect.
    if (line.favorites)
        state.favorites = *line.favorites;
    if (line.historyAll) {
        state.history = *line.historyAll;
    } else if (line.historyAdd) {
        // The count is capped at the present length, since first() must not be asked for more than
        // there is.
        state.history =
            *line.historyAdd + state.history.first(std::min(*line.historyKeep, state.history.size()));
    }
    state.dailyReadingSeconds = maps.dailyReadingSeconds;
    state.dailyPagesRead = maps.dailyPagesRead;
    state.chapterReadingSeconds = maps.chapterReadingSeconds;
    // Pages are gathered and applied once at the end: one insert at a time would move the long sorted
    // list once per page.
    for (const QString &page : std::as_const(line.pagesRemoved)) {
        added.remove(page);
        removed.insert(page);
    }
    // Runs after the removals, so a page in both lists of one line counts as added.
    for (const QString &page : std::as_const(line.pagesAdded)) {
        removed.remove(page);
        added.insert(page);
    }
    return true;
}

} // namespace

std::optional<QByteArray> encode(const QString &id, const TrackerCollections &from, const TrackerState &to)
{
    QJsonObject line;
    line.insert(u"id"_s, id);
    QJsonObject scalars;
    to.writeScalars(scalars, false);
    line.insert(u"scalars"_s, scalars);
    // Favorites have no difference form: any change writes the full list.
    if (from.favorites != to.favorites)
        line.insert(u"favorites"_s, jsonArrayFrom(to.favorites));
    if (const auto change = historyChange(from.history, to.history))
        line.insert(u"history"_s, *change);
    if (const auto change = mapChange(from.dailyReadingSeconds, to.dailyReadingSeconds))
        line.insert(u"dailyReadingSeconds"_s, *change);
    if (const auto change = mapChange(from.dailyPagesRead, to.dailyPagesRead))
        line.insert(u"dailyPagesRead"_s, *change);
    if (const auto change = mapChange(from.chapterReadingSeconds, to.chapterReadingSeconds))
        line.insert(u"chapterReadingSeconds"_s, *change);
    if (!from.uniquePagesRead.isSharedWith(to.uniquePagesRead)) {
        // The limit is 16384 / 8 = 2048 pages net, either way. It spares the walk for a line that
        // would be refused; large additions and removals that cancel out are still caught by the
        // size check at the end.
        const qsizetype grown = to.uniquePagesRead.size() - from.uniquePagesRead.size();
        // Thousands of pages at once (a merge, chapters marked read) are the state file's business.
        if (grown > largestLine / 8 || -grown > largestLine / 8)
            return std::nullopt;
        QJsonArray added;
        QJsonArray removed;
        // When the set can name its insertions directly, the walk over both sorted lists is
        // avoided.
        if (const auto inserted = PageIdSet::insertedSince(from.uniquePagesRead, to.uniquePagesRead)) {
            for (const QString &page : *inserted)
                added.append(page);
        } else {
            pageChange(from.uniquePagesRead.sorted(), to.uniquePagesRead.sorted(), added, removed);
        }
        QJsonObject change;
        if (!added.isEmpty())
            change.insert(u"add"_s, added);
        if (!removed.isEmpty())
            change.insert(u"remove"_s, removed);
        // Sets that are not shared may still hold the same ids; then the key is left out.
        if (!change.isEmpty())
            line.insert(u"uniquePagesRead"_s, change);
    }
    // Compact JSON has no line breaks, and one inside a string is escaped, so the line feed
    // appended below is the only one and apply() can split on it.
    QByteArray bytes = QJsonDocument(line).toJson(QJsonDocument::Compact);
    // Uses >= to leave room for the line feed: 16383 bytes plus one is exactly the limit.
    if (bytes.size() >= largestLine)
        return std::nullopt;
    bytes.append('\n');
    return bytes;
}

Read apply(QByteArrayView bytes, TrackerCollections &state)
{
    Read read;
    PageIdSet added;
    QSet<QString> removed;
    qsizetype position = 0;
    while (position < bytes.size()) {
        const qsizetype end = bytes.indexOf('\n', position);
        // A last line without its line feed is a write that was cut short: it never happened.
        if (end < 0)
            break;
        Line line;
        // The slice leaves out the line feed. On failure neither the state nor the two page sets
        // have been touched by this line.
        if (!applyLine(bytes.sliced(position, end - position), state, line, added, removed)) {
            read.damaged = true;
            break;
        }
        position = end + 1;
        // Counts the line feed too, so it is the offset at which the next line would start.
        read.validBytes = position;
        read.lastId = line.id;
        read.lastScalars = std::move(line.scalars);
        ++read.lines;
    }
    // Pages from the good lines are applied even when the loop stopped at a damaged one, in step
    // with the other collections.
    if (!removed.isEmpty()) {
        PageIdSet gone(removed);
        state.uniquePagesRead = PageIdSet::difference(state.uniquePagesRead, gone);
    }
    if (!added.isEmpty())
        state.uniquePagesRead.unite(added);
    return read;
}

void copyScalars(const TrackerState &from, TrackerState &to)
{
    // The lambda is generic because the members differ in type; walking the shared scalar table
    // means no list of fields is kept here.
    TrackerScalars::forEach([&](const auto &scalar) { to.*scalar.member = from.*scalar.member; });
}

} // namespace TrackerLog
