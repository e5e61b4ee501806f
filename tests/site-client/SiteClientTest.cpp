// The site client against the sample site on 127.0.0.1: what it asks for, what it keeps on disk, and
// how it fails when the network or a hostile chapter id gets in the way.

#include "SampleCatalogue.h"
#include "SampleSite.h"
#include "model/Config.h"
#include "site/VOSClient.h"
#include "site/VOSHTMLParser.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <algorithm>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

// Runs the site client against a local sample server and judges a case by up to three things: the
// result that comes back, the requests the server counted and the files left below the cache
// folder. init() prepares the server, the configured base addresses, a new temporary folder and a
// new client, so tests and data rows share no cache. A test typically sets a fault on a path,
// fetches through a wrapper that blocks until the coroutine ends, and compares the outcome by
// name. Expected records come from parsing the sample page directly, without the client.
Q_DECLARE_METATYPE(SampleSite::Fault)

namespace {

// QCoro::waitFor wants a default-constructible result, which a result type without a neutral value is not.
template<typename T> QCoro::Task<> storeResult(QCoro::Task<T> task, std::optional<T> &out)
{
    // emplace builds the value straight from the awaited one, so T needs neither a default
    // constructor nor assignment. The coroutine holds only a reference to out, so the caller must
    // keep that optional alive until the task has ended, as finish() does by blocking.
    out.emplace(co_await std::move(task));
}

// QCoro::waitFor runs an event loop until the task is done, so sockets living in this thread, such
// as those of RequestRecorder, go on being served while the test appears to stand still.
template<typename T> T finish(QCoro::Task<T> task)
{
    std::optional<T> out;
    QCoro::waitFor(storeResult(std::move(task), out));
    // The optional is read without a check because storeResult() fills it before its own task
    // ends, and waitFor does not return earlier than that.
    return std::move(*out);
}

// Success and failure become one string, so a data table can hold either in a plain text column
// and a failed comparison prints the name of the error instead of a number.
template<typename T> QString outcome(const SiteResult<T> &result)
{
    return result.ok() ? u"ok"_s : SiteError::codeName(result.error().code);
}

QString pagePath(const QString &chapter, qint64 page)
{
    // Chapter "12.5" and page 3 give /c12.5/p3. Faults and request counts are keyed by this path,
    // so it has to match what the client asks for exactly.
    return u"/c%1/p%2"_s.arg(chapter).arg(page);
}

QString imagePath(const QString &chapter, qint64 page, bool retina, const QString &type)
{
    return u"/comics/%1/%2%3.%4"_s.arg(chapter).arg(page).arg(retina ? u"@2x"_s : QString(), type);
}

QString thumbPath(const QString &chapter, qint64 page)
{
    return u"/dynimg/lqthumb/%1-%2.jpg"_s.arg(chapter).arg(page);
}

/// Whether the site saw one fetch's worth of requests for a path: one, or two when the connection was
/// dropped, because Qt sends a request once more when its connection closed before any answer.
bool askedOnce(int requests, const SampleSite::Fault &fault)
{
    return requests == 1 || (fault.dropConnection && requests == 2);
}

/// Every file and directory below dir, relative and sorted, so two snapshots compare as lists.
QStringList entriesUnder(const QString &dir, QDir::Filters kinds = QDir::AllEntries)
{
    QStringList entries;
    const QDir base(dir);
    // Hidden and System are asked for because Qt leaves such entries out by default. Without them
    // a stray dot file in the cache would escape the comparisons, and the one planted in
    // cacheSizeFollowsTheFiles would not be seen to go.
    QDirIterator it(dir, kinds | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.append(base.relativeFilePath(it.next()));
    entries.sort();
    return entries;
}

// Directories are left out, so a test that expects an empty list still allows the client to have
// created empty folders. Use entriesUnder() where a folder left behind should count as a
// difference.
QStringList filesUnder(const QString &dir)
{
    return entriesUnder(dir, QDir::Files);
}

// Adds up file sizes with the same filters as filesUnder() and ignores what directories themselves
// occupy. This gives the size test a total that was not computed by the client.
qint64 bytesUnder(const QString &dir)
{
    qint64 total = 0;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // The iterator has to step first: fileInfo() describes the entry that next() last
        // returned.
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

// Creates missing parent folders and replaces a file that is already there. Empty bytes count as
// success, since 0 written equals a size of 0; the "empty file" row relies on that. The file is
// closed on return, so the client reads complete content.
bool plant(const QString &path, const QByteArray &bytes)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as empty, the same as a file with nothing in it. Comparing
// with known, non-empty bytes therefore also proves that the file exists.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A client that lost a reference to its path would free that storage while still reading it. Copies that
// are never released keep such a fault a failed check instead of a crash somewhere later.
void pinForever(const QString &path)
{
    // The list is allocated and never deleted, so no destructor at program exit gives the
    // references back. Each call adds 16 of them for one path.
    static auto *pins = new QStringList;
    for (int i = 0; i < 16; ++i)
        pins->append(path);
}

/// Whether clearing (or sizing) a fresh client's cache releases one reference too many to the client's path.
/// The client and `held` are the only owners of that storage, so after a sound call it is still shared.
bool maintenanceDropsAReference(const QString &path, bool clearing)
{
    // Built from a deep copy that dies at once, so no string of the caller shares the client's path.
    VOSClient client{QString(path.constData(), path.size())};
    // This copy is the second owner. isDetached() is true at a reference count of 1, so a count of
    // 2 reads as shared; one release too many during the call brings it to 1 and the string then
    // looks detached.
    const QString held = client.cacheDir();
    const bool sharedBefore = !held.isDetached();
    if (clearing)
        QCoro::waitFor(client.clearCache());
    else
        QCoro::waitFor(client.calculateCacheSize());
    // The worker's own copy may still be on its way out; count only what stays.
    QThreadPool::globalInstance()->waitForDone();
    const bool sharedAfter = !held.isDetached();
    // Pinning has to happen before this function returns, because the client's destructor and held
    // each release a reference. After a surplus release those two would be one more than the count
    // allows.
    pinForever(held);
    // Sharing has to be seen before the call and gone after it. A string that was unshared from
    // the start would say nothing about what the call did.
    return sharedBefore && !sharedAfter;
}

/// A bare HTTP server that keeps the head of every request and answers each with an empty 404.
class RequestRecorder
{
public:
    bool listen()
    {
        // The lambda captures this, so a recorder must stay where it was built once it listens;
        // the test keeps it as a local variable. The server is the context object, which ends the
        // connection when the server is destroyed.
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { accept(); });
        // No port is given, so the system picks a free one and parallel runs do not collide.
        // base() is meaningful only after this call has succeeded.
        return m_server.listen(QHostAddress::LocalHost);
    }
    [[nodiscard]] QString base() const { return u"http://127.0.0.1:%1"_s.arg(m_server.serverPort()); }
    [[nodiscard]] const QList<QByteArray> &heads() const { return m_heads; }

private:
    void accept()
    {
        // Several connections may be waiting by the time the signal is handled, so they are taken
        // until the server returns null.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            // One buffer per socket, owned by the readyRead lambda and freed with it. Connections
            // open at the same time therefore cannot mix their bytes.
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                *buffer += socket->readAll();
                // A request may arrive in pieces. Nothing is recorded or answered until the blank
                // line that ends the head is there; the stored head stops just before it.
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                m_heads.append(buffer->left(end));
                // Emptied so that more data on this socket cannot record the same head a second
                // time.
                buffer->clear();
                // The zero length makes the answer complete by itself, and the close header sends
                // a following request over a new connection, where accept() gives it its own
                // buffer. disconnectFromHost() lets pending bytes go out before it closes.
                socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
            });
        }
    }

    QTcpServer m_server;
    QList<QByteArray> m_heads;
};

