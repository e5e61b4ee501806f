// Four devices read, sync and crash for 500 rounds against the in-process WebDAV server (in each of
// its ETag quirks) and a simulated sync client, with write failures, time-outs, lost replies and
// devices killed in the middle of a push. The clock is virtual and every choice comes from the
// seed, so a failing seed fails the same way again.
//
// Afterwards, two fault-free full syncs must leave every device with the same state, holding every
// page, bookmark and the largest of every figure any device ever had; and no figure that only grows
// may ever have shrunk on any device in any round.

#include "CloudDevice.h"
#include "WebDavTestServer.h"
#include "cloud/CloudReaderSnapshot.h"
#include "tracker/ExtraState.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <random>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(WebDavTestServer::Quirk)

namespace {

constexpr int deviceCount = 4;
const QString key = u"inkvale_cloud_reader_snapshot_v1"_s;

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void copyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + path.mid(from.size());
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::copy(path, target);
    }
}

/// What grows and must never shrink on a device.
struct Growth
{
    qint64 pagesRead = 0;
    qint64 best = 0;
    double total = 0;
    bool returning = false;
    QSet<QString> pages;
    QSet<QString> bookmarks;
    QMap<QString, double> daySeconds;
    QMap<QString, qint64> dayPages;
    QMap<QString, double> chapterSeconds;

    static Growth of(const ReaderTracker &t)
    {
        Growth g;
        g.pagesRead = t.vosPagesRead();
        g.best = t.bestConsecutivePages();
        g.total = t.totalReadingSeconds();
        g.returning = t.vosReturningVisitor();
        g.pages = t.uniquePagesRead().toSet();
        for (const PageKey &k : t.favorites())
            g.bookmarks.insert(k.id());
        g.daySeconds = t.dailyReadingSeconds();
        g.dayPages = t.dailyPagesRead();
        g.chapterSeconds = t.chapterReadingSeconds();
        return g;
    }

    template<typename T> static QString shrunk(const QMap<QString, T> &before, const QMap<QString, T> &after)
    {
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            if (!after.contains(it.key()) || after.value(it.key()) < it.value())
                return it.key();
        }
        return {};
    }

    /// The first figure that is smaller in now than here, or nothing.
    QString shrunkIn(const Growth &now) const
    {
        if (now.pagesRead < pagesRead)
            return u"vosPagesRead"_s;
        if (now.best < best)
            return u"bestConsecutivePages"_s;
        if (now.total < total)
            return u"totalReadingSeconds"_s;
        if (returning && !now.returning)
            return u"vosReturningVisitor"_s;
        if (!now.pages.contains(pages))
            return u"uniquePagesRead"_s;
        if (!now.bookmarks.contains(bookmarks))
            return u"favorites"_s;
        if (const QString k = shrunk(daySeconds, now.daySeconds); !k.isEmpty())
            return u"dailyReadingSeconds "_s + k;
        if (const QString k = shrunk(dayPages, now.dayPages); !k.isEmpty())
            return u"dailyPagesRead "_s + k;
        if (const QString k = shrunk(chapterSeconds, now.chapterSeconds); !k.isEmpty())
            return u"chapterReadingSeconds "_s + k;
        return {};
    }

    /// The largest of every figure in both.
    void widen(const Growth &g)
    {
        pagesRead = std::max(pagesRead, g.pagesRead);
        best = std::max(best, g.best);
        total = std::max(total, g.total);
        returning = returning || g.returning;
        pages.unite(g.pages);
        bookmarks.unite(g.bookmarks);
        for (auto it = g.daySeconds.cbegin(); it != g.daySeconds.cend(); ++it)
            daySeconds[it.key()] = std::max(daySeconds.value(it.key()), it.value());
        for (auto it = g.dayPages.cbegin(); it != g.dayPages.cend(); ++it)
            dayPages[it.key()] = std::max(dayPages.value(it.key()), it.value());
        for (auto it = g.chapterSeconds.cbegin(); it != g.chapterSeconds.cend(); ++it)
            chapterSeconds[it.key()] = std::max(chapterSeconds.value(it.key()), it.value());
    }
};

