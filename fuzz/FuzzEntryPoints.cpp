/*
 * Passes raw bytes to one decoder, tracker or view model per entry point and turns the outcome
 * into text that can be compared between runs. The pure decoders keep nothing from call to call.
 * The cookie import and the deep link share one lazily built World, which holds a temporary
 * folder, a small catalogue and two trackers. Whichever of the two runs first builds it for both,
 * and it stays until release() drops it. The targets() table pairs each function with its name for
 * callers that loop over them.
 */
#include "FuzzEntryPoints.h"

#include "catalogue/ChapterRepository.h"
#include "cloud/CloudReaderSnapshot.h"
#include "cloud/WebDavRecordStore.h"
#include "integration/ReadingWidgetData.h"
#include "model/PageMetadata.h"
#include "platform/UserDefaults.h"
#include "screens/RootViewModel.h"
#include "site/VOSHTMLParser.h"
#include "tracker/ReaderTracker.h"
#include "tracker/TrackerState.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A fixed clock: the import stamps its changes, and the summaries must not depend on when they ran.
const QDateTime fixedNow = QDateTime(QDate(2026, 3, 14), QTime(12, 0), Qt::UTC);

// A catalogue small enough to write on every start, with a fractional chapter id among them so the
// import's chapter matching and the marking of earlier chapters both run.
constexpr QLatin1StringView catalogueJson{
    R"([{"id": "1", "title": "One", "pages": 24}, {"id": "2", "title": "Two", "pages": 33},)"
    R"( {"id": "12.5", "title": "Interlude", "pages": 7}, {"id": "13", "title": "Thirteen", "pages": 40}])"};

// Fits records whose toJson() already gives bytes. PageMetadata's gives JSON that still has to be
// wrapped in a QJsonDocument, so pageRecord does the same steps by hand.
template<typename T> QByteArray summaryOf(const Decoded<T> &decoded)
{
    if (!decoded.ok())
        return "error: " + decoded.error().message.toUtf8();
    return decoded.value().toJson();
}

/// Two trackers over files of their own: one the cookie import changes, and one nothing changes, so a
/// link without a position in it always falls back to the same page.
struct World
{
    // Members are destroyed in reverse order, so the folder stays first: the settings and trackers
    // below keep files in it and must be gone before it is removed.
    QTemporaryDir dir;
    // Both settings objects stand before the trackers because a tracker holds a plain pointer to
    // its own; they have to outlive it. The same goes for the repository.
    std::unique_ptr<UserDefaults> importDefaults;
    std::unique_ptr<UserDefaults> linkDefaults;
    std::unique_ptr<ChapterRepository> repository;
    std::unique_ptr<ReaderTracker> importTracker;
    std::unique_ptr<ReaderTracker> linkTracker;
    QList<ChapterInfo> chapters;

    World()
    {
        // The repository takes a file path, so the catalogue has to be on disk before it is
        // constructed.
        QFile file(dir.filePath(u"chapters.json"_s));
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray(catalogueJson.data(), catalogueJson.size()));
        file.close();
        repository =
            std::make_unique<ChapterRepository>(QStringList{file.fileName()}, dir.filePath(u"none"_s));
        // The import wants the chapter list itself, so the same bytes are decoded once more here.
        // If decoding fails the list is empty and the import runs without chapters.
        chapters = ChapterRepository::decodeCatalogue(QByteArray(catalogueJson.data(), catalogueJson.size()))
                       .value_or(QList<ChapterInfo>());
        importDefaults = std::make_unique<UserDefaults>(dir.filePath(u"import.ini"_s));
        linkDefaults = std::make_unique<UserDefaults>(dir.filePath(u"link.ini"_s));
        importTracker = makeTracker(*importDefaults, u"import.json"_s);
        linkTracker = makeTracker(*linkDefaults, u"link.json"_s);
    }

    ~World()
    {
        // Flushing happens in the destructor body, while the settings, the repository and the
        // folder still exist.
        importTracker->flush();
        linkTracker->flush();
    }

    // Needs the repository to be set already, since its pointer is copied into the environment;
    // the constructor therefore calls this last. Each tracker gets its own settings and state file
    // but shares the catalogue and the clock.
    std::unique_ptr<ReaderTracker> makeTracker(UserDefaults &defaults, const QString &stateName) const
    {
        ReaderTracker::Environment environment;
        environment.defaults = &defaults;
        environment.storagePath = dir.filePath(stateName);
        environment.catalogue = repository.get();
        environment.now = [] { return fixedNow; };
        environment.watchFiles = false;
        return std::make_unique<ReaderTracker>(std::move(environment));
    }
};

// Holds the pointer apart from world(), so release() can empty it without building a World first.
std::unique_ptr<World> &worldSlot()
{
    static std::unique_ptr<World> world;
    return world;
}

World &world()
{
    std::unique_ptr<World> &slot = worldSlot();
    // True on the first use and again after release(), which then gives new trackers in a new
    // folder.
    if (!slot)
        slot = std::make_unique<World>();
    return *slot;
}

} // namespace

