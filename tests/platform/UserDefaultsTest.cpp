/*
 * Checks that the store gives back each value exactly, only as the type it was written as, and
 * that processes sharing a file see each other's writes. setAs and readAs turn a Type into the
 * matching typed call, so one test body serves seven types. The round trip writes, calls
 * synchronize() to bring the text to disk, and reads a copy of the file through a new store. Other
 * tests read handwritten files or let a helper process change the file in between. All tests share
 * one temporary directory, so each row or test needs its own file name. The last tests cover the
 * standard store, suites and group containers.
 */
#include "PlatformTest.h"

#include "platform/AppGroup.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Names a typed setter and getter pair of the store. A new entry needs a case in both setAs and
// readAs, and a place in allTypes.
enum class Type
{
    Integer,
    Real,
    Boolean,
    String,
    Data,
    Date,
    StringList
};
// roundTrip walks this list both to compare the value and to try the wrong types. A type left out
// here would have its rows pass without their value ever being compared.
constexpr Type allTypes[] = {Type::Integer, Type::Real, Type::Boolean,   Type::String,
                             Type::Data,    Type::Date, Type::StringList};

// Converts the variant to what the typed setter takes. The variant must already hold the matching
// type, as it does in the rows, or the conversion itself could change the value under test.
void setAs(UserDefaults &defaults, Type type, const QString &key, const QVariant &value)
{
    switch (type) {
    case Type::Integer:
        return defaults.setInteger(key, value.toLongLong());
    case Type::Real:
        return defaults.setReal(key, value.toDouble());
    case Type::Boolean:
        return defaults.setBoolean(key, value.toBool());
    case Type::String:
        return defaults.setString(key, value.toString());
    case Type::Data:
        return defaults.setData(key, value.toByteArray());
    case Type::Date:
        return defaults.setDate(key, value.toDateTime());
    case Type::StringList:
        return defaults.setStringList(key, value.toStringList());
    }
}

// The value read as the type, or an invalid variant for nothing.
QVariant readAs(const UserDefaults &defaults, Type type, const QString &key)
{
    // The getters return optionals of different types, hence a generic lambda. An empty optional
    // becomes an invalid variant, while an empty string or list stays a valid one, so "nothing"
    // and "empty" can be told apart.
    const auto wrap = [](const auto &optional) {
        return optional ? QVariant::fromValue(*optional) : QVariant();
    };
    switch (type) {
    case Type::Integer:
        return wrap(defaults.integer(key));
    case Type::Real:
        return wrap(defaults.real(key));
    case Type::Boolean:
        return wrap(defaults.boolean(key));
    case Type::String:
        return wrap(defaults.string(key));
    case Type::Data:
        return wrap(defaults.data(key));
    case Type::Date:
        return wrap(defaults.date(key));
    case Type::StringList:
        return wrap(defaults.stringList(key));
    }
    // Reached only by a value outside the enum, as each case above returns.
    return {};
}

// Plain equality fails for two kinds of double: NaN is unequal even to itself, and -0.0 equals
// 0.0, which would hide a lost sign.
bool sameValue(const QVariant &read, const QVariant &written)
{
    if (read.metaType() == QMetaType::fromType<double>() && std::isnan(written.toDouble()))
        return std::isnan(read.toDouble());
    if (read.metaType() == QMetaType::fromType<double>())
        return read.toDouble() == written.toDouble() &&
               std::signbit(read.toDouble()) == std::signbit(written.toDouble());
    // Dates compare as instants here, so a date may come back in another time zone provided its
    // millisecond is the same.
    return read == written;
}

} // namespace

class UserDefaultsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // A store that has never seen the file before, so every value comes from the file's text.
    std::unique_ptr<UserDefaults> reopened(const UserDefaults &defaults)
    {
        // QFile::copy does not overwrite, so each copy takes a new number: copy-1.ini, copy-2.ini
        // and so on. A failed copy gives null, which callers must check before using the store.
        static int copies = 0;
        const QString copy = m_dir.filePath(u"copy-%1.ini"_s.arg(++copies));
        if (!QFile::copy(defaults.filePath(), copy))
            return nullptr;
        return std::make_unique<UserDefaults>(copy);
    }

