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
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

using namespace Qt::StringLiterals;

// Lets a Fault travel in a QVariant, which is how Qt Test stores the columns of a data table. It
// has to stand at global scope and ahead of the first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(SampleSite::Fault)

namespace {

// What one run of the program left behind. The defaults describe a run that never got going:
// finished is false and the exit code is -1, which no test expects, so a failed start cannot pass
// for a result.
struct Run
{
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// A fixture that cannot be opened comes back as an empty array, not as an error, so a caller has
// to check that it got something before comparing with it.
QByteArray readFixture(const QString &name)
{
    QFile file(QString::fromUtf8(INKVALE_FIXTURES_DIR) + u'/' + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Takes the expected wording from SiteError itself, so the tests check which error is reported and
// need no change when its text does.
QString describe(SiteError::Code code)
{
    return SiteError::make(code).description;
}

// Every command, as a script names it.
const QStringList commandNames = {u"cache"_s,    u"chapters"_s,  u"cloud"_s,  u"cookies"_s, u"delete"_s,
                                  u"download"_s, u"downloads"_s, u"import"_s, u"mark"_s,    u"page"_s,
                                  u"parse"_s,    u"progress"_s,  u"state"_s,  u"stats"_s,   u"sync"_s,
                                  u"visit"_s,    u"widget"_s};

// A pseudo-terminal for the program's standard output, so it decides as it does in a real terminal.
class Terminal
{
public:
    // Opens the master side and makes it non-blocking, so that drain() can read until nothing is
    // left without hanging. If any step fails the constructor returns early with the name still
    // empty and no notifier; run() checks the name for that. O_NOCTTY keeps the device from
    // becoming the controlling terminal of the test process.
    Terminal()
        : m_master(::posix_openpt(O_RDWR | O_NOCTTY))
    {
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return;
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        // ptsname() answers in a buffer it may use again, so the name is copied at once.
        m_name = QString::fromLocal8Bit(::ptsname(m_master));
        // Output is taken off while run() spins the event loop. Without this a long output could
        // fill the terminal's buffer, and the program would block in its write and never finish.
        m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { drain(); });
    }
    ~Terminal()
    {
        // The notifier goes first, because it must not keep watching a descriptor that has been
        // closed.
        m_notifier.reset();
        if (m_master >= 0)
            ::close(m_master);
    }
    // The object owns the descriptor and the notifier's handler holds its address, so a copy would
    // close the descriptor twice.
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    /// The device the program writes to; empty when no terminal could be had.
    [[nodiscard]] QString name() const { return m_name; }
    /// What arrived, with the terminal's line ends turned back into plain ones.
    QByteArray takeOutput()
    {
        // The last bytes may have arrived after the notifier last fired, so they are fetched here
        // before the text is handed over. The notifier is then dropped: the object is good for one
        // run only.
        drain();
        m_notifier.reset();
        return m_output.replace("\r\n", "\n");
    }

private:
    // Reads until the master has no more to give. A short output takes two rounds: the first read
    // appends it, the second returns -1 and ends the loop. When the reason is only that nothing is
    // waiting, the notifier stays on and calls again once more arrives.
    void drain()
    {
        char buffer[4096];
        for (;;) {
            const auto got = ::read(m_master, buffer, sizeof buffer);
            if (got > 0) {
                m_output.append(buffer, got);
                continue;
            }
            // Once the program has gone the terminal reports EIO; keep the notifier from spinning on it.
            if (got < 0 && errno == EIO && m_notifier)
                m_notifier->setEnabled(false);
            return;
        }
    }

    int m_master = -1;
    QString m_name;
    QByteArray m_output;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace

// Each test starts the program afresh through run(), often several times. Nothing is carried
// between those runs in memory: what a later run knows of an earlier one it has read from the
// cache, data and config folders below m_home. The sample site answers from this process and
// counts its requests, which is how tests tell a page fetched from one read from the cache.
class CliTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls initTestCase() once, and init() and cleanup() around every test function and
    // every row of its data table. A slot ending in _data fills the table for the slot of the same
    // name without that ending.
    void initTestCase();
    void init();
    void cleanup();

    void pagePrintsOneCompactRecord();
    void exitCodes_data();
    void exitCodes();
    void helpListsTheCommands();
    void helpTextsKeepEveryEntryOnItsOwnLine_data();
    void helpTextsKeepEveryEntryOnItsOwnLine();
    void jsonIsIndentedOnlyOnATerminal_data();
    void jsonIsIndentedOnlyOnATerminal();
    void parseMatchesTheGoldenRecord_data();
    void parseMatchesTheGoldenRecord();
    void chaptersOfAVolume_data();
    void chaptersOfAVolume();
    void cacheSizeAndClear();
    void trackerCommands();
    void damagedStateIsKeptAndReported();
    void unwritableFilesFailTheCommand_data();
    void unwritableFilesFailTheCommand();
    void downloadsAndDeletes();
    void backupAndRestore();
    void restoreRefusesBadFiles_data();
    void restoreRefusesBadFiles();

private:
    // Chooses the addresses the program works with: those of the local sample site, passed in
    // through the environment, or none passed at all.
    enum class Site
    {
        sample,
        /// The build's own addresses, which the golden records were made with.
        built,
    };
    Run run(const QStringList &arguments, const QByteArray &input = {}, Site site = Site::sample,
            bool terminal = false);
    // These three paths repeat the layout the program uses below the XDG folders that run() sets.
    // If the program moves a file, they have to follow.
    [[nodiscard]] QString cacheDir() const { return m_home->filePath(u"cache/inkvale"_s); }
    [[nodiscard]] QString settingsPath() const { return m_home->filePath(u"config/inkvale/defaults.ini"_s); }
    [[nodiscard]] QString statePath() const
    {
        return m_home->filePath(u"data/inkvale/inkvale_reader_state.json"_s);
    }
    // A missing file and an empty one both read as an empty array; tests that depend on the
    // difference check for content first.
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Serves the whole test run and is only reset between tests, while m_home is made anew for
    // each one.
    SampleSite m_site;
    std::unique_ptr<QTemporaryDir> m_home;
};

// A failure here stops the whole suite, since no test could say anything without the program or
// the site.
void CliTest::initTestCase()
{
    QVERIFY(QFileInfo(QString::fromUtf8(INKVALE_CLI_EXE)).isExecutable());
    QVERIFY(m_site.listen());
}

void CliTest::init()
{
    // Faults and request counts from the test before must not reach this one; several tests
    // compare exact counts.
    m_site.reset();
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
}

void CliTest::cleanup()
{
    // Dropping the object deletes the folder with all the program wrote into it, so the next test
    // starts without cache, state or settings.
    m_home.reset();
}

// Runs the program once and waits for its end, for at most 15 seconds. The input is written to its
// standard input, which is then closed. With terminal set, standard output goes to a
// pseudo-terminal while standard error stays a pipe. When there is no terminal to be had, the
// program does not start or it runs out of time, the returned Run has finished false and exit code
// -1.
Run CliTest::run(const QStringList &arguments, const QByteArray &input, Site site, bool terminal)
{
    QProcess process;
    std::unique_ptr<Terminal> tty;
    if (terminal) {
        tty = std::make_unique<Terminal>();
        if (tty->name().isEmpty())
            return {};
        process.setStandardOutputFile(tty->name());
    }
    // Starts from the environment of the test, so the program finds what it needs to run, and then
    // overrides what must not depend on the machine.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (site == Site::sample) {
        environment.insert(u"INKVALE_SITE_BASE"_s, m_site.siteBase());
        environment.insert(u"INKVALE_ASSET_BASE"_s, m_site.assetBase());
    } else {
        // Removed and not merely left alone: a value set in the tester's own shell would otherwise
        // reach the program.
        environment.remove(u"INKVALE_SITE_BASE"_s);
        environment.remove(u"INKVALE_ASSET_BASE"_s);
    }
    // Points cache, data and settings into m_home, so a test neither sees nor changes the real
    // files of whoever runs it.
    environment.insert(u"XDG_CACHE_HOME"_s, m_home->filePath(u"cache"_s));
    environment.insert(u"XDG_DATA_HOME"_s, m_home->filePath(u"data"_s));
    environment.insert(u"XDG_CONFIG_HOME"_s, m_home->filePath(u"config"_s));
    // Freed memory is overwritten in the program, so a use after free shows in its output instead of
    // passing by the luck of the allocator.
    environment.insert(u"GLIBC_TUNABLES"_s, u"glibc.malloc.tcache_count=0"_s);
    // 165 is 0xA5, the byte that glibc then writes over a freed block; 0 would switch the filling
    // off.
    environment.insert(u"MALLOC_PERTURB_"_s, u"165"_s);
    process.setProcessEnvironment(environment);

    // The spy is set up before the start so that it cannot miss the signal of a very short run.
    // That run may already be over when the wait begins, and wait() only counts new signals, hence
    // the look at isEmpty() first.
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(QString::fromUtf8(INKVALE_CLI_EXE), arguments);
    Run result;
    if (!process.waitForStarted())
        return result;
    process.write(input);
    // A program reading its standard input, as parse does with "-", goes on until the end of file.
    // Without this it would wait until the time limit, even for empty input.
    process.closeWriteChannel();
    // The site answers from this process's event loop: wait by running it, never by blocking it.
    result.finished = !finished.isEmpty() || finished.wait(15000);
    if (!result.finished) {
        // The process is ended and reaped here, so a hanging program does not outlive the test
        // that started it.
        process.kill();
        process.waitForFinished();
        return result;
    }
    // After a crash the exit code has no meaning, so it is turned into -1 and cannot be taken for
    // a status the program chose.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // With a terminal the output went to that device and QProcess has none of it.
    result.out = tty ? tty->takeOutput() : process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// Fetches one page twice. The first run must ask the site for it once and store the record; the
// second must print the same bytes without a single request, which proves that it read the stored
// record.
void CliTest::pagePrintsOneCompactRecord()
{
    const Run first = run({u"page"_s, u"120"_s, u"22"_s});
    QVERIFY(first.finished);
    QCOMPARE(first.exitCode, 0);
    QCOMPARE(first.err, QByteArray());
    QVERIFY(first.out.endsWith('\n'));
    QCOMPARE(first.out.count('\n'), qsizetype(1));

    // Without its line end, so that the length can be compared with that of the record alone.
    const QByteArray line = first.out.chopped(1);
    QJsonParseError error;
    const QJsonObject record = QJsonDocument::fromJson(line, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(record.value("key"_L1).toObject(), (QJsonObject{{u"chapter"_s, u"120"_s}, {u"page"_s, 22}}));
    QCOMPARE(record.value("chapter_title"_L1).toString(), u"The Long Table"_s);
    QCOMPARE(record.value("upcoming_pages"_L1).toInteger(), 14LL);
    // Page 22 is the last page of the latest chapter, so the record has no next page to name.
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

// Each row gives the arguments, a fault for the site, the exit code and a piece of text that
// standard error must hold. A row whose message is QString() checks the exit code and the general
// rules in exitCodes(), but no wording, since every text contains the empty one.
void CliTest::exitCodes_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<SampleSite::Fault>("fault");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    using F = SampleSite::Fault;
    // The three failing statuses a script can tell apart: 2 for a command typed wrongly, 1 for one
    // that was understood but did not succeed, 3 for a chapter nobody knows.
    const int usage = 2;
    const int failure = 1;
    const int noSuchChapter = 3;
    const QString fixture = QString::fromUtf8(INKVALE_FIXTURES_DIR) + u"/pages/c12-p4.html"_s;
    const QString unknownChapter = u"no chapter \"999\" in the catalogue"_s;

    QTest::addRow("unknown command") << QStringList{u"bogus"_s} << F{} << usage << u"bogus"_s;
    QTest::addRow("unknown option before the command")
        << QStringList{u"--bogus"_s, u"page"_s, u"1"_s, u"1"_s} << F{} << usage << u"--bogus"_s;
    QTest::addRow("help for no command") << QStringList{u"help"_s, u"bogus"_s} << F{} << usage << u"bogus"_s;
    QTest::addRow("page number in words")
        << QStringList{u"page"_s, u"1"_s, u"two"_s} << F{} << usage << u"whole number"_s;
    QTest::addRow("page without its number") << QStringList{u"page"_s, u"1"_s} << F{} << usage << QString();
    QTest::addRow("page 0") << QStringList{u"page"_s, u"120"_s, u"0"_s} << F{} << usage << u"1 or more"_s;
    QTest::addRow("negative page") << QStringList{u"page"_s, u"120"_s, u"-3"_s} << F{} << usage
                                   << u"1 or more"_s;
    QTest::addRow("page with an unknown option")
        << QStringList{u"page"_s, u"120"_s, u"1"_s, u"--fresh"_s} << F{} << usage << u"--fresh"_s;
    QTest::addRow("visit of page 0") << QStringList{u"visit"_s, u"1"_s, u"0"_s} << F{} << usage
                                     << u"1 or more"_s;
    QTest::addRow("parse of page 0") << QStringList{u"parse"_s,  u"--chapter"_s, u"12"_s,
                                                    u"--page"_s, u"0"_s,         fixture}
                                     << F{} << usage << u"1 or more"_s;
    QTest::addRow("parse without a page")
        << QStringList{u"parse"_s, u"--chapter"_s, u"12"_s, fixture} << F{} << usage << QString();
    // The catalogue ends with volume 6. A number outside it counts as a mistake in the command,
    // not as an empty list with status 0.
    QTest::addRow("volume past the last")
        << QStringList{u"chapters"_s, u"--volume"_s, u"7"_s} << F{} << usage << QString();
    QTest::addRow("volume in words") << QStringList{u"chapters"_s, u"--volume"_s, u"two"_s} << F{} << usage
                                     << QString();
    QTest::addRow("volume without a value")
        << QStringList{u"chapters"_s, u"--volume"_s} << F{} << usage << QString();
    QTest::addRow("cache without a verb") << QStringList{u"cache"_s} << F{} << usage << QString();
    QTest::addRow("cache with an unknown verb")
        << QStringList{u"cache"_s, u"purge"_s} << F{} << usage << QString();
    QTest::addRow("stats with an option")
        << QStringList{u"stats"_s, u"--verbose"_s} << F{} << usage << u"--verbose"_s;
    QTest::addRow("cookies with an argument")
        << QStringList{u"cookies"_s, u"x"_s} << F{} << usage << QString();
    QTest::addRow("import without text") << QStringList{u"import"_s} << F{} << usage << QString();
    QTest::addRow("mark without read or unread")
        << QStringList{u"mark"_s, u"75"_s} << F{} << usage << QString();
    QTest::addRow("progress without a chapter") << QStringList{u"progress"_s} << F{} << usage << QString();
    QTest::addRow("download without chapters") << QStringList{u"download"_s} << F{} << usage << QString();
    // Options are checked before any chapter is looked up.
    QTest::addRow("download with an unknown option")
        << QStringList{u"download"_s, u"999"_s, u"--bogus"_s} << F{} << usage << u"--bogus"_s;
    QTest::addRow("delete without chapters") << QStringList{u"delete"_s} << F{} << usage << QString();
    QTest::addRow("cloud without a verb") << QStringList{u"cloud"_s} << F{} << usage << QString();
    // Each option is valid alone; only the pair is refused.
    QTest::addRow("sync both ways") << QStringList{u"sync"_s, u"--push"_s, u"--pull"_s} << F{} << usage
                                    << QString();

    // Chapter 1 is known and only the page is missing, so this is a plain failure with status 1.
    // The row with chapter 999 further down ends with 3.
    QTest::addRow("page the site does not have") << QStringList{u"page"_s, u"1"_s, u"999999"_s} << F{}
                                                 << failure << describe(SiteError::Code::resourceUnavailable);
    // A 200 answer with nothing in it is reported like a missing page and not stored as a blank
    // record; exitCodes() checks that no pages folder appears.
    QTest::addRow("page answered 200 and empty")
        << QStringList{u"page"_s, u"12"_s, u"4"_s} << F{.emptyBody = true} << failure
        << describe(SiteError::Code::resourceUnavailable);
    QTest::addRow("page the site fails") << QStringList{u"page"_s, u"12"_s, u"4"_s} << F{.status = 503}
                                         << failure << describe(SiteError::Code::resourceUnavailable);
    QTest::addRow("connection dropped")
        << QStringList{u"page"_s, u"12"_s, u"4"_s} << F{.dropConnection = true} << failure << QString();
    // An id with a path step in it is reported as a bad address with status 1, not as an unknown
    // chapter with status 3.
    QTest::addRow("chapter id that climbs out")
        << QStringList{u"page"_s, u"../x"_s, u"1"_s} << F{} << failure << describe(SiteError::Code::badURL);
    QTest::addRow("parse of a missing file")
        << QStringList{u"parse"_s, u"--chapter"_s, u"12"_s, u"--page"_s, u"4"_s, fixture + u".missing"_s}
        << F{} << failure << QString();
    QTest::addRow("import of nothing known")
        << QStringList{u"import"_s, u"hello"_s} << F{} << failure << u"Nothing to import"_s;

    // Both the catalogue and the site lack chapter 999, which makes it an unknown chapter and not
    // just a missing page.
    QTest::addRow("page of a chapter neither has")
        << QStringList{u"page"_s, u"999"_s, u"1"_s} << F{} << noSuchChapter << unknownChapter;
    QTest::addRow("mark") << QStringList{u"mark"_s, u"999"_s, u"--read"_s} << F{} << noSuchChapter
                          << unknownChapter;
    QTest::addRow("progress") << QStringList{u"progress"_s, u"999"_s} << F{} << noSuchChapter
                              << unknownChapter;
    QTest::addRow("download") << QStringList{u"download"_s, u"999"_s} << F{} << noSuchChapter
                              << unknownChapter;
    // The first chapter exists. As exitCodes() wants no output and no pages folder, 999 has to be
    // noticed before chapter 3 is fetched, so a list with one wrong id downloads nothing.
    QTest::addRow("download, second of two")
        << QStringList{u"download"_s, u"3"_s, u"999"_s} << F{} << noSuchChapter << unknownChapter;
    QTest::addRow("delete") << QStringList{u"delete"_s, u"999"_s} << F{} << noSuchChapter << unknownChapter;
}

// Beyond the status and message of the row, it checks what holds for every failure: standard error
// starts with the program's name, standard output stays empty so a script never reads half a
// result, and no page reaches the cache.
void CliTest::exitCodes()
{
    QFETCH(QStringList, arguments);
    QFETCH(SampleSite::Fault, fault);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    // The fault is set for every path, so a row need not know which address its command will ask
    // for. Most rows pass a default Fault.
    m_site.setFault(SampleSite::anyPath(), fault);

    const Run result = run(arguments);
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(result.err.startsWith("inkvale-cli: "), result.err.constData());
    QVERIFY2(result.err.contains(message.toUtf8()), result.err.constData());
    QCOMPARE(result.out, QByteArray());
    QVERIFY(!QFileInfo::exists(cacheDir() + u"/pages"_s));
    // A usage error says how to do it right and is caught before anything goes to the site.
    const bool usage = exitCode == 2;
    // Compared with the flag and not merely required: a usage error must point to the help, and
    // any other failure must not.
    QCOMPARE(result.err.contains("usage: inkvale-cli ") || result.err.contains("inkvale-cli --help"), usage);
    if (usage)
        QCOMPARE(m_site.totalRequestCount(), 0);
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
        QVERIFY2(bare.err.contains(usage), usage);
    }
    // The list shown for a bare call goes to standard error only, so a script that forgot the
    // command gets no help text as data.
    QCOMPARE(bare.out, QByteArray());
    QCOMPARE(run({u"-h"_s}).out, asked.out);
    QCOMPARE(run({u"help"_s}).out, asked.out);
    QCOMPARE(run({u"help"_s, u"page"_s}).out, run({u"page"_s, u"--help"_s}).out);
}

void CliTest::helpTextsKeepEveryEntryOnItsOwnLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("command"); // empty for the program's own help

    QTest::addRow("--help") << QStringList{u"--help"_s} << QString();
    // addRow() takes a printf format, so the name is passed as an argument to "%s" and not as the
    // format itself.
    for (const QString &name : commandNames)
        QTest::addRow("%s", qPrintable(name)) << QStringList{name, u"--help"_s} << name;
}

// Checks the layout of each help text: lines of at most 80 characters, no tabs, no trailing
// spaces, and an entry at the start of a line for everything it ought to explain. The program's
// own help is searched for the commands and global options, the help of a command for the options
// its usage names.
void CliTest::helpTextsKeepEveryEntryOnItsOwnLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, command);

