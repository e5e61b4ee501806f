#pragma once

#include "catalogue/ChapterRepository.h"
#include "platform/AtomicFile.h"
#include "platform/UserDefaults.h"
#include "tracker/ReaderTracker.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>

/// A tracker over its own store, state file and a small catalogue, with a clock the test moves.
struct TrackerFixture
{
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<ChapterRepository> catalogue;
    QDateTime now = QDateTime(QDate(2026, 3, 14), QTime(12, 0), Qt::LocalTime);
    std::unique_ptr<ReaderTracker> tracker;
    /// Changes the tracker made as this device's own (the ones the cloud would be asked to push).
    int pushRequests = 0;

    explicit TrackerFixture(const QByteArray &catalogueJson = defaultCatalogue())
    {
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.ini")));
        AtomicFile::write(dir.filePath(QStringLiteral("chapters.json")), catalogueJson);
        catalogue = std::make_unique<ChapterRepository>(
            QStringList{dir.filePath(QStringLiteral("chapters.json"))}, dir.filePath(QStringLiteral("none")));
    }

    QString statePath() const { return dir.filePath(QStringLiteral("state.json")); }

    /// A tracker over the files as they are; `stored` first writes scalars into its store, as an
    /// earlier run would have left them.
    ReaderTracker &make(const std::function<void(UserDefaults &)> &stored = {})
    {
        if (tracker)
            tracker->flush();
        tracker.reset();
        if (stored) {
            stored(*defaults);
            defaults->synchronize();
        }
        ReaderTracker::Environment environment;
        environment.defaults = defaults.get();
        environment.storagePath = statePath();
        environment.catalogue = catalogue.get();
        environment.now = [this] { return now; };
        environment.watchFiles = false;
        tracker = std::make_unique<ReaderTracker>(std::move(environment));
        QObject::connect(tracker.get(), &ReaderTracker::changed, [this](TrackerChanges what) {
            if (what.testFlag(TrackerChange::local))
                ++pushRequests;
        });
        return *tracker;
    }

    /// Chapters 1 to 80 in order, chapter 7 with 30 pages of which 12 are out and a summary, chapter
    /// 12.5 stored as "12dot5", chapter 40 titled "Storm".
    static QByteArray defaultCatalogue()
    {
        QByteArray json = "[";
        for (int i = 1; i <= 80; ++i) {
            if (i > 1)
                json += ',';
            if (i == 7)
                json += R"({"id":"7","title":"Seven","pages":30,"published":12,"summary":"S"})";
            else if (i == 40)
                json += R"({"id":"40","title":"Storm","pages":20})";
            else
                json += R"({"id":")" + QByteArray::number(i) + R"(","title":"Chapter title )" +
                        QByteArray::number(i) + R"(","pages":20})";
            if (i == 12)
                json += R"(,{"id":"12dot5","title":"Intermission: Rain","pages":20})";
        }
        return json + "]";
    }
};