/// The values of a header in a request head; names compare without case.
QList<QByteArray> headerValues(const QByteArray &head, const QByteArray &name)
{
    // A list rather than one value, so a header that is missing or sent twice shows up: comparing
    // with a single-element list fails for both.
    QList<QByteArray> values;
    const QList<QByteArray> lines = head.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        // Only the first colon separates name from value, so a value that contains colons itself,
        // such as a web address in the user agent, stays whole.
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
            values.append(line.mid(colon + 1).trimmed());
    }
    return values;
}

} // namespace

// Qt Test finds the tests through these private slots. A slot named like a test with _data
// appended supplies its rows, and init() and cleanup() run around each row, so the two names must
// be changed together.
class SiteClientTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void cachedRecordMakesNoRequest();
    void cutRecordIsNotCached();
    void unreadableCachedRecordIsFetchedAgain_data();
    void unreadableCachedRecordIsFetchedAgain();
    void failedFetchWritesNothing_data();
    void failedFetchWritesNothing();
    void everyRequestEnds_data();
    void everyRequestEnds();
    void pageAtTheSizeCapIsRead();
    void latin1PageIsRead();
    void panelTypeAndCache_data();
    void panelTypeAndCache();
    void panelMisses_data();
    void panelMisses();
    void otherResolutionIsNeverServed_data();
    void otherResolutionIsNeverServed();
    void deleteChapterDataRemovesOneChapter();
    void hostileChapterIdsTouchNothing_data();
    void hostileChapterIdsTouchNothing();
    void cacheSizeFollowsTheFiles();
    void maintenanceKeepsTheCachePath_data();
    void maintenanceKeepsTheCachePath();
    void formatByteCount_data();
    void formatByteCount();
    void onlyWebAddressesAreFetched_data();
    void onlyWebAddressesAreFetched();
    void requestsCarryTheUserAgent_data();
    void requestsCarryTheUserAgent();
    void wholeChapterReadsAsTheSiteWroteIt();

private:
    SiteResult<PageMetadata> fetchPage(const PageKey &key)
    {
        return finish(m_client->fetchPageMetadata(key));
    }
    SiteResult<VOSClient::PanelData> fetchPanel(const PageKey &key, bool retina)
    {
        return finish(m_client->fetchPanelData(key, retina));
    }
    SiteResult<QByteArray> fetchThumb(const QString &chapter, qint64 page)
    {
        return finish(m_client->fetchThumbData(chapter, page));
    }
    /// The record the page's own bytes parse to, without the client in between.
    [[nodiscard]] PageMetadata parsedFromSite(const QString &chapter, qint64 page) const
    {
        // Built with the running site's own base addresses, because they end up inside the record;
        // with others it would differ from what the client parses out of the served page.
        const QByteArray html = SampleSite::pageHtml(chapter, page, m_site.siteBase(), m_site.assetBase());
        return VOSHTMLParser().parseComicPage(PageKey(chapter, page), QString::fromUtf8(html));
    }

    SampleSite m_site;
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_cacheDir;
    std::unique_ptr<VOSClient> m_client;
};

void SiteClientTest::initTestCase()
{
    // One server serves the whole run. If it cannot listen, Qt Test skips the test functions
    // instead of letting each fail on its own.
    QVERIFY(m_site.listen());
}

void SiteClientTest::init()
{
    m_site.reset();
    // The addresses are global state, and two of the tests point them elsewhere, so they are set
    // again before every test and row.
    Config::setSiteBase(m_site.siteBase());
    Config::setAssetBase(m_site.assetBase());
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    // The cache is a subfolder and not the temporary folder itself. That leaves room beside it,
    // where hostileChapterIdsTouchNothing plants files to notice a path that climbs out.
    m_cacheDir = m_root->filePath(u"cache"_s);
    m_client = std::make_unique<VOSClient>(m_cacheDir);
    QVERIFY(QFileInfo(m_cacheDir).isDir());
}

void SiteClientTest::cleanup()
{
    // The client goes before the folder it works in, since resetting the QTemporaryDir deletes
    // that folder from disk.
    m_client.reset();
    m_root.reset();
}

void SiteClientTest::cachedRecordMakesNoRequest()
{
    const PageKey key(u"12"_s, 4);
    const auto first = fetchPage(key);
    QCOMPARE(outcome(first), u"ok"_s);
    // Records are compared as compact JSON, the form that toCompactJson() gives, so a difference
    // in any field written there fails the test.
    QCOMPARE(first->toCompactJson(), parsedFromSite(u"12"_s, 4).toCompactJson());
    QCOMPARE(m_site.requestCount(pagePath(u"12"_s, 4)), 1);
    QCOMPARE(filesUnder(m_cacheDir), QStringList{u"pages/c12/p4.json"_s});

    // A site that now fails everywhere proves the second answer comes from disk.
    m_site.resetCounts();
    m_site.setFault(SampleSite::anyPath(), {.status = 500});
    const auto second = fetchPage(key);
    QCOMPARE(outcome(second), u"ok"_s);
    QCOMPARE(m_site.totalRequestCount(), 0);
    QCOMPARE(second->toCompactJson(), first->toCompactJson());
}