    const Run help = run(arguments);
    QCOMPARE(help.exitCode, 0);
    QCOMPARE(help.err, QByteArray());
    QVERIFY(help.out.endsWith('\n'));
    const QString text = QString::fromUtf8(help.out);
    // The text ends with a line end, so the last piece of the split is empty; it passes both
    // checks below.
    for (const QString &line : text.split(u'\n')) {
        QVERIFY2(line.size() <= 80, qPrintable(line));
        QVERIFY2(!line.contains(u'\t') && !line.endsWith(u' '), qPrintable(line));
    }
    // Looks for a line that begins with exactly two spaces and the entry, followed by a space, a
    // comma or the line's end. The ending matters: "download" is not found in a line that starts
    // with "downloads". MultilineOption lets ^ and $ match at every line and not just at the ends
    // of the text.
    auto startsALine = [&](const QString &entry) {
        return QRegularExpression(u"^  "_s + QRegularExpression::escape(entry) + u"( |,|$)"_s,
                                  QRegularExpression::MultilineOption)
            .match(text)
            .hasMatch();
    };

    if (command.isEmpty()) {
        for (const QString &name : commandNames)
            QVERIFY2(startsALine(name), qPrintable(name));
        for (const QString &option : {u"--compact"_s, u"--help"_s, u"--version"_s})
            QVERIFY2(startsALine(option), qPrintable(option));
        return;
    }
    QVERIFY2(text.startsWith(u"usage: inkvale-cli "_s + command), qPrintable(text));
    // Every option the usage names is described on a line of its own.
    const QString usage = text.left(text.indexOf(u"\n\n"_s));
    // The usage runs up to the first blank line. With no blank line indexOf() gives -1, left()
    // returns the whole text, and options mentioned anywhere in it are checked. The hyphen in the
    // pattern keeps a name such as --no-mark-prior-read in one piece.
    auto options = QRegularExpression(u"--[a-z-]+"_s).globalMatch(usage);
    while (options.hasNext()) {
        const QString option = options.next().captured(0);
        QVERIFY2(startsALine(option), qPrintable(option));
    }
}

