/*
 * Checks what the reading widget shows by looking at it in two ways. The view is rendered to an
 * image, whose pixels are read at places taken from the layout, and it is painted again on a
 * device that draws nothing but records the texts and counts the pictures. Before the tests run,
 * initTestCase fills a temporary directory with pictures of one colour each, so the colour found
 * tells which step of the icon lookup answered. Tests that depend on those pictures use a bundle
 * over that directory, while shippedIcons and the two placeholder tests take the default bundle.
 */
#include "WidgetTest.h"

#include "ReadingStatusLayout.h"
#include "ReadingStatusProvider.h"
#include "ReadingStatusWidgetEntryView.h"
#include "WidgetBundle.h"

#include <QDir>
#include <QIcon>
#include <QPaintEngine>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using namespace Qt::StringLiterals;

namespace {

// Keeps what a painter was asked to draw: every text and the number of pictures.
class RecordingEngine : public QPaintEngine
{
public:
    // Claims every feature so that QPainter hands its calls over as they are instead of emulating
    // what an engine lacks, which could turn one kind of call into another.
    RecordingEngine()
        : QPaintEngine(QPaintEngine::AllFeatures)
    {}

    // Has to return true, or the painter would not become active and nothing would be recorded.
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override {}
    // Pixmaps and images go into the same count, so a test need not know which of the two the view
    // uses.
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override { ++pictures; }
    void drawImage(const QRectF &, const QImage &, const QRectF &, Qt::ImageConversionFlags) override
    {
        ++pictures;
    }
    // Adds one entry per text item. Tests that look for a whole text such as "Page 7 of 20" rely
    // on it arriving as a single item.
    void drawTextItem(const QPointF &, const QTextItem &item) override { texts.append(item.text()); }
    // Shapes are dropped, so backgrounds and bars leave no trace here; they are checked on the
    // rendered image instead.
    void drawPath(const QPainterPath &) override {}
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    Type type() const override { return User; }

    QStringList texts;
    int pictures = 0;
};

class RecordingDevice : public QPaintDevice
{
public:
    QPaintEngine *paintEngine() const override { return &engine; }

    // Mutable because paintEngine() is const but must return a pointer the painter can write
    // through. The engine lives in the device so that its record can still be read after painting
    // ends.
    mutable RecordingEngine engine;

protected:
    // The values have to agree with each other: 400 pixels at 96 dots per inch are 400 / 96 * 25.4
    // = 105.8, hence 106 millimetres.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
        case PdmHeight:
            return 400;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmWidthMM:
        case PdmHeightMM:
            return 106;
        case PdmNumColors:
            return std::numeric_limits<int>::max();
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // Qt expects this ratio multiplied by its fixed scale factor. For a ratio of 1 that is
            // the factor itself.
            return static_cast<int>(devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(metric);
        }
    }
};

// What the view draws for the entry: its texts in order, and how many pictures.
struct Drawn
{
    QStringList texts;
    int pictures = 0;
};

// Paints the view once on a fresh recorder. The device is declared before the painter so that it
// outlives it, and the record is copied out because the device ends with this function.
Drawn draw(const ReadingStatusWidgetEntryView &view)
{
    RecordingDevice device;
    QPainter painter(&device);
    view.paint(painter, &device);
    painter.end();
    return {device.engine.texts, device.engine.pictures};
}

const QString bookSymbol = QString(QChar(0xE666));

// The colour at a point given in widget points.
QColor pixel(const QImage &image, QPointF point)
{
    // Scales points to pixels: in an image with a ratio of 2, the point (10, 20.5) is read at
    // pixel (20, 41). Fractions are cut off, and the point must lie inside the image.
    const QPointF at = point * image.devicePixelRatio();
    return image.pixelColor(static_cast<int>(at.x()), static_cast<int>(at.y()));
}

// Leaves a little room below 255, so blending at an edge or slight rounding does not make white
// fail.
bool isWhite(const QColor &color)
{
    return color.red() > 245 && color.green() > 245 && color.blue() > 245;
}

