/*
 * Turns the reading state into a checksummed JSON document and back, and moves it between the
 * tracker and files. Saving goes from current() through encode() to an atomic write; restoring
 * goes from load() through decode() to apply(). decode() checks everything before it returns
 * contents, so apply() does no checks of its own. keepBeside() writes its copy through the same
 * save path, and has to be called before apply() to hold the state from before the restore.
 */
#include "ReadingBackup.h"

#include "ReaderTracker.h"
#include "platform/AtomicFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>

using namespace Qt::StringLiterals;

namespace ReadingBackup {

namespace {

constexpr auto formatName = "inkvale-reading-backup"_L1;

QByteArray checksumOf(const QByteArray &stateBytes)
{
    // The algorithm's name is part of the compared string, so a checksum member without the
    // "sha256:" prefix does not match.
    return "sha256:" + QCryptographicHash::hash(stateBytes, QCryptographicHash::Sha256).toHex();
}

Refusal damaged(const QString &why)
{
    return {Refusal::Kind::damaged, u"it is damaged (%1)"_s.arg(why)};
}

} // namespace

QByteArray encode(const Contents &contents)
{
    // Serialised once, and the same bytes go into both the checksum and the document.
    const QByteArray state = contents.state.toJson();
    QByteArray out;
    out.reserve(state.size() + 256);
    // Written by hand so that the state's bytes are exactly the ones the checksum covers; members
    // are in QJsonDocument's (sorted) order, so reading and writing back gives the same file.
    out += "{\"checksum\":\"" + checksumOf(state) + "\",";
    // Qt::ISODate writes whole seconds, so milliseconds in createdAt are not kept.
    out += "\"createdAt\":\"" + contents.createdAt.toUTC().toString(Qt::ISODate).toLatin1() + "\",";
    out += "\"format\":\"" + QByteArray(formatName.data(), formatName.size()) + "\",";
    out += "\"settings\":{\"dayStartHour\":" + QByteArray::number(contents.dayStartHour) + "},";
    out += "\"state\":" + state + ",";
    out += "\"version\":" + QByteArray::number(version) + "}\n";
    return out;
}

// The checks run from the general to the particular: JSON, format name, version, state, checksum,
// settings, creation time. The first that fails decides the Refusal, so a file of another kind is
// reported as such and not as damaged.
Result<Contents, Refusal> decode(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        // Something that is not JSON at all is a file of another kind; JSON that breaks off or goes
        // wrong part-way is a damaged one.
        const QByteArray start = bytes.trimmed().left(1);
        // An empty file gives an empty start and also lands here, while a backup cut off half-way
        // still begins with a brace and is reported as damaged with the byte offset.
        if (start != "{")
            return Refusal{Refusal::Kind::otherKind, u"it is not a reading backup"_s};
        return damaged(u"%1 at byte %2"_s.arg(error.errorString()).arg(error.offset));
    }
    if (!document.isObject() || document.object().value("format"_L1).toString() != formatName)
        return Refusal{Refusal::Kind::otherKind, u"it is not a reading backup"_s};
    const QJsonObject root = document.object();

    const QJsonValue versionValue = root.value("version"_L1);
    // A missing or non-numeric version becomes -1 and is refused below, as are 0 and 1.5.
    const double number = versionValue.toDouble(-1);
    if (!versionValue.isDouble() || number < 1 || number != std::floor(number))
        return damaged(u"no valid format version"_s);
    // Checked before the state is looked at, because a newer format may lay out its members
    // differently and would otherwise be called damaged.
    if (number > version) {
        return Refusal{Refusal::Kind::newerVersion,
                       u"it was written by a newer version of inkvale (backup format %1; this version reads "
                       u"format %2)"_s.arg(static_cast<qint64>(number))
                           .arg(version)};
    }