void CliTest::jsonIsIndentedOnlyOnATerminal_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<bool>("indented");

    const QStringList page = {u"page"_s, u"120"_s, u"22"_s};
    const QStringList state = {u"state"_s};
    const QStringList parse = {u"parse"_s, u"--chapter"_s,
                               u"12"_s,    u"--page"_s,
                               u"4"_s,     QString::fromUtf8(INKVALE_FIXTURES_DIR) + u"/pages/c12-p4.html"_s};
    QTest::addRow("page, terminal") << page << true << true;
    // --compact is tried after the command here and before it in other rows, as both places must
    // work.
    QTest::addRow("page, terminal, --compact") << page + QStringList{u"--compact"_s} << true << false;
    QTest::addRow("page, pipe") << page << false << false;
    // Output into a pipe is compact already, so the option changes nothing and must still be
    // accepted.
    QTest::addRow("page, pipe, --compact first") << QStringList{u"--compact"_s} + page << false << false;
    QTest::addRow("state, terminal") << state << true << true;
    QTest::addRow("state, terminal, --compact") << QStringList{u"--compact"_s} + state << true << false;
    QTest::addRow("parse, terminal") << parse << true << true;
    QTest::addRow("parse, pipe") << parse << false << false;
}

// Runs the command with its output going where the row says and looks only at the layout, then
// runs it again with --compact into a pipe and compares the parsed documents. Rows that hold
// --compact already pass it twice in that second run.
void CliTest::jsonIsIndentedOnlyOnATerminal()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, terminal);
    QFETCH(bool, indented);

    const Run result = run(arguments, {}, Site::sample, terminal);
    QVERIFY2(result.finished,
             terminal ? "no answer, or no pseudo-terminal to run the program on" : "no answer");
    QCOMPARE(result.exitCode, 0);
    QVERIFY(result.out.endsWith('\n'));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(result.out, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QVERIFY(document.isObject());
    // A compact record has one line end, the one that closes it; an indented one has more.
    QCOMPARE(result.out.count('\n') > 1, indented);
    if (indented) {
        // Nested one level: each member on its own line, four spaces in.
        QVERIFY2(result.out.startsWith("{\n    \""), result.out.left(40).constData());
    }
    // Either way it is the same record.
    QCOMPARE(document, QJsonDocument::fromJson(run(QStringList{u"--compact"_s} + arguments).out));
}