// A record the parser had to cut short is shown, but is not kept as the page: the next visit asks
// the site again, and a whole record is then cached.
void SiteClientTest::cutRecordIsNotCached()
{
    const PageKey key(u"12"_s, 4);
    // The uncut record must have comments, or a parser that cuts them would have nothing to leave
    // out and the test would pass without proving anything.
    const PageMetadata truth = parsedFromSite(u"12"_s, 4);
    QVERIFY(!truth.comments.isEmpty());
    // The spy is in place before the first fetch and stays for both, so its count has to be 0
    // after the cut record and 1 after the whole one.
    const QSignalSpy cached(m_client.get(), &VOSClient::pageCached);
    m_client->setParser(VOSHTMLParser(0));
    const auto cut = fetchPage(key);
    QCOMPARE(outcome(cut), u"ok"_s);
    QVERIFY(cut->cutSections.contains(u"comments"_s));
    QVERIFY(cut->comments.size() < truth.comments.size());
    QCOMPARE(filesUnder(m_cacheDir), QStringList());
    QCOMPARE(cached.count(), 0);

    m_client->setParser(VOSHTMLParser());
    const auto whole = fetchPage(key);
    QCOMPARE(outcome(whole), u"ok"_s);
    // Two requests, one for each fetch: had the cut record been kept, the second fetch would have
    // been answered from disk and the count would still be 1.
    QCOMPARE(m_site.requestCount(pagePath(u"12"_s, 4)), 2);
    QVERIFY(whole->cutSections.isEmpty());
    QCOMPARE(whole->toCompactJson(), truth.toCompactJson());
    QCOMPARE(filesUnder(m_cacheDir), QStringList{u"pages/c12/p4.json"_s});
    QCOMPARE(cached.count(), 1);
}

void SiteClientTest::unreadableCachedRecordIsFetchedAgain_data()
{
    // The text selects a branch in the test body. A row whose text has no branch there would plant
    // the valid record unchanged; the client would then use it, and the check for one request
    // would fail with 0.
    QTest::addColumn<QString>("damage");
    QTest::addRow("empty file") << u"empty"_s;
    QTest::addRow("not JSON") << u"garbage"_s;
    QTest::addRow("cut short") << u"truncated"_s;
    QTest::addRow("text after the record") << u"trailing"_s;
    QTest::addRow("list missing") << u"no scrubber"_s;
    QTest::addRow("number as text") << u"wrong type"_s;
    QTest::addRow("required key null") << u"null title"_s;
    QTest::addRow("transcript segment of two kinds") << u"two kinds"_s;
}

void SiteClientTest::unreadableCachedRecordIsFetchedAgain()
{
    QFETCH(QString, damage);
    const PageKey key(u"12"_s, 4);
    const PageMetadata truth = parsedFromSite(u"12"_s, 4);
    const QByteArray valid = truth.toCompactJson();
    QJsonObject object = truth.toJson();
    // Stays empty for the "empty" row, which no branch below handles.
    QByteArray bytes;
    if (damage == u"garbage"_s) {
        bytes = "<html>not a record</html>";
    } else if (damage == u"truncated"_s) {
        bytes = valid.left(valid.size() / 2);
    } else if (damage == u"trailing"_s) {
        // The front part is a complete, valid record, so this row catches a reader that stops at
        // the end of the first object and ignores the rest.
        bytes = valid + "{}";
    } else if (damage != u"empty"_s) {
        if (damage == u"no scrubber"_s)
            object.remove(u"scrubber"_s);
        else if (damage == u"wrong type"_s)
            object.insert(u"total_pages_in_chapter"_s, QString::number(truth.totalPagesInChapter));
        else if (damage == u"null title"_s)
            object.insert(u"chapter_title"_s, QJsonValue::Null);
        else if (damage == u"two kinds"_s)
            object.insert(u"transcript"_s,
                          QJsonArray{QJsonObject{{u"action"_s, QJsonObject{{u"_0"_s, u"a"_s}}},
                                                 {u"caption"_s, QJsonObject{{u"_0"_s, u"b"_s}}}}});
        bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    }
    // The client itself names the file, so the damaged bytes land where it will look for this
    // page.
    const QString file = *m_client->pageFile(key);
    QVERIFY(plant(file, bytes));

    const auto result = fetchPage(key);
    QCOMPARE(outcome(result), u"ok"_s);
    // One request shows that the planted file was rejected. The checks after it show that the
    // caller gets the fetched record and that the damaged file was replaced by a readable one.
    QCOMPARE(m_site.requestCount(pagePath(u"12"_s, 4)), 1);
    QCOMPARE(result->toCompactJson(), valid);
    const auto rewritten = PageMetadata::fromJsonBytes(readAll(file));
    QVERIFY(rewritten.ok());
    QCOMPARE(rewritten->toCompactJson(), valid);
}

void SiteClientTest::failedFetchWritesNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("chapter");
    // The LL suffix in the rows matters: Qt Test requires the streamed type to match the column's,
    // and a plain 4 would be an int.
    QTest::addColumn<qint64>("page");
    // Rows store their values through Qt's meta-type system, which is why Fault is declared to it
    // at the top of the file.
    QTest::addColumn<SampleSite::Fault>("fault");
    QTest::addColumn<QString>("expected");

    using F = SampleSite::Fault;
    // One code for several answers: an error status, a page the site lacks and a 200 without
    // content. A dropped connection is told apart, as transport.
    const QString gone = u"resourceUnavailable"_s;
    const QString transport = u"transport"_s;
    QTest::addRow("page 404") << u"page"_s << u"12"_s << 4LL << F{.status = 404} << gone;
    QTest::addRow("page the site does not have") << u"page"_s << u"1"_s << 999999LL << F{} << gone;
    QTest::addRow("page 500") << u"page"_s << u"12"_s << 4LL << F{.status = 500} << gone;
    QTest::addRow("page connection dropped")
        << u"page"_s << u"12"_s << 4LL << F{.dropConnection = true} << transport;
    QTest::addRow("page 200 with an empty body")
        << u"page"_s << u"12"_s << 4LL << F{.emptyBody = true} << gone;
    QTest::addRow("page one byte over the cap")
        << u"page"_s << u"12"_s << 4LL << F{.oversizeBytes = VOSClient::maxPageBytes + 1} << u"tooLarge"_s;
    // This body has no end, so the client cannot wait for it to finish before measuring; it has to
    // give up while still receiving.
    QTest::addRow("page that never ends")
        << u"page"_s << u"12"_s << 4LL << F{.endlessBody = true} << u"tooLarge"_s;
    QTest::addRow("thumbnail 404") << u"thumb"_s << u"12"_s << 4LL << F{.status = 404} << gone;
    QTest::addRow("thumbnail the site does not have") << u"thumb"_s << u"12"_s << 999LL << F{} << gone;
    QTest::addRow("thumbnail 500") << u"thumb"_s << u"12"_s << 4LL << F{.status = 500} << gone;
    QTest::addRow("thumbnail connection dropped")
        << u"thumb"_s << u"12"_s << 4LL << F{.dropConnection = true} << transport;
    QTest::addRow("thumbnail 200 with an empty body")
        << u"thumb"_s << u"12"_s << 4LL << F{.emptyBody = true} << gone;
    QTest::addRow("thumbnail over the image cap")
        << u"thumb"_s << u"12"_s << 4LL << F{.oversizeBytes = VOSClient::maxImageBytes + 1} << u"tooLarge"_s;
}