    if (!root.value("state"_L1).isObject())
        return damaged(u"no reading state"_s);
    // TrackerState::fromJson takes bytes, so the state object is written out again on its own.
    const QByteArray stateBytes =
        QJsonDocument(root.value("state"_L1).toObject()).toJson(QJsonDocument::Compact);
    auto state = TrackerState::fromJson(stateBytes);
    if (!state.ok())
        return damaged(state.error().message);
    // The hash is taken over the parsed state written out again, not over the file's own bytes.
    // Different spacing or member order in the file therefore does no harm, but toJson() must give
    // the same bytes for the same state, or good backups would be refused.
    if (root.value("checksum"_L1).toString().toLatin1() != checksumOf(state->toJson()))
        return damaged(u"its checksum does not match its contents"_s);

    Contents contents;
    contents.state = std::move(state.value());
    const QJsonValue settings = root.value("settings"_L1);
    if (!settings.isObject())
        return damaged(u"no settings"_s);
    const QJsonValue hour = settings.toObject().value("dayStartHour"_L1);
    if (!hour.isDouble() || hour.toDouble() < 0 || hour.toDouble() > 6 ||
        hour.toDouble() != std::floor(hour.toDouble()))
        return damaged(u"the hour a reading day starts at is not 0 to 6"_s);
    contents.dayStartHour = hour.toInt();
    contents.createdAt = QDateTime::fromString(root.value("createdAt"_L1).toString(), Qt::ISODate);
    if (!contents.createdAt.isValid())
        return damaged(u"no valid creation time"_s);
    return contents;
}

Result<Contents, QString> load(const QString &path)
{
    // A backup is a few megabytes at most (50,000 pages read make about 1 MB); anything far larger
    // is not one, and reading it whole would only cost memory.
    constexpr qint64 largest = 256LL * 1024 * 1024;
    const QString shown = QDir::toNativeSeparators(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return u"%1 was not restored: %2; nothing was changed"_s.arg(shown, file.errorString());
    // The size is tested before readAll(), which would bring the whole file into memory.
    if (file.size() > largest)
        return u"%1 was not restored: it is too large to be a reading backup; nothing was changed"_s.arg(
            shown);
    auto decoded = decode(file.readAll());
    if (!decoded.ok())
        return u"%1 was not restored: %2; nothing was changed"_s.arg(shown, decoded.error().message);
    return std::move(decoded.value());
}

std::optional<QString> save(const QString &path, const Contents &contents)
{
    QString error;
    if (!AtomicFile::write(path, encode(contents), &error))
        return error;
    return std::nullopt;
}

Contents current(const ReaderTracker &tracker, const QDateTime &now)
{
    Contents contents;
    contents.state = tracker.state();
    contents.dayStartHour = tracker.dayStartHour();
    contents.createdAt = now;
    return contents;
}

void apply(ReaderTracker &tracker, const Contents &contents, bool replace)
{
    // Replacing also takes over the backup's day start hour. The merge is handed only the state,
    // so that hour is not used there.
    if (replace) {
        tracker.replaceState(contents.state);
        tracker.setDayStartHour(contents.dayStartHour);
        return;
    }
    // localStateUpdatedAt is in seconds with a fraction and is rounded to whole milliseconds:
    // 1000.25 becomes 1000250.
    tracker.mergeFromOtherDevice(
        contents.state,
        QDateTime::fromMSecsSinceEpoch(qRound64(contents.state.localStateUpdatedAt * 1000.0), Qt::UTC));
}

std::optional<QString> keepBeside(const QString &backupPath, const Contents &current, QString &keptAt)
{
    const QString beside = QFileInfo(backupPath).absoluteFilePath();
    const QString stamp = current.createdAt.toUTC().toString(u"yyyyMMdd'T'HHmmss'Z'"_s);
    QString path = beside + u".before-restore-"_s + stamp + u".json"_s;
    // If the first name is taken, "-2", "-3" and so on are put after the stamp until a free name
    // is found, so two restores within one second keep separate copies.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = beside + u".before-restore-"_s + stamp + u'-' + QString::number(n) + u".json"_s;
    // Set before saving, so the caller has the path even when save() returns an error.
    keptAt = path;
    return save(path, current);
}

} // namespace ReadingBackup
