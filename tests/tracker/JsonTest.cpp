/*
 * Holds the tracker's own JSON writer and reader to a reference built on QJsonDocument and
 * JsonReader. States are made up by the builders, written both ways and compared byte by byte,
 * then decoded both ways and compared as values; broken documents have to be refused by both. A
 * PageIdArray is handed from one call to the next and remembers the written page ids, so the
 * checks on its last() depend on the order of the calls. PageIdSet, which holds those ids, is
 * checked against a QSet.
 */
#include "model/JsonReader.h"
#include "model/ReferenceDate.h"
#include "tracker/ExtraState.h"
#include "tracker/TrackerJson.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QTest>

#include <cmath>
#include <limits>
#include <random>

using namespace Qt::StringLiterals;

// Lets a whole TrackerState travel as a column of the test table.
Q_DECLARE_METATYPE(TrackerState)

namespace {

// A file that cannot be opened gives empty bytes and no error; the caller's next check has to fail
// on them.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The encodings and decodings the tracker used before it wrote its JSON itself: the reference the
// new writer and reader are held to.

QByteArray generalFileBytes(const ExtraState &state)
{
    // QJsonObject keeps its keys sorted, so the bytes do not depend on the order of the inserts,
    // and the tested writer has to put its keys in that same order.
    QJsonObject object;
    state.writeCollections(object);
    // Without a time the key is left out altogether, not written as null.
    if (state.updatedAt)
        object.insert(u"updatedAt"_s, ReferenceDate::toSeconds(*state.updatedAt));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The whole state, scalars included, where generalFileBytes() writes the collections and the time.
QByteArray generalStateBytes(const TrackerState &state)
{
    return QJsonDocument(state.toJsonObject()).toJson(QJsonDocument::Compact);
}

// JsonReader remembers a failure, so all the reads are made first and failed() is asked once at
// the end. The state must not be used before that.
Decoded<ExtraState> generalFileDecode(const QByteArray &bytes)
{
    const auto root = parseJsonDocument(bytes);
    if (!root.ok())
        return root.error();
    JsonReader r(root.value());
    ExtraState state;
    state.readCollections(r);
    // The time may be missing or null, and the state then has none. A value of another type is
    // still an error.
    if (const auto updated = r.optionalNumber("updatedAt"_L1))
        state.updatedAt = ReferenceDate::fromSeconds(*updated);
    if (r.failed())
        return r.error();
    return state;
}

// Unlike the file, the whole state carries scalars, and one that is missing makes the decoding
// fail.
Decoded<TrackerState> generalStateDecode(const QByteArray &bytes)
{
    const auto root = parseJsonDocument(bytes);
    if (!root.ok())
        return root.error();
    JsonReader r(root.value());
    TrackerState state;
    state.readScalars(r, false);
    state.readCollections(r);
    if (r.failed())
        return r.error();
    return state;
}

/// A reader of many years: `pages` ids over chapters of 34 pages, a day of statistics per 25 pages,
/// a full history, whole and fractional seconds.
TrackerState generatedState(int pages)
{
    // A fixed seed, so a failure comes back with the same values on the next run.
    std::mt19937 random(7);
    TrackerState state;
    // Chapters hold 34 pages: i = 33 is chapter 1, page 34, and i = 34 is chapter 2, page 1.
    for (int i = 0; i < pages; ++i)
        state.uniquePagesRead.insert(PageKey(QString::number(i / 34 + 1), i % 34 + 1).id());
    const QDate first(2019, 3, 3);
    // 50,000 pages make 2,000 days, and 40 pages just one.
    for (int day = 0; day < pages / 25; ++day) {
        const QString key = first.addDays(day).toString(u"yyyy-MM-dd"_s);
        state.dailyPagesRead.insert(key, std::uniform_int_distribution(1, 300)(random));
        // Eighths of a second are exact in binary, so their decimals are short, while the chapter
        // times below take all the digits a double has.
        state.dailyReadingSeconds.insert(key, std::uniform_int_distribution(1, 90000)(random) / 8.0);
    }
    // Chapters divisible by nine get a key with a fraction: 9 becomes 9.5.
    for (int chapter = 1; chapter <= pages / 34 + 1; ++chapter)
        state.chapterReadingSeconds.insert(QString::number(chapter) + (chapter % 9 ? u""_s : u".5"_s),
                                           std::uniform_real_distribution(1.0, 9000.0)(random));
    const QDateTime last(QDate(2026, 3, 14), QTime(21, 0, 0, 250), Qt::UTC);
    // Newest first, each visit 40.125 seconds before the one above, so the times carry
    // milliseconds.
    for (int i = 0; i < 150; ++i)
        state.history.append(PageVisitRecord{PageKey(QString::number(i / 34 + 1), i % 34 + 1),
                                             u"Chapter "_s + QString::number(i / 34 + 1),
                                             last.addMSecs(-40'125LL * i), 0});
    for (int chapter = 5; chapter <= 300; chapter += 12)
        state.favorites.append(PageKey(QString::number(chapter), 1));
    // journalKeepsTheRules_data() looks for the text this leaves in the JSON, 120 for 40 pages, so
    // the factor cannot change alone.
    state.vosPagesRead = pages * 3;
    state.vosLastPageViewed = u"12.5-7"_s;
    state.vosBreakingReadthrough = u"one"_s;
    state.totalReadingSeconds = 3600.5;
    state.localStateUpdatedAt = 1773489600.25;
    return state;
}

/// Everything a writer can get wrong: escapes, every width of UTF-8, broken surrogates, key order
/// that differs between UTF-16 and code points, numbers on both sides of every formatting rule.
TrackerState awkwardState()
{
    TrackerState state;
    // The lone surrogates are added one by one, as a literal cannot hold them. 0xd800 is followed
    // by an x, 0xdc00 has no high half before it, and 0xd83d ends the text with its low half
    // missing.
    const QString awkward = QString::fromUtf16(u"q\"b\\s/\b\f\n\r\t\x01\x1f\x7f é€😀") + QChar(0xd800) +
                            u"x"_s + QChar(0xdc00) + QChar(0xd83d);
    state.vosLastPageViewed = awkward;
    state.readerModeRaw = QString();
    // A negative page, and 2^53 - 1, the end of the range in which a double holds each whole
    // number.
    state.favorites = {PageKey::raw(awkward, -3), PageKey::raw(u""_s, 9007199254740991)};
    // Five milliseconds before 1970 gives a negative time, and the duration is a negative zero.
    state.history.append(
        PageVisitRecord{PageKey::raw(u"1"_s, 1), awkward, QDateTime::fromMSecsSinceEpoch(-5, Qt::UTC), -0.0});
    // 2^53. Doubles above it are two apart, so exact + 2 is the very next one.
    const double exact = 9007199254740992.0;
    // Among them are the smallest positive double, 5e-324, and the largest finite one,
    // 1.7976931348623157e308.
    const QList<double> numbers{0.1,
                                1e15,
                                1e16,
                                exact,
                                exact + 2,
                                -exact,
                                -exact - 2,
                                -0.0,
                                1e-7,
                                5e-324,
                                1e300,
                                1.7976931348623157e308,
                                123456789012.5,
                                -3.25,
                                4.5e15 + 0.5};
    for (int i = 0; i < numbers.size(); ++i)
        state.chapterReadingSeconds.insert(u"n"_s + QString::number(i), numbers[i]);
    // U+10000 starts with the unit 0xd800 in UTF-16 and so sorts before U+FFFF, though its code
    // point is higher. A writer that sorted the UTF-8 bytes would swap the two.
    for (const QString &key : {u"10"_s, u"9"_s, u"B"_s, u"b"_s, u"é"_s, QString::fromUtf16(u"\U00010000"),
                               QString::fromUtf16(u"\uffff"), u""_s, awkward})
        state.dailyPagesRead.insert(key, key.size() % 2 ? 123 : -1);
    // As text ab comes before ab!, but in the JSON the quote that closes ab is 0x22 and the ! is
    // 0x21, so comparing written bytes would turn them round.
    state.uniquePagesRead = {u"1-1"_s, u"1-10"_s, u"1-2"_s, u"ab!"_s, u"ab"_s, awkward, u""_s};
    state.totalReadingSeconds = 1e21;
    state.localStateUpdatedAt = -0.5;
    return state;
}

/// Values that only the writer has to agree on: QJsonDocument does not read them back as they were.
TrackerState extremeState()
{
    TrackerState state;
    // JSON has no number for any of these three, so what was stored is lost in writing and only
    // the bytes can be compared.
    state.dailyReadingSeconds = {{u"nan"_s, std::nan("")},
                                 {u"inf"_s, std::numeric_limits<double>::infinity()},
                                 {u"-inf"_s, -std::numeric_limits<double>::infinity()}};
    // The smallest qint64 has no positive counterpart, so a writer that drops the sign first and
    // then prints the digits would overflow.
    state.dailyPagesRead = {{u"max"_s, std::numeric_limits<qint64>::max()},
                            {u"min"_s, std::numeric_limits<qint64>::min()}};
    state.favorites = {PageKey::raw(u"1"_s, std::numeric_limits<qint64>::min())};
    return state;
}

} // namespace

class JsonTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameBytesAsBefore_data()
    {
        QTest::addColumn<TrackerState>("state");
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<bool>("readsBack");
        const QString fixtures = QStringLiteral(INKVALE_FIXTURES_DIR "/tracker/");
        const auto fixture = ExtraState::fromJson(readAll(fixtures + u"previous-state.json"_s));
        // A failure here leaves the method before any row is added.
        QVERIFY(fixture.ok());
        TrackerState fromFixture;
        // Assigns through the base, so only the collections come from the fixture and the scalars
        // keep their defaults.
        static_cast<TrackerCollections &>(fromFixture) = fixture.value();
        // The file counts seconds from the reference date and the state from 1970; the offset
        // moves one to the other, and the test below turns it back into a date.
        fromFixture.localStateUpdatedAt =
            ReferenceDate::toSeconds(*fixture->updatedAt) + ReferenceDate::epochOffset;
        QTest::addRow("fixture") << fromFixture << fixtures + u"previous-state.json"_s << true;
        QTest::addRow("empty") << TrackerState{} << QString() << true;
        QTest::addRow("awkward") << awkwardState() << QString() << true;
        QTest::addRow("extreme") << extremeState() << QString() << false;
        QTest::addRow("50,000 pages") << generatedState(50'000) << QString() << true;
    }

    void sameBytesAsBefore()
    {
        QFETCH(TrackerState, state);
        QFETCH(QString, fixture);
        QFETCH(bool, readsBack);
        // Rounded to whole milliseconds: 1773489600.25 seconds become 1773489600250.
        const auto updated =
            QDateTime::fromMSecsSinceEpoch(qRound64(state.localStateUpdatedAt * 1000.0), Qt::UTC);
        const ExtraState file(state, updated);

        const QByteArray fileBytes = generalFileBytes(file);
        QCOMPARE(file.toJson(), fileBytes);
        QCOMPARE(ExtraState(state).toJson(), generalFileBytes(ExtraState(state)));
        QCOMPARE(state.toJson(), generalStateBytes(state));
        // The writer ends without a line break, while a fixture file may have one, so the file is
        // trimmed.
        if (!fixture.isEmpty())
            QCOMPARE(fileBytes, readAll(fixture).trimmed());

        // Through the remembered array too: first written, then reused.
        TrackerJson::PageIdArray ids;
        QCOMPARE(state.toJson(&ids), generalStateBytes(state));
        // The state and the file hold the same array of page ids, so what the first write
        // remembered serves the second, though the documents around it differ.
        QCOMPARE(file.toJson(&ids), fileBytes);
        if (!state.uniquePagesRead.isEmpty())
            QCOMPARE(ids.last(), TrackerJson::PageIdArray::Last::unchanged);

        if (!readsBack)
            return;
        // Both readers give the same state back, and it is the one written.
        const auto fast = ExtraState::fromJson(fileBytes, &ids);
        const auto general = generalFileDecode(fileBytes);
        QVERIFY(fast.ok());
        QVERIFY(general.ok());
        // Compared as TrackerCollections, the part that the file and the whole state have in
        // common. The time is outside it and gets its own check.
        QVERIFY(static_cast<const TrackerCollections &>(fast.value()) ==
                static_cast<const TrackerCollections &>(general.value()));
        QVERIFY(static_cast<const TrackerCollections &>(fast.value()) ==
                static_cast<const TrackerCollections &>(state));
        QCOMPARE(fast->updatedAt, general->updatedAt);
        const QByteArray stateBytes = state.toJson();
        const auto wholeFast = TrackerState::fromJson(stateBytes);
        QVERIFY(wholeFast.ok());
        // The whole state has its own pair of readers, and here the scalars are compared as well.
        QVERIFY(wholeFast.value() == generalStateDecode(stateBytes).value());
        QVERIFY(wholeFast.value() == state);
    }

    void rememberedArrayFollowsChanges()
    {
        // One array for the whole test. Each check() leaves in it what the next one starts from,
        // so steps cannot be moved or taken out alone.
        TrackerJson::PageIdArray ids;
        // Read back from a file it wrote: the array is taken over as it was read, no sort needed.
        const auto read = ExtraState::fromJson(ExtraState(generatedState(2'000)).toJson(), &ids);
        QVERIFY(read.ok());
        TrackerState state;
        static_cast<TrackerCollections &>(state) = read.value();
        // Writes with the remembered array, compares with the general writer and then asks how the
        // ids were handled. A failing comparison leaves only this lambda: the test counts as
        // failed, but the later steps still run.
        const auto check = [&](TrackerJson::PageIdArray::Last expected) {
            const QByteArray written = ExtraState(state).toJson(&ids);
            QCOMPARE(written, generalFileBytes(ExtraState(state)));
            QCOMPARE(ids.last(), expected);
        };
        check(TrackerJson::PageIdArray::Last::unchanged);

        // One page more, the usual save: first, inside, last, and one that needs escaping.
        for (const QString &id : {u"0-0"_s, u"500-5"_s, u"zzz-1"_s, u"\"\u00e9\\-1"_s}) {
            // The generated ids run from chapter 1 to 59. 0-0 sorts before them, 500-5 between
            // chapters 50 and 51, zzz-1 after them, and the quote (0x22) puts the last one in
            // front of 0-0.
            state.uniquePagesRead.insert(id);
            check(TrackerJson::PageIdArray::Last::merged);
        }
        // A map changed, the others and the ids not: each map's object is its own.
        state.dailyPagesRead[u"2099-01-01"_s] += 3;
        check(TrackerJson::PageIdArray::Last::unchanged);
        state.chapterReadingSeconds[u"1"_s] += 0.5;
        // The map becomes empty here and gets its first entry again in the next step, so both
        // changes are written from a remembered state.
        state.dailyReadingSeconds.clear();
        check(TrackerJson::PageIdArray::Last::unchanged);
        state.dailyReadingSeconds.insert(u"2099-01-01"_s, 12);
        check(TrackerJson::PageIdArray::Last::unchanged);
        // Values changed under the same keys are rewritten in place: the first and the last entry,
        // a value that grows or shrinks in length, a zero turned negative, and more changes at once
        // than are rewritten one by one.
        const QString firstDay = state.dailyPagesRead.firstKey();
        state.dailyPagesRead[firstDay] = 9;
        check(TrackerJson::PageIdArray::Last::unchanged);
        // From one digit to eleven, and back to one further down, so the text behind the entry has
        // to move each time.
        state.dailyPagesRead[firstDay] = 10'000'000'000;
        state.dailyPagesRead[u"2099-01-01"_s] = 7;
        check(TrackerJson::PageIdArray::Last::unchanged);
        state.dailyPagesRead[firstDay] = 1;
        check(TrackerJson::PageIdArray::Last::unchanged);
        state.chapterReadingSeconds[u"1"_s] = 0.0;
        check(TrackerJson::PageIdArray::Last::unchanged);
        // The two zeros compare equal, so a search for changed values with == would miss this
        // step.
        state.chapterReadingSeconds[u"1"_s] = -0.0;
        state.dailyReadingSeconds[u"2099-01-01"_s] = 1e300;
        check(TrackerJson::PageIdArray::Last::unchanged);
        // All 81 entries change: the 80 generated days and the one added above.
        for (auto it = state.dailyPagesRead.begin(); it != state.dailyPagesRead.end(); ++it)
            it.value() += 2;
        check(TrackerJson::PageIdArray::Last::unchanged);
        // One key goes and another comes, so the map keeps its size, and equal size must not be
        // taken for equal keys.
        state.dailyPagesRead.remove(firstDay);
        state.dailyPagesRead.insert(u"2099-01-02"_s, 4);
        check(TrackerJson::PageIdArray::Last::unchanged);

        // One id more than ids that are not the ones saved, though as many.
        {
            PageIdSet other = state.uniquePagesRead;
            // Takes out the first id and adds two new ones, so the set is larger by one without
            // containing all the saved ids.
            QVERIFY(other.remove(other.sorted().constFirst()));
            QVERIFY(other.insert(u"0-9"_s));
            QVERIFY(other.insert(u"0-8"_s));
            QCOMPARE(other.size(), state.uniquePagesRead.size() + 1);
            state.uniquePagesRead = other;
            check(TrackerJson::PageIdArray::Last::merged);
        }
        // Two sets grown from the same saved ids: the second is not the first with one id more.
        {
            PageIdSet first = state.uniquePagesRead;
            PageIdSet second = state.uniquePagesRead;
            // Both copies start from the same saved ids and take different ways from here.
            QVERIFY(first.insert(u"40-1x"_s));
            QVERIFY(second.insert(u"40-2x"_s));
            state.uniquePagesRead = first;
            check(TrackerJson::PageIdArray::Last::merged);
            // The set saved last is first. With this insert second is one id larger than that, yet
            // it lacks 40-1x and has two ids of its own.
            QVERIFY(second.insert(u"40-3x"_s));
            state.uniquePagesRead = second;
            check(TrackerJson::PageIdArray::Last::merged);
        }

        // Three ids before one write, at the front, at the end and in the middle, so a single
        // insertion does not explain the difference.
        state.uniquePagesRead.insert(u"0-1"_s);
        state.uniquePagesRead.insert(u"999-9"_s);
        state.uniquePagesRead.insert(u"30-35"_s);
        check(TrackerJson::PageIdArray::Last::merged);
        state.uniquePagesRead.remove(u"1-1"_s);
        state.uniquePagesRead.remove(u"30-35"_s);
        // Differs from the id removed above only by the space at its end.
        state.uniquePagesRead.insert(u"1-1 "_s);
        check(TrackerJson::PageIdArray::Last::merged);
        // Equal texts that are other strings (read from elsewhere) are compared and kept.
        QList<QString> copy;
        qsizetype copied = 0;
        // Each fiftieth id, starting with the first, gets a buffer of its own while the rest share
        // theirs. Whether two ids are equal can then not be decided by comparing addresses.
        for (const QString &id : std::as_const(state.uniquePagesRead))
            copy.append(copied++ % 50 ? id : QString(id.constData(), id.size()));
        state.uniquePagesRead = PageIdSet::fromList(copy);
        check(TrackerJson::PageIdArray::Last::merged);
        state.uniquePagesRead = generatedState(3'000).uniquePagesRead;
        check(TrackerJson::PageIdArray::Last::merged);
        // Dropping all the ids counts as a merge too, and leaves an empty array.
        state.uniquePagesRead.clear();
        check(TrackerJson::PageIdArray::Last::merged);
        state.uniquePagesRead = {u"é-1"_s, u"\"-2"_s};
        check(TrackerJson::PageIdArray::Last::merged);
    }

    void pageIdSetAgreesWithAHashSet()
    {
        // Random edits, checked against QSet after each: same ids, always sorted and without repeats.
        std::mt19937 random(7);
        // Chapters divisible by 7 share one name, which leaves 36 names and 30 pages, 1,080 ids in
        // all. With so few, repeated inserts and removals that hit are common.
        const auto someId = [&]() -> QString {
            const int chapter = std::uniform_int_distribution(0, 40)(random);
            const int page = std::uniform_int_distribution(1, 30)(random);
            return (chapter % 7 == 0 ? u"12dot5"_s : QString::number(chapter)) + u'-' + QString::number(page);
        };
        PageIdSet ids;
        QSet<QString> reference;
        // Remembers the sorted ids seen under each version.
        QHash<quint64, QList<QString>> versions;
        for (int step = 0; step < 3'000; ++step) {
            // Out of ten draws five insert, three remove, one unites and one subtracts.
            const int what = std::uniform_int_distribution(0, 9)(random);
            if (what < 5) {
                const QString id = someId();
                // insert() tells whether the id was new, so the reference has to be asked before
                // it gets the id.
                QCOMPARE(ids.insert(id), !reference.contains(id));
                reference.insert(id);
            } else if (what < 8) {
                const QString id = someId();
                QCOMPARE(ids.remove(id), reference.remove(id));
            } else {
                QList<QString> more;
                for (int i = 0; i < 20; ++i)
                    more.append(someId());
                const PageIdSet other = PageIdSet::fromList(more);
                if (what == 8) {
                    ids.unite(other);
                    reference.unite(QSet<QString>(more.cbegin(), more.cend()));
                } else {
                    ids = PageIdSet::difference(ids, other);
                    reference.subtract(QSet<QString>(more.cbegin(), more.cend()));
                }
            }
            const QString probe = someId();
            QCOMPARE(ids.contains(probe), reference.contains(probe));
            // A version always stands for the same ids, and an insertion's lineage for exactly them
            // with the one id more.
            if (ids.version() != 0) {
                // The same version may turn up again, for instance when an edit changed nothing,
                // and then has to stand for the same ids.
                const auto seen = versions.constFind(ids.version());
                if (seen != versions.cend())
                    QCOMPARE(ids.sorted(), *seen);
                versions.insert(ids.version(), ids.sorted());
            }
            // into is the version before the insertion and at the place of the new id. Put back
            // there, it has to rebuild the present list: a, c with b at 1 gives a, b, c.
            if (const PageIdSet::Insertion insertion = ids.lastInsertion(); insertion.into != 0) {
                QVERIFY(versions.contains(insertion.into));
                QList<QString> grown = versions.value(insertion.into);
                grown.insert(insertion.at, ids.sorted().value(insertion.at));
                QCOMPARE(ids.sorted(), grown);
            }
        }
        // A set moved from is empty, and no longer the ids it gave away.
        PageIdSet taken = std::move(ids);
        QCOMPARE(taken.toSet(), reference);
        QCOMPARE(ids.version(), quint64(0));            // NOLINT(bugprone-use-after-move)
        QCOMPARE(ids.lastInsertion().into, quint64(0)); // NOLINT(bugprone-use-after-move)
        // A set that was moved from can be assigned again and is then a full set.
        ids = taken;
        QCOMPARE(ids.toSet(), reference);
        // Finds neighbours that are equal or in the wrong order. Finding none proves both at once:
        // sorted, and without repeats.
        QVERIFY(std::adjacent_find(ids.begin(), ids.end(),
                                   [](const QString &a, const QString &b) { return !(a < b); }) == ids.end());
        // The order is that of text, not of chapter numbers, so 10-1 comes before 2-1.
        QCOMPARE(PageIdSet::fromList({u"2-1"_s, u"10-1"_s, u"2-1"_s, u""_s}).sorted(),
                 (QList<QString>{u""_s, u"10-1"_s, u"2-1"_s}));
    }

    void readerKeepsTheRules_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<bool>("decodes");
        // The other collections, so that a row varies only the favorites or what follows at the
        // end.
        const QByteArray rest =
            R"("history":[],"dailyReadingSeconds":{},"dailyPagesRead":{},"chapterReadingSeconds":{},"uniquePagesRead":["1-1"])";
        // Joins a document from its parts. Text given as more goes in as it is, so it has to bring
        // its own comma.
        const auto with = [&rest](const QByteArray &favorites, const QByteArray &more = {}) -> QByteArray {
            return "{\"favorites\":" + favorites + "," + rest + more + "}";
        };
        const QByteArray ok = R"([{"chapter":"1","page":2}])";
        QTest::addRow("plain") << with(ok) << true;
        QTest::addRow("spaced") << ("\n { \"favorites\" : [ ] ,\t" + rest + " } \r\n") << true;
        QTest::addRow("page as text") << with(R"([{"chapter":"1","page":"2"}])") << false;
        QTest::addRow("page as fraction") << with(R"([{"chapter":"1","page":2.5}])") << false;
        // Whole in value is enough: 2.0 is taken as page 2, while 2.5 above is refused.
        QTest::addRow("page written whole as a double") << with(R"([{"chapter":"1","page":2.0}])") << true;
        // 2^53 + 1 has no double of its own. It must decode, and both readers have to arrive at
        // the same page.
        QTest::addRow("page past 2^53") << with(R"([{"chapter":"1","page":9007199254740993}])") << true;
        QTest::addRow("page past qint64")
            << with(R"([{"chapter":"1","page":99999999999999999999}])") << false;
        QTest::addRow("chapter as number") << with(R"([{"chapter":1,"page":2}])") << false;
        QTest::addRow("favorites as object") << with(R"({})") << false;
        QTest::addRow("required null") << with(R"(null)") << false;
        QTest::addRow("page null") << with(R"([{"chapter":"1","page":null}])") << false;
        QTest::addRow("page missing") << with(R"([{"chapter":"1"}])") << false;
        // Keys nobody knows are skipped with everything nested in them, inside an entry as well as
        // at the top level.
        QTest::addRow("unknown keys")
            << with(R"([{"x":[{"y":[1,"\u00e9",null,true]}],"chapter":"1","page":2,"z":-0.5e3}])",
                    R"(,"later":{"a":[]})")
            << true;
        QTest::addRow("updatedAt null") << with(ok, R"(,"updatedAt":null)") << true;
        QTest::addRow("updatedAt text") << with(ok, R"(,"updatedAt":"now")") << false;
        QTest::addRow("updatedAt") << with(ok, R"(,"updatedAt":795182400.25)") << true;
        QTest::addRow("trailing text") << (with(ok) + "x") << false;
        QTest::addRow("two documents") << (with(ok) + "{}") << false;
        QTest::addRow("trailing comma") << with(R"([{"chapter":"1","page":2},])") << false;
        QTest::addRow("not an object") << QByteArray("[" + with(ok) + "]") << false;
        // The first chapter has the wrong type but is overridden, so a reader must not refuse the
        // value when it first meets it.
        QTest::addRow("later duplicate wins") << with(R"([{"chapter":1,"chapter":"1","page":2}])") << true;
        QTest::addRow("count as text in a map")
            << ("{\"favorites\":[]," +
                QByteArray(rest).replace("\"dailyPagesRead\":{}", "\"dailyPagesRead\":{\"d\":\"1\"}") + "}")
            << false;
        QTest::addRow("escapes") << with("[{\"chapter\":\"\\u0031\\/\\\"\\ud83d\\ude00\",\"page\":2}]")
                                 << true;
        QTest::addRow("lone surrogate") << with(R"([{"chapter":"\ud800","page":2}])") << true;
        // The JSON standard forbids a bare tab inside a string, but the general reader accepts it,
        // so the other has to as well.
        QTest::addRow("raw control character") << with("[{\"chapter\":\"\t\",\"page\":2}]") << true;
        // C0 80 is an overlong form of the zero character and not valid UTF-8. The row below has
        // proper sequences of two and four bytes.
        QTest::addRow("bad UTF-8") << with("[{\"chapter\":\"\xc0\x80\",\"page\":2}]") << false;
        QTest::addRow("UTF-8") << with("[{\"chapter\":\"\xc3\xa9\xf0\x9f\x98\x80\",\"page\":2}]") << true;
        QTest::addRow("leading zero") << with(R"([{"chapter":"1","page":02}])") << false;
        QTest::addRow("text in page ids") << with(ok, "").replace("[\"1-1\"]", "[\"1-1\",2]") << false;
        // Ids out of order and repeated are no error. They are sorted and thinned out, so this
        // array text cannot be what the next write puts out.
        QTest::addRow("unsorted page ids")
            << with(ok, "").replace("[\"1-1\"]", "[\"2-1\",\"1-1\",\"1-1\"]") << true;
    }

    void readerKeepsTheRules()
    {
        QFETCH(QByteArray, document);
        QFETCH(bool, decodes);
        const auto general = generalFileDecode(document);
        // The reference is checked against the table first, so a wrong expectation is not blamed
        // on the other reader.
        QCOMPARE(general.ok(), decodes);
        TrackerJson::PageIdArray ids;
        const auto decoded = ExtraState::fromJson(document, &ids);
        QCOMPARE(decoded.ok(), decodes);
        if (!decodes) {
            // Refusing is not enough: both readers have to give the same message.
            QCOMPARE(decoded.error().message, general.error().message);
            return;
        }
        QVERIFY(static_cast<const TrackerCollections &>(decoded.value()) ==
                static_cast<const TrackerCollections &>(general.value()));
        QCOMPARE(decoded->updatedAt, general->updatedAt);
        // Whatever was taken over from the document, the next write is the general writer's.
        QCOMPARE(decoded->toJson(&ids), generalFileBytes(decoded.value()));
    }

    void journalKeepsTheRules_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<bool>("decodes");
        // 40 pages fill chapter 1 and six pages of chapter 2, a short document that still has all
        // the keys.
        const QByteArray whole = generalStateBytes(generatedState(40));
        QTest::addRow("whole") << whole << true;
        QByteArray missing = whole;
        // replace() edits in place, so each row works on a copy of its own. The text has to match
        // exactly, key order and number included; if it were not found, the document would still
        // decode and the row would fail.
        QTest::addRow("scalar missing") << missing.replace("\"vosPagesRead\":120,", "") << false;
        QByteArray wrong = whole;
        QTest::addRow("flag as number")
            << wrong.replace("\"httpIsRetina\":true", "\"httpIsRetina\":1") << false;
        QByteArray extra = whole;
        // The new key goes in front of one beginning with best and has an array as its value,
        // which has to be skipped whole.
        QTest::addRow("unknown scalar") << extra.replace("{\"best", "{\"aNewOne\":[1],\"best") << true;
    }

    void journalKeepsTheRules()
    {
        QFETCH(QByteArray, document);
        QFETCH(bool, decodes);
        const auto general = generalStateDecode(document);
        QCOMPARE(general.ok(), decodes);
        const auto decoded = TrackerState::fromJson(document);
        QCOMPARE(decoded.ok(), decodes);
        // After a refusal neither result holds a state, so there is nothing left to compare.
        if (decodes)
            QVERIFY(decoded.value() == general.value());
    }
};

// Lets a main function elsewhere run these tests with its own arguments. The result is that of
// qExec(), zero when everything passed.
int runJsonTests(int argc, char **argv)
{
    JsonTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "JsonTest.moc"
