/*
 * Pins down how the model types normalise, order, label and serialise their values. Two ways in
 * are contrasted: PageKey's constructor and cookie text clean up a chapter id and raise the page
 * to at least 1, while JSON decoding keeps what was stored and rejects a record with a wrong type
 * or a missing required field. Slots with a _data suffix fill the table for the slot of the same
 * name, which runs once per row. The site and asset bases set at the start are global state that
 * the URL checks depend on.
 */
#include "model/ChapterInfo.h"
#include "model/Config.h"
#include "model/PageKey.h"
#include "model/PageMetadata.h"
#include "model/ReaderMode.h"
#include "model/TextReading.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Text that does not parse yields an empty object and no error, so a typing slip in a test's JSON
// would show up as missing fields.
QJsonObject object(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// Builds the record that the round-trip and strictness tests alter. It covers four transcript
// kinds, list entries with and without their optional part, and the optional fields that
// recordRoundTrips later clears.
PageMetadata fullRecord()
{
    PageMetadata m;
    m.key = PageKey(u"12.5"_s, 3);
    m.chapterTitle = u"Rain"_s;
    m.postedInfo = u"May 8, 2020"_s;
    m.pageStatus = u"Page 3 of 20"_s;
    m.totalPagesInChapter = 20;
    m.upcomingPages = 4;
    m.imageURL = u"https://assets.example/comics/12.5/3.png"_s;
    m.imageWidth = 900;
    m.imageHeight = 1300;
    m.altText = u"Alt"_s;
    m.prevPage = PageKey(u"12.5"_s, 2);
    m.nextPage = PageKey(u"12.5"_s, 4);
    m.scrubber = {{1, u"https://assets.example/t/1.jpg"_s, u"#fff"_s}, {2, u"/t/2.jpg"_s, std::nullopt}};
    m.transcript = {TranscriptSegment::caption(u"A caption"_s), TranscriptSegment::action(u"An action"_s),
                    TranscriptSegment::dialogue(u"wren"_s, u"Wren"_s, u"Hello"_s),
                    TranscriptSegment::plain(u"Text"_s)};
    m.commentary = {{u"Marisel"_s, u"Hi"_s}, {std::nullopt, u"General"_s}};
    m.commentsHeading = u"Reader comments (1)"_s;
    m.comments = {{u"42"_s, u"reader"_s, u"today"_s, u"Body"_s, true, false}};
    m.teaserPreviewURL = u"https://assets.example/teaser.jpg"_s;
    m.teaserQuote = TeaserQuote{u"Pip"_s, u"Quote"_s};
    return m;
}

} // namespace

class ModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Set before any test runs, since canonicalURL and the icon fallback build on these
        // values.
        Config::setSiteBase(u"https://site.example"_s);
        Config::setAssetBase(u"https://assets.example"_s);
    }

    void keyConstructionNormalises()
    {
        // Three repairs at once: the outer whitespace goes, "dot" becomes a point, and page 0 is
        // raised to 1.
        const PageKey key(u" 12dot5\n"_s, 0);
        QCOMPARE(key, PageKey(u"12.5"_s, 1));
        QCOMPARE(key.id(), u"12.5-1"_s);
        QCOMPARE(key.toCookieID(), u"12.5-1"_s);
        QCOMPARE(PageKey(u"75"_s, -4).page, 1);
        QCOMPARE(PageKey(u"12.5"_s, 3).canonicalURL().toString(), u"https://site.example/c12.5/p3"_s);
    }

    void keyDecodingKeepsValuesAsStored()
    {
        const auto key = PageKey::fromJson(object(R"({"chapter":"12dot5","page":0})"));
        QVERIFY(key.ok());
        QCOMPARE(key->chapter, u"12dot5"_s);
        QCOMPARE(key->page, 0);
        // Equality compares the stored values, so an uncleaned key differs from the clean one for
        // the same page.
        QVERIFY(*key != PageKey(u"12.5"_s, 1));
    }

    void fromCookieID_data()
    {
        // Rows marked false carry unused values in the last two columns, which the test does not
        // read.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("chapter");
        QTest::addColumn<qint64>("page");
        QTest::addRow("empty") << u""_s << false << QString() << qint64(0);
        QTest::addRow("lone dash") << u"-"_s << false << QString() << qint64(0);
        QTest::addRow("no dash") << u"abc"_s << false << QString() << qint64(0);
        QTest::addRow("chapter only") << u"75"_s << false << QString() << qint64(0);
        QTest::addRow("empty page") << u"75-"_s << false << QString() << qint64(0);
        QTest::addRow("letter page") << u"75-x"_s << false << QString() << qint64(0);
        QTest::addRow("decimal page") << u"75-1.5"_s << false << QString() << qint64(0);
        // One above the largest qint64, so it must be refused and not wrapped to a negative page.
        QTest::addRow("overflow") << u"75-9223372036854775808"_s << false << QString() << qint64(0);
        QTest::addRow("arabic-indic digits") << u"75-\u0663"_s << false << QString() << qint64(0);
        // The last dash splits chapter from page: a-b-4 is chapter a-b, page 4.
        QTest::addRow("dash in chapter") << u"a-b-4"_s << true << u"a-b"_s << qint64(4);
        QTest::addRow("plus sign, spaces") << u"  75-+3 \n"_s << true << u"75"_s << qint64(3);
        QTest::addRow("page zero raised") << u"75-0"_s << true << u"75"_s << qint64(1);
        QTest::addRow("dot word") << u"12dot5-0"_s << true << u"12.5"_s << qint64(1);
        QTest::addRow("max page") << u"1-9223372036854775807"_s << true << u"1"_s
                                  << qint64(9223372036854775807);
        // The dash at the start is still the separator, not a minus sign, so this is page 7 of a
        // chapter with an empty id.
        QTest::addRow("empty chapter") << u"-7"_s << true << u""_s << qint64(7);
    }

    void fromCookieID()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const auto key = PageKey::fromCookieID(text);
        QCOMPARE(key.has_value(), valid);
        if (valid) {
            QFETCH(QString, chapter);
            QFETCH(qint64, page);
            QCOMPARE(key->chapter, chapter);
            QCOMPARE(key->page, page);
        }
    }

    // Chapters compare as numbers, then pages do: 2 comes before 12, 12 before 12.5, and page 4
    // before page 30, where plain text order would reverse the first and last pair. An id that is
    // not a number, like x, sorts ahead of the rest.
    void keysSortInReadingOrder()
    {
        QList<PageKey> keys;
        for (const QString &id : {u"12.5-1"_s, u"2-9"_s, u"12-30"_s, u"12-4"_s, u"x-2"_s})
            keys.append(*PageKey::fromCookieID(id));
        std::sort(keys.begin(), keys.end());
        QStringList ids;
        for (const PageKey &key : keys)
            ids.append(key.id());
        QCOMPARE(ids, (QStringList{u"x-2"_s, u"2-9"_s, u"12-4"_s, u"12-30"_s, u"12.5-1"_s}));
    }

    void volume_data()
    {
        // The rows sit on both sides of volume limits: 23 is in volume 1 and 23.5 in 2, 48 in 2
        // and 49 in 3, 112 in 5 and 113 in 6. The last three are forms a lenient number parser may
        // accept; they must fall back to 1 like abc. Read as hexadecimal, 0x20 would be 32 and
        // land between 23.5 and 48, in volume 2.
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("volume");
        for (const auto &[id, volume] : std::initializer_list<std::pair<QString, int>>{{u"23"_s, 1},
                                                                                       {u"23.5"_s, 2},
                                                                                       {u"48"_s, 2},
                                                                                       {u"49"_s, 3},
                                                                                       {u"71"_s, 3},
                                                                                       {u"92"_s, 4},
                                                                                       {u"112"_s, 5},
                                                                                       {u"113"_s, 6},
                                                                                       {u"abc"_s, 1},
                                                                                       {u"104dot5"_s, 5},
                                                                                       {u"inf"_s, 1},
                                                                                       {u"1e3"_s, 1},
                                                                                       {u"0x20"_s, 1}})
            QTest::addRow("%s", qPrintable(id)) << id << volume;
    }

    void volume()
    {
        QFETCH(QString, id);
        QFETCH(int, volume);
        QCOMPARE(ChapterInfo(id, u"T"_s, 1).volume(), volume);
    }

    void chapterViews()
    {
        // The fifth argument, when given, replaces the page count, so 12 wins over 40. The result
        // must not fall below 1, whether the low number comes from the page count or from that
        // argument.
        QCOMPARE(ChapterInfo(u"1"_s, u"x"_s, 40, {}, 12).availablePages(), 12);
        QCOMPARE(ChapterInfo(u"1"_s, u"x"_s, 0).availablePages(), 1);
        QCOMPARE(ChapterInfo(u"1"_s, u"x"_s, 40, {}, -3).availablePages(), 1);

        // Either sign is enough: a fractional id with an ordinary title, or a title that begins
        // with Intermission on a whole-numbered chapter.
        const ChapterInfo intermission(u"7.5"_s, u"Anything"_s, 3);
        QVERIFY(intermission.isIntermission());
        const ChapterInfo spaced(u"30"_s, u"Intermission Rain"_s, 3);
        QVERIFY(spaced.isIntermission());
        QCOMPARE(spaced.cleanTitle(), u"Intermission Rain"_s);
        QCOMPARE(spaced.displayLabel(), u"Intermission 30: Intermission Rain"_s);
        QVERIFY(!ChapterInfo(u"30"_s, u"Rain"_s, 3).isIntermission());

        QCOMPARE(ChapterInfo(u"1"_s, u"Quiet Mornings"_s, 24).displayLabel(), u"1. Quiet Mornings"_s);
        // The prefix and the blanks around Rain are removed, and the id is shown in its canonical
        // form 12.5 although 12dot5 was passed in.
        QCOMPARE(ChapterInfo(u"12dot5"_s, u"Intermission:  Rain\t"_s, 4).displayLabel(),
                 u"Intermission 12.5: Rain"_s);
        // Only spaces and tabs are trimmed after the colon; line breaks stay.
        QCOMPARE(ChapterInfo(u"9"_s, u"Intermission:\nRain "_s, 4).cleanTitle(), u"\nRain"_s);
    }

    void resolvedIconURL()
    {
        ChapterInfo withIcon(u"1"_s, u"x"_s, 1, {}, {}, {}, u"https://icons.example/a.png"_s);
        QCOMPARE(withIcon.resolvedIconURL()->toString(), u"https://icons.example/a.png"_s);
        const ChapterInfo fallback(u"7dot5"_s, u"x"_s, 1);
        QCOMPARE(fallback.resolvedIconURL()->toString(),
                 u"https://assets.example/dynimg/chaptericons/7.5.png"_s);
        withIcon.iconUrl = u"http://bad host/"_s; // does not form a URL, so the fallback is used
        QCOMPARE(withIcon.resolvedIconURL()->toString(),
                 u"https://assets.example/dynimg/chaptericons/1.png"_s);
    }

    void chapterJson()
    {
        // Decoding keeps the stored id; optionals absent or null stay empty and are not written back.
        const auto row =
            ChapterInfo::fromJson(object(R"({"id":" 12dot5","title":"T","pages":3,"posted":null})"));
        QVERIFY(row.ok());
        QCOMPARE(row->id, u" 12dot5"_s);
        QCOMPARE(row->canonicalID(), u"12.5"_s);
        QVERIFY(!row->posted);
        // QJsonObject returns its keys in sorted order, which is why title comes last.
        QCOMPARE(row->toJson().keys(), (QStringList{u"id"_s, u"pages"_s, u"title"_s}));
        QVERIFY(!ChapterInfo::fromJson(object(R"({"id":"1","title":"T","pages":"3"})")).ok());
        QVERIFY(!ChapterInfo::fromJson(object(R"({"id":"1","title":"T"})")).ok());
    }

    void readerModes()
    {
        QCOMPARE(ReaderModes::rawValue(ReaderMode::singlePage), u"singlePage"_s);
        QCOMPARE(ReaderModes::fromRawValue(u"webcomic"_s), ReaderMode::webcomic);
        QVERIFY(!ReaderModes::fromRawValue(u"SinglePage"_s));
        QCOMPARE(ReaderModes::allCases().size(), 2);
    }

    void recordRoundTrips()
    {
        const PageMetadata full = fullRecord();
        const auto decoded = PageMetadata::fromJsonBytes(full.toCompactJson());
        // The condition keeps error() from being called on a successful result.
        QVERIFY2(decoded.ok(), qPrintable(decoded.ok() ? QString() : decoded.error().message));
        QCOMPARE(*decoded, full);
        QVERIFY(!full.toCompactJson().contains('\n'));

        PageMetadata bare = full;
        bare.upcomingPages.reset();
        bare.prevPage.reset();
        bare.nextPage.reset();
        bare.teaserPreviewURL.reset();
        bare.teaserQuote.reset();
        // An empty optional must leave its key out entirely; a key written with null would still
        // be found by contains().
        const QJsonObject json = bare.toJson();
        for (const char *key :
             {"upcoming_pages", "prev_page", "next_page", "teaser_preview_url", "teaser_quote"})
            QVERIFY2(!json.contains(QLatin1StringView(key)), key);
        QCOMPARE(*PageMetadata::fromJsonBytes(bare.toCompactJson()), bare);
    }

    void segmentForms()
    {
        // The stored form of a segment is an object with one key naming the kind, whose value
        // holds the content under _0.
        QCOMPARE(QJsonDocument(TranscriptSegment::caption(u"x"_s).toJson()).toJson(QJsonDocument::Compact),
                 QByteArray(R"({"caption":{"_0":"x"}})"));
        const TranscriptSegment empty = TranscriptSegment::dialogue({}, {}, {});
        QCOMPARE(*TranscriptSegment::fromJson(empty.toJson()), empty);
        // Unknown keys are not counted, so one known kind next to "other" is valid.
        QCOMPARE(*TranscriptSegment::fromJson(object(R"({"text":{"_0":"t"},"other":1})")),
                 TranscriptSegment::plain(u"t"_s));
    }

    void segmentKeyCount_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addRow("two kinds") << QByteArray(R"({"action":{"_0":"a"},"caption":{"_0":"c"}})");
        QTest::addRow("empty") << QByteArray("{}");
        // An unknown kind is ignored, which leaves zero known keys and the same error as an empty
        // object.
        QTest::addRow("no kind") << QByteArray(R"({"speech":{"_0":"s"}})");
    }

    void segmentKeyCount()
    {
        QFETCH(QByteArray, json);
        const auto segment = TranscriptSegment::fromJson(object(json));
        QVERIFY(!segment.ok());
        QCOMPARE(segment.error().message, u"Invalid number of keys found, expected one."_s);
    }

    // One field changed at a time in a valid cache file: each change must fail the whole record.
    void strictDecoding_data()
    {
        // The replacement column holds JSON text. A null QString means that the key is removed,
        // which differs from the text null, which puts a JSON null in its place.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("replacement");
        QTest::addRow("missing scrubber") << u"scrubber"_s << QString();
        QTest::addRow("missing heading") << u"comments_heading"_s << QString();
        QTest::addRow("fractional width") << u"image_width"_s << u"2.5"_s;
        QTest::addRow("width as text") << u"image_width"_s << u"\"2\""_s;
        QTest::addRow("null required") << u"alt_text"_s << u"null"_s;
        QTest::addRow("bad image url") << u"image_url"_s << u"\"http://a b\""_s;
        QTest::addRow("segment with two kinds")
            << u"transcript"_s << uR"([{"text":{"_0":"a"},"action":{"_0":"b"}}])"_s;
        QTest::addRow("comment missing body")
            << u"comments"_s << uR"([{"id":"1","author":"a","date":"d","is_vok":false,"is_reply":false}])"_s;
        // The number 0 must not be taken for false.
        QTest::addRow("bool as number")
            << u"comments"_s
            << uR"([{"id":"1","author":"a","date":"d","body":"b","is_vok":0,"is_reply":false}])"_s;
        QTest::addRow("key page as text") << u"key"_s << uR"({"chapter":"1","page":"1"})"_s;
    }

    void strictDecoding()
    {
        QFETCH(QString, key);
        QFETCH(QString, replacement);
        QJsonObject json = fullRecord().toJson();
        if (replacement.isNull()) {
            json.remove(key);
        } else {
            // QJsonDocument reads a top-level object or array, not a bare value such as 2.5, so
            // the text is wrapped as {"v":2.5} and the value taken out again under v.
            const QByteArray wrapped = "{\"v\":" + replacement.toUtf8() + "}";
            json.insert(key, QJsonDocument::fromJson(wrapped).object().value(u"v"_s));
        }
        // The unchanged record decodes, as recordRoundTrips shows, so the failure comes from the
        // one altered key.
        QVERIFY(!PageMetadata::fromJson(json).ok());
    }

    void documentLevelStrictness()
    {
        QByteArray bytes = fullRecord().toCompactJson();
        // Shows that the starting bytes are valid, so the next two failures come from the trailing
        // object and the cut.
        QVERIFY(PageMetadata::fromJsonBytes(bytes).ok());
        QVERIFY(!PageMetadata::fromJsonBytes(bytes + "{}").ok());
        QVERIFY(!PageMetadata::fromJsonBytes(bytes.left(bytes.size() / 2)).ok());
        // Well-formed JSON, but the top level has to be an object.
        QVERIFY(!PageMetadata::fromJsonBytes("[]").ok());
        // Null optionals are absent, unknown keys are ignored.
        QJsonObject json = fullRecord().toJson();
        json.insert(u"teaser_quote"_s, QJsonValue::Null);
        json.insert(u"added_later"_s, 1);
        const auto decoded = PageMetadata::fromJson(json);
        QVERIFY(decoded.ok());
        QVERIFY(!decoded->teaserQuote);
    }

    void identities()
    {
        const CommentaryParagraph a{u"Marisel"_s, u"Same"_s};
        // Ids derive from content, so two separately built but equal paragraphs share one. The
        // extra parentheses keep the macro from splitting its arguments at the commas inside the
        // braces.
        QCOMPARE(a.id(), (CommentaryParagraph{u"Marisel"_s, u"Same"_s}.id()));
        QVERIFY((CommentaryParagraph{std::nullopt, u"Same"_s}.id().startsWith(u"general-"_s)));
        QVERIFY((TranscriptSegment::dialogue(u"wren"_s, u"Wren"_s, u"x"_s)
                     .id()
                     .startsWith(u"dialogue-wren-Wren-"_s)));
        QVERIFY(TranscriptSegment::action(u"x"_s).id() != TranscriptSegment::caption(u"x"_s).id());
    }

    void integerReading_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("value");
        QTest::addRow("zeros") << u"007"_s << true << qint64(7);
        QTest::addRow("minus") << u"-12"_s << true << qint64(-12);
        // The negative range reaches one further than the positive, so reading the digits as a
        // positive number and negating afterwards would overflow here.
        QTest::addRow("min") << u"-9223372036854775808"_s << true << std::numeric_limits<qint64>::min();
        QTest::addRow("over max") << u"9223372036854775808"_s << false << qint64(0);
        QTest::addRow("sign only") << u"+"_s << false << qint64(0);
        // Blanks are refused here, unlike in fromCookieID, which accepts them around its text.
        QTest::addRow("space") << u" 1"_s << false << qint64(0);
        QTest::addRow("fullwidth digit") << u"\uFF11"_s << false << qint64(0);
    }

    void integerReading()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const auto n = TextReading::parseInt64(text);
        QCOMPARE(n.has_value(), valid);
        if (valid) {
            QFETCH(qint64, value);
            QCOMPARE(*n, value);
        }
    }
};

QTEST_GUILESS_MAIN(ModelTest)
#include "ModelTest.moc"