/// A sync client for the devices' synced folders: each file has a version in the shared copy;
/// changes travel up and down a round or more late, and now and then the client keeps both sides of
/// a change as a conflict copy.
class SyncClient
{
public:
    struct Folder
    {
        QString path;
        QHash<QString, qint64> known;
        QHash<QString, QByteArray> knownBytes;
    };

    void add(const QString &path) { m_folders.append(Folder{path, {}, {}}); }

    /// One pass: each upload and download happens with the given chance.
    void step(std::mt19937 &rng, double chance, double conflictChance)
    {
        std::uniform_real_distribution<double> roll(0, 1);
        for (Folder &folder : m_folders) {
            const QDir dir(folder.path + u'/' + key);
            for (const QString &name : dir.entryList(QDir::Files)) {
                if (SyncedFolderKeyValueStore::isConflictCopy(name) || !name.endsWith(u".json"_s))
                    continue;
                const QByteArray bytes = readFile(dir.filePath(name));
                if (bytes == folder.knownBytes.value(name) || roll(rng) >= chance)
                    continue;
                Shared &shared = m_shared[name];
                shared.bytes = bytes;
                ++shared.version;
                folder.known[name] = shared.version;
                folder.knownBytes[name] = bytes;
            }
        }
        for (Folder &folder : m_folders) {
            const QDir dir(folder.path + u'/' + key);
            for (auto it = m_shared.cbegin(); it != m_shared.cend(); ++it) {
                if (it->version <= folder.known.value(it.key()) || roll(rng) >= chance)
                    continue;
                const QString local = dir.filePath(it.key());
                const bool changedHere =
                    QFile::exists(local) && readFile(local) != folder.knownBytes.value(it.key());
                if (changedHere || roll(rng) < conflictChance) {
                    const QString copy =
                        it.key().chopped(5) + u" (conflicted copy %1).json"_s.arg(++m_conflicts);
                    AtomicFile::write(dir.filePath(copy), it->bytes);
                } else {
                    AtomicFile::write(local, it->bytes);
                    folder.knownBytes[it.key()] = it->bytes;
                }
                folder.known[it.key()] = it->version;
            }
        }
    }

    [[nodiscard]] int conflicts() const { return m_conflicts; }

private:
    struct Shared
    {
        QByteArray bytes;
        qint64 version = 0;
    };
    QList<Folder> m_folders;
    QMap<QString, Shared> m_shared;
    int m_conflicts = 0;
};

} // namespace

class ConvergenceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void devicesConverge_data();
    void devicesConverge();
};

void ConvergenceTest::initTestCase()
{
    qputenv(CloudAccount::passwordVariable, "secret");
}

void ConvergenceTest::devicesConverge_data()
{
    QTest::addColumn<WebDavTestServer::Quirk>("quirk");
    QTest::addColumn<int>("seed");
    QTest::addColumn<int>("rounds");
    const QList<QPair<const char *, WebDavTestServer::Quirk>> quirks{
        {"strict", WebDavTestServer::Quirk::strict},
        {"if-match-ignored", WebDavTestServer::Quirk::ifMatchIgnored},
        {"weak-tags", WebDavTestServer::Quirk::weakTagsWithinSecond},
        {"suffixed-tags", WebDavTestServer::Quirk::suffixedTags},
        {"no-tag-on-put", WebDavTestServer::Quirk::noTagOnPut},
        {"reply-lost", WebDavTestServer::Quirk::replyLostAfterWrite},
    };
    // By default the whole matrix: 25 seeds of 500 rounds in each mode. CTest runs it in two cheaper
    // slices (see CMakeLists.txt).
    const int seeds = qEnvironmentVariableIntValue("INKVALE_CONVERGENCE_SEEDS") > 0
                          ? qEnvironmentVariableIntValue("INKVALE_CONVERGENCE_SEEDS")
                          : 25;
    const int firstSeed = qEnvironmentVariableIntValue("INKVALE_CONVERGENCE_FIRST_SEED") > 0
                              ? qEnvironmentVariableIntValue("INKVALE_CONVERGENCE_FIRST_SEED")
                              : 1;
    const int rounds = qEnvironmentVariableIntValue("INKVALE_CONVERGENCE_ROUNDS") > 0
                           ? qEnvironmentVariableIntValue("INKVALE_CONVERGENCE_ROUNDS")
                           : 500;
    for (const auto &[name, quirk] : quirks) {
        for (int seed = firstSeed; seed <= seeds; ++seed)
            QTest::addRow("%s seed %d", name, seed) << quirk << seed << rounds;
    }
}

