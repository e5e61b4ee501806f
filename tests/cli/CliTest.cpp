// inkvale-cli as a script sees it: the built program, run against the sample site with its own cache
// directory, judged by exit status, standard output and standard error.

#include "SampleSite.h"
#include "site/SiteError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(SampleSite::Fault)

namespace {

struct Run
{
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

QByteArray readFixture(const QString &name)
{
    QFile file(QString::fromUtf8(INKVALE_FIXTURES_DIR) + u'/' + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString describe(SiteError::Code code)
{
    return SiteError::make(code).description;
}

} // namespace

class CliTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void pagePrintsOneCompactRecord();
    void failuresExitNonZero_data();
    void failuresExitNonZero();
    void helpListsTheCommands();
    void parseMatchesTheGoldenRecord_data();
    void parseMatchesTheGoldenRecord();
    void chaptersOfAVolume_data();
    void chaptersOfAVolume();
    void cacheSizeAndClear();
    void trackerCommands();
    void damagedStateIsKeptAndReported();
    void downloadsAndDeletes();

private:
    enum class Site
    {
        sample,
        /// The build's own addresses, which the golden records were made with.
        built,
    };
    Run run(const QStringList &arguments, const QByteArray &input = {}, Site site = Site::sample);
    [[nodiscard]] QString cacheDir() const { return m_home->filePath(u"cache/inkvale"_s); }
    [[nodiscard]] QString statePath() const
    {
        return m_home->filePath(u"data/inkvale/inkvale_reader_state.json"_s);
    }
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    SampleSite m_site;
    std::unique_ptr<QTemporaryDir> m_home;
};

void CliTest::initTestCase()
{
    QVERIFY(QFileInfo(QString::fromUtf8(INKVALE_CLI_EXE)).isExecutable());
    QVERIFY(m_site.listen());
}

void CliTest::init()
{
    m_site.reset();
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
}

void CliTest::cleanup()
{
    m_home.reset();
}

Run CliTest::run(const QStringList &arguments, const QByteArray &input, Site site)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (site == Site::sample) {
        environment.insert(u"INKVALE_SITE_BASE"_s, m_site.siteBase());
        environment.insert(u"INKVALE_ASSET_BASE"_s, m_site.assetBase());
    } else {
        environment.remove(u"INKVALE_SITE_BASE"_s);
        environment.remove(u"INKVALE_ASSET_BASE"_s);
    }
    environment.insert(u"XDG_CACHE_HOME"_s, m_home->filePath(u"cache"_s));
    environment.insert(u"XDG_DATA_HOME"_s, m_home->filePath(u"data"_s));
    environment.insert(u"XDG_CONFIG_HOME"_s, m_home->filePath(u"config"_s));
    // Freed memory is overwritten in the program, so a use after free shows in its output instead of
    // passing by the luck of the allocator.
    environment.insert(u"GLIBC_TUNABLES"_s, u"glibc.malloc.tcache_count=0"_s);
    environment.insert(u"MALLOC_PERTURB_"_s, u"165"_s);
    process.setProcessEnvironment(environment);

