// The self-loading images against the sample site on 127.0.0.1: where each picture comes from, what a
// failure leaves behind, how a page that changes mid-load ends up, and what hostile addresses may write.

#include "SampleSite.h"
#include "model/Config.h"
#include "offline/CachedAsyncImage.h"
#include "site/VOSClient.h"

#include <QCoro/QCoroTask>

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(SampleSite::Fault)

namespace {

constexpr int settleTimeoutMs = 5000;

/// Runs start() and waits until the loader has been through one load: loading, then idle again.
template<typename Loader> bool settles(Loader &loader, const std::function<void()> &start)
{
    QSignalSpy loading(&loader, &Loader::isLoadingChanged);
    start();
    return QTest::qWaitFor([&] { return loading.count() >= 2 && !loader.isLoading(); }, settleTimeoutMs);
}

QStringList filesUnder(const QString &dir)
{
    QStringList files;
    const QDir base(dir);
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(base.relativeFilePath(it.next()));
    files.sort();
    return files;
}

bool plant(const QString &path, const QByteArray &bytes)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray pngOf(const QSize &size, Qt::GlobalColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

/// An image host that answers every path with the same small PNG, so that addresses the sample site
/// would refuse still deliver a picture, and a loader gets as far as deciding where to keep it.
class AnyPathImageHost
{
public:
    bool listen()
    {
        m_server.setMissingHandler([this](const QHttpServerRequest &, QHttpServerResponder &&responder) {
            ++m_requests;
            responder.write(pngOf({8, 8}, Qt::darkCyan), "image/png");
        });
        m_port = m_server.listen(QHostAddress::LocalHost);
        return m_port != 0;
    }
    [[nodiscard]] QString base() const { return u"http://127.0.0.1:%1"_s.arg(m_port); }
    [[nodiscard]] int requests() const { return m_requests; }

private:
    QHttpServer m_server;
    quint16 m_port = 0;
    int m_requests = 0;
};

// QCoro::waitFor wants a default-constructible result, which a site result is not.
template<typename T> QCoro::Task<> storeResult(QCoro::Task<T> task, std::optional<T> &out)
{
    out.emplace(co_await std::move(task));
}

template<typename T> T finish(QCoro::Task<T> task)
{
    std::optional<T> out;
    QCoro::waitFor(storeResult(std::move(task), out));
    return std::move(*out);
}

} // namespace

class OfflineImagesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void pageLoadsOnce_data();
    void pageLoadsOnce();
    void undecodablePageFailsAndRetryLoadsAgain();
    void failedFetchKeepsThePicture();
    void changeWhileLoadingEndsWithTheNewPage_data();
    void changeWhileLoadingEndsWithTheNewPage();

    void thumbnailFromResourcesMakesNoRequest_data();
    void thumbnailFromResourcesMakesNoRequest();
    void thumbnailFailureEndsInFallback_data();
    void thumbnailFailureEndsInFallback();
    void downloadedThumbnailIsReadFromDiskAfterRestart();
    void downloadedChapterScrubberShowsOffline_data();
    void downloadedChapterScrubberShowsOffline();
    void newAddressSupersedesRunningLoad();
    void hostileNamesStayInsideIconsDir_data();
    void hostileNamesStayInsideIconsDir();

private:
    [[nodiscard]] QString iconsDir() const { return m_dir->path() + u"/cache/inkvale/icons"_s; }
    [[nodiscard]] QUrl assetUrl(const QString &path) const { return QUrl(m_site.assetBase() + path); }

    SampleSite m_site;
    QNetworkAccessManager m_network;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<VOSClient> m_client;
};

void OfflineImagesTest::initTestCase()
{
    QVERIFY(m_site.listen());
    Config::setSiteBase(m_site.siteBase());
    Config::setAssetBase(m_site.assetBase());
}

void OfflineImagesTest::init()
{
    m_site.reset();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_client = std::make_unique<VOSClient>(m_dir->path() + u"/cache/inkvale"_s);
}

