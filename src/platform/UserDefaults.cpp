#include "UserDefaults.h"

#include "AppGroup.h"
#include "DirectorySync.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <iterator>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// Every value is kept as one text "<type>:<payload>" under its key. INI has no types of its own (a
// number comes back as text, and so does a string that looks like one), so the tag is what lets a
// read tell an integer 42 from the string "42". One entry per key also keeps a key's type and value
// together when two processes merge their changes into the file.

namespace {

constexpr QLatin1StringView integerTag("int:");
constexpr QLatin1StringView realTag("real:");
constexpr QLatin1StringView booleanTag("bool:");
constexpr QLatin1StringView stringTag("string:");
constexpr QLatin1StringView dataTag("data:");
constexpr QLatin1StringView dateTag("date:");
constexpr QLatin1StringView listTag("list:");

// QSettings reads "/" and "\" in a key as group separators; escaping them (and the escape character)
// keeps every key a single entry.
QString settingsKey(const QString &key)
{
    QString escaped;
    escaped.reserve(key.size());
    for (const QChar c : key) {
        if (c == u'%')
            escaped += u"%25"_s;
        else if (c == u'/')
            escaped += u"%2F"_s;
        else if (c == u'\\')
            escaped += u"%5C"_s;
        else
            escaped += c;
    }
    return escaped;
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

std::optional<qint64> parseInteger(QStringView text)
{
    const QStringView digits = text.startsWith(u'+') || text.startsWith(u'-') ? text.sliced(1) : text;
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), isAsciiDigit))
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional(value) : std::nullopt;
}

std::optional<double> parseReal(QStringView text)
{
    // from_chars takes the whole text or nothing: no spaces, no locale, no hexadecimal, and a number
    // out of range is an error rather than infinity.
    const QByteArray latin = text.toLatin1();
    const char *end = latin.constData() + latin.size();
    double value = 0;
    const auto [stop, error] = std::from_chars(latin.constData(), end, value);
    if (latin.isEmpty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

Q_LOGGING_CATEGORY(lcDefaults, "inkvale.defaults")

// QSettings says only that a file could not be read or written, not why; the file system can.
QString accessReason(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return u"a folder is in the file's place"_s;
    if (info.exists() && ::access(QFile::encodeName(path).constData(), R_OK | W_OK) != 0)
        return qt_error_string(errno);
    const QString folder = info.absolutePath();
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
        return u"its folder %1: %2"_s.arg(QDir::toNativeSeparators(folder), qt_error_string(errno));
    return u"the file could not be read or written"_s;
}

// QSettings keeps every file it parsed, for the whole process, and takes a file as unchanged while
// its size and modification time (to the millisecond) are what they were. The file system's clock
// is coarser than that, so another process's write of the same size within the same tick looked
// unchanged, and its values were read as the old ones: a counter then lost a step. Every write here
// moves the file's time past the previous version's, and reads and writes take a lock beside the
// file (shared and exclusive), so no reader meets a version whose time has not been moved on yet.
class AccessLock
{
public:
    AccessLock(const QString &settingsPath, bool exclusive)
    {
        // Made by the first write: a reader leaves the folder as it found it, and a folder that
        // cannot be written still reads. (Not a name the start-up sweep of leftover temporaries
        // would take for one.)
        const QByteArray lockPath = QFile::encodeName(settingsPath + u".access-lock"_s);
        if (!exclusive) {
            m_fd = ::open(lockPath.constData(), O_RDONLY | O_CLOEXEC);
        } else {
            m_fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (m_fd < 0 && errno == ENOENT && QDir().mkpath(QFileInfo(settingsPath).absolutePath()))
                m_fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        }
        if (m_fd >= 0)
            while (::flock(m_fd, exclusive ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
            }
    }
    ~AccessLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    AccessLock(const AccessLock &) = delete;
    AccessLock &operator=(const AccessLock &) = delete;

private:
    int m_fd = -1;
};

/// The file's modification time in milliseconds; -1 when it is not there.
qint64 modifiedMs(const QString &path)
{
    struct stat info
    {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
}

} // namespace

UserDefaults::UserDefaults(const QString &filePath)
{
    const AccessLock lock(filePath, false);
    m_settings = std::make_unique<QSettings>(filePath, QSettings::IniFormat);
    setAsideIfDamaged();
}

void UserDefaults::setAsideIfDamaged()
{
    // QSettings parses a section's lines only when asked for its keys, and its next write replaces
    // whatever it could not parse with only what it could: asking now finds the damage before that.
    (void)m_settings->allKeys();
    if (m_settings->status() != QSettings::FormatError)
        return;
    const QString path = m_settings->fileName();
    const QString stamp = QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd'T'HHmmss'Z'"_s);
    QString target = path + u".corrupt-"_s + stamp;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = path + u".corrupt-"_s + stamp + u'-' + QString::number(n);
    if (!QFile::rename(path, target)) {
        // Left in place: a write would lose what it holds, and the write's own failure says why.
        qCWarning(lcDefaults, "The settings file %s does not parse and could not be moved aside",
                  qUtf8Printable(QDir::toNativeSeparators(path)));
        return;
    }
    DirectorySync::sync(QFileInfo(path).absolutePath());
    qCWarning(
        lcDefaults, "The settings file %s does not parse; it was kept as %s and the settings start empty",
        qUtf8Printable(QDir::toNativeSeparators(path)), qUtf8Printable(QDir::toNativeSeparators(target)));
    m_movedAside = target;
    m_settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
}

UserDefaults::~UserDefaults() = default;

UserDefaults &UserDefaults::standard()
{
    static UserDefaults defaults(standardPath());
    return defaults;
}

QString UserDefaults::standardPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           u"/inkvale/defaults.ini"_s;
}

std::unique_ptr<UserDefaults> UserDefaults::suite(const QString &name)
{
    const std::optional<QString> container = AppGroup::containerDirectory(name);
    if (!container)
        return nullptr;
    return std::make_unique<UserDefaults>(*container + u"/defaults.ini"_s);
}

QString UserDefaults::filePath() const
{
    return m_settings->fileName();
}

bool UserDefaults::contains(const QString &key) const
{
    return !key.isEmpty() && m_settings->contains(settingsKey(key));
}

void UserDefaults::remove(const QString &key)
{
    if (!key.isEmpty()) {
        m_settings->remove(settingsKey(key));
        m_changed = true;
    }
}

std::optional<QString> UserDefaults::payload(const QString &key, QLatin1StringView tag) const
{
    if (key.isEmpty())
        return std::nullopt;
    const QVariant stored = m_settings->value(settingsKey(key));
    // A hand-edited value with a bare comma comes back as a list: not one of ours.
    if (stored.metaType().id() != QMetaType::QString)
        return std::nullopt;
    const QString text = stored.toString();
    if (!text.startsWith(tag))
        return std::nullopt;
    return text.sliced(tag.size());
}

void UserDefaults::store(const QString &key, QLatin1StringView tag, const QString &payload)
{
    if (!key.isEmpty()) {
        m_settings->setValue(settingsKey(key), QString(tag + payload));
        m_changed = true;
    }
}

std::optional<qint64> UserDefaults::integer(const QString &key) const
{
    const std::optional<QString> text = payload(key, integerTag);
    return text ? parseInteger(*text) : std::nullopt;
}

std::optional<double> UserDefaults::real(const QString &key) const
{
    const std::optional<QString> text = payload(key, realTag);
    return text ? parseReal(*text) : std::nullopt;
}

std::optional<bool> UserDefaults::boolean(const QString &key) const
{
    const std::optional<QString> text = payload(key, booleanTag);
    if (text == u"true"_s)
        return true;
    if (text == u"false"_s)
        return false;
    return std::nullopt;
}

std::optional<QString> UserDefaults::string(const QString &key) const
{
    return payload(key, stringTag);
}

std::optional<QByteArray> UserDefaults::data(const QString &key) const
{
    const std::optional<QString> text = payload(key, dataTag);
    if (!text)
        return std::nullopt;
    QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded.decoded);
}

std::optional<QDateTime> UserDefaults::date(const QString &key) const
{
    const std::optional<QString> text = payload(key, dateTag);
    if (!text)
        return std::nullopt;
    const QDateTime value = QDateTime::fromString(*text, Qt::ISODateWithMs);
    return value.isValid() ? std::optional(value) : std::nullopt;
}

std::optional<QStringList> UserDefaults::stringList(const QString &key) const
{
    const std::optional<QString> text = payload(key, listTag);
    if (!text)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue &item : document.array()) {
        if (!item.isString())
            return std::nullopt;
        list.append(item.toString());
    }
    return list;
}