void SiteClientTest::everyRequestEnds_data()
{
    QTest::addColumn<QString>("kind");
    // A name and not a Fault, because the redirect targets are built from the site's addresses and
    // the path under test, which the test body puts together.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("expected");

    // A server that never answers after a redirect, or that answers a byte at a time, is ended by the
    // deadline; a redirect to a host the site never uses is refused at once.
    // An image that cannot be had is "no such image" whatever the reason, once both types failed.
    for (const QString &kind : {u"page"_s, u"image"_s}) {
        const bool page = kind == u"page"_s;
        QTest::addRow("%s: redirect to a silent server", qPrintable(kind))
            << kind << u"silent"_s << (page ? u"transport"_s : u"fileDoesNotExist"_s);
        QTest::addRow("%s: slow drip", qPrintable(kind))
            << kind << u"drip"_s << (page ? u"transport"_s : u"fileDoesNotExist"_s);
        QTest::addRow("%s: redirect to another host", qPrintable(kind))
            << kind << u"elsewhere"_s << (page ? u"crossHostRedirect"_s : u"fileDoesNotExist"_s);
        QTest::addRow("%s: redirect on the same site", qPrintable(kind)) << kind << u"same"_s << u"ok"_s;
    }
}

void SiteClientTest::everyRequestEnds()
{
    QFETCH(QString, kind);
    QFETCH(QString, fault);
    QFETCH(QString, expected);

    // The limits are static, so the new client made by the next init() would not bring them back.
    // The guard restores them even when a failed comparison returns early from the test.
    const VOSClient::Limits before = VOSClient::requestLimits();
    VOSClient::setRequestLimits({std::chrono::milliseconds(1500), std::chrono::milliseconds(2500),
                                 std::chrono::milliseconds(1500), std::chrono::milliseconds(2500)});
    const auto restore = qScopeGuard([&] { VOSClient::setRequestLimits(before); });

    const PageKey key(u"12"_s, 4);
    const QString base = kind == u"page"_s ? m_site.siteBase() : m_site.assetBase();
    // An image is tried as PNG and then as JPEG, so both paths get the fault; otherwise the JPEG
    // would be served and the failure would stay hidden.
    const QStringList paths = kind == u"page"_s ? QStringList{pagePath(u"12"_s, 4)}
                                                : QStringList{u"/comics/12/4.png"_s, u"/comics/12/4.jpg"_s};
    for (const QString &path : paths) {
        SampleSite::Fault f;
        // A byte every 400 ms leaves gaps shorter than any of the limits set above, so silence
        // alone cannot end a drip. The same-site case turns /c12/p4 into /c12/p5, and localhost
        // reaches the same machine under another host name, so the refusal depends on the name.
        if (fault == u"silent"_s)
            f.redirectTo = m_site.silentBase() + path;
        else if (fault == u"drip"_s)
            f.dripMs = 400;
        else if (fault == u"elsewhere"_s)
            f.redirectTo = QString(base).replace(u"127.0.0.1"_s, u"localhost"_s) + path + u"?x=1"_s;
        else // the next page's address on the same site: a redirect the site may well use
            f.redirectTo = base + QString(path).replace(u'4', u'5');
        m_site.setFault(path, f);
    }

    QElapsedTimer clock;
    // Only the fetch is timed. The floor of 2000 ms further down lies between the two limits in
    // use: a request ended after 1500 ms fails it, one ended after 2500 ms passes.
    clock.start();
    const QString result = kind == u"page"_s ? outcome(fetchPage(key)) : outcome(fetchPanel(key, false));
    QCOMPARE(result, expected);
    // Every hanging case was ended by the overall deadline; the inactivity timeout alone never ends it.
    if (expected == u"transport"_s)
        QVERIFY2(clock.elapsed() >= 2000, qPrintable(QString::number(clock.elapsed())));
}

void SiteClientTest::failedFetchWritesNothing()
{
    QFETCH(QString, kind);
    QFETCH(QString, chapter);
    QFETCH(qint64, page);
    QFETCH(SampleSite::Fault, fault);
    QFETCH(QString, expected);

    const QString path = kind == u"page"_s ? pagePath(chapter, page) : thumbPath(chapter, page);
    // Rows with a default Fault leave the answer to the sample site, which has no such page or
    // thumbnail.
    m_site.setFault(path, fault);
    const QString result =
        kind == u"page"_s ? outcome(fetchPage(PageKey(chapter, page))) : outcome(fetchThumb(chapter, page));
    QCOMPARE(result, expected);
    // The client must not retry by itself; the one extra request that is allowed comes from Qt
    // after a dropped connection.
    QVERIFY(askedOnce(m_site.requestCount(path), fault));
    QCOMPARE(filesUnder(m_cacheDir), QStringList());
}

void SiteClientTest::pageAtTheSizeCapIsRead()
{
    // The cap refuses what is larger, not what is exactly as large.
    m_site.setFault(pagePath(u"12"_s, 4), {.oversizeBytes = VOSClient::maxPageBytes});
    // Together with the row in failedFetchWritesNothing_data that is one byte larger, this pins
    // the limit from both sides.
    const auto result = fetchPage(PageKey(u"12"_s, 4));
    QCOMPARE(outcome(result), u"ok"_s);
    QCOMPARE(result->chapterTitle, u"Tea for Twelve"_s);
    QCOMPARE(filesUnder(m_cacheDir), QStringList{u"pages/c12/p4.json"_s});
}