void OfflineImagesTest::cleanup()
{
    m_client.reset();
    m_dir.reset();
}

void OfflineImagesTest::pageLoadsOnce_data()
{
    QTest::addColumn<QString>("chapter");
    QTest::addColumn<qint64>("page");
    QTest::addColumn<bool>("retina");

    QTest::addRow("png page") << u"1"_s << qint64(3) << false;
    QTest::addRow("jpeg-only page") << u"1"_s << qint64(7) << false;
    QTest::addRow("intermission, high resolution") << u"12.5"_s << qint64(2) << true;
    QTest::addRow("spread, high resolution") << u"2"_s << qint64(10) << true;
}

void OfflineImagesTest::pageLoadsOnce()
{
    QFETCH(QString, chapter);
    QFETCH(qint64, page);
    QFETCH(bool, retina);

    ComicPanelImageLoader loader(m_client.get());
    // Set the way a view's bindings set them: one after another, in one pass.
    QVERIFY(settles(loader, [&] {
        loader.setChapter(chapter);
        loader.setPage(page);
        loader.setRetina(retina);
    }));

    QCOMPARE(loader.image().size(), SampleSite::pageImageSize(chapter, page, retina));
    QVERIFY(!loader.hasLoadError());
    // One fetch of the final page only: the first property set alone starts nothing.
    QCOMPARE(m_site.requestCount(SampleSite::pageImagePath(chapter, page, retina)), 1);
    QCOMPARE(m_site.totalRequestCount(), SampleSite::isJpegOnly(chapter, page) ? 2 : 1);
}

void OfflineImagesTest::undecodablePageFailsAndRetryLoadsAgain()
{
    const PageKey key(u"1"_s, 4);
    const QString file = *m_client->panelFile(key, false, u"png"_s);
    // What a torn write of a PNG looks like: the signature, then nothing of substance.
    QVERIFY(plant(file, QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(256, '\0')));

    ComicPanelImageLoader loader(m_client.get());
    QVERIFY(settles(loader, [&] { loader.setKey(key); }));
    QCOMPARE(loader.loadError(), std::optional<QString>(u"Invalid image data"_s));
    QVERIFY(loader.image().isNull());
    QCOMPARE(m_site.totalRequestCount(), 0);

    QVERIFY(QFile::remove(file));
    QVERIFY(settles(loader, [&] { loader.retry(); }));
    QVERIFY(!loader.hasLoadError());
    QCOMPARE(loader.image().size(), SampleSite::pageImageSize(u"1"_s, 4));
    QCOMPARE(m_site.requestCount(SampleSite::pageImagePath(u"1"_s, 4)), 1);
}

void OfflineImagesTest::failedFetchKeepsThePicture()
{
    const PageKey key(u"1"_s, 5);
    ComicPanelImageLoader loader(m_client.get());
    QVERIFY(settles(loader, [&] { loader.setKey(key); }));
    const QImage shown = loader.image();
    QVERIFY(!shown.isNull());

    // Off the disk and off the network: both image types now fail.
    QVERIFY(QFile::remove(*m_client->panelFile(key, false, u"png"_s)));
    m_site.setFault(u"/comics/1/5.png"_s, {.dropConnection = true});
    m_site.setFault(u"/comics/1/5.jpg"_s, {.status = 404});

    QVERIFY(settles(loader, [&] { loader.retry(); }));
    QCOMPARE(loader.loadErrorText(), SiteError::make(SiteError::Code::fileDoesNotExist).description);
    QCOMPARE(loader.image(), shown);
}

void OfflineImagesTest::changeWhileLoadingEndsWithTheNewPage_data()
{
    QTest::addColumn<qint64>("fromPage");
    QTest::addColumn<qint64>("toPage");
    QTest::addColumn<bool>("toRetina");
    QTest::addColumn<int>("oldDelayMs");
    QTest::addColumn<int>("newDelayMs");
    QTest::addColumn<bool>("whileLoading");

    // Page 10 is a spread and the high-resolution image doubles: each target has a size of its own.
    QTest::addRow("new page, old answer arrives last")
        << qint64(1) << qint64(10) << false << 700 << 0 << true;
    QTest::addRow("new page, old answer arrives first")
        << qint64(1) << qint64(10) << false << 100 << 600 << true;
    QTest::addRow("retina on, old answer arrives last") << qint64(1) << qint64(1) << true << 700 << 0 << true;
    QTest::addRow("retina on, page already shown") << qint64(1) << qint64(1) << true << 0 << 0 << false;
}