void UserDefaults::setInteger(const QString &key, qint64 value)
{
    store(key, integerTag, QString::number(value));
}

void UserDefaults::setReal(const QString &key, double value)
{
    // The shortest text that reads back as the same double, negative zero and infinities included.
    char text[64];
    const auto result = std::to_chars(std::begin(text), std::end(text), value);
    store(key, realTag, QString::fromLatin1(text, result.ptr - text));
}

void UserDefaults::setBoolean(const QString &key, bool value)
{
    store(key, booleanTag, value ? u"true"_s : u"false"_s);
}

void UserDefaults::setString(const QString &key, const QString &value)
{
    store(key, stringTag, value);
}

void UserDefaults::setData(const QString &key, const QByteArray &value)
{
    store(key, dataTag, QString::fromLatin1(value.toBase64()));
}

void UserDefaults::setDate(const QString &key, const QDateTime &value)
{
    const QString text = value.isValid() ? value.toUTC().toString(Qt::ISODateWithMs) : QString();
    if (text.isEmpty())
        remove(key);
    else
        store(key, dateTag, text);
}

void UserDefaults::setStringList(const QString &key, const QStringList &value)
{
    store(key, listTag,
          QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(value)).toJson(QJsonDocument::Compact)));
}

bool UserDefaults::synchronize()
{
    const QString path = m_settings->fileName();
    const AccessLock lock(path, m_changed);
    const qint64 before = m_changed ? modifiedMs(path) : -1;
    m_settings->sync();
    if (m_changed && m_settings->status() == QSettings::NoError) {
        m_changed = false;
        const qint64 after = modifiedMs(path);
        if (before >= 0 && after >= 0 && after <= before) {
            const qint64 moved = before + 1;
            const struct timespec times[2] = {{0, UTIME_OMIT}, {moved / 1000, (moved % 1000) * 1'000'000}};
            ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
        }
    }
    switch (m_settings->status()) {
    case QSettings::NoError:
        m_error.clear();
        return true;
    case QSettings::AccessError:
        m_error = u"%1: %2"_s.arg(QDir::toNativeSeparators(m_settings->fileName()),
                                  accessReason(m_settings->fileName()));
        return false;
    case QSettings::FormatError:
        break;
    }
    m_error =
        u"%1: the file does not parse as settings"_s.arg(QDir::toNativeSeparators(m_settings->fileName()));
    return false;
}