void CliTest::parseMatchesTheGoldenRecord_data()
{
    QTest::addColumn<QString>("chapter");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<bool>("fromStdin");

    QTest::addRow("file") << u"12"_s << u"4"_s << u"c12-p4"_s << false;
    QTest::addRow("standard input") << u"12"_s << u"4"_s << u"c12-p4"_s << true;
    // The chapter is typed as 23dot5, while the golden record belongs to 23.5, so the two
    // spellings must give the same record.
    QTest::addRow("intermission spelled with dot") << u"23dot5"_s << u"6"_s << u"c23.5-p6"_s << false;
}

// Parses a saved page and compares the outcome with a stored record. QJsonObject compares by key
// and value, so the order and spacing of the printed text play no part.
void CliTest::parseMatchesTheGoldenRecord()
{
    QFETCH(QString, chapter);
    QFETCH(QString, page);
    QFETCH(QString, fixture);
    QFETCH(bool, fromStdin);
    const QString html = QString::fromUtf8(INKVALE_FIXTURES_DIR) + u"/pages/"_s + fixture + u".html"_s;
    const QJsonObject golden =
        QJsonDocument::fromJson(readFixture(u"golden/"_s + fixture + u".json"_s)).object();
    // A missing or broken golden file would give an empty object, and an empty parse result would
    // then count as a match.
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

// The volume is empty where the rows may come from several volumes; chaptersOfAVolume() then
// leaves that column unchecked.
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
    // 0 means no limit, as in ChapterRepository::chaptersForVolume(), and gives the same 125 rows
    // as leaving the option out.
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
    // The final line end is cut off first; with it, the split would give one empty line too many,
    // 27 instead of 26 for volume 2.
    const QStringList lines = QString::fromUtf8(result.out.chopped(1)).split(u'\n');
    QCOMPARE(lines.size(), qsizetype(count));
    QStringList ids;
    // Each line has four fields with tabs between them, the id first and the volume second. The
    // loop also collects the ids for the checks on order and repetition.
    for (const QString &line : lines) {
        const QStringList fields = line.split(u'\t');
        QCOMPARE(fields.size(), qsizetype(4));
        if (!volume.isEmpty())
            QCOMPARE(fields.at(1), volume);
        ids.append(fields.at(0));
    }
    QCOMPARE(ids.constFirst(), firstId);
    QCOMPARE(ids.constLast(), lastId);
    // removeDuplicates() returns how many entries it dropped, so 0 means that no id was listed
    // twice.
    QCOMPARE(ids.removeDuplicates(), qsizetype(0));
    // The catalogue spells one intermission "104dot5"; the listing shows every id canonical.
    QVERIFY(!result.out.contains("dot"));
}