void OfflineImagesTest::changeWhileLoadingEndsWithTheNewPage()
{
    QFETCH(qint64, fromPage);
    QFETCH(qint64, toPage);
    QFETCH(bool, toRetina);
    QFETCH(int, oldDelayMs);
    QFETCH(int, newDelayMs);
    QFETCH(bool, whileLoading);

    const QString chapter = u"1"_s;
    const PageKey from(chapter, fromPage);
    const PageKey to(chapter, toPage);
    const QString fromPath = SampleSite::pageImagePath(chapter, fromPage, false);
    const QString toPath = SampleSite::pageImagePath(chapter, toPage, toRetina);
    m_site.setFault(fromPath, {.delayMs = oldDelayMs});
    m_site.setFault(toPath, {.delayMs = newDelayMs});

    ComicPanelImageLoader loader(m_client.get());
    loader.setKey(from);
    if (whileLoading)
        QTRY_COMPARE(m_site.requestCount(fromPath), 1);
    else
        QTRY_VERIFY(!loader.image().isNull() && !loader.isLoading());

    QList<QSize> shown;
    QList<bool> loading;
    connect(&loader, &ComicPanelImageLoader::imageChanged, this, [&] {
        if (!loader.image().isNull())
            shown.append(loader.image().size());
    });
    connect(&loader, &ComicPanelImageLoader::isLoadingChanged, this,
            [&] { loading.append(loader.isLoading()); });

    loader.setKey(to);
    loader.setRetina(toRetina);

    // Done when the new page is in and the old fetch has come back too, with a margin for its decode.
    QTRY_VERIFY_WITH_TIMEOUT(m_site.requestCount(toPath) == 1 && !loader.isLoading() &&
                                 QFileInfo::exists(*m_client->panelFile(from, false, u"png"_s)),
                             settleTimeoutMs);
    QTest::qWait(300);

    const QSize toSize = SampleSite::pageImageSize(chapter, toPage, toRetina);
    QCOMPARE(shown, QList<QSize>{toSize});
    QCOMPARE(loader.image().size(), toSize);
    QVERIFY(!loader.hasLoadError());
    // An abandoned load never ends the loading state of the one that replaced it.
    QCOMPARE(loading.count(false), 1);
    QCOMPARE(m_site.requestCount(toPath), 1);
}

void OfflineImagesTest::thumbnailFromResourcesMakesNoRequest_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("resource");

    QTest::addRow("chapter icon by stem") << u"/dynimg/chaptericons/12.png"_s << u":/chaptericons/12.png"_s;
    QTest::addRow("Resources folder by stem")
        << u"/dynimg/chaptericons/201.png"_s << u":/Resources/chaptericons/201.png"_s;
    QTest::addRow("chapter icons by name")
        << u"/dynimg/chaptericons/202.gif"_s << u":/chaptericons/202.gif"_s;
    QTest::addRow("top level by name") << u"/dynimg/lqthumb/203.img"_s << u":/203.img"_s;
}

void OfflineImagesTest::thumbnailFromResourcesMakesNoRequest()
{
    QFETCH(QString, path);
    QFETCH(QString, resource);

    // A different picture on disk under the same name: the resources are searched first.
    const QString name = path.section(u'/', -1);
    QVERIFY(plant(iconsDir() + u'/' + name, pngOf({4, 4}, Qt::red)));

    RemoteThumbnailLoader loader(iconsDir(), &m_network);
    QVERIFY(settles(loader, [&] { loader.setUrl(assetUrl(path)); }));

    const QImage expected = QImage::fromData(readAll(resource));
    QVERIFY(!expected.isNull());
    QCOMPARE(loader.image(), expected);
    QCOMPARE(m_site.totalRequestCount(), 0);
}