    QSignalSpy finished(&process, &QProcess::finished);
    process.start(QString::fromUtf8(INKVALE_CLI_EXE), arguments);
    Run result;
    if (!process.waitForStarted())
        return result;
    process.write(input);
    process.closeWriteChannel();
    // The site answers from this process's event loop: wait by running it, never by blocking it.
    result.finished = !finished.isEmpty() || finished.wait(15000);
    if (!result.finished) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

void CliTest::pagePrintsOneCompactRecord()
{
    const Run first = run({u"page"_s, u"120"_s, u"22"_s});
    QVERIFY(first.finished);
    QCOMPARE(first.exitCode, 0);
    QCOMPARE(first.err, QByteArray());
    QVERIFY(first.out.endsWith('\n'));
    QCOMPARE(first.out.count('\n'), qsizetype(1));

    const QByteArray line = first.out.chopped(1);
    QJsonParseError error;
    const QJsonObject record = QJsonDocument::fromJson(line, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(record.value("key"_L1).toObject(), (QJsonObject{{u"chapter"_s, u"120"_s}, {u"page"_s, 22}}));
    QCOMPARE(record.value("chapter_title"_L1).toString(), u"The Long Table"_s);
    QCOMPARE(record.value("upcoming_pages"_L1).toInteger(), 14LL);
    QVERIFY(!record.contains("next_page"_L1));
    // Compact: the same record written without any whitespace between tokens is as long.
    QCOMPARE(line.size(), QJsonDocument(record).toJson(QJsonDocument::Compact).size());
    QCOMPARE(m_site.requestCount(u"/c120/p22"_s), 1);

    // The record went to the cache below XDG_CACHE_HOME, and the next run reads it from there.
    QVERIFY(QFileInfo::exists(cacheDir() + u"/pages/c120/p22.json"_s));
    m_site.resetCounts();
    const Run second = run({u"page"_s, u"120"_s, u"22"_s});
    QCOMPARE(second.exitCode, 0);
    QCOMPARE(second.out, first.out);
    QCOMPARE(m_site.totalRequestCount(), 0);
}

void CliTest::failuresExitNonZero_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<SampleSite::Fault>("fault");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    using F = SampleSite::Fault;
    const QString fixture = QString::fromUtf8(INKVALE_FIXTURES_DIR) + u"/pages/c12-p4.html"_s;
    QTest::addRow("page the site does not have") << QStringList{u"page"_s, u"1"_s, u"999999"_s} << F{} << 1
                                                 << describe(SiteError::Code::resourceUnavailable);
    QTest::addRow("page answered 200 and empty")
        << QStringList{u"page"_s, u"12"_s, u"4"_s} << F{.emptyBody = true} << 1
        << describe(SiteError::Code::resourceUnavailable);
    QTest::addRow("connection dropped")
        << QStringList{u"page"_s, u"12"_s, u"4"_s} << F{.dropConnection = true} << 1 << QString();
    QTest::addRow("chapter id that climbs out")
        << QStringList{u"page"_s, u"../x"_s, u"1"_s} << F{} << 1 << describe(SiteError::Code::badURL);
    QTest::addRow("page number in words")
        << QStringList{u"page"_s, u"1"_s, u"two"_s} << F{} << 2 << QString();
    QTest::addRow("page without its number") << QStringList{u"page"_s, u"1"_s} << F{} << 2 << QString();
    QTest::addRow("unknown command") << QStringList{u"bogus"_s} << F{} << 2 << u"bogus"_s;
    QTest::addRow("volume past the last")
        << QStringList{u"chapters"_s, u"--volume"_s, u"7"_s} << F{} << 2 << QString();
    QTest::addRow("volume in words") << QStringList{u"chapters"_s, u"--volume"_s, u"two"_s} << F{} << 2
                                     << QString();
    QTest::addRow("volume without a value")
        << QStringList{u"chapters"_s, u"--volume"_s} << F{} << 2 << QString();
    QTest::addRow("cache without a verb") << QStringList{u"cache"_s} << F{} << 2 << QString();
    QTest::addRow("cache with an unknown verb")
        << QStringList{u"cache"_s, u"purge"_s} << F{} << 2 << QString();
    QTest::addRow("parse without a page")
        << QStringList{u"parse"_s, u"--chapter"_s, u"12"_s, fixture} << F{} << 2 << QString();
    QTest::addRow("parse of a missing file")
        << QStringList{u"parse"_s, u"--chapter"_s, u"12"_s, u"--page"_s, u"4"_s, fixture + u".missing"_s}
        << F{} << 1 << QString();
}

void CliTest::failuresExitNonZero()
{
    QFETCH(QStringList, arguments);
    QFETCH(SampleSite::Fault, fault);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    m_site.setFault(SampleSite::anyPath(), fault);

    const Run result = run(arguments);
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(result.err.startsWith("inkvale-cli: "), result.err.constData());
    QVERIFY2(result.err.contains(message.toUtf8()), result.err.constData());
    QCOMPARE(result.out, QByteArray());
    QVERIFY(!QFileInfo::exists(cacheDir() + u"/pages"_s));
}

void CliTest::helpListsTheCommands()
{
    const Run asked = run({u"--help"_s});
    QCOMPARE(asked.exitCode, 0);
    // Without a command the same list is shown, but the run is a usage error.
    const Run bare = run({});
    QCOMPARE(bare.exitCode, 2);
    for (const char *usage :
         {"page C P", "parse --chapter C --page P FILE|-", "chapters [--volume N]", "cache size|clear"}) {
        QVERIFY2(asked.out.contains(usage), usage);
        QVERIFY2(bare.out.contains(usage) || bare.err.contains(usage), usage);
    }
}

void CliTest::parseMatchesTheGoldenRecord_data()
{
    QTest::addColumn<QString>("chapter");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<bool>("fromStdin");

    QTest::addRow("file") << u"12"_s << u"4"_s << u"c12-p4"_s << false;
    QTest::addRow("standard input") << u"12"_s << u"4"_s << u"c12-p4"_s << true;
    QTest::addRow("intermission spelled with dot") << u"23dot5"_s << u"6"_s << u"c23.5-p6"_s << false;
}

void CliTest::parseMatchesTheGoldenRecord()
{
    QFETCH(QString, chapter);
    QFETCH(QString, page);
    QFETCH(QString, fixture);
    QFETCH(bool, fromStdin);
    const QString html = QString::fromUtf8(INKVALE_FIXTURES_DIR) + u"/pages/"_s + fixture + u".html"_s;
    const QJsonObject golden =
        QJsonDocument::fromJson(readFixture(u"golden/"_s + fixture + u".json"_s)).object();
    QVERIFY(!golden.isEmpty());

    const QStringList arguments{u"parse"_s,  u"--chapter"_s, chapter,
                                u"--page"_s, page,           fromStdin ? u"-"_s : html};
    // Root-relative addresses in a page resolve against the site base, as they did for the golden records.
    const Run result = run(
        arguments, fromStdin ? readFixture(u"pages/"_s + fixture + u".html"_s) : QByteArray(), Site::built);
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out.count('\n'), qsizetype(1));
    const QJsonObject parsed = QJsonDocument::fromJson(result.out).object();
    QVERIFY2(parsed == golden, result.out.constData());
}

void CliTest::chaptersOfAVolume_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("volume");
    QTest::addColumn<QString>("firstId");
    QTest::addColumn<QString>("lastId");
    QTest::addColumn<int>("count");

