/*
 * Checks how ChapterRepository loads a chapter catalogue and answers lookups on it. Some tests
 * read the shipped catalogue and pin known chapters, neighbours and volume counts; the others
 * write small JSON files into a temporary folder and hand the constructor a list of bundle files
 * and a documents folder. Together they fix the search order: the bundle files in turn, then
 * chapters.json in the documents folder, then an empty catalogue. The temporary folder lasts for
 * the whole run, so tests that write use file names of their own.
 */
#include "catalogue/ChapterRepository.h"
#include "platform/AtomicFile.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Builds a valid catalogue with one row per id, each of 10 pages: rows({"1", "2"}) gives the
// titles "T 1" and "T 2". The opening bracket alone has size 1, so the first row gets no comma
// before it.
QByteArray rows(std::initializer_list<const char *> ids)
{
    QByteArray json = "[";
    for (const char *id : ids)
        json += QByteArray(json.size() > 1 ? "," : "") + R"({"id":")" + id + R"(","title":"T )" + id +
                R"(","pages":10})";
    return json + "]";
}

} // namespace

class CatalogueTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        AtomicFile::write(path, bytes);
        return path;
    }

private Q_SLOTS:
    // The catalogue shipped with the app, found where the app looks for it.
    void shippedCatalogue()
    {
        const ChapterRepository repository(ChapterRepository::defaultBundleFiles(),
                                           m_dir.filePath(u"none"_s));
        QCOMPARE(repository.chapters().size(), 125);
        QVERIFY(!repository.isLoading());
        QCOMPARE(repository.chapters().first().displayLabel(), u"1. Quiet Mornings"_s);
        QCOMPARE(repository.latestChapter()->canonicalID(), u"120"_s);
        QCOMPARE(repository.latestPageKey(), PageKey(u"120"_s, 22));
        // The row stored as 104dot5 is reachable by both spellings.
        QCOMPARE(repository.chapterFor(u" 104dot5 "_s)->canonicalID(), u"104.5"_s);
        // The stored spelling survives in id; canonicalID() gives the normalised one.
        QCOMPARE(repository.chapterFor(u"104.5"_s)->id, u"104dot5"_s);
        // Chapter 75.5 exists, as the next line shows, but this upper-case spelling does not reach
        // it.
        QVERIFY(!repository.chapterFor(u"75DOT5"_s));
        QCOMPARE(repository.nextChapterAfter(u"75"_s)->canonicalID(), u"75.5"_s);
        QCOMPARE(repository.prevChapterBefore(u"24"_s)->canonicalID(), u"23.5"_s);
        // Past either end, and for an id the catalogue lacks, there is no neighbour; the order
        // does not wrap round.
        QVERIFY(!repository.nextChapterAfter(u"120"_s));
        QVERIFY(!repository.prevChapterBefore(u"1"_s));
        QVERIFY(!repository.nextChapterAfter(u"999"_s));
        QVERIFY(!repository.prevChapterBefore(u"999"_s));
    }

    void volumes_data()
    {
        QTest::addColumn<int>("volume");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<int>("count");
        QTest::addRow("all") << 0 << u"1"_s << u"120"_s << 125;
        QTest::addRow("one") << 1 << u"1"_s << u"23"_s << 24;
        // Chapters 24 to 48 are 25 rows, and 23.5 before them makes 26.
        QTest::addRow("two starts with an intermission") << 2 << u"23.5"_s << u"48"_s << 26;
        QTest::addRow("six") << 6 << u"113"_s << u"120"_s << 8;
        QTest::addRow("seven") << 7 << QString() << QString() << 0;
        QTest::addRow("negative") << -1 << QString() << QString() << 0;
    }

    void volumes()
    {
        QFETCH(int, volume);
        QFETCH(int, count);
        const ChapterRepository repository(ChapterRepository::defaultBundleFiles(),
                                           m_dir.filePath(u"none"_s));
        const QList<ChapterInfo> chapters = repository.chaptersForVolume(volume);
        QCOMPARE(chapters.size(), count);
        // first() and last() must not be called on an empty list, so rows with count 0 stop at the
        // size.
        if (count > 0) {
            QTEST(chapters.first().canonicalID(), "first");
            QTEST(chapters.last().canonicalID(), "last");
        }
    }

    void fallsBackToDocuments()
    {
        // The row lacks its pages, so the whole file is refused; the two chapters that load can
        // only come from docs.
        const QString broken = write(u"bundle/chapters.json"_s, R"([{"id":"1","title":"T"}])");
        write(u"docs/chapters.json"_s, rows({"1", "2"}));
        const ChapterRepository repository({broken}, m_dir.filePath(u"docs"_s));
        QCOMPARE(repository.chapters().size(), 2);
    }

    void secondBundleLocation()
    {
        const QString second = write(u"second/chapters.json"_s, rows({"9"}));
        const ChapterRepository repository({m_dir.filePath(u"missing.json"_s), second},
                                           m_dir.filePath(u"none"_s));
        QCOMPARE(repository.chapters().size(), 1);
    }

    void nothingAnywhere()
    {
        const ChapterRepository repository({m_dir.filePath(u"missing.json"_s)}, m_dir.filePath(u"none"_s));
        QVERIFY(repository.chapters().isEmpty());
        QVERIFY(!repository.latestChapter());
        // An empty catalogue still names a page to open, although latestChapter() has nothing to
        // give.
        QCOMPARE(repository.latestPageKey(), PageKey(u"1"_s, 1));
        QVERIFY(!repository.chapterFor(u"1"_s));
    }

    void fileOrderIsKept()
    {
        // The ids are out of numeric order on purpose: the latest chapter is the last row, 3, not
        // the highest number, 12.
        const QString path = write(u"order/chapters.json"_s, rows({"5", "12", "3"}));
        const ChapterRepository repository({path}, m_dir.filePath(u"none"_s));
        QCOMPARE(repository.latestChapter()->id, u"3"_s);
        QCOMPARE(repository.nextChapterAfter(u"12"_s)->id, u"3"_s);
    }

    void oneBadRowRejectsAll_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addRow("pages as text")
            << QByteArray(R"([{"id":"1","title":"a","pages":1},{"id":"2","title":"b","pages":"2"}])");
        QTest::addRow("missing title") << QByteArray(R"([{"id":"1","pages":1}])");
        QTest::addRow("object at the top") << QByteArray(R"({"id":"1","title":"a","pages":1})");
        QTest::addRow("trailing text") << QByteArray(R"([{"id":"1","title":"a","pages":1}] x)");
        QTest::addRow("published fraction")
            << QByteArray(R"([{"id":"1","title":"a","pages":1,"published":1.5}])");
    }

    void oneBadRowRejectsAll()
    {
        QFETCH(QByteArray, json);
        QVERIFY(!ChapterRepository::decodeCatalogue(json));
    }
};

QTEST_GUILESS_MAIN(CatalogueTest)
#include "CatalogueTest.moc"
