#include "WidgetStorage.h"

#include "catalogue/ChapterRepository.h"
#include "model/Config.h"
#include "model/PageKey.h"
#include "platform/AppGroup.h"
#include "platform/AtomicFile.h"
#include "platform/Entitlements.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>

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

void save(const ReadingWidgetData &record)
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
    UserDefaults::standard().setData(widgetDataKey, bytes);
}

std::optional<ReadingWidgetData> loadNewest()
{
    QList<QByteArray> sources;
    for (const QString &group : candidateAppGroupIDs()) {
        if (const auto container = AppGroup::containerDirectory(group)) {
            QFile file(QDir(*container).filePath(widgetDataFileName));
            if (file.open(QIODevice::ReadOnly))
                sources.append(file.readAll());
        }
        if (const auto suite = UserDefaults::suite(group))
            sources.append(suite->data(widgetDataKey).value_or(QByteArray()));
    }
    sources.append(UserDefaults::standard().data(widgetDataKey).value_or(QByteArray()));

    std::optional<ReadingWidgetData> newest;
    for (const QByteArray &bytes : std::as_const(sources)) {
        auto record = ReadingWidgetData::fromJson(bytes);
        if (record.ok() && (!newest || record->lastUpdated > newest->lastUpdated))
            newest = std::move(record).value();
    }
    return newest;
}

ReadingWidgetData recordFor(const PageKey &key, const QString &chapterTitle,
                            const ChapterRepository &catalogue, const QDateTime &now)
{
    const auto chapter = catalogue.chapterFor(key.chapter);
    const QString description = chapter ? chapter->summary.value_or(QString()) : QString();
    const qint64 total = chapter ? chapter->published.value_or(chapter->pages) : key.page;
    return ReadingWidgetData(key.chapter, chapterTitle, description, key.page, total, now);
}

} // namespace WidgetStorage