    QTest::addRow("volume 2, opening with an intermission")
        << QStringList{u"chapters"_s, u"--volume"_s, u"2"_s} << u"2"_s << u"23.5"_s << u"48"_s << 26;
    QTest::addRow("volume 6") << QStringList{u"chapters"_s, u"--volume"_s, u"6"_s} << u"6"_s << u"113"_s
                              << u"120"_s << 8;
    QTest::addRow("whole catalogue") << QStringList{u"chapters"_s} << QString() << u"1"_s << u"120"_s << 125;
    QTest::addRow("volume 0 is the whole catalogue")
        << QStringList{u"chapters"_s, u"--volume"_s, u"0"_s} << QString() << u"1"_s << u"120"_s << 125;
}

void CliTest::chaptersOfAVolume()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, volume);
    QFETCH(QString, firstId);
    QFETCH(QString, lastId);
    QFETCH(int, count);

    const Run result = run(arguments);
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    QVERIFY(result.out.endsWith('\n'));
    const QStringList lines = QString::fromUtf8(result.out.chopped(1)).split(u'\n');
    QCOMPARE(lines.size(), qsizetype(count));
    QStringList ids;
    for (const QString &line : lines) {
        const QStringList fields = line.split(u'\t');
        QCOMPARE(fields.size(), qsizetype(4));
        if (!volume.isEmpty())
            QCOMPARE(fields.at(1), volume);
        ids.append(fields.at(0));
    }
    QCOMPARE(ids.constFirst(), firstId);
    QCOMPARE(ids.constLast(), lastId);
    QCOMPARE(ids.removeDuplicates(), qsizetype(0));
    // The catalogue spells one intermission "104dot5"; the listing shows every id canonical.
    QVERIFY(!result.out.contains("dot"));
}