void OfflineImagesTest::thumbnailFailureEndsInFallback_data()
{
    QTest::addColumn<bool>("onSite");
    QTest::addColumn<QString>("path");
    QTest::addColumn<SampleSite::Fault>("fault");

    const QString thumb = u"/dynimg/lqthumb/1-3.jpg"_s;
    QTest::addRow("not found") << false << thumb << SampleSite::Fault{.status = 404};
    QTest::addRow("server error") << false << thumb << SampleSite::Fault{.status = 500};
    QTest::addRow("redirect with no target") << false << thumb << SampleSite::Fault{.status = 302};
    QTest::addRow("dropped connection") << false << thumb << SampleSite::Fault{.dropConnection = true};
    QTest::addRow("empty body") << false << thumb << SampleSite::Fault{.emptyBody = true};
    QTest::addRow("page HTML, not a picture") << true << u"/c1/p1"_s << SampleSite::Fault{};
}

void OfflineImagesTest::thumbnailFailureEndsInFallback()
{
    QFETCH(bool, onSite);
    QFETCH(QString, path);
    QFETCH(SampleSite::Fault, fault);

    m_site.setFault(path, fault);
    RemoteThumbnailLoader loader(iconsDir(), &m_network);
    loader.setFallbackText(u"Ch. 1"_s);
    QVERIFY(settles(loader,
                    [&] { loader.setUrl(QUrl((onSite ? m_site.siteBase() : m_site.assetBase()) + path)); }));

    QVERIFY(m_site.requestCount(path) >= 1);
    QVERIFY(loader.image().isNull());
    QCOMPARE(loader.fallbackText(), u"Ch. 1"_s);
    QCOMPARE(filesUnder(m_dir->path()), QStringList());
}

void OfflineImagesTest::downloadedThumbnailIsReadFromDiskAfterRestart()
{
    const QString path = u"/dynimg/lqthumb/1-5.jpg"_s;
    QImage first;
    {
        RemoteThumbnailLoader loader(iconsDir(), &m_network);
        QVERIFY(settles(loader, [&] { loader.setUrl(assetUrl(path)); }));
        first = loader.image();
    }
    QCOMPARE(first.size(), SampleSite::thumbnailSize());
    QCOMPARE(m_site.requestCount(path), 1);
    QCOMPARE(filesUnder(iconsDir()), QStringList{u"1-5.jpg"_s});

    RemoteThumbnailLoader again(iconsDir(), &m_network);
    QVERIFY(settles(again, [&] { again.setUrl(assetUrl(path)); }));
    QCOMPARE(again.image(), first);
    QCOMPARE(m_site.totalRequestCount(), 1);
}

void OfflineImagesTest::downloadedChapterScrubberShowsOffline_data()
{
    QTest::addColumn<QString>("chapter");
    QTest::addRow("chapter") << u"1"_s;
    QTest::addRow("intermission") << u"104.5"_s;
}