namespace FuzzEntryPoints {

QByteArray parser(const QByteArray &bytes)
{
    const VOSHTMLParser htmlParser;
    // The page key is fixed, so differences in the summary come from the bytes alone. fromUtf8
    // replaces invalid sequences, so bytes that are not valid UTF-8 still reach the parser as
    // text.
    const PageMetadata page = htmlParser.parseComicPage(PageKey(u"12"_s, 4), QString::fromUtf8(bytes));
    return QJsonDocument(page.toJson()).toJson(QJsonDocument::Compact);
}

QByteArray trackerState(const QByteArray &bytes)
{
    return summaryOf(TrackerState::fromJson(bytes));
}

QByteArray cloudSnapshot(const QByteArray &bytes)
{
    return summaryOf(CloudReaderSnapshot::fromJson(bytes));
}

QByteArray widgetRecord(const QByteArray &bytes)
{
    return summaryOf(ReadingWidgetData::fromJson(bytes));
}

QByteArray pageRecord(const QByteArray &bytes)
{
    const Decoded<PageMetadata> decoded = PageMetadata::fromJsonBytes(bytes);
    if (!decoded.ok())
        return "error: " + decoded.error().message.toUtf8();
    return QJsonDocument(decoded.value().toJson()).toJson(QJsonDocument::Compact);
}

QByteArray catalogue(const QByteArray &bytes)
{
    const auto chapters = ChapterRepository::decodeCatalogue(bytes);
    if (!chapters)
        return "rejected";
    QByteArray summary;
    // One line per chapter with tabs between the fields. An absent date or summary is written as a
    // dash, so id 1, title One and 24 pages with neither gives 1, One, 24, -, -.
    for (const ChapterInfo &chapter : *chapters)
        summary += chapter.id.toUtf8() + '\t' + chapter.title.toUtf8() + '\t' +
                   QByteArray::number(chapter.pages) + '\t' + chapter.posted.value_or(u"-"_s).toUtf8() +
                   '\t' + chapter.summary.value_or(u"-"_s).toUtf8() + '\n';
    return summary;
}

// The tracker is kept between calls, so an import starts from the state the earlier ones left
// behind. The first byte both picks the marking and stays part of the text: "a" (0x61) is odd and
// marks earlier chapters, "b" (0x62) is even and does not, and empty input does not either.
QByteArray cookieImport(const QByteArray &bytes)
{
    World &w = world();
    // Both ways of marking: the bytes' first bit chooses, so the fuzzer reaches each.
    const bool markPriorRead = !bytes.isEmpty() && (static_cast<unsigned char>(bytes.front()) & 1U) != 0;
    const auto result =
        w.importTracker->importStateString(QString::fromUtf8(bytes), markPriorRead, w.chapters);
    if (!result.ok())
        return "refused: " + result.error().description.toUtf8();
    return result.value().toUtf8();
}

QByteArray deepLink(const QByteArray &bytes)
{
    World &w = world();
    // The view model is new for each link, so its selected tab and reader identity are not carried
    // over from the previous input; only the tracker under it is shared.
    RootViewModel root(*w.linkTracker);
    root.handleDeepLink(QString::fromUtf8(bytes));
    return root.readerIdentity().toUtf8() + " tab " + QByteArray::number(root.selectedTabIndex());
}

QByteArray webDavListing(const QByteArray &bytes)
{
    return WebDavRecordStore::hrefsInListing(bytes).join(u'\n').toUtf8();
}

QByteArray webDavDeviceFile(const QByteArray &bytes)
{
    const auto record = WebDavRecordStore::decodeDeviceFile(bytes);
    if (!record)
        return "rejected";
    QByteArray summary = record->recordType().toUtf8() + '\t' + record->recordName().toUtf8() + '\n';
    // The type name is written next to the value because different types can print alike, such as
    // the number 1 and the string 1, and a change between them would otherwise not show.
    for (const auto &[name, value] : record->fields())
        summary += name.toUtf8() + '\t' + value.typeName() + '\t' + value.toString().toUtf8() + '\n';
    return summary;
}

const QList<Target> &targets()
{
    // clang-format off
    static const QList<Target> all{
        {"parser", &parser},
        {"tracker_state", &trackerState},
        {"cloud_snapshot", &cloudSnapshot},
        {"widget_record", &widgetRecord},
        {"page_record", &pageRecord},
        {"catalogue", &catalogue},
        {"cookie_import", &cookieImport},
        {"deep_link", &deepLink},
        {"webdav_listing", &webDavListing},
        {"webdav_device_file", &webDavDeviceFile},
    };
    // clang-format on
    return all;
}

void release()
{
    // Runs World's destructor, which flushes both trackers. With no World built, or on a second
    // call, this does nothing.
    worldSlot().reset();
}

} // namespace FuzzEntryPoints