void SiteClientTest::latin1PageIsRead()
{
    m_site.setFault(pagePath(u"12"_s, 4), {.latin1Body = true});
    const auto result = fetchPage(PageKey(u"12"_s, 4));
    QCOMPARE(outcome(result), u"ok"_s);
    // The expected record is parsed from the UTF-8 bytes while the site sent Latin-1. Without a
    // letter beyond ASCII both encodings would be the same bytes, and the test could not tell
    // whether the client had converted anything.
    const PageMetadata truth = parsedFromSite(u"12"_s, 4);
    // Every sample page names a place with a Latin-1 letter in its alternative text.
    QVERIFY(std::any_of(truth.altText.cbegin(), truth.altText.cend(),
                        [](QChar c) { return c.unicode() > 0x7f; }));
    QCOMPARE(result->altText, truth.altText);
    QCOMPARE(result->toCompactJson(), truth.toCompactJson());
    QCOMPARE(filesUnder(m_cacheDir), QStringList{u"pages/c12/p4.json"_s});
}

void SiteClientTest::panelTypeAndCache_data()
{
    QTest::addColumn<QString>("chapter");
    QTest::addColumn<qint64>("page");
    QTest::addColumn<bool>("retina");
    QTest::addColumn<QString>("type");

    QTest::addRow("PNG page") << u"12"_s << 4LL << false << u"png"_s;
    QTest::addRow("PNG page, high resolution") << u"12"_s << 4LL << true << u"png"_s;
    QTest::addRow("spread") << u"12"_s << 10LL << false << u"png"_s;
    QTest::addRow("every seventh page is JPEG") << u"12"_s << 7LL << false << u"jpg"_s;
    QTest::addRow("intermission is JPEG") << u"12.5"_s << 3LL << false << u"jpg"_s;
    QTest::addRow("intermission, high resolution") << u"12.5"_s << 3LL << true << u"jpg"_s;
}

void SiteClientTest::panelTypeAndCache()
{
    QFETCH(QString, chapter);
    QFETCH(qint64, page);
    QFETCH(bool, retina);
    QFETCH(QString, type);
    const PageKey key(chapter, page);

    const auto first = fetchPanel(key, retina);
    QCOMPARE(outcome(first), u"ok"_s);
    QCOMPARE(first->type, type);
    // Decoding the bytes shows that a real image arrived, and its size shows that it has the
    // resolution that was asked for.
    QCOMPARE(QImage::fromData(first->data).size(), SampleSite::pageImageSize(chapter, page, retina));
    // PNG is tried first for every page, so JPEG pages cost two requests: one for the missing PNG
    // and one for the JPEG. A PNG page must not ask for the JPEG at all.
    QCOMPARE(m_site.requestCount(imagePath(chapter, page, retina, u"png"_s)), 1);
    QCOMPARE(m_site.requestCount(imagePath(chapter, page, retina, u"jpg"_s)), type == u"jpg"_s ? 1 : 0);

    const QString suffix = retina ? u"@2x"_s : QString();
    QCOMPARE(filesUnder(m_cacheDir),
             QStringList{u"panels/c%1/p%2%3.%4"_s.arg(chapter).arg(page).arg(suffix, type)});
    QCOMPARE(readAll(*m_client->panelFile(key, retina, type)), first->data);

    m_site.resetCounts();
    const auto second = fetchPanel(key, retina);
    QCOMPARE(outcome(second), u"ok"_s);
    // For JPEG pages this means that the stored JPEG is found before the PNG is asked for again.
    QCOMPARE(m_site.totalRequestCount(), 0);
    QCOMPARE(second->type, type);
    QCOMPARE(second->data, first->data);
}

void SiteClientTest::panelMisses_data()
{
    QTest::addColumn<SampleSite::Fault>("pngFault");
    QTest::addColumn<SampleSite::Fault>("jpgFault");
    // Holds the image type when a fetch should succeed and the error name when it should not, so
    // one column covers both.
    QTest::addColumn<QString>("expected");

    using F = SampleSite::Fault;
    const QString none = u"fileDoesNotExist"_s;
    QTest::addRow("empty PNG, JPEG served") << F{.emptyBody = true} << F{} << u"jpg"_s;
    QTest::addRow("PNG 500, JPEG served") << F{.status = 500} << F{} << u"jpg"_s;
    // 203 is in the success range, yet the client is expected to refuse its body and go on to the
    // JPEG.
    QTest::addRow("PNG 203, JPEG served") << F{.status = 203} << F{} << u"jpg"_s;
    QTest::addRow("PNG dropped, JPEG served") << F{.dropConnection = true} << F{} << u"jpg"_s;
    QTest::addRow("PNG over the cap, JPEG served")
        << F{.oversizeBytes = VOSClient::maxImageBytes + 1} << F{} << u"jpg"_s;
    QTest::addRow("both empty") << F{.emptyBody = true} << F{.emptyBody = true} << none;
    QTest::addRow("both 404") << F{.status = 404} << F{.status = 404} << none;
    QTest::addRow("PNG over the cap, JPEG dropped")
        << F{.oversizeBytes = VOSClient::maxImageBytes + 1} << F{.dropConnection = true} << none;
}

void SiteClientTest::panelMisses()
{
    QFETCH(SampleSite::Fault, pngFault);
    QFETCH(SampleSite::Fault, jpgFault);
    QFETCH(QString, expected);
    const PageKey key(u"12"_s, 4);
    m_site.setFault(imagePath(u"12"_s, 4, false, u"png"_s), pngFault);
    m_site.setFault(imagePath(u"12"_s, 4, false, u"jpg"_s), jpgFault);

    const auto result = fetchPanel(key, false);
    QCOMPARE(result.ok() ? result->type : outcome(result), expected);
    // The PNG faults all make that attempt fail, so the JPEG must be asked for in every row as
    // well. askedOnce() allows for the repeat after a dropped connection.
    QVERIFY(askedOnce(m_site.requestCount(imagePath(u"12"_s, 4, false, u"png"_s)), pngFault));
    QVERIFY(askedOnce(m_site.requestCount(imagePath(u"12"_s, 4, false, u"jpg"_s)), jpgFault));
    QCOMPARE(filesUnder(m_cacheDir), result.ok() ? QStringList{u"panels/c12/p4.jpg"_s} : QStringList());
}