void CliTest::cacheSizeAndClear()
{
    // Wants at least 1 KB: a cache that holds one small record must not be shown as empty.
    const QRegularExpression kilobytes(u"^[1-9][0-9]* KB\n$"_s);
    // Nothing has been cached yet, and that is a size of 0 with status 0, not an error.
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
    // Clearing removes what is in the cache but leaves the folder standing.
    QVERIFY(QFileInfo(cacheDir()).isDir());
    QCOMPARE(cleared.exitCode, 0);
    QCOMPARE(cleared.out, "Cache cleared: " + cacheDir().toUtf8() + '\n');

    const Run after = run({u"cache"_s, u"size"_s});
    QCOMPARE(after.out, QByteArray("0 KB\n"));
}

// One story told in a row of runs, each building on the state the last one saved, so the order of
// the steps matters. It goes from visits through an import to marking a chapter, and ends with
// imports that must leave the state alone or find the right page.
void CliTest::trackerCommands()
{
    QCOMPARE(run({u"visit"_s, u"1"_s, u"1"_s}).exitCode, 0);
    QCOMPARE(run({u"visit"_s, u"1"_s, u"2"_s}).exitCode, 0);
    // Two pages were visited, which makes VOSPagesRead 2. The first has no page before it to
    // follow, so only the step from 1-1 to 1-2 counts as consecutive, which makes 1.
    QCOMPARE(
        run({u"cookies"_s}).out,
        QByteArray("VOSLastPageViewed=1-2; VOSPagesRead=2; VOSConsecutivePages=1; VOSReturningVisitor=yes; "
                   "HTTP_IS_RETINA=1\n"));

    const Run imported =
        run({u"import"_s, u"VOSLastPageViewed=75-10; VOSPagesRead=120"_s, u"--no-mark-prior-read"_s});
    QCOMPARE(imported.exitCode, 0);
    QCOMPARE(imported.out, QByteArray("Successfully imported state (Jumped to 75-10)\n"));
    // Arriving at 75-10 marks pages 1 to 10 of chapter 75, hence 10 before the slash. Chapter 74
    // stays at 0 because the import was told not to mark what comes before.
    QCOMPARE(run({u"progress"_s, u"75"_s}).out.split('/').first(), QByteArray("10"));
    QCOMPARE(run({u"progress"_s, u"74"_s}).out.split('/').first(), QByteArray("0"));

    const QJsonObject state = QJsonDocument::fromJson(run({u"state"_s}).out).object();
    // The counter is taken over from the cookie as 120. The list of unique pages is counted from
    // what is really marked: the two visited pages of chapter 1 and ten of chapter 75 make 12.
    QCOMPARE(state.value(u"vosPagesRead"_s).toInteger(), 120);
    QCOMPARE(state.value(u"vosLastPageViewed"_s).toString(), u"75-10"_s);
    QCOMPARE(state.value(u"uniquePagesRead"_s).toArray().size(), 12);
    const QJsonObject widget = QJsonDocument::fromJson(run({u"widget"_s}).out).object();
    QCOMPARE(widget.value(u"chapterID"_s).toString(), u"75"_s);
    QCOMPARE(widget.value(u"currentPage"_s).toInteger(), 10);

    // Blank text gets a message of its own, different from the one for text that is present but
    // not understood.
    const Run empty = run({u"import"_s, u" \n "_s});
    QCOMPARE(empty.exitCode, 1);
    QVERIFY(empty.err.contains("Please enter a cookie string, page URL, or chapter-page ID."));
    QCOMPARE(run({u"mark"_s, u"75"_s, u"--read"_s}).exitCode, 0);
    QVERIFY(run({u"stats"_s}).out.contains("Chapters read:  1"));

    // Text of no known form is refused and leaves the state file as it was, byte for byte.
    const QByteArray before = readFile(statePath());
    // An empty array could also mean that the file was not found, and two empty reads would
    // compare equal below.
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
    // The program has not run yet in this test, so the folder of the state file has to be made by
    // hand.
    QVERIFY(QDir().mkpath(QFileInfo(statePath()).absolutePath()));
    QFile damaged(statePath());
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    // Stops inside an open array, as a write cut off halfway would leave it.
    damaged.write("{\"favorites\": [");
    damaged.close();

    const Run first = run({u"state"_s});
    QCOMPARE(first.exitCode, 0);
    QVERIFY2(first.err.contains("inkvale_reader_state.json.corrupt-"), first.err.constData());
    // The end of the name varies, so the file is looked up by pattern. There must be exactly one,
    // and it must hold the damaged bytes unchanged.
    const QStringList aside =
        QDir(QFileInfo(statePath()).absolutePath()).entryList({u"inkvale_reader_state.json.corrupt-*"_s});
    QCOMPARE(aside.size(), 1);
    QCOMPARE(readFile(QFileInfo(statePath()).absolutePath() + u'/' + aside.first()),
             QByteArray("{\"favorites\": ["));

    // Said once; the next change writes a fresh file and leaves the damaged one where it was put.
    QCOMPARE(run({u"visit"_s, u"2"_s, u"3"_s}).err, QByteArray());
    // The damaged file no longer lies under the name the program reads, so there is nothing left
    // to report.
    QVERIFY(run({u"state"_s}).err.isEmpty());
    QVERIFY(QFileInfo::exists(QFileInfo(statePath()).absolutePath() + u'/' + aside.first()));
}

