/*
 * Drives the archive's view model and checks the chapter list it offers: filters and search,
 * badges, download progress, covered spoilers and titles. Each test except the one for time
 * formatting builds its own Rig, which wires a tracker, a download manager and a spoiler guard to
 * one archive. A test changes state through the archive or one of those services, then reads the
 * outcome back through the list model's roles. ListSpies records the model's signals in between,
 * so a test can tell a single-row update from a restructured list. The download test also runs a
 * local sample site, which must be listening before the rig is built.
 */
#include "SampleSite.h"
#include "tracker/TrackerFixture.h"

#include "archive/ArchiveViewModel.h"
#include "model/Config.h"
#include "offline/DownloadManager.h"
#include "site/VOSClient.h"
#include "tracker/SpoilerGuard.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QByteArray fixtureCatalogue()
{
    // The folder macro and the file name are joined into one literal at compile time. A file that
    // cannot be opened gives an empty array, so the failure shows only later, in a test's
    // comparisons.
    QFile file(QStringLiteral(INKVALE_FIXTURES_DIR "/chapters.json"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// The archive over the fixtures' catalogue (the sample site's own), a tracker and a download
/// manager of its own.
struct Rig
{
    // Members are built in the order they stand here and destroyed in reverse. Each one takes
    // references or pointers to those above it, so moving a line up would use something not yet
    // built.
    TrackerFixture fixture{fixtureCatalogue()};
    ReaderTracker &tracker{fixture.make()};
    VOSClient client{fixture.dir.filePath(u"cache"_s)};
    DownloadManager downloads{client, *fixture.defaults, [] { return false; }};
    SpoilerGuard spoilers{tracker, *fixture.catalogue};
    ArchiveViewModel archive{{fixture.catalogue.get(), &tracker, &downloads, &spoilers}};
    ChapterListModel &model{*archive.filteredChapters()};
    // Watches the model for the whole life of the rig and reports broken model rules, such as
    // wrong row counts or signals, as failures of the running test.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::QtTest};

    // The ids come in row order, so comparing them with a list checks the order as well as the
    // content.
    [[nodiscard]] QStringList ids() const
    {
        QStringList ids;
        for (int row = 0; row < model.rowCount(); ++row)
            ids.append(model.data(model.index(row), ChapterListModel::ChapterIdRole).toString());
        return ids;
    }

    /// Reads every role of every row, as a view that shows them all would.
    void showAll() const
    {
        // Tests call this before they create their spies, so whatever the reading sets off is not
        // counted among the signals of the change under test.
        const QList<int> roles = model.roleNames().keys();
        for (int row = 0; row < model.rowCount(); ++row) {
            for (const int role : roles)
                (void)model.data(model.index(row), role);
        }
    }

    [[nodiscard]] QVariant value(const QString &id, ChapterListModel::Role role) const
    {
        // The row is looked up on every call, because filters and searches move chapters to other
        // rows.
        return model.data(model.index(model.rowOf(id)), role);
    }
};

/// What a change did to the list's structure and which rows it announced.
struct ListSpies
{
    // Counting starts when the object is built. A test that wants to judge one change alone makes
    // a new ListSpies just before it.
    QSignalSpy reset;
    QSignalSpy removed;
    QSignalSpy inserted;
    QSignalSpy layout;
    QSignalSpy changed;

    explicit ListSpies(const ChapterListModel &model)
        : reset(&model, &QAbstractItemModel::modelReset)
        , removed(&model, &QAbstractItemModel::rowsRemoved)
        , inserted(&model, &QAbstractItemModel::rowsInserted)
        , layout(&model, &QAbstractItemModel::layoutChanged)
        , changed(&model, &QAbstractItemModel::dataChanged)
    {}

    // dataChanged is left out on purpose: it announces new content in rows that stay where they
    // are.
    [[nodiscard]] bool structureKept() const
    {
        return reset.isEmpty() && removed.isEmpty() && inserted.isEmpty() && layout.isEmpty();
    }

    /// The distinct rows dataChanged named, each announcement covering one row only.
    [[nodiscard]] QSet<int> changedRows() const
    {
        QSet<int> rows;
        for (const QList<QVariant> &args : changed) {
            const int top = args[0].toModelIndex().row();
            // An announcement spanning several rows is entered as -1, which is no real row. If
            // rows 3 to 5 were named at once, the set would hold -1 and could not equal the
            // expected set of 3.
            rows.insert(args[1].toModelIndex().row() == top ? top : -1);
        }
        return rows;
    }
};

// Both ends are included: 50 to 59 gives ten ids. A start above the end gives an empty list.
QStringList range(int from, int to)
{
    QStringList ids;
    for (int i = from; i <= to; ++i)
        ids.append(QString::number(i));
    return ids;
}

} // namespace

class ArchiveTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void filter_data()
    {
        // Volume 0 stands for all volumes. The placeholder column is compared only in rows that
        // expect no chapters, so the others leave it empty.
        QTest::addColumn<int>("volume");
        QTest::addColumn<QString>("readFilter");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("placeholder");

        // 49 and 60 are read, 50 only begun: begun is not read.
        const QStringList volume3Unread = QStringList{u"48.5"_s} + range(50, 59) + range(61, 71);
        // These are 22 chapters: 48.5, ten from 50 to 59 and eleven from 61 to 71. With the two
        // read ones of the next row they make up the volume's 24.
        QTest::addRow("volume 3, unread") << 3 << u"Unread"_s << QString() << volume3Unread << QString();
        QTest::addRow("volume 3, read")
            << 3 << u"Read"_s << QString() << QStringList{u"49"_s, u"60"_s} << QString();
        QTest::addRow("blanks only search nothing")
            << 3 << u"Unread"_s << u" \t\n "_s << volume3Unread << QString();
        // The number is matched from its start: 5 and 50 to 59 are expected, but not 15 or 75.5.
        const QStringList ch5 = QStringList{u"5"_s} + range(50, 59);
        QTest::addRow("ch 5") << 0 << u"All"_s << u"ch 5"_s << ch5 << QString();
        QTest::addRow("CH 5 in capitals") << 0 << u"All"_s << u"  CH 5 "_s << ch5 << QString();
        // Both conditions must hold: 49 is read but does not match, while 6 and 61 match but are
        // not read.
        QTest::addRow("search among the read")
            << 0 << u"Read"_s << u"6"_s << QStringList{u"60"_s} << QString();
        QTest::addRow("catalogue id with a point")
            << 0 << u"All"_s << u"75.5"_s << QStringList{u"75.5"_s} << QString();
        QTest::addRow("dot in the query is not a point")
            << 0 << u"All"_s << u"75dot5"_s << QStringList() << u"No Results for \u201C75dot5\u201D"_s;
        QTest::addRow("stored with dot, found with point")
            << 0 << u"All"_s << u"104.5"_s << QStringList{u"104.5"_s} << QString();
        QTest::addRow("words from a summary")
            << 0 << u"All"_s << u"Flour BIN"_s << QStringList{u"4"_s} << QString();
        // The setup reads chapters of volume 3 only, so volume 6 has none to show. Without a query
        // the title names none.
        QTest::addRow("nothing left, no search")
            << 6 << u"Read"_s << QString() << QStringList() << u"No Results"_s;
    }

    void filter()
    {
        QFETCH(int, volume);
        QFETCH(QString, readFilter);
        QFETCH(QString, search);
        QFETCH(QStringList, expected);
        QFETCH(QString, placeholder);

        Rig rig;
        // The reading state is the same for every data row and is in place before any filter is
        // set.
        rig.archive.markChapter(u"49"_s, true);
        rig.archive.markChapter(u"60"_s, true);
        rig.tracker.recordPageVisit(PageKey(u"50"_s, 1), QString());
        rig.archive.setSelectedVolume(volume);
        rig.archive.setReadFilterName(readFilter);
        rig.archive.setSearchText(search);

        QCOMPARE(rig.ids(), expected);
        QCOMPARE(rig.archive.showsPlaceholder(), expected.isEmpty());
        if (expected.isEmpty())
            QCOMPARE(rig.archive.placeholderTitle(), placeholder);

        // Clearing the query brings the whole catalogue back, in its order.
        rig.archive.setSearchText(QString());
        rig.archive.setReadFilter(ArchiveReadFilter::all);
        rig.archive.setSelectedVolume(0);
        QStringList all;
        for (const ChapterInfo &chapter : rig.fixture.catalogue->chapters())
            all.append(chapter.canonicalID());
        QCOMPARE(rig.ids(), all);
    }

    void readingChangesOnlyItsRow()
    {
        Rig rig;
        rig.tracker.recordPageVisit(PageKey(u"5"_s, 1), QString());
        rig.tracker.recordPageVisit(PageKey(u"5"_s, 2), QString());
        rig.showAll();
        const int row = rig.model.rowOf(u"5"_s);
        // Two distinct pages visited out of the chapter's 31.
        QCOMPARE(rig.value(u"5"_s, ChapterListModel::BadgeTextRole).toString(), u"2/31"_s);
        QCOMPARE(rig.value(u"5"_s, ChapterListModel::BadgeKindRole).toInt(), ChapterListModel::ProgressBadge);

        {
            ListSpies spies(rig.model);
            rig.archive.markChapter(u"5"_s, true);
            QVERIFY(spies.structureKept());
            QCOMPARE(spies.changedRows(), QSet<int>{row});
            QCOMPARE(rig.value(u"5"_s, ChapterListModel::BadgeTextRole).toString(), u"\u2713 Read"_s);
            QVERIFY(rig.value(u"5"_s, ChapterListModel::CompletedRole).toBool());
        }
        {
            ListSpies spies(rig.model);
            // The fraction is dropped: 125.7 seconds count as 125, which is 2 minutes and 5
            // seconds.
            rig.tracker.addReadingTime(125.7, u"5"_s);
            QVERIFY(spies.structureKept());
            QCOMPARE(spies.changedRows(), QSet<int>{row});
            QCOMPARE(rig.value(u"5"_s, ChapterListModel::ReadingTimeTextRole).toString(),
                     u"\u2022 \u23F1 2m 5s"_s);
        }
        {
            ListSpies spies(rig.model);
            rig.archive.markChapter(u"5"_s, false);
            QCOMPARE(spies.changedRows(), QSet<int>{row});
            // Taking the mark away does not bring back "2/31": the badge falls to the plain page
            // count, as for a chapter never begun.
            QCOMPARE(rig.value(u"5"_s, ChapterListModel::BadgeTextRole).toString(), u"31p"_s);
        }
        // Under "Unread" a chapter read to its end leaves the list, and nothing else moves.
        rig.archive.setReadFilter(ArchiveReadFilter::unread);
        // Counted after the filter is set, while chapter 5 is unread again and so still listed.
        const int count = rig.model.count();
        ListSpies spies(rig.model);
        rig.archive.markChapter(u"5"_s, true);
        QVERIFY(spies.reset.isEmpty() && spies.inserted.isEmpty());
        QCOMPARE(spies.removed.size(), 1);
        // The arguments of rowsRemoved are the parent, the first row and the last row. The row
        // found in the unfiltered list still holds here, because no chapter is marked read at this
        // point and the filter has hidden nothing above it.
        QCOMPARE(spies.removed[0][1].toInt(), row);
        QCOMPARE(spies.removed[0][2].toInt(), row);
        QCOMPARE(rig.model.count(), count - 1);
    }

    void downloadChangesOnlyItsRow()
    {
        SampleSite site;
        QVERIFY(site.listen());
        // Points the addresses at the local sample site before the rig and its client exist, so
        // the download is served from this process.
        Config::setSiteBase(site.siteBase());
        Config::setAssetBase(site.assetBase());
        Rig rig;
        rig.showAll();
        const int row = rig.model.rowOf(u"7"_s);
        QList<int> percents;
        // Notes the percentage at each announcement made while the row is downloading. The final
        // change to the downloaded state is therefore not in the list.
        connect(&rig.model, &QAbstractItemModel::dataChanged, this, [&](const QModelIndex &index) {
            if (index.data(ChapterListModel::DownloadStateRole).toInt() == ChapterListModel::Downloading)
                percents.append(index.data(ChapterListModel::DownloadPercentRole).toInt());
        });
        ListSpies spies(rig.model);
        QSignalSpy idle(&rig.downloads, &DownloadManager::idle);

        rig.archive.downloadChapter(u"7"_s);
        QVERIFY(idle.wait(30000));
        QVERIFY(spies.structureKept());
        QCOMPARE(spies.changedRows(), QSet<int>{row});
        // 18 pages: the start, then a step per page, each a whole percent cut down; then the mark.
        QCOMPARE(percents.size(), 19);
        // Entry n is n pages of 18 as a whole percent: 1 gives 5.55, cut to 5, and 17 gives 94.4,
        // cut to 94. Entry 18 is 100, still in the downloading state.
        QCOMPARE(percents.first(), 0);
        QCOMPARE(percents.at(1), 5);
        QCOMPARE(percents.at(17), 94);
        QCOMPARE(percents.last(), 100);
        QCOMPARE(rig.value(u"7"_s, ChapterListModel::DownloadStateRole).toInt(),
                 ChapterListModel::Downloaded);

        rig.archive.deleteDownload(u"7"_s);
        QCOMPARE(rig.value(u"7"_s, ChapterListModel::DownloadStateRole).toInt(),
                 ChapterListModel::NotDownloaded);
        QVERIFY(spies.structureKept());
        // The same spies have run since before the download, so this covers the download and the
        // deletion together.
        QCOMPARE(spies.changedRows(), QSet<int>{row});
        // The row changes at once, but the folder may go a little later, so the check is repeated
        // until it is gone.
        QTRY_VERIFY(!QFileInfo::exists(rig.fixture.dir.filePath(u"cache/pages/c7"_s)));
    }

    // Spoiler-safe mode covers the chapters past the furthest page read, row by row, and a reveal
    // uncovers one row without touching the list's structure.
    void spoilerSafeRows()
    {
        Rig rig;
        // Makes chapter 12 the furthest one read, which sets the border between shown and covered
        // chapters.
        rig.tracker.recordPageVisit(PageKey(u"12"_s, 5), QString());
        rig.showAll();
        QCOMPARE(rig.value(u"13"_s, ChapterListModel::HiddenRole).toBool(), false); // off by default

        ListSpies spies(rig.model);
        rig.spoilers.setEnabled(true);
        QVERIFY(spies.structureKept());
        QVERIFY(spies.changedRows().contains(rig.model.rowOf(u"13"_s)));
        QVERIFY(!spies.changedRows().contains(rig.model.rowOf(u"12"_s)));

        const auto covered = [&](const QString &id) {
            return rig.value(id, ChapterListModel::HiddenRole).toBool();
        };
        // The furthest page's chapter and those before it show; the next, an intermission, and on do not.
        QVERIFY(!covered(u"11"_s));
        QVERIFY(!covered(u"12"_s));
        QCOMPARE(rig.value(u"12"_s, ChapterListModel::DisplayLabelRole).toString(), u"12. Tea for Twelve"_s);
        QVERIFY(covered(u"12.5"_s));
        // Only the title is replaced. The number and the word for an intermission stay, so the row
        // can still be told apart.
        QCOMPARE(rig.value(u"12.5"_s, ChapterListModel::DisplayLabelRole).toString(),
                 u"Intermission 12.5: Not read yet"_s);
        QVERIFY(covered(u"120"_s));
        QCOMPARE(rig.value(u"13"_s, ChapterListModel::DisplayLabelRole).toString(), u"13. Not read yet"_s);
        QCOMPARE(rig.value(u"13"_s, ChapterListModel::TitleRole).toString(), u"Not read yet"_s);
        QCOMPARE(rig.value(u"13"_s, ChapterListModel::SummaryRole).toString(), u"Not read yet"_s);
        // The standard display role needs its own check, since a view that knows nothing of the
        // custom roles would read the title from there.
        QCOMPARE(rig.model.data(rig.model.index(rig.model.rowOf(u"13"_s)), Qt::DisplayRole).toString(),
                 u"13. Not read yet"_s);

        // The search may find a covered chapter by its title, but shows it no less covered.
        rig.archive.setSearchText(u"missing spoon"_s);
        QCOMPARE(rig.ids(), QStringList{u"13"_s});
        QCOMPARE(rig.value(u"13"_s, ChapterListModel::DisplayLabelRole).toString(), u"13. Not read yet"_s);
        // The full list is restored before the next spies are made, because ending a search puts
        // rows back and would count as a change of structure.
        rig.archive.setSearchText({});
        rig.showAll();

        // A reveal uncovers its own row alone.
        ListSpies revealing(rig.model);
        rig.model.reveal(u"13"_s);
        QVERIFY(revealing.structureKept());
        QCOMPARE(revealing.changedRows(), QSet<int>{rig.model.rowOf(u"13"_s)});
        QVERIFY(!covered(u"13"_s));
        QCOMPARE(rig.value(u"13"_s, ChapterListModel::DisplayLabelRole).toString(),
                 u"13. The Missing Spoon"_s);
        QCOMPARE(rig.value(u"13"_s, ChapterListModel::SummaryRole).toString(),
                 u"Fennick has a very good explanation, and it is not the truth."_s);
        QVERIFY(covered(u"12.5"_s));

        // Reading into the intermission uncovers it; off uncovers everything, on covers again what no
        // reveal uncovered.
        rig.tracker.recordPageVisit(PageKey(u"12dot5"_s, 1), QString());
        QVERIFY(!covered(u"12.5"_s));
        QVERIFY(covered(u"14"_s));
        rig.spoilers.setEnabled(false);
        QVERIFY(!covered(u"14"_s));
        rig.spoilers.setEnabled(true);
        QVERIFY(covered(u"14"_s));
        // The reveal of 13 outlasts switching the mode off and on, although 13 still lies past the
        // furthest page read.
        QVERIFY(!covered(u"13"_s));
    }

    void openingAndTitle()
    {
        Rig rig;
        QSignalSpy open(&rig.archive, &ArchiveViewModel::openReader);
        rig.tracker.recordPageVisit(PageKey(u"104.5"_s, 9), QString());
        rig.archive.openChapter(u"104dot5"_s);
        QCOMPARE(open.size(), 1);
        QCOMPARE(open[0][0].toString(), u"104.5"_s);
        // The reader is asked for 1 although page 9 was visited, and the id arrives in its
        // spelling with a point.
        QCOMPARE(open[0][1].toLongLong(), 1);

        QCOMPARE(rig.archive.title(), u"Archive (125)"_s);
        rig.archive.setSearchText(u"tea"_s);
        // The count is that of the whole catalogue, not of the matches. Search text alone leaves
        // the title as it is; only search mode changes it.
        QCOMPARE(rig.archive.title(), u"Archive (125)"_s);
        rig.archive.setSearchMode(true);
        QCOMPARE(rig.archive.title(), u"Search Chapters"_s);
    }

    void readingTime_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::addRow("fraction dropped") << 59.9 << u"59s"_s;
        QTest::addRow("minutes and seconds") << 125.0 << u"2m 5s"_s;
        // Minutes are not carried over into hours: 3600 seconds are 60 full minutes with 0 seconds
        // left.
        QTest::addRow("no hours") << 3600.0 << u"60m 0s"_s;
    }

    void readingTime()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(Archive::formatSeconds(seconds), text);
    }
};

// Runs with a core application and no GUI: the models, signals and local network traffic used here
// need only an event loop.
QTEST_GUILESS_MAIN(ArchiveTest)
#include "ArchiveTest.moc"