void CliTest::cacheSizeAndClear()
{
    const QRegularExpression kilobytes(u"^[1-9][0-9]* KB\n$"_s);
    const Run empty = run({u"cache"_s, u"size"_s});
    QCOMPARE(empty.exitCode, 0);
    QCOMPARE(empty.out, QByteArray("0 KB\n"));

    QCOMPARE(run({u"page"_s, u"12"_s, u"4"_s}).exitCode, 0);
    const Run filled = run({u"cache"_s, u"size"_s});
    QCOMPARE(filled.exitCode, 0);
    QVERIFY2(kilobytes.match(QString::fromUtf8(filled.out)).hasMatch(), filled.out.constData());

    const Run cleared = run({u"cache"_s, u"clear"_s});
    QVERIFY(cleared.finished);
    QVERIFY(!QFileInfo::exists(cacheDir() + u"/pages/c12/p4.json"_s));
    QVERIFY(QFileInfo(cacheDir()).isDir());
    QCOMPARE(cleared.exitCode, 0);
    QCOMPARE(cleared.out, "Cache cleared: " + cacheDir().toUtf8() + '\n');

    const Run after = run({u"cache"_s, u"size"_s});
    QCOMPARE(after.out, QByteArray("0 KB\n"));
}

void CliTest::trackerCommands()
{
    QCOMPARE(run({u"visit"_s, u"1"_s, u"1"_s}).exitCode, 0);
    QCOMPARE(run({u"visit"_s, u"1"_s, u"2"_s}).exitCode, 0);
    QCOMPARE(
        run({u"cookies"_s}).out,
        QByteArray("VOSLastPageViewed=1-2; VOSPagesRead=2; VOSConsecutivePages=1; VOSReturningVisitor=yes; "
                   "HTTP_IS_RETINA=1\n"));

    const Run imported =
        run({u"import"_s, u"VOSLastPageViewed=75-10; VOSPagesRead=120"_s, u"--no-mark-prior-read"_s});
    QCOMPARE(imported.exitCode, 0);
    QCOMPARE(imported.out, QByteArray("Successfully imported state (Jumped to 75-10)\n"));
    QCOMPARE(run({u"progress"_s, u"75"_s}).out.split('/').first(), QByteArray("10"));
    QCOMPARE(run({u"progress"_s, u"74"_s}).out.split('/').first(), QByteArray("0"));

    const QJsonObject state = QJsonDocument::fromJson(run({u"state"_s}).out).object();
    QCOMPARE(state.value(u"vosPagesRead"_s).toInteger(), 120);
    QCOMPARE(state.value(u"vosLastPageViewed"_s).toString(), u"75-10"_s);
    QCOMPARE(state.value(u"uniquePagesRead"_s).toArray().size(), 12);
    const QJsonObject widget = QJsonDocument::fromJson(run({u"widget"_s}).out).object();
    QCOMPARE(widget.value(u"chapterID"_s).toString(), u"75"_s);
    QCOMPARE(widget.value(u"currentPage"_s).toInteger(), 10);

    const Run empty = run({u"import"_s, u" \n "_s});
    QCOMPARE(empty.exitCode, 1);
    QVERIFY(empty.err.contains("Please enter a cookie string, page URL, or chapter-page ID."));
    QCOMPARE(run({u"mark"_s, u"75"_s, u"--read"_s}).exitCode, 0);
    QVERIFY(run({u"stats"_s}).out.contains("Chapters read:  1"));
    QCOMPARE(run({u"mark"_s, u"999"_s, u"--read"_s}).exitCode, 1);

    // Text of no known form is refused and leaves the state file as it was, byte for byte.
    const QByteArray before = readFile(statePath());
    QVERIFY(!before.isEmpty());
    const Run nothing = run({u"import"_s, u"hello"_s});
    QCOMPARE(nothing.exitCode, 1);
    QVERIFY2(nothing.err.contains(
                 "Nothing to import: paste a cookie string, page URL, chapter-page ID or state JSON."),
             nothing.err.constData());
    QCOMPARE(readFile(statePath()), before);

    // A page address whose query holds "=" is still a page address.
    const Run address = run({u"import"_s, u"https://www.velvetorchid.example/c12/p3?from=archive"_s});
    QCOMPARE(address.out, QByteArray("Successfully imported state (Jumped to 12-3)\n"));
}

