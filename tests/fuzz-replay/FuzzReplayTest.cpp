#include "FuzzEntryPoints.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QDir corpusDir()
{
    return QDir(QStringLiteral(INKVALE_FUZZ_CORPUS_DIR));
}

/// The target's own seeds, and the test fixtures its "fixtures.list" names (one path below
/// tests/fixtures per line), which are not copied into the corpus.
QList<QPair<QString, QByteArray>> seedsOf(const QString &target)
{
    QList<QPair<QString, QByteArray>> seeds;
    const QDir dir(corpusDir().filePath(target));
    const auto add = [&seeds](const QString &name, const QString &path) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            seeds.append({name, file.readAll()});
    };
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
        if (name != u"fixtures.list"_s)
            add(name, dir.filePath(name));
    }
    QFile list(dir.filePath(u"fixtures.list"_s));
    if (list.open(QIODevice::ReadOnly)) {
        const QDir fixtures(QStringLiteral(INKVALE_FIXTURES_DIR));
        for (const QByteArray &line : list.readAll().split('\n')) {
            const QString path = QString::fromUtf8(line.trimmed());
            if (!path.isEmpty())
                add(path, fixtures.filePath(path));
        }
    }
    return seeds;
}

/// What a fuzzer would try first around a seed: cut short, with bytes flipped, repeated.
QList<QPair<QString, QByteArray>> variantsOf(const QByteArray &seed)
{
    QList<QPair<QString, QByteArray>> variants{{u"as is"_s, seed}};
    variants.append({u"half"_s, seed.left(seed.size() / 2)});
    variants.append({u"last byte cut"_s, seed.chopped(seed.isEmpty() ? 0 : 1)});
    variants.append({u"first byte"_s, seed.left(1)});
    QByteArray flipped = seed;
    // Eight spread positions with every bit inverted: breaks quotes, tags and multi-byte UTF-8.
    for (qsizetype i = 0; i < 8 && !flipped.isEmpty(); ++i) {
        const qsizetype at = i * flipped.size() / 8;
        flipped[at] = static_cast<char>(~static_cast<unsigned char>(flipped[at]));
    }
    variants.append({u"bytes flipped"_s, flipped});
    QByteArray zeroed = seed;
    if (!zeroed.isEmpty())
        zeroed[zeroed.size() / 3] = '\0';
    variants.append({u"nul inside"_s, zeroed});
    variants.append({u"doubled"_s, seed + seed});
    return variants;
}

bool isRefusal(const QByteArray &summary)
{
    return summary.isEmpty() || summary.startsWith("error: ") || summary.startsWith("rejected") ||
           summary.startsWith("refused: ");
}

} // namespace

class FuzzReplayTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanupTestCase() { FuzzEntryPoints::release(); }

    void everyCorpusFolderHasItsTarget()
    {
        QStringList names;
        for (const FuzzEntryPoints::Target &target : FuzzEntryPoints::targets())
            names.append(QString::fromLatin1(target.name));
        const QStringList folders = corpusDir().entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString &folder : folders)
            QVERIFY2(names.contains(folder), qPrintable(u"no fuzz target reads corpus folder "_s + folder));
        for (const QString &name : names)
            QVERIFY2(folders.contains(name), qPrintable(u"fuzz target without seeds: "_s + name));
    }

    // A seed that every decoder refuses only exercises the first check of each; at least one seed per
    // target must get through to a real record.
    void someSeedOfEachTargetDecodes()
    {
        for (const FuzzEntryPoints::Target &target : FuzzEntryPoints::targets()) {
            bool decoded = false;
            QByteArray answers;
            for (const auto &[name, bytes] : seedsOf(QString::fromLatin1(target.name))) {
                const QByteArray summary = target.entry(bytes);
                decoded = decoded || !isRefusal(summary);
                answers += name.toUtf8() + ": " + summary.left(200) + '\n';
            }
            const QByteArray message = QByteArray(target.name) + " refused every seed:\n" + answers;
            QVERIFY2(decoded, message.constData());
        }
    }

    void replay_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<QByteArray>("input");
        const QList<FuzzEntryPoints::Target> &targets = FuzzEntryPoints::targets();
        for (qsizetype t = 0; t < targets.size(); ++t) {
            const QString targetName = QString::fromLatin1(targets[t].name);
            for (const auto &[name, seed] : seedsOf(targetName)) {
                for (const auto &[variant, bytes] : variantsOf(seed))
                    QTest::addRow("%s/%s %s", targets[t].name, qPrintable(name), qPrintable(variant))
                        << static_cast<int>(t) << bytes;
            }
            QTest::addRow("%s/empty", targets[t].name) << static_cast<int>(t) << QByteArray();
        }
    }

    // No crash (the test binary would die), and the same bytes give the same answer twice.
    void replay()
    {
        QFETCH(int, target);
        QFETCH(QByteArray, input);
        const FuzzEntryPoints::Entry entry = FuzzEntryPoints::targets().at(target).entry;
        const QByteArray first = entry(input);
        const QByteArray second = entry(input);
        QCOMPARE(second, first);
    }
};

QTEST_GUILESS_MAIN(FuzzReplayTest)
#include "FuzzReplayTest.moc"