void SiteClientTest::otherResolutionIsNeverServed_data()
{
    QTest::addColumn<bool>("retina");
    QTest::addColumn<bool>("siteHasIt");

    QTest::addRow("high resolution asked, normal cached") << true << true;
    QTest::addRow("high resolution asked and missing, normal cached") << true << false;
    QTest::addRow("normal asked and missing, high resolution cached") << false << false;
}

void SiteClientTest::otherResolutionIsNeverServed()
{
    QFETCH(bool, retina);
    QFETCH(bool, siteHasIt);
    const PageKey key(u"12"_s, 4);
    // Not an image on purpose: if these bytes were ever served, both the comparison of the data
    // and the decoded size would show it.
    const QByteArray other = "the other resolution, cached earlier";
    QVERIFY(plant(*m_client->panelFile(key, !retina, u"png"_s), other));
    if (!siteHasIt) {
        m_site.setFault(imagePath(u"12"_s, 4, retina, u"png"_s), {.status = 404});
        m_site.setFault(imagePath(u"12"_s, 4, retina, u"jpg"_s), {.status = 404});
    }

    const auto result = fetchPanel(key, retina);
    // The request proves that the file of the other resolution was not taken as the answer,
    // whether or not the site then has the image.
    QCOMPARE(m_site.requestCount(imagePath(u"12"_s, 4, retina, u"png"_s)), 1);
    if (!siteHasIt) {
        QCOMPARE(outcome(result), u"fileDoesNotExist"_s);
        // A failed result has no data to look at, so the checks below are for the row in which the
        // site delivers.
        return;
    }
    QCOMPARE(outcome(result), u"ok"_s);
    QVERIFY(result->data != other);
    QCOMPARE(QImage::fromData(result->data).size(), SampleSite::pageImageSize(u"12"_s, 4, retina));
    QCOMPARE(readAll(*m_client->panelFile(key, !retina, u"png"_s)), other);
}

void SiteClientTest::deleteChapterDataRemovesOneChapter()
{
    // "12" is a prefix of "12.5", so a deletion that matched folder names by their beginning would
    // take the neighbour too.
    for (const QString &chapter : {u"12"_s, u"12.5"_s}) {
        for (qint64 page : {1, 2}) {
            const PageKey key(chapter, page);
            QCOMPARE(outcome(fetchPage(key)), u"ok"_s);
            QCOMPARE(outcome(fetchPanel(key, false)), u"ok"_s);
            QCOMPARE(outcome(fetchThumb(chapter, page)), u"ok"_s);
        }
    }
    const QStringList before = entriesUnder(m_cacheDir);
    QStringList expected;
    for (const QString &entry : before) {
        // The second part of the path is the chapter folder: "pages/c12/p1.json" gives c12 and is
        // dropped, and so is "pages/c12" itself. "pages" has no second part and is kept, so the
        // area folders have to survive.
        if (entry.section(u'/', 1, 1) != u"c12"_s)
            expected.append(entry);
    }
    // These two checks guard the list itself: the neighbour must be in it and something must have
    // been taken out, or the comparison after the deletion would mean little.
    QVERIFY(expected.contains(u"pages/c12.5/p2.json"_s));
    QVERIFY(expected.size() < before.size());

    // A chapter that was never fetched has nothing to lose, and nobody else loses anything either.
    QCoro::waitFor(m_client->deleteChapterData(u"77"_s));
    QCOMPARE(entriesUnder(m_cacheDir), before);

    QCoro::waitFor(m_client->deleteChapterData(u"12"_s));
    QCOMPARE(entriesUnder(m_cacheDir), expected);
    for (const QString &area : {u"pages"_s, u"panels"_s, u"thumbs"_s})
        QVERIFY(!QFileInfo::exists(m_cacheDir + u'/' + area + u"/c12"_s));
}

void SiteClientTest::hostileChapterIdsTouchNothing_data()
{
    QTest::addColumn<QString>("chapter");

    QTest::addRow("empty") << QString();
    QTest::addRow("dot") << u"."_s;
    QTest::addRow("dot dot") << u".."_s;
    // With the folder prefix this becomes "c../x", which is a folder named "c.." and not a step
    // upwards; the planted file of that name shows whether it was touched.
    QTest::addRow("parent, then a name") << u"../x"_s;
    // Placed after cache/pages/c, the three steps up lead to cache/pages, then cache, then the
    // temporary folder, so the path ends at x beside the cache.
    QTest::addRow("climbing out of the cache") << u"/../../../x"_s;
    QTest::addRow("slash") << u"a/b"_s;
    QTest::addRow("backslash") << u"a\\b"_s;
    QTest::addRow("NUL after a real id") << QString(u"12"_s + QChar(0));
    QTest::addRow("tab") << u"tab\there"_s;
    QTest::addRow("DEL") << QString(QChar(0x7f));
}

void SiteClientTest::hostileChapterIdsTouchNothing()
{
    QFETCH(QString, chapter);
    // Where a careless client would read, write or delete for these ids: beside the cache ("x" is what
    // the climbing id reaches), the names "c", "c.", "c.." and "ca/b", and a real chapter a cut at the
    // NUL would hit.
    const QString root = m_root->path();
    for (const QString &file :
         {u"x/keep"_s, u"cache/keep"_s, u"cache/pages/c/keep"_s, u"cache/panels/c/keep"_s,
          u"cache/thumbs/c/keep"_s, u"cache/pages/c./keep"_s, u"cache/pages/c../keep"_s,
          u"cache/pages/c../x/keep"_s, u"cache/pages/ca/b/keep"_s, u"cache/pages/c12/p1.json"_s,
          u"cache/panels/c12/p1.png"_s}) {
        QVERIFY(plant(root + u'/' + file, "planted"));
    }
    // Taken from the temporary folder and not from the cache, so a change beside the cache is seen
    // as well.
    const QStringList before = entriesUnder(root);

    const PageKey key = PageKey::raw(chapter, 1);
    QCOMPARE(outcome(fetchPage(key)), u"badURL"_s);
    QCOMPARE(outcome(fetchPanel(key, false)), u"badURL"_s);
    QCOMPARE(outcome(fetchPanel(key, true)), u"badURL"_s);
    QCOMPARE(outcome(fetchThumb(chapter, 1)), u"badURL"_s);
    // No path may be handed out for such an id, so a caller that works with the files directly has
    // nothing to open.
    QVERIFY(!m_client->pageFile(key));
    QVERIFY(!m_client->panelFile(key, false, u"png"_s));
    QVERIFY(!m_client->thumbFile(chapter, 1));
    // The deletion reports nothing that is checked here; its effect would show in the comparison
    // of the entries below.
    QCoro::waitFor(m_client->deleteChapterData(chapter));

    QCOMPARE(m_site.totalRequestCount(), 0);
    QCOMPARE(entriesUnder(root), before);
    // The list compares names only, so an overwritten file would pass it. This looks at the
    // content of the file that an id cut at the NUL would reach.
    QCOMPARE(readAll(root + u"/cache/pages/c12/p1.json"_s), QByteArray("planted"));
}

