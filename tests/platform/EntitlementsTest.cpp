/*
 * Checks that application groups embedded in an executable are read back from its raw bytes. The
 * helpers build property lists and the data rows set blobs of them among filler, cut-off headers
 * and unusable entries, which pins down the blob the scan settles on. The other tests check the
 * byte layout and two real executables: this one, which holds the marker once in a signed build,
 * and a probe, which holds none. Since this executable is searched for the marker too, the tests
 * take it from Entitlements::magic() and never spell its raw bytes in a literal.
 */
#include "PlatformTest.h"

#include "model/Config.h"
#include "platform/Entitlements.h"

#include <QFile>
#include <QProcess>
#include <QTest>
#include <QtEndian>

using namespace Qt::StringLiterals;

namespace {

QByteArray plistWith(const QByteArray &dictBody)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + dictBody +
           "</dict>\n</plist>\n";
}

QByteArray groupsPlist(const QStringList &groups)
{
    // Names go in unescaped, so they must not contain characters that XML reserves, such as & or
    // <.
    QByteArray body = "<key>com.apple.security.application-groups</key>\n<array>\n";
    for (const QString &group : groups)
        body += "<string>" + group.toUtf8() + "</string>\n";
    return plistWith(body + "</array>\n");
}

// A blob header with any length, followed by nothing: the caller appends what it likes.
QByteArray header(quint32 length)
{
    QByteArray bytes = Entitlements::magic();
    // The four new bytes have no defined value until the length is written over them, high byte
    // first.
    bytes.resize(8);
    qToBigEndian(length, bytes.data() + 4);
    return bytes;
}

// Bytes that stand in for the code and data around a blob in an executable.
const QByteArray filler = QByteArray("\x7f"
                                     "ELF\x02\x01\x01",
                                     7) +
                          QByteArray(61, '\0') + "text of the program";

qsizetype countOf(const QByteArray &needle, QByteArrayView haystack)
{
    qsizetype count = 0;
    // Moves on by one byte after a match, so overlapping matches would count too.
    for (qsizetype at = haystack.indexOf(needle); at >= 0; at = haystack.indexOf(needle, at + 1))
        ++count;
    return count;
}

} // namespace

class EntitlementsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scan_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("groups");

        const QStringList real{u"group.real"_s};
        const QByteArray realBlob = Entitlements::blob(groupsPlist(real));

        QTest::addRow("groups A, B, A in file order")
            << filler + Entitlements::blob(groupsPlist({u"A"_s, u"B"_s, u"A"_s})) + filler
            << QStringList{u"A"_s, u"B"_s, u"A"_s};
        // The list alone is not enough: without the marker and length in front of it, it goes
        // unread.
        QTest::addRow("no blob") << filler + groupsPlist(real) << QStringList();
        QTest::addRow("nothing at all") << QByteArray() << QStringList();
        QTest::addRow("blob at the very end") << filler + realBlob << real;
        QTest::addRow("blob is the whole file") << realBlob << real;

        const QByteArray plist = groupsPlist({u"group.skipped"_s});
        // A length counts the 8 header bytes, so 8 leaves no room for a list and 0 is not even a
        // whole header; the list that follows must stay unread in both rows.
        QTest::addRow("length 8 is skipped") << header(8) + plist + filler + realBlob << real;
        QTest::addRow("length 0 is skipped") << header(0) + plist + realBlob << real;
        // The blob lacks its last byte, so its length reaches one byte beyond the data.
        QTest::addRow("length past the end is skipped")
            << filler + realBlob.first(realBlob.size() - 1) << QStringList();
        QTest::addRow("length past the end, then a blob")
            << header(quint32(8 + plist.size() + 10000)) + plist + realBlob << real;
        // One less than 4 GiB: added to an offset in 32 bits it would wrap round and seem to fit.
        QTest::addRow("length of 4 GiB") << header(0xFFFFFFFFu) + plist + realBlob << real;
        // The letters "nois" are read as the length, 0x6E6F6973, far more than the data holds.
        QTest::addRow("false marker before the blob")
            << filler + Entitlements::magic() + "noise" + filler + realBlob << real;
        // This length is exact, 5 bytes for the opening tag and 7 for the closing one, but the
        // content is no property list. The scan has to go on inside the rejected blob: jumping
        // over its length would miss the real one.
        QTest::addRow("broken blob around the real one")
            << header(quint32(8 + 5 + realBlob.size() + 7)) + "<dict" + realBlob + "</dict>" << real;

        QTest::addRow("property list is an array")
            << Entitlements::blob("<plist version=\"1.0\"><array><string>A</string></array></plist>") +
                   realBlob
            << real;
        QTest::addRow("property list is not one")
            << Entitlements::blob("not a property list at all") + realBlob << real;
        QTest::addRow("dictionary without the entry")
            << Entitlements::blob(plistWith("<key>other</key><array><string>A</string></array>")) + realBlob
            << real;
        QTest::addRow("entry is a string")
            << Entitlements::blob(
                   plistWith("<key>com.apple.security.application-groups</key><string>A</string>")) +
                   realBlob
            << real;
        // One wrong element rejects the whole entry; "A" is not kept on its own.
        QTest::addRow("entry holds a number")
            << Entitlements::blob(plistWith("<key>com.apple.security.application-groups</key>"
                                            "<array><string>A</string><integer>1</integer></array>")) +
                   realBlob
            << real;
        // A valid but empty list ends the scan, so the groups of the second blob must not appear.
        QTest::addRow("an empty list is a result too")
            << Entitlements::blob(groupsPlist({})) + realBlob << QStringList();

        // Four marker bytes and three more are one short of a header, so there is no full length
        // to read.
        QTest::addRow("marker with 7 bytes left") << filler + Entitlements::magic() + "abc" << QStringList();
        QTest::addRow("marker as the last bytes") << filler + Entitlements::magic() << QStringList();
        QTest::addRow("header as the last bytes") << filler + header(8) << QStringList();
    }

    void scan()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, groups);
        QCOMPARE(Entitlements::applicationGroupsIn(bytes), groups);
    }

    void blobLayout()
    {
        // Four bytes of content and the 8-byte header make 12, the 0000000c below. Comparing as
        // hex text keeps the raw marker out of this executable, where ownExecutable() counts it.
        const QByteArray blob = Entitlements::blob("<x/>");
        QCOMPARE(blob.toHex(), QByteArray("fade7171"
                                          "0000000c") +
                                   QByteArray("<x/>").toHex());
    }

    // The build embeds the blob for this executable's group, once: no other code or test data in
    // the file may look like a blob, or the scan could stop early or pick the wrong one.
    void ownExecutable()
    {
        if (!INKVALE_SIGNED_BUILD)
            QSKIP("built without the entitlements blob");
        QCOMPARE(Entitlements::signedApplicationGroups(), QStringList{u"group."_s + Config::bundleId()});
        // On Linux this link leads to the file of the running process, wherever it was started
        // from.
        QFile self(u"/proc/self/exe"_s);
        QVERIFY(self.open(QIODevice::ReadOnly));
        QCOMPARE(countOf(Entitlements::magic(), self.readAll()), 1);
    }

    void unsignedExecutable()
    {
        QFile probe(QStringLiteral(INKVALE_UNSIGNED_PROBE));
        QVERIFY(probe.open(QIODevice::ReadOnly));
        QCOMPARE(countOf(Entitlements::magic(), probe.readAll()), 0);

        QProcess process;
        process.start(probe.fileName(), {});
        // False when the probe could not start or still runs after 30 seconds, so the exit code
        // below is that of a finished run.
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(process.readAllStandardOutput(), QByteArray());
    }
};

int runEntitlementsTests(int argc, char **argv)
{
    EntitlementsTest test;
    // The result is 0 when all tests passed, otherwise it tells of the failures.
    return QTest::qExec(&test, argc, argv);
}

#include "EntitlementsTest.moc"