private Q_SLOTS:
    // The row names also become file names in roundTrip, so they must be unique and hold no slash.
    void roundTrip_data()
    {
        QTest::addColumn<Type>("type");
        QTest::addColumn<QVariant>("value");
        QTest::addRow("integer") << Type::Integer << QVariant(qint64(42));
        QTest::addRow("negative integer") << Type::Integer << QVariant(qint64(-7));
        // The largest value, 2^63 - 1, has no exact double, so a detour through floating point
        // would show up here.
        QTest::addRow("largest integer") << Type::Integer << QVariant(std::numeric_limits<qint64>::max());
        QTest::addRow("smallest integer") << Type::Integer << QVariant(std::numeric_limits<qint64>::min());
        QTest::addRow("fraction") << Type::Real << QVariant(0.1);
        // Must stay a real: roundTrip also asks for it as an integer and expects nothing.
        QTest::addRow("whole real") << Type::Real << QVariant(5.0);
        QTest::addRow("negative zero") << Type::Real << QVariant(-0.0);
        QTest::addRow("huge real") << Type::Real << QVariant(1.7976931348623157e308);
        QTest::addRow("tiny real") << Type::Real << QVariant(4.9e-324);
        QTest::addRow("infinity") << Type::Real << QVariant(-std::numeric_limits<double>::infinity());
        QTest::addRow("not a number") << Type::Real << QVariant(std::numeric_limits<double>::quiet_NaN());
        QTest::addRow("true") << Type::Boolean << QVariant(true);
        QTest::addRow("false") << Type::Boolean << QVariant(false);
        QTest::addRow("empty string") << Type::String << QVariant(QString(u""_s));
        // This row and the next hold text that looks like another type. Reading "42" as an integer
        // must give nothing, since it was written as a string.
        QTest::addRow("string of digits") << Type::String << QVariant(u"42"_s);
        QTest::addRow("string true") << Type::String << QVariant(u"true"_s);
        QTest::addRow("string with commas") << Type::String << QVariant(u"a, b,c"_s);
        QTest::addRow("string with INI syntax")
            << Type::String << QVariant(u"  [General]\nkey=value ; # \"quoted\" \\ @Invalid() "_s);
        // Text that starts with the very tag the file uses for integers, as in the lines of
        // strictReads_data, must still read as a string and not as 5.
        QTest::addRow("string with a type tag") << Type::String << QVariant(u"int:5"_s);
        QTest::addRow("string beyond ASCII") << Type::String << QVariant(u"Kapitel 7 · 章 🌙"_s);
        QTest::addRow("empty data") << Type::Data << QVariant(QByteArray(""));
        // The length is given because the first byte is zero and would end a C string. Nine counts
        // the eight bytes written out plus the literal's closing zero, so the data ends in a zero
        // byte too.
        QTest::addRow("binary data") << Type::Data << QVariant(QByteArray("\0\x01\xff\n\r,=\"", 9));
        QTest::addRow("JSON data") << Type::Data << QVariant(QByteArray(R"({"chapterID":"12.5"})"));
        QTest::addRow("date with milliseconds")
            << Type::Date << QVariant(QDateTime::fromMSecsSinceEpoch(1714571110123, QTimeZone::utc()));
        // One millisecond before 1939 began, 1938-12-31 23:59:59.999 UTC. Rounding a negative
        // count to whole seconds would move it.
        QTest::addRow("date before 1970")
            << Type::Date << QVariant(QDateTime::fromMSecsSinceEpoch(-978307200001, QTimeZone::utc()));
        // The offset is -9:30, so the instant is 09:29:59.999 UTC on the next day, 2 May. Dropping
        // the offset would shift it by nine and a half hours.
        QTest::addRow("date with an offset")
            << Type::Date
            << QVariant(QDateTime(QDate(2024, 5, 1), QTime(23, 59, 59, 999), QTimeZone(-34200)));
        QTest::addRow("empty list") << Type::StringList << QVariant(QStringList());
        // Must not collapse into the empty list of the row above.
        QTest::addRow("list of one empty string") << Type::StringList << QVariant(QStringList{QString()});
        QTest::addRow("list of one") << Type::StringList << QVariant(QStringList{u"12.5"_s});
        QTest::addRow("list with commas and quotes")
            << Type::StringList << QVariant(QStringList{u"a,b"_s, u"\"c\""_s, u" d "_s, u"@e"_s, u"[f]"_s});
    }

    // Each value comes back exactly from the file's text, and only as the type it was written as.
    void roundTrip()
    {
        QFETCH(Type, type);
        QFETCH(QVariant, value);
        UserDefaults writer(m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + u".ini"_s));
        setAs(writer, type, u"key"_s, value);
        // reopened() copies the file from disk, so the value has to be written out first.
        writer.synchronize();
        const auto reader = reopened(writer);
        QVERIFY(reader);
        QVERIFY(reader->contains(u"key"_s));
        // Its own type must give the value back, and the other six must give nothing.
        for (const Type other : allTypes) {
            const QVariant read = readAs(*reader, other, u"key"_s);
            if (other == type)
                QVERIFY2(sameValue(read, value), qPrintable(read.toString()));
            else
                QVERIFY2(!read.isValid(), qPrintable(read.toString()));
        }
    }

    // Each line is raw file text, a type tag and a colon before the value. An invalid expected
    // variant means the getter must return nothing. Quotes in a line belong to the INI syntax:
    // they keep spaces and commas inside one value, so the store sees "int: 7" with its space.
    void strictReads_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<Type>("type");
        QTest::addColumn<QVariant>("expected");
        QTest::addRow("plus sign") << "key=int:+7"_ba << Type::Integer << QVariant(qint64(7));
        QTest::addRow("leading zeros") << "key=int:007"_ba << Type::Integer << QVariant(qint64(7));
        QTest::addRow("integer with a space") << "key=\"int: 7\""_ba << Type::Integer << QVariant();
        QTest::addRow("integer with a fraction") << "key=int:7.0"_ba << Type::Integer << QVariant();
        QTest::addRow("integer in hex") << "key=int:0x10"_ba << Type::Integer << QVariant();
        // This is 2^63, one more than the largest qint64. It must read as nothing, not wrap round
        // or stop at the limit.
        QTest::addRow("integer past 64 bits")
            << "key=int:9223372036854775808"_ba << Type::Integer << QVariant();
        QTest::addRow("sign alone") << "key=int:-"_ba << Type::Integer << QVariant();
        QTest::addRow("non-ASCII digit") << "key=int:\xd9\xa3"_ba << Type::Integer << QVariant();
        QTest::addRow("untagged number") << "key=42"_ba << Type::Integer << QVariant();
        QTest::addRow("real with exponent") << "key=real:1e-3"_ba << Type::Real << QVariant(0.001);
        // Beyond the largest double, about 1.8e308. It reads as nothing rather than as infinity,
        // though an infinity that was stored does round-trip.
        QTest::addRow("real overflowing") << "key=real:1e400"_ba << Type::Real << QVariant();
        QTest::addRow("real with a comma") << "key=\"real:1,5\""_ba << Type::Real << QVariant();
        QTest::addRow("real with a space") << "key=\"real:1.5 \""_ba << Type::Real << QVariant();
        QTest::addRow("boolean in capitals") << "key=bool:TRUE"_ba << Type::Boolean << QVariant();
        QTest::addRow("boolean as a number") << "key=bool:1"_ba << Type::Boolean << QVariant();
        QTest::addRow("untagged text") << "key=hello"_ba << Type::String << QVariant();
        // Without quotes QSettings splits the value at the comma into a list, so there is no
        // single text left to read.
        QTest::addRow("text split by commas") << "key=string:a, b"_ba << Type::String << QVariant();
        QTest::addRow("data not base64") << "key=data:**"_ba << Type::Data << QVariant();
        QTest::addRow("date not a date") << "key=date:yesterday"_ba << Type::Date << QVariant();
        QTest::addRow("list not JSON") << "key=list:a"_ba << Type::StringList << QVariant();
        // Valid JSON is not enough: the elements must be strings, and in the next row the outer
        // value must be an array.
        QTest::addRow("list of numbers") << "key=list:[1]"_ba << Type::StringList << QVariant();
        QTest::addRow("list as an object") << "key=list:{}"_ba << Type::StringList << QVariant();
    }

    // Files are edited by hand and by other versions: what is not exactly a value of the type reads
    // as nothing.
    void strictReads()
    {
        QFETCH(QByteArray, line);
        QFETCH(Type, type);
        QFETCH(QVariant, expected);
        const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + u"-strict.ini"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Writes the text directly, past the store's own setters. QSettings keeps keys that have
        // no group under [General].
        file.write("[General]\n" + line + "\n");
        file.close();
        const UserDefaults defaults(path);
        // The key counts as present even when its value is unreadable, which shows that an empty
        // read below comes from the value and not from a missing key.
        QVERIFY(defaults.contains(u"key"_s));
        QCOMPARE(readAs(defaults, type, u"key"_s), expected);
    }

    // QSettings reads "/" and "\" as group separators; every key here must stay its own entry.
    void keysAreKeptApart()
    {
        // "a%2Fb" is what "a/b" looks like percent-encoded, so the two would collide if the
        // percent sign were not kept apart as well. Each key stores its own index, so a mix-up
        // shows as a wrong number.
        const QStringList keys{u"a/b"_s, u"a\\b"_s, u"a%2Fb"_s, u"a"_s, u"a b"_s, u"/a"_s};
        UserDefaults writer(m_dir.filePath(u"keys.ini"_s));
        for (qsizetype i = 0; i < keys.size(); ++i)
            writer.setInteger(keys.at(i), i);
        // A write under an empty key is dropped, as the last check confirms.
        writer.setString(QString(), u"lost"_s);
        // In QSettings, removing a group also removes what lies below it. Here "a/b" must survive
        // the removal of "a".
        writer.remove(u"a"_s);
        writer.synchronize();
        const auto reader = reopened(writer);
        QVERIFY(reader);
        QVERIFY(!reader->contains(u"a"_s));
        for (qsizetype i = 0; i < keys.size(); ++i) {
            if (keys.at(i) != u"a"_s)
                QCOMPARE(reader->integer(keys.at(i)), std::optional<qint64>(i));
        }
        QVERIFY(!reader->contains(QString()));
    }

    // A key holds one value of one type, so a string replaces the integer instead of standing
    // beside it. Setting an invalid date removes the key.
    void overwritingChangesTheType()
    {
        UserDefaults defaults(m_dir.filePath(u"retyped.ini"_s));
        defaults.setInteger(u"key"_s, 5);
        defaults.setString(u"key"_s, u"five"_s);
        QCOMPARE(defaults.integer(u"key"_s), std::nullopt);
        QCOMPARE(defaults.string(u"key"_s), u"five"_s);
        defaults.setDate(u"key"_s, QDateTime());
        QVERIFY(!defaults.contains(u"key"_s));
    }

    // The app and the CLI are two processes on one file: each sees the other's writes after
    // synchronize(), and neither loses the other's keys when it writes its own.
    void anotherProcessSeesWrites()
    {
        const QString path = m_dir.filePath(u"shared.ini"_s);
        UserDefaults app(path);
        app.setInteger(u"counter"_s, 41);
        app.setString(u"writtenBy"_s, u"app"_s);
        app.setBoolean(u"appOnly"_s, true);
        app.synchronize();

        // The helper prints the counter it found, then stores 42 and its own name. runHelper
        // returns after the helper has ended, so its writes are complete by the next line.
        QCOMPARE(runHelper({QString::fromLatin1(defaultsHelperArgument), path}), u"41"_s);

        // The app writes before it has taken in the helper's changes. synchronize() must merge the
        // two: its stale 41 may not overwrite 42.
        app.setReal(u"afterHelper"_s, 2.5);
        app.synchronize();
        QCOMPARE(app.integer(u"counter"_s), 42);
        QCOMPARE(app.string(u"writtenBy"_s), u"helper"_s);
        QCOMPARE(app.boolean(u"appOnly"_s), true);
        QCOMPARE(app.real(u"afterHelper"_s), 2.5);

        const UserDefaults fresh(m_dir.filePath(u"shared.ini"_s));
        QCOMPARE(fresh.integer(u"counter"_s), 42);
        QCOMPARE(fresh.real(u"afterHelper"_s), 2.5);
    }

    // QSettings takes a file whose size and time (to the millisecond) are unchanged as unchanged, and
    // the file system's clock is coarse: another process's write of the same size within one tick
    // was read as the old values. Every write moves the file's time past the last version's.
    void sameSizeWriteInTheSameTickIsSeen()
    {
        const QString path = m_dir.filePath(u"tick.ini"_s);
        UserDefaults app(path);
        // The helper will turn 41 into 42 and write the same name again, so the file keeps its
        // size and only its time can give the change away.
        app.setInteger(u"counter"_s, 41);
        app.setString(u"writtenBy"_s, u"helper"_s);
        QVERIFY(app.synchronize());
        // The last version's time lies ahead of the clock, as a version of the same tick does.
        const QDateTime ahead = QFileInfo(path).lastModified().toUTC().addSecs(60);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(ahead, QFileDevice::FileModificationTime));
        }
        // The app now knows the file by its time a minute ahead. A helper write stamped with the
        // plain clock would look older than that.
        QVERIFY(app.synchronize());
        const qint64 size = QFileInfo(path).size();

        QCOMPARE(runHelper({QString::fromLatin1(defaultsHelperArgument), path}), u"41"_s);
        QCOMPARE(QFileInfo(path).size(), size);
        QVERIFY(QFileInfo(path).lastModified().toUTC() > ahead);
        QVERIFY(app.synchronize());
        QCOMPARE(app.integer(u"counter"_s), 42);
        QCOMPARE(UserDefaults(path).integer(u"counter"_s), 42);
    }

    // The standard store is one shared object, so its address is compared too. A suite keeps its
    // file directly in the group's container, and an id that names no valid container gives no
    // suite.
    void standardStoreAndSuites()
    {
        const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        QCOMPARE(UserDefaults::standard().filePath(), config + u"/inkvale/defaults.ini"_s);
        QCOMPARE(&UserDefaults::standard(), &UserDefaults::standard());

        const auto suite = UserDefaults::suite(u"group.org.inkvale.test"_s);
        QVERIFY(suite);
        QCOMPARE(QFileInfo(suite->filePath()).absolutePath(),
                 AppGroup::containerDirectory(u"group.org.inkvale.test"_s).value());
        QVERIFY(!UserDefaults::suite(u"../escape"_s));
        QVERIFY(!UserDefaults::suite(QString()));
    }

    // The refused ids are those that are empty, would lead out of the data directory or contain a
    // separator or line break.
    void containerDirectories_data()
    {
        QTest::addColumn<QString>("groupId");
        QTest::addColumn<bool>("available");
        QTest::addRow("group id") << u"group.org.inkvale.app"_s << true;
        QTest::addRow("empty") << QString() << false;
        QTest::addRow("dot") << u"."_s << false;
        QTest::addRow("dot dot") << u".."_s << false;
        QTest::addRow("slash") << u"group/../../etc"_s << false;
        QTest::addRow("backslash") << u"group\\x"_s << false;
        QTest::addRow("line break") << u"group\nx"_s << false;
    }

    // An accepted id must give a directory that exists, not just a path.
    void containerDirectories()
    {
        QFETCH(QString, groupId);
        QFETCH(bool, available);
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        const std::optional<QString> container = AppGroup::containerDirectory(groupId);
        QCOMPARE(container.has_value(), available);
        if (available) {
            QCOMPARE(*container, data + u'/' + groupId);
            QVERIFY(QFileInfo(*container).isDir());
        }
    }

    // With a plain file where the container directory belongs, both calls must report failure
    // instead of returning a path that cannot hold files. The file is removed at the end to free
    // the name again.
    void containerBlockedByAFile()
    {
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        QVERIFY(QDir().mkpath(data));
        QFile blocker(data + u"/group.blocked"_s);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QCOMPARE(AppGroup::containerDirectory(u"group.blocked"_s), std::nullopt);
        QVERIFY(!UserDefaults::suite(u"group.blocked"_s));
        QVERIFY(blocker.remove());
    }
};

// The result is zero when all tests pass, and main combines it with the other suites' results. The
// temporary directory goes when the test object does, on return.
int runUserDefaultsTests(int argc, char **argv)
{
    UserDefaultsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "UserDefaultsTest.moc"