void SiteClientTest::cacheSizeFollowsTheFiles()
{
    QCOMPARE(outcome(fetchPage(PageKey(u"12"_s, 4))), u"ok"_s);
    QCOMPARE(outcome(fetchPanel(PageKey(u"12"_s, 4), false)), u"ok"_s);
    // A hidden file counts as used space too. 3000 bytes are enough to show in a figure given in
    // kilobytes.
    QVERIFY(plant(m_cacheDir + u"/.hidden"_s, QByteArray(3000, 'h')));
    const qint64 total = bytesUnder(m_cacheDir);
    QVERIFY(total > 3000);

    const QString size = QCoro::waitFor(m_client->calculateCacheSize());
    QCOMPARE(size, VOSClient::formatByteCount(total));
    QVERIFY(size != u"0 KB"_s);

    QCoro::waitFor(m_client->clearCache());
    // Clearing empties the folder but keeps it. The list after it includes hidden entries, so the
    // planted file must be gone as well.
    QVERIFY(QFileInfo(m_cacheDir).isDir());
    QCOMPARE(entriesUnder(m_cacheDir), QStringList());
    QCOMPARE(QCoro::waitFor(m_client->calculateCacheSize()), u"0 KB"_s);

    // A cleared cache is filled again from the site.
    m_site.resetCounts();
    QCOMPARE(outcome(fetchPage(PageKey(u"12"_s, 4))), u"ok"_s);
    QCOMPARE(m_site.totalRequestCount(), 1);

    // With the folder itself gone, the size must still come back as zero.
    QVERIFY(QDir(m_cacheDir).removeRecursively());
    QCOMPARE(QCoro::waitFor(m_client->calculateCacheSize()), u"0 KB"_s);
}

void SiteClientTest::maintenanceKeepsTheCachePath_data()
{
    QTest::addColumn<bool>("clearing");
    QTest::addRow("clearing the cache") << true;
    QTest::addRow("sizing the cache") << false;
}

void SiteClientTest::maintenanceKeepsTheCachePath()
{
    QFETCH(bool, clearing);
    // A folder apart from m_cacheDir, so the client built for the probe and the one from init() do
    // not work on the same files.
    const QString path = m_root->filePath(u"own"_s);
    // g++ 12 destroys the captures of a lambda written inside a co_await expression twice. A reference
    // dropped that way is storage the client goes on reading: it shows later as a garbled path or a
    // corrupted heap, far from the cause, so it is caught here where it happens.
    QVERIFY(!maintenanceDropsAReference(path, clearing));
}

void SiteClientTest::formatByteCount_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");

    QTest::addRow("nothing") << 0LL << u"0 KB"_s;
    // A size that is not zero must not be shown as "0 KB", so a single byte is already given as 1
    // KB.
    QTest::addRow("one byte is not nothing") << 1LL << u"1 KB"_s;
    QTest::addRow("just under a kilobyte") << 999LL << u"1 KB"_s;
    QTest::addRow("a decimal kilobyte") << 1000LL << u"1 KB"_s;
    QTest::addRow("kilobytes") << 340'000LL << u"340 KB"_s;
    // Units step by 1000, not 1024. Kilobytes are whole, megabytes have one decimal and gigabytes
    // two: 2,340,000,000 divided by 1,000,000,000 is shown as 2.34 GB.
    QTest::addRow("a decimal megabyte") << 1'000'000LL << u"1.0 MB"_s;
    QTest::addRow("megabytes") << 1'500'000LL << u"1.5 MB"_s;
    QTest::addRow("gigabytes") << 2'340'000'000LL << u"2.34 GB"_s;
}

void SiteClientTest::formatByteCount()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(VOSClient::formatByteCount(bytes), text);
}

void SiteClientTest::onlyWebAddressesAreFetched_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected");

    QTest::addRow("page from a file: site") << u"page"_s << u"badURL"_s;
    // The image reports a missing file where the others report a bad address, because a panel
    // fetch gives that one answer once both types have failed.
    QTest::addRow("image from a file: asset host") << u"panel"_s << u"fileDoesNotExist"_s;
    QTest::addRow("thumbnail from a file: asset host") << u"thumb"_s << u"badURL"_s;
}

void SiteClientTest::onlyWebAddressesAreFetched()
{
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    // Real files where the addresses point, so a client that let the network layer read file: URLs
    // would find them.
    const QString local = m_root->filePath(u"local"_s);
    const QByteArray html = SampleSite::pageHtml(u"12"_s, 4, m_site.siteBase(), m_site.assetBase());
    // The planted files follow the paths that pagePath(), imagePath() and thumbPath() build, so a
    // base address plus a path names a file that exists.
    QVERIFY(plant(local + u"/c12/p4"_s, html));
    QVERIFY(plant(local + u"/comics/12/4.png"_s, "local PNG"));
    QVERIFY(plant(local + u"/comics/12/4.jpg"_s, "local JPEG"));
    QVERIFY(plant(local + u"/dynimg/lqthumb/12-4.jpg"_s, "local thumbnail"));
    const QString base = QUrl::fromLocalFile(local).toString();
    QVERIFY(base.startsWith(u"file:///"_s));
    Config::setSiteBase(base);
    Config::setAssetBase(base);

    QString result;
    if (kind == u"page"_s)
        result = outcome(fetchPage(PageKey(u"12"_s, 4)));
    else if (kind == u"panel"_s)
        result = outcome(fetchPanel(PageKey(u"12"_s, 4), false));
    else
        result = outcome(fetchThumb(u"12"_s, 4));
    QCOMPARE(result, expected);
    QCOMPARE(filesUnder(m_cacheDir), QStringList());
}

