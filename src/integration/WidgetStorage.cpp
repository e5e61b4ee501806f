#include "WidgetStorage.h"

#include "model/Config.h"
#include "platform/AppGroup.h"
#include "platform/AtomicFile.h"
#include "platform/Entitlements.h"
#include "platform/SafePath.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace WidgetStorage {

QString defaultAppGroupID()
{
    return u"group."_s + Config::bundleId();
}

QStringList candidatesFrom(const QStringList &signedGroups)
{
    QStringList candidates;
    for (const QString &group : signedGroups) {
        if (!candidates.contains(group))
            candidates.append(group);
    }
    if (!candidates.contains(defaultAppGroupID()))
        candidates.append(defaultAppGroupID());
    return candidates;
}

QStringList candidateAppGroupIDs()
{
    return candidatesFrom(Entitlements::signedApplicationGroups());
}

void save(const ReadingWidgetData &record, bool standardStore)
{
    const QByteArray bytes = record.toJson();
    for (const QString &group : candidateAppGroupIDs()) {
        if (const auto container = AppGroup::containerDirectory(group))
            AtomicFile::write(QDir(*container).filePath(widgetDataFileName), bytes);
        if (const auto suite = UserDefaults::suite(group)) {
            suite->setData(widgetDataKey, bytes);
            suite->synchronize();
        }
    }
    if (!standardStore)
        return;
    // Saves run on the save queue's worker: a store of its own, never the main thread's.
    UserDefaults standard(UserDefaults::standardPath());
    standard.setData(widgetDataKey, bytes);
    standard.synchronize();
}

namespace {

// The group's container when it is there already. AppGroup::containerDirectory makes a missing one,
// which a reader has no business doing: a container that is not there holds nothing to read.
std::optional<QString> existingContainer(const QString &group)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return std::nullopt;
    const std::optional<QString> path = SafePath::under(base, {group});
    if (!path || !QFileInfo(*path).isDir())
        return std::nullopt;
    return path;
}

// Keeps the later of the two; the one found first when they are equally recent.
void consider(std::optional<ReadingWidgetData> &best, const std::optional<QByteArray> &bytes)
{
    if (!bytes)
        return;
    auto record = ReadingWidgetData::fromJson(*bytes);
    if (record.ok() && (!best || record->lastUpdated > best->lastUpdated))
        best = std::move(record).value();
}

void considerDefaults(std::optional<ReadingWidgetData> &best, const UserDefaults &defaults)
{
    consider(best, defaults.data(storageKey));
    consider(best, defaults.data(widgetDataKey));
}

} // namespace

std::optional<ReadingWidgetData> loadNewest(const QStringList &groups, UserDefaults &standard)
{
    std::optional<ReadingWidgetData> best;
    for (const QString &group : groups) {
        const std::optional<QString> container = existingContainer(group);
        if (!container)
            continue;
        QFile file(QDir(*container).filePath(widgetDataFileName));
        if (file.open(QIODevice::ReadOnly))
            consider(best, file.readAll());
        // The container exists, so opening its suite creates nothing; reading never writes the file.
        if (const auto suite = UserDefaults::suite(group))
            considerDefaults(best, *suite);
    }
    if (best)
        return best;
    standard.synchronize();
    considerDefaults(best, standard);
    return best;
}

std::optional<ReadingWidgetData> loadNewest()
{
    return loadNewest(candidateAppGroupIDs(), UserDefaults::standard());
}

ReadingWidgetData load(const QDateTime &now)
{
    return loadNewest().value_or(ReadingWidgetData::placeholder(now));
}

} // namespace WidgetStorage