void CliTest::damagedStateIsKeptAndReported()
{
    QVERIFY(QDir().mkpath(QFileInfo(statePath()).absolutePath()));
    QFile damaged(statePath());
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    damaged.write("{\"favorites\": [");
    damaged.close();

    const Run first = run({u"state"_s});
    QCOMPARE(first.exitCode, 0);
    QVERIFY2(first.err.contains("inkvale_reader_state.json.corrupt-"), first.err.constData());
    const QStringList aside =
        QDir(QFileInfo(statePath()).absolutePath()).entryList({u"inkvale_reader_state.json.corrupt-*"_s});
    QCOMPARE(aside.size(), 1);
    QCOMPARE(readFile(QFileInfo(statePath()).absolutePath() + u'/' + aside.first()),
             QByteArray("{\"favorites\": ["));

    // Said once; the next change writes a fresh file and leaves the damaged one where it was put.
    QCOMPARE(run({u"visit"_s, u"2"_s, u"3"_s}).err, QByteArray());
    QVERIFY(run({u"state"_s}).err.isEmpty());
    QVERIFY(QFileInfo::exists(QFileInfo(statePath()).absolutePath() + u'/' + aside.first()));
}

void CliTest::downloadsAndDeletes()
{
    const Run downloaded = run({u"download"_s, u"3"_s});
    QCOMPARE(downloaded.exitCode, 0);
    QVERIFY(downloaded.out.contains("3. Salt and Bergamot: downloaded"));
    QCOMPARE(run({u"downloads"_s}).out.split('\t').first(), QByteArray("3"));

    // One page that cannot be had: named on standard error, the chapter stays not downloaded.
    // Fresh settings ask for high-resolution images.
    m_site.setFault(u"/comics/7/2@2x.png"_s, SampleSite::Fault{.status = 404});
    m_site.setFault(u"/comics/7/2@2x.jpg"_s, SampleSite::Fault{.status = 404});
    const Run failed = run({u"download"_s, u"7"_s});
    QCOMPARE(failed.exitCode, 1);
    QVERIFY2(failed.err.contains("page 2 failed"), failed.err.constData());
    QVERIFY(!run({u"downloads"_s}).out.contains("7\t"));

    QCOMPARE(run({u"delete"_s, u"3"_s}).exitCode, 0);
    QVERIFY(run({u"downloads"_s}).out.isEmpty());
    QVERIFY(!QFileInfo::exists(m_home->filePath(u"cache/inkvale/pages/c3"_s)));
    QCOMPARE(run({u"download"_s, u"999"_s}).exitCode, 2);
}

QTEST_GUILESS_MAIN(CliTest)
#include "CliTest.moc"