enum class Blocker
{
    /// A folder where the file goes: no one can replace it, not even the superuser.
    folderInPlace,
    /// The file's folder is closed to the user.
    folderClosed,
};
// Allows the enum as a column type in the table below; the macro has to be outside any namespace.
Q_DECLARE_METATYPE(Blocker)

void CliTest::unwritableFilesFailTheCommand_data()
{
    // The settings column picks which of the two files is blocked. The rows spread the commands
    // that change the reading state over both files and both ways of blocking, without trying
    // every combination.
    QTest::addColumn<bool>("settings");
    QTest::addColumn<Blocker>("blocker");
    QTest::addColumn<QStringList>("command");
    const QStringList visit = {u"visit"_s, u"3"_s, u"1"_s};
    const QStringList mark = {u"mark"_s, u"3"_s, u"--read"_s};
    const QStringList import = {u"import"_s, u"VOSLastPageViewed=4-2; VOSPagesRead=9"_s};
    QTest::newRow("state folder in place, visit") << false << Blocker::folderInPlace << visit;
    QTest::newRow("state folder in place, mark") << false << Blocker::folderInPlace << mark;
    QTest::newRow("state folder in place, import") << false << Blocker::folderInPlace << import;
    QTest::newRow("settings folder in place, visit") << true << Blocker::folderInPlace << visit;
    QTest::newRow("settings folder in place, import") << true << Blocker::folderInPlace << import;
    QTest::newRow("state folder closed, visit") << false << Blocker::folderClosed << visit;
    QTest::newRow("settings folder closed, mark") << true << Blocker::folderClosed << mark;
}