void OfflineImagesTest::downloadedChapterScrubberShowsOffline()
{
    QFETCH(QString, chapter);

    // The scrubber's addresses as the page gives them, and the thumbnails stored the way a download
    // stores them.
    const auto page = finish(m_client->fetchPageMetadata(PageKey(chapter, 1)));
    QVERIFY(page.ok());
    const QList<ScrubberItem> scrubber = page->scrubber;
    QVERIFY(scrubber.size() >= 4);
    QList<std::pair<QUrl, qint64>> addresses;
    for (const ScrubberItem &item : scrubber) {
        addresses.append({QUrl(item.thumbUrl), item.page});
        QVERIFY(finish(m_client->fetchThumbData(PageKey(chapter, 1).chapter, item.page)).ok());
    }
    // Pages name thumbnails on the site and on the image host, some with a query; a protocol-relative
    // name may come out with another scheme than the host serves.
    const auto onSite = [&](const auto &a) { return a.first.port() == QUrl(m_site.siteBase()).port(); };
    QVERIFY(std::any_of(addresses.begin(), addresses.end(), onSite));
    QVERIFY(
        std::any_of(addresses.begin(), addresses.end(), [](const auto &a) { return a.first.hasQuery(); }));
    QUrl otherScheme = addresses.first().first;
    otherScheme.setScheme(u"https"_s);
    addresses.append({otherScheme, addresses.first().second});
    // The loader's own cache holds something else under the first one's name: the download wins.
    QVERIFY(plant(iconsDir() + u'/' + *RemoteThumbnailLoader::cacheName(addresses.first().first),
                  pngOf({4, 4}, Qt::red)));

    m_site.reset();
    m_site.setFault(u"*"_s, {.dropConnection = true});
    for (const auto &[url, number] : addresses) {
        RemoteThumbnailLoader loader(iconsDir(), &m_network);
        QVERIFY(settles(loader, [&] { loader.setUrl(url); }));
        const QString file = *m_client->thumbFile(PageKey(chapter, 1).chapter, number);
        QCOMPARE(loader.image(), QImage::fromData(readAll(file)));
        QCOMPARE(loader.image().size(), SampleSite::thumbnailSize());
    }
    QCOMPARE(m_site.totalRequestCount(), 0);
}

void OfflineImagesTest::newAddressSupersedesRunningLoad()
{
    const QString slow = u"/dynimg/lqthumb/1-3.jpg"_s;
    m_site.setFault(slow, {.delayMs = 300});

    RemoteThumbnailLoader loader(iconsDir(), &m_network);
    loader.setUrl(assetUrl(slow));
    QTRY_COMPARE(m_site.requestCount(slow), 1);
    // Still loading throughout: the old load is dropped, the new one takes over.
    loader.setUrl(assetUrl(u"/dynimg/chaptericons/12.png"_s));
    QTRY_VERIFY(!loader.isLoading());
    const QImage icon = QImage::fromData(readAll(u":/chaptericons/12.png"_s));
    QCOMPARE(loader.image(), icon);

    // Long after the old answer arrived, the picture is still the one for the current address.
    QTest::qWait(600);
    QCOMPARE(loader.image(), icon);
    QVERIFY(!loader.isLoading());
}

void OfflineImagesTest::hostileNamesStayInsideIconsDir_data()
{
    QTest::addColumn<QString>("lastSegment");
    QTest::addColumn<QString>("cachedAs");

    QTest::addRow("plain name is kept") << u"plain.png"_s << u"plain.png"_s;
    QTest::addRow("dot dot") << u".."_s << QString();
    QTest::addRow("encoded dot dot") << u"%2e%2e"_s << QString();
    QTest::addRow("encoded slashes") << u"..%2F..%2Fescape.png"_s << QString();
    QTest::addRow("encoded backslashes") << u"..%5C..%5Cescape.png"_s << QString();
    QTest::addRow("line break") << u"escape%0A.png"_s << QString();
    QTest::addRow("NUL") << u"escape%00.png"_s << QString();
}

void OfflineImagesTest::hostileNamesStayInsideIconsDir()
{
    QFETCH(QString, lastSegment);
    QFETCH(QString, cachedAs);

    AnyPathImageHost host;
    QVERIFY(host.listen());
    // Two levels below the temporary root, so the escapes tried here would still land inside it.
    RemoteThumbnailLoader loader(m_dir->path() + u"/a/icons"_s, &m_network);
    QVERIFY(settles(loader, [&] { loader.setUrl(QUrl(host.base() + u"/icons/"_s + lastSegment)); }));

    // The picture still shows; only where it may be kept differs.
    QCOMPARE(host.requests(), 1);
    QVERIFY(!loader.image().isNull());
    QCOMPARE(filesUnder(m_dir->path()),
             cachedAs.isEmpty() ? QStringList() : QStringList{u"a/icons/"_s + cachedAs});
}

QTEST_GUILESS_MAIN(OfflineImagesTest)
#include "OfflineImagesTest.moc"