// One opaque colour all over, so scaling the picture cannot change the colour at its centre.
QImage solid(QColor color)
{
    QImage image(96, 96, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

} // namespace

class DrawingTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_bundleDir;

    // Must return void because QVERIFY leaves the function with a plain return. A failure here
    // marks the test as failed but does not stop the caller.
    void putImage(const QString &relativePath, QColor color)
    {
        const QString path = m_bundleDir.filePath(relativePath);
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QVERIFY(solid(color).save(path));
    }

    WidgetBundle testBundle() const { return WidgetBundle(m_bundleDir.path()); }

private Q_SLOTS:
    // Chapters 5 and 6 exist in two places each, in different colours, so the colour shows which
    // place wins. Chapter 7 is only under Resources and chapter 8 only in the icon theme, which
    // proves that the later steps are reached.
    void initTestCase()
    {
        putImage(u"5.png"_s, Qt::red);
        putImage(u"chaptericons/5.png"_s, Qt::blue);
        putImage(u"chaptericons/6.png"_s, Qt::blue);
        putImage(u"Resources/chaptericons/6.png"_s, Qt::green);
        putImage(u"Resources/chaptericons/7.png"_s, Qt::green);
        putImage(u"chaptericons/12.5.png"_s, Qt::red);
        putImage(u"outside.png"_s, Qt::red);
        // An icon theme of our own for the last step of the lookup.
        putImage(u"themes/testtheme/32x32/apps/8.png"_s, Qt::yellow);
        QFile index(m_bundleDir.filePath(u"themes/testtheme/index.theme"_s));
        QVERIFY(index.open(QIODevice::WriteOnly));
        index.write(
            "[Icon Theme]\nName=testtheme\nDirectories=32x32/apps\n\n[32x32/apps]\nSize=32\nType=Fixed\n");
        // Closed before the theme is selected, so the index is complete on disk when Qt reads it.
        index.close();
        // This replaces the search paths instead of adding to them, so the theme named below is
        // looked up in the test's own directory.
        QIcon::setThemeSearchPaths({m_bundleDir.filePath(u"themes"_s)});
        QIcon::setThemeName(u"testtheme"_s);
    }

    // An invalid colour in the second column stands for "no icon expected".
    void chapterIconLookup_data()
    {
        QTest::addColumn<QString>("chapterID");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("top of the resources first") << u"5"_s << QColor(Qt::red);
        QTest::newRow("then chaptericons") << u"6"_s << QColor(Qt::blue);
        QTest::newRow("then Resources/chaptericons") << u"7"_s << QColor(Qt::green);
        QTest::newRow("then the icon theme") << u"8"_s << QColor(Qt::yellow);
        // Both this id and the dotted one below must find 12.5.png, the only picture for that
        // chapter.
        QTest::newRow("dot read as a point") << u"12dot5"_s << QColor(Qt::red);
        QTest::newRow("dotted id") << u"12.5"_s << QColor(Qt::red);
        QTest::newRow("none") << u"99"_s << QColor();
        QTest::newRow("no way out of the root") << u"chaptericons/../../outside"_s << QColor();
        QTest::newRow("empty") << QString() << QColor();
    }

    void chapterIconLookup()
    {
        QFETCH(QString, chapterID);
        QFETCH(QColor, expected);
        const std::optional<QImage> icon = testBundle().chapterIcon(chapterID);
        // Checks presence first: an icon must be found exactly when the row names a valid colour.
        // The centre pixel is compared only if there is one.
        QCOMPARE(icon.has_value(), expected.isValid());
        if (icon)
            QCOMPARE(icon->pixelColor(icon->width() / 2, icon->height() / 2), expected);
    }

    // The program carries the chapter icons the app ships.
    void shippedIcons()
    {
        // The path is built in at compile time, so the source tree must still be there when the
        // test runs.
        const QDir icons(QStringLiteral(INKVALE_SOURCE_DIR "/resources/chaptericons"));
        const QStringList files = icons.entryList({u"*.png"_s});
        // With an empty list the loop below would check nothing and the test would pass.
        QVERIFY(!files.isEmpty());
        for (const QString &file : files) {
            // completeBaseName() cuts only at the last dot, so 12.5.png gives the id 12.5;
            // baseName() would give 12.
            const auto icon = WidgetBundle().chapterIcon(QFileInfo(file).completeBaseName());
            QVERIFY2(icon, qPrintable(file));
            // Images in different formats compare as unequal even when they look the same, so both
            // sides are brought to one format first.
            QCOMPARE(icon->convertToFormat(QImage::Format_RGB32),
                     QImage(icons.filePath(file)).convertToFormat(QImage::Format_RGB32));
        }
    }

    // Progress as the texts, the layout and the pixels show it, in both families.
    void progress_data()
    {
        QTest::addColumn<ReadingWidgetData>("record");
        QTest::addColumn<QString>("pages");
        QTest::addColumn<QString>("percent");
        QTest::addColumn<double>("fraction");
        QTest::newRow("7 of 20") << testRecord(u"40"_s, 7, 20) << u"Page 7 of 20"_s << u"35%"_s << 0.35;
        // The text keeps the page as stored, while the percentage and the bar stop at full.
        QTest::newRow("25 of 20: full")
            << testRecord(u"40"_s, 25, 20) << u"Page 25 of 20"_s << u"100%"_s << 1.0;
        // In floating point 0.29 * 100 comes to slightly less than 29, so cutting off the fraction
        // gives 28. The bar still uses the full 0.29.
        QTest::newRow("29 of 100: truncated")
            << testRecord(u"40"_s, 29, 100) << u"Page 29 of 100"_s << u"28%"_s << 0.29;
        QTest::newRow("decoded total 0: a dot")
            << decodedRecord(u"40"_s, 3, 0) << u"Page 3 of 0"_s << u"0%"_s << 0.0;
        QTest::newRow("page 0 of 10: a dot")
            << testRecord(u"40"_s, 0, 10) << u"Page 0 of 10"_s << u"0%"_s << 0.0;
    }

    void progress()
    {
        QFETCH(ReadingWidgetData, record);
        QFETCH(QString, pages);
        QFETCH(QString, percent);
        QFETCH(double, fraction);

        for (const WidgetFamily family : {WidgetFamily::systemSmall, WidgetFamily::systemMedium}) {
            const bool medium = family == WidgetFamily::systemMedium;
            const ReadingStatusWidgetEntryView view({testNow(), record}, family, testBundle());
            // At scale 2 the probes 1.5 points from an edge are 3 pixels away from it, clear of
            // the smoothed edge.
            const QImage image = view.render(2);
            // Laid out for the same image that was painted, so the rectangles match the pixels
            // read below.
            const ReadingStatusLayout layout = view.layout(&image);

            const QRectF track = layout.bar.track;
            QCOMPARE(track.height(), 6.0);
            // This gives 268 points for medium and 138 for small.
            QCOMPARE(track.width(), medium ? 364.0 - 32 - 52 - 12 : 170.0 - 32);
            // The fill is never narrower than the bar is high, so no progress shows as a dot of 6
            // points. For 7 of 20 in the small widget it is 138 * 0.35 = 48.3.
            const qreal expectedFill = std::max(track.width() * fraction, 6.0);
            QCOMPARE(layout.bar.fill.width(), expectedFill);
            QCOMPARE(layout.bar.fill.left(), track.left());

            const Drawn drawn = draw(view);
            QVERIFY2(drawn.texts.contains(pages), qPrintable(drawn.texts.join(u'|')));
            // The percentage must be there in medium and must be missing in small, so one
            // comparison covers both.
            QCOMPARE(drawn.texts.contains(percent), medium);

            // White up to the end of the fill, the dark track right after it.
            const qreal y = track.center().y();
            QVERIFY(isWhite(pixel(image, {track.left() + expectedFill - 1.5, y})));
            // Three points in is the middle of the smallest fill, so this holds for the dot too.
            QVERIFY(isWhite(pixel(image, {track.left() + 3, y})));
            // A full bar has no bare track to the right of the fill, so there is nothing to probe.
            if (expectedFill < track.width() - 2) {
                const QColor after = pixel(image, {track.left() + expectedFill + 1.5, y});
                QVERIFY2(after.red() < 160 && after.green() < 160, qPrintable(after.name()));
            }
        }
    }

    // Nothing stored: the placeholder in full, medium size.
    void placeholderMedium()
    {
        const ReadingStatusWidgetEntryView view({testNow(), ReadingWidgetData::placeholder(testNow())},
                                                WidgetFamily::systemMedium);
        const Drawn drawn = draw(view);
        // Compares the whole list, so an extra text or a changed drawing order fails as well.
        QCOMPARE(drawn.texts,
                 (QStringList{u"Resume Reading"_s, u"10%"_s, u"Chapter 1"_s, u"Quiet Mornings"_s,
                              u"The kettle is on, so why not stay a while?"_s, u"Page 1 of 10"_s}));
        // Chapter 1's own icon, not the symbol.
        QCOMPARE(drawn.pictures, 1);
    }

    void placeholderEntry()
    {
        // The provider takes its clock as a function, which lets the test fix the time and compare
        // the date exactly.
        const ReadingStatusProvider provider([] { return testNow(); });
        const ReadingStatusEntry entry = provider.placeholder();
        QCOMPARE(entry.date, testNow());
        ReadingWidgetData expected = ReadingWidgetData::placeholder(testNow());
        // The provider's sample entry differs from the stored-data placeholder only in the page, 3
        // instead of 1.
        expected.currentPage = 3;
        QCOMPARE(entry.data, expected);
        QVERIFY(draw(ReadingStatusWidgetEntryView(entry, WidgetFamily::systemSmall))
                    .texts.contains(u"Page 3 of 10"_s));
    }

    // A chapter with a picture shows it, full size; one without shows the book symbol in a square.
    void iconOrSymbol_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<qreal>("symbolSide");
        QTest::addColumn<qreal>("symbolRadius");
        QTest::addColumn<qreal>("pictureRadius");
        // In the small widget the symbol's square is smaller than a picture, 44 against 52 points,
        // and has its own radius. In medium both share size and radius.
        QTest::newRow("small") << int(WidgetFamily::systemSmall) << 44.0 << 11.0 << 13.0;
        QTest::newRow("medium") << int(WidgetFamily::systemMedium) << 52.0 << 12.0 << 12.0;
    }

    void iconOrSymbol()
    {
        QFETCH(int, family);
        QFETCH(qreal, symbolSide);
        QFETCH(qreal, symbolRadius);
        QFETCH(qreal, pictureRadius);

        // The test bundle has a red picture for 12.5 and none for 99, so the two views differ only
        // in whether the lookup succeeds.
        const ReadingStatusWidgetEntryView withIcon({testNow(), testRecord(u"12.5"_s, 3, 10)},
                                                    WidgetFamily(family), testBundle());
        QImage image = withIcon.render(2);
        ReadingStatusLayout layout = withIcon.layout(&image);
        QVERIFY(layout.icon.picture);
        QCOMPARE(layout.icon.rect.size(), QSizeF(52, 52));
        QCOMPARE(layout.icon.cornerRadius, pictureRadius);
        const QColor centre = pixel(image, layout.icon.rect.center());
        QVERIFY2(centre.red() > 250 && centre.green() < 5 && centre.blue() < 5, qPrintable(centre.name()));
        Drawn drawn = draw(withIcon);
        QCOMPARE(drawn.pictures, 1);
        QVERIFY(!drawn.texts.contains(bookSymbol));
        QVERIFY(drawn.texts.contains(u"Chapter 12.5"_s));

        const ReadingStatusWidgetEntryView without({testNow(), testRecord(u"99"_s, 3, 10)},
                                                   WidgetFamily(family), testBundle());
        image = without.render(2);
        layout = without.layout(&image);
        QVERIFY(!layout.icon.picture);
        QCOMPARE(layout.icon.rect.size(), QSizeF(symbolSide, symbolSide));
        QCOMPARE(layout.icon.cornerRadius, symbolRadius);
        drawn = draw(without);
        QCOMPARE(drawn.pictures, 0);
        QVERIFY(drawn.texts.contains(bookSymbol));
        // The square lightens the background; the symbol in it is white.
        const qreal y = layout.icon.rect.center().y();
        const QColor inside = pixel(image, {layout.icon.rect.left() + 3, y});
        const QColor outside = pixel(image, {layout.icon.rect.left() - 3, y});
        // Compares the two sides of the square's left edge instead of fixed colours, so the check
        // does not depend on the exact background.
        QVERIFY2(inside.red() > outside.red() + 8 && inside.blue() > outside.blue() + 8,
                 qPrintable(inside.name() + u' ' + outside.name()));
        int whitePixels = 0;
        const QRectF square = layout.icon.rect;
        // Half a point is one pixel at scale 2, so a square of 44 points is read as 88 by 88
        // pixels.
        for (qreal x = square.left(); x < square.right(); x += 0.5) {
            for (qreal yy = square.top(); yy < square.bottom(); yy += 0.5)
                whitePixels += isWhite(pixel(image, {x, yy})) ? 1 : 0;
        }
        // Asks only that something white of some size was drawn, not for the shape of the symbol.
        QVERIFY2(whitePixels > 50, qPrintable(QString::number(whitePixels)));
    }

    // Long texts shrink, then are cut short within their line limits; the link follows the record.
    void textsAndLink()
    {
        ReadingWidgetData record = testRecord(u"40"_s, 7, 20);
        record.chapterTitle = u"A chapter title far too long for two lines of the smallest widget there is"_s;
        const ReadingStatusWidgetEntryView small({testNow(), record}, WidgetFamily::systemSmall,
                                                 testBundle());
        const QImage image = small.render(1);
        const ReadingStatusLayout layout = small.layout(&image);
        QCOMPARE(layout.chapterTitle.lines.size(), 2);
        QVERIFY(layout.chapterTitle.lines.last().text.endsWith(u'…'));
        // The title shrinks to three quarters of 11 points, 8.25, and no further; only then is it
        // cut. The expected size comes from systemFont() for the same image, so both sides are
        // converted alike.
        QCOMPARE(layout.chapterTitle.font.pointSizeF(),
                 ReadingStatusLayout::systemFont(11 * 0.75, QFont::Normal, &image).pointSizeF());
        QVERIFY(layout.chapterTitle.rect.right() <= layout.content.right());
        QCOMPARE(layout.link, QUrl(u"inkvale://reader?chapter=40&page=7"_s));

        record.chapterID = u"a b"_s;
        // An id with a space yields no link at all, rather than an escaped one.
        QVERIFY(!ReadingStatusLayout(record, WidgetFamily::systemSmall, false, &image).link);
    }

    // Any family but medium gets the small layout.
    void otherFamilyDrawsSmall()
    {
        const ReadingStatusWidgetEntryView large({testNow(), testRecord(u"40"_s, 7, 20)},
                                                 WidgetFamily::systemLarge, testBundle());
        const QImage image = large.render(1);
        // The image keeps the large family's own size even though the layout inside it is the
        // small one.
        QCOMPARE(image.size(), QSize(364, 382));
        const ReadingStatusLayout layout = large.layout(&image);
        QCOMPARE(layout.layoutFamily, WidgetFamily::systemSmall);
        QVERIFY(!layout.percentage && !layout.description);
        // The test bundle has no picture for chapter 40, so the symbol is drawn, and it comes
        // last.
        QCOMPARE(draw(large).texts, (QStringList{u"Resume Reading"_s, u"Chapter 40"_s, u"Title 40"_s,
                                                 u"Page 7 of 20"_s, bookSymbol}));
    }
};

// Returns what qExec returns: 0 if all tests passed, otherwise a count of failures.
int runDrawingTests(int argc, char **argv)
{
    DrawingTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "DrawingTest.moc"