void ConvergenceTest::devicesConverge()
{
    QFETCH(WebDavTestServer::Quirk, quirk);
    QFETCH(int, seed);
    QFETCH(int, rounds);

    // Separate streams, so a fault that lands differently (a slow machine can turn an answer into a
    // time-out) does not change what the devices do.
    std::mt19937 rng(static_cast<std::mt19937::result_type>(seed));
    std::mt19937 faultRng(static_cast<std::mt19937::result_type>(seed) * 7919u);
    std::mt19937 syncRng(static_cast<std::mt19937::result_type>(seed) * 104729u);
    std::uniform_real_distribution<double> roll(0, 1);
    auto pick = [&rng](int from, int to) { return std::uniform_int_distribution<int>(from, to)(rng); };

    // Every change is written and flushed to disk several times over; on a memory file system the
    // flushes cost nothing and the run measures the sync, not the disk.
    const bool shm = QFileInfo(u"/dev/shm"_s).isDir() && QFileInfo(u"/dev/shm"_s).isWritable();
    QTemporaryDir dir(shm ? u"/dev/shm/inkvale-convergence-XXXXXX"_s
                          : QDir::tempPath() + u"/inkvale-convergence-XXXXXX"_s);
    QVERIFY(dir.isValid());
    WebDavTestServer server;
    QVERIFY(server.listen());
    server.setQuirk(quirk);
    server.setCloseAfterEachAnswer(true);

    // Virtual time: every request and every action moves it on, so no two changes share a moment.
    const QDateTime start(QDate(2026, 3, 14), QTime(22, 30), Qt::LocalTime);
    qint64 virtualMs = 0;
    server.setClock([&virtualMs] { return virtualMs; });

    bool faultsOn = true;
    int faultCount[3] = {0, 0, 0};
    int pushing = -1;
    int killed = -1;
    QString crashImage;
    std::vector<std::unique_ptr<CloudDevice>> devices(deviceCount);
    const qint64 offsets[deviceCount] = {-120, 0, 0, 120};

    server.setFaults([&](const WebDavTestServer::Request &request) {
        virtualMs += 150;
        const bool write = request.method == "PUT" || request.method == "MKCOL";
        if (!faultsOn || !write)
            return WebDavTestServer::Fault::none;
        if (request.method == "PUT" && pushing >= 0 && killed < 0 && roll(faultRng) < 0.01) {
            // The process dies here: only what its files hold now survives. The tracker saves on a
            // worker thread, on a rhythm of wall-clock time: what it had saved by now would depend on
            // the machine, and a copy taken while it writes is no moment at all. Its pending changes
            // go to disk first, so a seed fails the same way again.
            killed = pushing;
            crashImage = dir.filePath(u"crash"_s);
            QDir(crashImage).removeRecursively();
            devices[size_t(pushing)]->tracker->flush();
            copyTree(devices[size_t(pushing)]->root, crashImage);
            return roll(faultRng) < 0.5 ? WebDavTestServer::Fault::loseReply : WebDavTestServer::Fault::fail;
        }
        const double r = roll(faultRng);
        if (r < 0.05) {
            ++faultCount[0];
            return WebDavTestServer::Fault::fail;
        }
        if (r < 0.10) {
            ++faultCount[1];
            return WebDavTestServer::Fault::timeout;
        }
        if (r < 0.12) {
            ++faultCount[2];
            return WebDavTestServer::Fault::loseReply;
        }
        return WebDavTestServer::Fault::none;
    });

    SyncClient syncClient;
    auto makeDevice = [&](int i) {
        CloudDevice::Setup setup;
        setup.server = server.baseUrl();
        setup.syncFolder = dir.filePath(u"device%1/synced"_s.arg(i));
        // Pushes and pulls come from the test alone, never from a timer.
        setup.followTracker = false;
        setup.settle = std::chrono::hours(1);
        setup.timeout = std::chrono::milliseconds(60);
        setup.deviceId = u"device-%1"_s.arg(i);
        const qint64 offset = offsets[i];
        devices[size_t(i)] = std::make_unique<CloudDevice>(
            dir.filePath(u"device%1"_s.arg(i)), setup,
            [&virtualMs, &start, offset] { return start.addMSecs(virtualMs + offset * 1000); });
        syncClient.add(setup.syncFolder);
    };
    for (int i = 0; i < deviceCount - 1; ++i)
        makeDevice(i);

    std::vector<Growth> last(deviceCount);
    Growth everything;
    int kills = 0;

    auto act = [&](CloudDevice &d) {
        ReaderTracker &t = *d.tracker;
        virtualMs += 50;
        switch (pick(0, 9)) {
        case 0:
        case 1:
        case 2:
        case 3: {
            // Mostly reading on from the last page, sometimes jumping.
            PageKey page = t.lastViewedKey();
            if (roll(rng) < 0.7)
                page = page.page < 10 ? PageKey(page.chapter, page.page + 1)
                                      : PageKey(QString::number(page.chapter.toInt() % 20 + 1), 1);
            else
                page = PageKey(QString::number(pick(1, 20)), pick(1, 10));
            t.recordPageVisit(page, u"Chapter "_s + page.chapter);
            break;
        }
        case 4:
        case 5:
        case 6:
            t.addReadingTime(pick(1, 300) / 10.0, QString::number(pick(1, 20)));
            break;
        case 7:
            t.markChapter(*d.catalogue->chapterFor(QString::number(pick(1, 20))), true);
            break;
        default: {
            // A full state document holding everything the device has, plus a bookmark and a page.
            ExtraState state;
            state.favorites = t.favorites();
            const PageKey bookmark = PageKey::raw(QString::number(pick(1, 20)), pick(1, 10));
            if (!state.favorites.contains(bookmark))
                state.favorites.append(bookmark);
            state.history = t.history();
            state.dailyReadingSeconds = t.dailyReadingSeconds();
            state.dailyPagesRead = t.dailyPagesRead();
            state.chapterReadingSeconds = t.chapterReadingSeconds();
            state.uniquePagesRead = t.uniquePagesRead();
            state.uniquePagesRead.insert(u"%1-%2"_s.arg(pick(1, 20)).arg(pick(1, 10)));
            const auto result = t.importStateString(QString::fromUtf8(state.toJson()), false, {});
            QVERIFY2(result.ok(), "the import of a state document failed");
            break;
        }
        }
    };

    auto checkGrowth = [&](int i, int round) {
        const Growth now = Growth::of(*devices[size_t(i)]->tracker);
        const QString shrunk = last[size_t(i)].shrunkIn(now);
        QVERIFY2(shrunk.isEmpty(),
                 qPrintable(u"device %1 round %2: %3 shrank"_s.arg(i).arg(round).arg(shrunk)));
        last[size_t(i)] = now;
        everything.widen(now);
    };

    for (int round = 0; round < rounds; ++round) {
        virtualMs += 10000;
        // The fourth device starts fresh 150 rounds into 500.
        if (round == rounds * 3 / 10)
            makeDevice(deviceCount - 1);
        std::vector<int> order;
        for (int i = 0; i < deviceCount; ++i) {
            if (devices[size_t(i)])
                order.push_back(i);
        }
        std::shuffle(order.begin(), order.end(), rng);
        for (const int i : order) {
            CloudDevice &d = *devices[size_t(i)];
            const int actions = pick(0, 3);
            for (int a = 0; a < actions; ++a) {
                act(d);
                if (QTest::currentTestFailed())
                    return;
            }
            const double r = roll(rng);
            pushing = i;
            if (r < 0.2)
                d.push();
            else if (r < 0.35)
                d.pull();
            else if (r < 0.4)
                d.sync();
            pushing = -1;
            if (killed == i) {
                d.unload();
                QDir(d.root).removeRecursively();
                copyTree(crashImage, d.root);
                d.load();
                killed = -1;
                ++kills;
            }
            checkGrowth(i, round);
            if (QTest::currentTestFailed())
                return;
        }
        syncClient.step(syncRng, 0.5, 0.03);
    }

    qInfo("%d failed, %d timed out, %d replies lost, %d kills, %d conflict copies, %d requests",
          faultCount[0], faultCount[1], faultCount[2], kills, syncClient.conflicts(), server.requestCount());
    // Two fault-free full syncs, the folders fully in step between them.
    faultsOn = false;
    for (auto &d : devices) {
        // Reloaded with a patient timeout, so a slow machine cannot fake a fault here.
        d->setup.timeout = std::chrono::milliseconds(10000);
        d->load();
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (auto &d : devices) {
            virtualMs += 1000;
            d->sync();
            // A server that loses every answer to a write never lets a push be confirmed; the data
            // gets there all the same, which the checks below show.
            if (quirk == WebDavTestServer::Quirk::replyLostAfterWrite)
                QVERIFY(d->manager->statusMessage().startsWith(u"CloudKit push failed: "_s));
            else
                QCOMPARE(d->manager->statusMessage(), u"Synced with CloudKit"_s);
        }
        for (int i = 0; i < 3; ++i)
            syncClient.step(syncRng, 1.0, 0.0);
    }

    for (int i = 0; i < deviceCount; ++i) {
        checkGrowth(i, rounds);
        if (QTest::currentTestFailed())
            return;
    }
    // The history never travels, and each device keeps its own bookmarks first, in its own order.
    auto comparable = [](const CloudDevice &d) {
        CloudReaderSnapshot s = d.snapshot();
        s.state.history.clear();
        std::sort(s.state.favorites.begin(), s.state.favorites.end(),
                  [](const PageKey &a, const PageKey &b) { return a.id() < b.id(); });
        return s;
    };
    const CloudReaderSnapshot reference = comparable(*devices[0]);
    for (int i = 1; i < deviceCount; ++i) {
        const CloudReaderSnapshot other = comparable(*devices[size_t(i)]);
        if (!(other == reference)) {
            const QJsonObject a = QJsonDocument::fromJson(other.toJson()).object();
            const QJsonObject b = QJsonDocument::fromJson(reference.toJson()).object();
            QStringList differences;
            for (const QString &field : a.keys()) {
                if (a.value(field) != b.value(field))
                    differences.append(
                        field + u": "_s +
                        QString::fromUtf8(
                            QJsonDocument(QJsonArray{a.value(field)}).toJson(QJsonDocument::Compact))
                            .left(300) +
                        u" vs "_s +
                        QString::fromUtf8(
                            QJsonDocument(QJsonArray{b.value(field)}).toJson(QJsonDocument::Compact))
                            .left(300));
            }
            QFAIL(
                qPrintable(u"device %1 differs from device 0 in %2"_s.arg(i).arg(differences.join(u"; "_s))));
        }
    }
    const Growth final = Growth::of(*devices[0]->tracker);
    QCOMPARE(final.pages, everything.pages);
    QCOMPARE(final.bookmarks, everything.bookmarks);
    QCOMPARE(final.pagesRead, everything.pagesRead);
    QCOMPARE(final.best, everything.best);
    QCOMPARE(final.total, everything.total);
    QCOMPARE(final.daySeconds, everything.daySeconds);
    QCOMPARE(final.dayPages, everything.dayPages);
    QCOMPARE(final.chapterSeconds, everything.chapterSeconds);

    const auto files = server.files();
    QCOMPARE(files.size(), deviceCount);
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const auto record = WebDavRecordStore::decodeDeviceFile(it.value());
        QVERIFY2(record, qPrintable(it.key()));
        QVERIFY2(CloudReaderSnapshot::fromJson(record->value(u"snapshotJSON"_s).toByteArray()).ok(),
                 qPrintable(it.key()));
    }
    for (auto &d : devices)
        QVERIFY(CloudReaderSnapshot::fromJson(readFile(d->backupPath())).ok());
}

QTEST_GUILESS_MAIN(ConvergenceTest)
#include "ConvergenceTest.moc"