// A change the files do not hold is a failure, named by file and reason, and it is saved by the next
// run once the file can be written.
void CliTest::unwritableFilesFailTheCommand()
{
    QFETCH(bool, settings);
    QFETCH(Blocker, blocker);
    QFETCH(QStringList, command);
    // Permission bits do not hold back the superuser, so the run would succeed and the test would
    // fail for no fault of the program.
    if (blocker == Blocker::folderClosed && ::geteuid() == 0)
        QSKIP("the superuser writes into a closed folder");
    const QString file = settings ? settingsPath() : statePath();
    const QString folder = QFileInfo(file).absolutePath();
    QVERIFY(QDir().mkpath(folder));
    // Either a folder takes the very name of the file, or the folder around it loses all its
    // permissions, so that not even files in it can be reached.
    if (blocker == Blocker::folderInPlace)
        QVERIFY(QDir().mkpath(file));
    else
        QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions()));

    const Run blocked = run(command);
    // The permissions come back before anything is compared. A failed check leaves the function at
    // once, and a folder still closed could then not be deleted with m_home; the later run also
    // needs to write there.
    if (blocker == Blocker::folderClosed)
        QFile::setPermissions(folder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(blocked.exitCode, 1);
    QVERIFY2(blocked.err.contains(QByteArray(QByteArray("could not be saved: ") + file.toUtf8())),
             blocked.err.constData());
    // A change that was not fully saved must not be announced as done.
    QVERIFY2(blocked.out.isEmpty(), blocked.out.constData());

    if (blocker == Blocker::folderInPlace)
        QVERIFY(QDir(file).removeRecursively());
    // The state command changes nothing itself and the blocked process is gone, so the pages seen
    // here can only come from what that process managed to leave on disk.
    const Run next = run({u"state"_s});
    QCOMPARE(next.exitCode, 0);
    // Both halves of the change arrive: the pages read live in the state file, the change time in
    // the settings.
    const QJsonObject state = QJsonDocument::fromJson(next.out).object();
    QVERIFY2(!state.value(u"uniquePagesRead"_s).toArray().isEmpty(), next.out.constData());
    QVERIFY2(state.value(u"localStateUpdatedAt"_s).toDouble() > 0, next.out.constData());
    // The file that was blocked must exist by now, which shows that this run wrote it although it
    // was only asked to print.
    QVERIFY(QFileInfo(file).isFile());
}

void CliTest::downloadsAndDeletes()
{
    const Run downloaded = run({u"download"_s, u"3"_s});
    QCOMPARE(downloaded.exitCode, 0);
    QVERIFY(downloaded.out.contains("3. Salt and Bergamot: downloaded"));
    // The id is the first field of a line, ahead of the first tab.
    QCOMPARE(run({u"downloads"_s}).out.split('\t').first(), QByteArray("3"));

    // One page that cannot be had: named on standard error, the chapter stays not downloaded.
    // Fresh settings ask for high-resolution images.
    m_site.setFault(u"/comics/7/2@2x.png"_s, SampleSite::Fault{.status = 404});
    // The image is refused under both endings, so the second cannot stand in for the first and
    // page 2 has to fail.
    m_site.setFault(u"/comics/7/2@2x.jpg"_s, SampleSite::Fault{.status = 404});
    const Run failed = run({u"download"_s, u"7"_s});
    QCOMPARE(failed.exitCode, 1);
    QVERIFY2(failed.err.contains("page 2 failed"), failed.err.constData());
    // The tab after the 7 ties the match to the end of an id field, so a 7 elsewhere in a line
    // does not count.
    QVERIFY(!run({u"downloads"_s}).out.contains("7\t"));

    QCOMPARE(run({u"delete"_s, u"3"_s}).exitCode, 0);
    QVERIFY(run({u"downloads"_s}).out.isEmpty());
    // Deleting a chapter takes its page records out of the cache too, not only its entry in the
    // list.
    QVERIFY(!QFileInfo::exists(m_home->filePath(u"cache/inkvale/pages/c3"_s)));
}

namespace {

/// The state as `inkvale-cli state` prints it, less the local change time: a restore is a change of
/// its own, and gets a time of its own.
QJsonObject readingState(const QByteArray &printed)
{
    QJsonObject state = QJsonDocument::fromJson(printed).object();
    state.remove(u"localStateUpdatedAt"_s);
    return state;
}

} // namespace

void CliTest::backupAndRestore()
{
    // Only the first entry spells out std::pair; it settles the element type, and the others are
    // built to match.
    for (const auto &page :
         {std::pair{u"1"_s, u"1"_s}, {u"1"_s, u"2"_s}, {u"12.5"_s, u"3"_s}, {u"2"_s, u"7"_s}})
        QCOMPARE(run({u"visit"_s, page.first, page.second}).exitCode, 0);
    QCOMPARE(run({u"mark"_s, u"75"_s, u"--read"_s}).exitCode, 0);
    const QJsonObject before = readingState(run({u"state"_s}).out);
    // Four pages were visited, so more than four shows that marking chapter 75 added its pages as
    // well.
    QVERIFY(before.value(u"uniquePagesRead"_s).toArray().size() > 4);

    const QString file = m_home->filePath(u"backups/reading.json"_s);
    const Run backup = run({u"backup"_s, file});
    QCOMPARE(backup.exitCode, 0);
    QVERIFY2(backup.out.contains("Backed up"), backup.out.constData());

    // A fresh start: both files gone.
    QVERIFY(QFile::remove(statePath()));
    QVERIFY(QFile::remove(settingsPath()));
    // Makes sure the state is really blank. Otherwise old values that had survived would look like
    // a successful restore. This blank state is also what the restore below replaces and keeps.
    QCOMPARE(readingState(run({u"state"_s}).out).value(u"vosPagesRead"_s).toInteger(), 0);

    const Run restored = run({u"restore"_s, file, u"--replace"_s});
    QCOMPARE(restored.exitCode, 0);
    const QJsonObject after = readingState(run({u"state"_s}).out);
    // Goes through the values one at a time so that a failure names the key; the comparison of the
    // key lists after it catches anything the restore added.
    for (auto it = before.begin(); it != before.end(); ++it)
        QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key()));
    QCOMPARE(after.keys(), before.keys());

    // The state the restore replaced was kept beside the backup, and is a backup itself.
    const QStringList kept =
        QDir(QFileInfo(file).absolutePath()).entryList({u"reading.json.before-restore-*"_s});
    QCOMPARE(kept.size(), 1);
    const QString keptPath = QFileInfo(file).absolutePath() + u'/' + kept.first();
    QVERIFY2(restored.out.contains(kept.first().toUtf8()), restored.out.constData());

    // Merging takes the union of the pages; the position stays with the newer state.
    QCOMPARE(run({u"visit"_s, u"5"_s, u"1"_s}).exitCode, 0);
    // The kept file holds the blank state from before the restore and is older than the visit to
    // 5-1. A replace would lose 12.5-3 and 5-1, so finding both proves a union. The position stays
    // 5-1 as the newer of the two.
    QCOMPARE(run({u"restore"_s, keptPath, u"--merge"_s}).exitCode, 0);
    const QJsonObject merged = readingState(run({u"state"_s}).out);
    const QJsonArray pages = merged.value(u"uniquePagesRead"_s).toArray();
    QVERIFY(pages.contains(u"5-1"_s));
    QVERIFY(pages.contains(u"12.5-3"_s));
    QCOMPARE(merged.value(u"vosLastPageViewed"_s).toString(), u"5-1"_s);

    // The two ways to restore exclude each other, and a backup needs a file name; both are usage
    // errors.
    QCOMPARE(run({u"restore"_s, file, u"--merge"_s, u"--replace"_s}).exitCode, 2);
    QCOMPARE(run({u"backup"_s}).exitCode, 2);
}