void SiteClientTest::requestsCarryTheUserAgent_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("requests");

    QTest::addRow("page") << u"page"_s << 1;
    // The recorder answers 404 to everything, so the failed PNG is followed by a request for the
    // JPEG, and both heads are checked.
    QTest::addRow("image, both types") << u"panel"_s << 2;
    QTest::addRow("thumbnail") << u"thumb"_s << 1;
}

void SiteClientTest::requestsCarryTheUserAgent()
{
    QFETCH(QString, kind);
    QFETCH(int, requests);
    // Stands in for the sample site here because this test needs the raw request heads. It is
    // local, so its sockets close when the test ends.
    RequestRecorder recorder;
    QVERIFY(recorder.listen());
    Config::setSiteBase(recorder.base());
    Config::setAssetBase(recorder.base());

    if (kind == u"page"_s)
        QCOMPARE(outcome(fetchPage(PageKey(u"12"_s, 4))), u"resourceUnavailable"_s);
    else if (kind == u"panel"_s)
        QCOMPARE(outcome(fetchPanel(PageKey(u"12"_s, 4), true)), u"fileDoesNotExist"_s);
    else
        QCOMPARE(outcome(fetchThumb(u"12"_s, 4)), u"resourceUnavailable"_s);

    QCOMPARE(recorder.heads().size(), requests);
    const QByteArray agent =
        "inkvale-ios/1.0 (Velvet Orchid Saga iOS Reader; +" + Config::projectUrl().toUtf8() + ')';
    for (const QByteArray &head : recorder.heads()) {
        QVERIFY2(head.startsWith("GET /"), head.constData());
        // The whole value is compared, and as a list, so a second User-Agent header would fail
        // too.
        QCOMPARE(headerValues(head, "User-Agent"), QList<QByteArray>{agent});
        QCOMPARE(headerValues(head, "Cookie"), QList<QByteArray>());
    }
}

void SiteClientTest::wholeChapterReadsAsTheSiteWroteIt()
{
    // The order of this list is taken as the reading order: the neighbours at either end of a
    // chapter are looked up by position in it.
    const QStringList chapters = SampleSite::chapterIds();
    struct Page
    {
        QString chapter;
        qint64 page;
    };
    QList<Page> pages;
    const QString chapter = u"12.5"_s;
    for (qint64 page = 1; page <= SampleSite::availablePages(chapter); ++page)
        pages.append({chapter, page});
    // Added because it is the end of the story so far: no page follows it, and the teaser fields
    // are expected on it alone.
    pages.append({SampleSite::newestChapter(), SampleSite::newestPage()});
    QCOMPARE(pages.constLast().chapter, u"120"_s);

    for (const Page &p : pages) {
        const QString where = u"%1-%2"_s.arg(p.chapter).arg(p.page);
        const qsizetype index = chapters.indexOf(p.chapter);
        const int available = SampleSite::availablePages(p.chapter);
        const bool newest = p.chapter == SampleSite::newestChapter() && p.page == SampleSite::newestPage();

        const auto result = fetchPage(PageKey(p.chapter, p.page));
        QVERIFY2(result.ok(), qPrintable(where));
        const PageMetadata &record = result.value();
        QCOMPARE(m_site.requestCount(pagePath(p.chapter, p.page)), 1);
        QCOMPARE(record.key, PageKey(p.chapter, p.page));
        QCOMPARE(record.chapterTitle, SampleCatalogue::shared().chapter(p.chapter)->title);
        QCOMPARE(record.totalPagesInChapter, qint64(SampleSite::totalPages(p.chapter)));
        QCOMPARE(record.imageURL, m_site.assetBase() + SampleSite::pageImagePath(p.chapter, p.page));
        const QSize size = SampleSite::pageImageSize(p.chapter, p.page);
        QCOMPARE(QSize(int(record.imageWidth), int(record.imageHeight)), size);

        // The first page of a chapter leads back to the last available page of the chapter before
        // it. That looks up index - 1, so the first page of the very first chapter must not be put
        // on the list.
        const std::optional<PageKey> prev =
            p.page > 1 ? std::optional(PageKey(p.chapter, p.page - 1))
                       : std::optional(PageKey(chapters.at(index - 1),
                                               SampleSite::availablePages(chapters.at(index - 1))));
        std::optional<PageKey> next;
        // What is available decides here, not the chapter's total. Past the last available page
        // comes page 1 of the next chapter, and after the last chapter the value stays empty.
        if (p.page < available)
            next = PageKey(p.chapter, p.page + 1);
        else if (index + 1 < chapters.size())
            next = PageKey(chapters.at(index + 1), 1);
        QCOMPARE(record.prevPage, prev);
        QCOMPARE(record.nextPage, next);
        QCOMPARE(newest, !next.has_value());

        // One entry for each available page, numbered from 1 without gaps and in order.
        QCOMPARE(record.scrubber.size(), qsizetype(available));
        for (qsizetype i = 0; i < record.scrubber.size(); ++i)
            QCOMPARE(record.scrubber.at(i).page, qint64(i + 1));

        QCOMPARE(record.teaserPreviewURL.has_value(), newest);
        QCOMPARE(record.teaserQuote.has_value(), newest);
        if (newest) {
            // The teaser belongs to the page after the newest one, hence the + 1.
            QCOMPARE(*record.teaserPreviewURL,
                     u"%1/dynimg/teaser/%2-%3.jpg"_s.arg(m_site.assetBase(), p.chapter).arg(p.page + 1));
            QVERIFY(!record.teaserQuote->text.isEmpty());
            QCOMPARE(record.upcomingPages, std::optional<qint64>(14));
        } else {
            QVERIFY(!record.upcomingPages);
        }

        const auto cached = PageMetadata::fromJsonBytes(readAll(*m_client->pageFile(record.key)));
        QVERIFY(cached.ok());
        // Read back from disk and compared as a whole record, so a field that got lost or changed
        // on the way through JSON would show here.
        QCOMPARE(cached.value(), record);
    }
}

// Creates a QCoreApplication, which gives the network and the coroutines their event loop without
// needing a display; QImage works without one. The .moc file is included because the Q_OBJECT
// class is defined in this source file.
QTEST_GUILESS_MAIN(SiteClientTest)
#include "SiteClientTest.moc"
