#include "WidgetTest.h"

#include "ReadingStatusLayout.h"
#include "ReadingStatusWidgetEntryView.h"
#include "catalogue/ChapterRepository.h"
#include "core/InkvaleCore.h"
#include "integration/WidgetStorage.h"
#include "model/ReferenceDate.h"
#include "platform/AppGroup.h"
#include "platform/AtomicFile.h"
#include "platform/UserDefaults.h"
#include "tracker/ReaderTracker.h"

#include <QDir>
#include <QImage>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Everything the widget draws for the record in one family, in drawing order.
QStringList drawnTexts(const ReadingWidgetData &record, WidgetFamily family)
{
    const ReadingStatusWidgetEntryView view({testNow(), record}, family);
    const QImage image = view.render(1);
    const ReadingStatusLayout layout = view.layout(&image);
    QStringList texts;
    for (const WidgetText *text : layout.texts())
        texts.append(text->joined());
    return texts;
}

const QStringList newPagesTexts{u"Caught up"_s, u"1 new page"_s, u"3 new pages"_s};

} // namespace

// How much is new beyond the furthest page read: counted by the app from the catalogue, carried in
// the record, drawn by the widget, and where a click on it goes.
class NewPagesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { clearStores(); }

    // The count and the first unread page for a catalogue of 10, 10 and 5-of-8 published pages.
    void counted_data()
    {
        QTest::addColumn<QStringList>("read");
        QTest::addColumn<QVariant>("newPages"); // invalid: absent
        QTest::addColumn<QString>("firstUnread");

        QTest::newRow("nothing read: no count") << QStringList() << QVariant() << QString();
        QTest::newRow("rest of the chapter and the later ones")
            << QStringList{u"1-3"_s} << QVariant(7 + 10 + 5) << u"1-4"_s;
        QTest::newRow("read out of order: from the furthest page on")
            << QStringList{u"2-8"_s, u"1-10"_s, u"2-2"_s} << QVariant(2 + 5) << u"2-9"_s;
        QTest::newRow("end of a chapter: the next one's first page")
            << QStringList{u"2-10"_s} << QVariant(5) << u"3-1"_s;
        QTest::newRow("only published pages count") << QStringList{u"3-2"_s} << QVariant(3) << u"3-3"_s;
        QTest::newRow("last published page: caught up") << QStringList{u"3-5"_s} << QVariant(0) << QString();
        QTest::newRow("past the published pages: caught up")
            << QStringList{u"3-7"_s} << QVariant(0) << QString();
    }
    void counted()
    {
        QFETCH(QStringList, read);
        QFETCH(QVariant, newPages);
        QFETCH(QString, firstUnread);
        const QList<ChapterInfo> chapters{ChapterInfo(u"1"_s, u"One"_s, 10),
                                          ChapterInfo(u"2"_s, u"Two"_s, 10),
                                          ChapterInfo(u"3"_s, u"Three"_s, 8, {}, 5)};
        const std::optional<PageKey> furthest =
            ReadingStatistics::furthestPageRead(chapters, PageIdSet(read.cbegin(), read.cend()));
        const ReadingWidgetData record =
            WidgetStorage::recordFor(PageKey(u"2"_s, 4), u"Two"_s, chapters, furthest, testNow());
        QCOMPARE(record.chapterID, u"2"_s);
        QCOMPARE(record.totalPages, 10);
        QCOMPARE(record.newPages.has_value(), newPages.isValid());
        if (record.newPages)
            QCOMPARE(*record.newPages, newPages.toLongLong());
        const QString unread = record.firstUnreadChapter ? *record.firstUnreadChapter + u'-' +
                                                               QString::number(*record.firstUnreadPage)
                                                         : QString();
        QCOMPARE(unread, firstUnread);
        // What the app writes the widget reads back as it was.
        QCOMPARE(ReadingWidgetData::fromJson(record.toJson()).value(), record);
    }

    // The widget says how much is new and, while there is something, a click opens the first of it.
    void drawnAndOpened_data()
    {
        QTest::addColumn<QVariant>("newPages"); // invalid: absent
        QTest::addColumn<QString>("text");      // empty: nothing said
        QTest::addColumn<QString>("link");

        const QString position = u"inkvale://reader?chapter=40&page=7"_s;
        const QString unread = u"inkvale://reader?chapter=40.5&page=1"_s;
        QTest::newRow("three") << QVariant(3) << u"3 new pages"_s << unread;
        QTest::newRow("one, singular") << QVariant(1) << u"1 new page"_s << unread;
        QTest::newRow("none: caught up, the page being read") << QVariant(0) << u"Caught up"_s << position;
        QTest::newRow("an earlier app's record: as before") << QVariant() << QString() << position;
    }
    void drawnAndOpened()
    {
        QFETCH(QVariant, newPages);
        QFETCH(QString, text);
        QFETCH(QString, link);
        ReadingWidgetData record = testRecord(u"40"_s, 7, 20);
        if (newPages.isValid()) {
            record.newPages = newPages.toLongLong();
            if (newPages.toLongLong() > 0) {
                record.firstUnreadChapter = u"40.5"_s;
                record.firstUnreadPage = 1;
            }
        }
        for (const WidgetFamily family : {WidgetFamily::systemSmall, WidgetFamily::systemMedium}) {
            const QStringList texts = drawnTexts(record, family);
            QVERIFY2(texts.contains(u"Page 7 of 20"_s), qPrintable(texts.join(u'|')));
            for (const QString &said : newPagesTexts)
                QVERIFY2(texts.contains(said) == (said == text), qPrintable(texts.join(u'|')));
            const ReadingStatusWidgetEntryView view({testNow(), record}, family);
            const QImage image = view.render(1);
            const ReadingStatusLayout layout = view.layout(&image);
            QCOMPARE(layout.link, QUrl(link));
            // Said within the widget, clear of the texts around it.
            if (layout.newPages) {
                QVERIFY(layout.content.contains(layout.newPages->rect));
                for (const WidgetText *other : layout.texts()) {
                    if (other != &*layout.newPages)
                        QVERIFY2(!other->rect.intersects(layout.newPages->rect), qPrintable(other->joined()));
                }
            }
        }
    }

    // A record written before the count existed still loads, and is shown without one.
    void earlierRecordStillLoads()
    {
        const QByteArray earlier =
            uR"({"chapterID":"40","chapterTitle":"Storm","chapterDisc":"","currentPage":7,"totalPages":20,"lastUpdated":%1})"_s
                .arg(QString::number(ReferenceDate::toSeconds(testNow()), 'f', 3))
                .toUtf8();
        const auto container = AppGroup::containerDirectory(WidgetStorage::defaultAppGroupID());
        QVERIFY(container);
        QVERIFY(AtomicFile::write(QDir(*container).filePath(WidgetStorage::widgetDataFileName), earlier));
        const ReadingWidgetData shown = WidgetStorage::load(testNow().addDays(1));
        QCOMPARE(shown.chapterTitle, u"Storm"_s);
        QCOMPARE(shown.lastUpdated, testNow());
        QVERIFY(!shown.newPages);
        QCOMPARE(shown.widgetURL(), shown.deepLinkURL());
    }

    // The app publishes the count as the reader reads: 3 pages before the newest one's end, then none.
    void appPublishesTheCount()
    {
        InkvaleCore app;
        const std::optional<ChapterInfo> newest = app.catalogue().latestChapter();
        QVERIFY(newest);
        const qint64 published = newest->availablePages();
        QVERIFY(published > 3);
        app.tracker().recordPageVisit(PageKey(newest->canonicalID(), published - 3), newest->cleanTitle());
        app.flush();
        ReadingWidgetData shown = WidgetStorage::load();
        QCOMPARE(shown.newPages, 3);
        QCOMPARE(
            shown.widgetURL(),
            QUrl(u"inkvale://reader?chapter=%1&page=%2"_s.arg(newest->canonicalID()).arg(published - 2)));
        QVERIFY(drawnTexts(shown, WidgetFamily::systemSmall).contains(u"3 new pages"_s));

        // Marking a chapter read moves nothing but the furthest page: the count follows all the same.
        app.tracker().markChapter(*newest, true);
        app.flush();
        shown = WidgetStorage::load();
        QCOMPARE(shown.currentPage, published - 3);
        QCOMPARE(shown.newPages, 0);
        QVERIFY(drawnTexts(shown, WidgetFamily::systemMedium).contains(u"Caught up"_s));
        QCOMPARE(shown.widgetURL(), shown.deepLinkURL());
    }
};

int runNewPagesTests(int argc, char **argv)
{
    NewPagesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "NewPagesTest.moc"