void CliTest::restoreRefusesBadFiles_data()
{
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QByteArray>("message");
    // Rows change a real backup (from → to), or give the whole file.
    QTest::addRow("newer version") << QByteArray("\"version\":1}") << QByteArray("\"version\":2}")
                                   << QByteArray() << QByteArray("newer version of inkvale (backup format 2");
    // The 4 comes from the four visits restoreRefusesBadFiles() makes before its backup. The
    // edited file is still well-formed JSON, so only the checksum can give it away.
    QTest::addRow("a number changed") << QByteArray("\"vosPagesRead\":4") << QByteArray("\"vosPagesRead\":5")
                                      << QByteArray() << QByteArray("checksum does not match");
    QTest::addRow("a page lost") << QByteArray("\"1-2\",") << QByteArray() << QByteArray()
                                 << QByteArray("checksum does not match");
    QTest::addRow("cut short") << QByteArray() << QByteArray()
                               << QByteArray("{\"checksum\":\"sha256:00\",\"state\":{")
                               << QByteArray("it is damaged");
    QTest::addRow("no version") << QByteArray("\"version\":1") << QByteArray("\"version\":\"one\"")
                                << QByteArray() << QByteArray("no valid format version");
    QTest::addRow("another program's JSON") << QByteArray() << QByteArray() << QByteArray("{\"name\":\"x\"}")
                                            << QByteArray("not a reading backup");
    QTest::addRow("a picture") << QByteArray() << QByteArray() << QByteArray("\x89PNG\r\n\x1a\n\0\0")
                               << QByteArray("not a reading backup");
    // One space and not an empty array, because empty contents tell the test to edit the real
    // backup instead.
    QTest::addRow("empty") << QByteArray() << QByteArray() << QByteArray(" ")
                           << QByteArray("not a reading backup");
}

void CliTest::restoreRefusesBadFiles()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QByteArray, contents);
    QFETCH(QByteArray, message);
    for (const char *page : {"1", "2", "3", "4"})
        QCOMPARE(run({u"visit"_s, u"1"_s, QString::fromLatin1(page)}).exitCode, 0);
    const QString file = m_home->filePath(u"reading.json"_s);
    QCOMPARE(run({u"backup"_s, file}).exitCode, 0);
    if (contents.isEmpty()) {
        contents = readFile(file);
        // If the text to replace were not there, replace() would do nothing and the test would
        // offer a perfectly good backup.
        QVERIFY2(contents.contains(from), contents.constData());
        contents.replace(from, to);
    }
    QFile changed(file);
    QVERIFY(changed.open(QIODevice::WriteOnly | QIODevice::Truncate));
    changed.write(contents);
    changed.close();
    // Visited after the backup was made, so the current state differs from it. A restore that went
    // ahead in spite of the error would show in the state file.
    QCOMPARE(run({u"visit"_s, u"9"_s, u"9"_s}).exitCode, 0);
    const QByteArray state = readFile(statePath());
    // Every run hands the widget its position again, with the time it did; the rest must stay.
    const auto settingsNow = [this] {
        // Compares the settings file line by line without the widget's entry, which changes with
        // every run, even a refused one.
        QByteArrayList lines = readFile(settingsPath()).split('\n');
        lines.removeIf([](const QByteArray &line) { return line.startsWith("VOSReadingWidgetData="); });
        return lines;
    };
    const QByteArrayList settings = settingsNow();

    for (const QString &how : {u"--replace"_s, u"--merge"_s}) {
        const Run refused = run({u"restore"_s, file, how});
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains(message), refused.err.constData());
        QVERIFY2(refused.err.contains("nothing was changed"), refused.err.constData());
        // The state file must be the same byte for byte, under either option.
        QCOMPARE(readFile(statePath()), state);
        QCOMPARE(settingsNow(), settings);
        // No copy of the old state may appear beside the backup, so the file has to be refused
        // before the restore puts anything aside. The backup lies directly in m_home here, which
        // is why that folder is searched.
        QCOMPARE(QDir(m_home->path()).entryList({u"reading.json.before-restore-*"_s}), QStringList());
    }
}

// Gives the test a QCoreApplication, and with it the event loop that run() and the sample site
// need, but no display.
QTEST_GUILESS_MAIN(CliTest)
#include "CliTest.moc"
