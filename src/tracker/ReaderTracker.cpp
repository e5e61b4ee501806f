#include "ReaderTracker.h"

#include "TrackerKeys.h"
#include "catalogue/ChapterRepository.h"
#include "integration/WidgetStorage.h"
#include "model/Config.h"
#include "platform/AtomicFile.h"
#include "platform/Directories.h"
#include "platform/QuickActions.h"
#include "platform/UserDefaults.h"
#include "platform/WidgetCenter.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace Keys = TrackerKeys;

ReaderTracker::ReaderTracker(Environment environment, QObject *parent)
    : QObject(parent)
    , m_env(std::move(environment))
    , m_storagePath(m_env.storagePath.isEmpty() ? defaultStoragePath() : m_env.storagePath)
{
    loadExtraState();
    if (vosPagesRead() > 0)
        setVosReturningVisitor(true);
    syncWidgetState();
}

ReaderTracker &ReaderTracker::shared()
{
    static ReaderTracker *instance = new ReaderTracker(
        Environment{&UserDefaults::standard(), defaultStoragePath(), &ChapterRepository::shared()});
    return *instance;
}

QString ReaderTracker::defaultStoragePath()
{
    QString documents = Directories::documents();
    if (!QDir().mkpath(documents))
        documents = QDir::tempPath();
    return QDir(documents).filePath(u"inkvale_reader_state.json"_s);
}

qint64 ReaderTracker::integerValue(QLatin1StringView key, qint64 fallback) const
{
    return m_env.defaults->integer(key).value_or(fallback);
}

double ReaderTracker::realValue(QLatin1StringView key, double fallback) const
{
    return m_env.defaults->real(key).value_or(fallback);
}

bool ReaderTracker::booleanValue(QLatin1StringView key, bool fallback) const
{
    return m_env.defaults->boolean(key).value_or(fallback);
}

QString ReaderTracker::stringValue(QLatin1StringView key, const QString &fallback) const
{
    return m_env.defaults->string(key).value_or(fallback);
}

qint64 ReaderTracker::vosPagesRead() const
{
    return integerValue(Keys::pagesRead, 0);
}

qint64 ReaderTracker::vosConsecutivePages() const
{
    return integerValue(Keys::consecutivePages, 0);
}

qint64 ReaderTracker::bestConsecutivePages() const
{
    return integerValue(Keys::bestConsecutivePages, 0);
}

QString ReaderTracker::vosLastPageViewed() const
{
    return stringValue(Keys::lastPageViewed, u"1-1"_s);
}

QString ReaderTracker::vosBreakingReadthrough() const
{
    return stringValue(Keys::breakingReadthrough, QString());
}

bool ReaderTracker::vosReturningVisitor() const
{
    return booleanValue(Keys::returningVisitor, false);
}

bool ReaderTracker::httpIsRetina() const
{
    return booleanValue(Keys::isRetina, true);
}

QString ReaderTracker::readerModeRaw() const
{
    return stringValue(Keys::readerMode, u"singlePage"_s);
}

QString ReaderTracker::themePresetRaw() const
{
    return stringValue(Keys::themePreset, u"vosLight"_s);
}

double ReaderTracker::totalReadingSeconds() const
{
    return realValue(Keys::totalReadingSeconds, 0);
}

double ReaderTracker::localStateUpdatedAt() const
{
    return realValue(Keys::localStateUpdatedAt, 0);
}

void ReaderTracker::setVosPagesRead(qint64 value)
{
    m_env.defaults->setInteger(Keys::pagesRead, value);
    Q_EMIT scalarsChanged();
}

void ReaderTracker::setVosConsecutivePages(qint64 value)
{
    m_env.defaults->setInteger(Keys::consecutivePages, value);
    Q_EMIT scalarsChanged();
}

void ReaderTracker::setBestConsecutivePages(qint64 value)
{
    m_env.defaults->setInteger(Keys::bestConsecutivePages, value);
    Q_EMIT scalarsChanged();
}

void ReaderTracker::setVosLastPageViewed(const QString &value)
{
    m_env.defaults->setString(Keys::lastPageViewed, value);
    Q_EMIT scalarsChanged();
}

void ReaderTracker::setVosBreakingReadthrough(const QString &value)
{
    m_env.defaults->setString(Keys::breakingReadthrough, value);
    Q_EMIT scalarsChanged();
}

void ReaderTracker::setVosReturningVisitor(bool value)
{
    m_env.defaults->setBoolean(Keys::returningVisitor, value);
    Q_EMIT scalarsChanged();
}

void ReaderTracker::setHttpIsRetina(bool value)
{
    m_env.defaults->setBoolean(Keys::isRetina, value);
    Q_EMIT scalarsChanged();
}

void ReaderTracker::setReaderModeRaw(const QString &value)
{
    m_env.defaults->setString(Keys::readerMode, value);
    Q_EMIT scalarsChanged();
}

void ReaderTracker::setThemePresetRaw(const QString &value)
{
    m_env.defaults->setString(Keys::themePreset, value);
    Q_EMIT scalarsChanged();
}

void ReaderTracker::setTotalReadingSeconds(double value)
{
    m_env.defaults->setReal(Keys::totalReadingSeconds, value);
    Q_EMIT scalarsChanged();
}

void ReaderTracker::setLocalStateUpdatedAt(double value)
{
    m_env.defaults->setReal(Keys::localStateUpdatedAt, value);
    Q_EMIT scalarsChanged();
}

PageKey ReaderTracker::lastViewedKey() const
{
    return PageKey::fromCookieID(vosLastPageViewed()).value_or(PageKey(u"1"_s, 1));
}

ThemePreset ReaderTracker::themePreset() const
{
    return ThemePresets::fromStored(themePresetRaw());
}

void ReaderTracker::setThemePreset(ThemePreset preset)
{
    setThemePresetRaw(ThemePresets::rawValue(preset));
}

void ReaderTracker::setPendingQuickActionKey(const std::optional<PageKey> &key)
{
    m_pendingQuickActionKey = key;
    Q_EMIT pendingQuickActionKeyChanged();
}

QString ReaderTracker::dayKey() const
{
    return m_env.now().toLocalTime().date().toString(u"yyyy-MM-dd"_s);
}

void ReaderTracker::replaceCollections(const ExtraState &state)
{
    m_state.favorites = state.favorites;
    m_state.history = state.history;
    m_state.uniquePagesRead = state.uniquePagesRead;
    m_state.dailyReadingSeconds = state.dailyReadingSeconds;
    m_state.dailyPagesRead = state.dailyPagesRead;
    m_state.chapterReadingSeconds = state.chapterReadingSeconds;
    Q_EMIT favoritesChanged();
    Q_EMIT historyChanged();
    Q_EMIT uniquePagesReadChanged();
    Q_EMIT dailyReadingSecondsChanged();
    Q_EMIT dailyPagesReadChanged();
    Q_EMIT chapterReadingSecondsChanged();
}

void ReaderTracker::loadExtraState()
{
    QFile file(m_storagePath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // A damaged file is left on disk as it is; the next change overwrites it.
    const auto decoded = ExtraState::fromJson(file.readAll());
    if (!decoded.ok())
        return;
    replaceCollections(decoded.value());
    if (decoded->updatedAt) {
        const double updated = static_cast<double>(decoded->updatedAt->toMSecsSinceEpoch()) / 1000.0;
        if (updated > localStateUpdatedAt())
            setLocalStateUpdatedAt(updated);
    }
}

void ReaderTracker::persistExtraStateToDisk()
{
    ExtraState state = m_state;
    state.updatedAt = QDateTime::fromMSecsSinceEpoch(qRound64(localStateUpdatedAt() * 1000.0), Qt::UTC);
    AtomicFile::write(m_storagePath, state.toJson());
}

void ReaderTracker::finishChange()
{
    setLocalStateUpdatedAt(static_cast<double>(m_env.now().toMSecsSinceEpoch()) / 1000.0);
    persistExtraStateToDisk();
    m_env.defaults->synchronize();
    if (m_debouncedPushRequest)
        m_debouncedPushRequest();
}

void ReaderTracker::setDebouncedPushRequest(std::function<void()> request)
{
    m_debouncedPushRequest = std::move(request);
}

void ReaderTracker::clearAllData()
{
    setVosPagesRead(0);
    setVosConsecutivePages(0);
    setBestConsecutivePages(0);
    setVosLastPageViewed(u"1-1"_s);
    setVosBreakingReadthrough(QString());
    setVosReturningVisitor(false);
    setTotalReadingSeconds(0);
    m_env.defaults->synchronize();
    replaceCollections(ExtraState{});
    QFile::remove(m_storagePath);
}

QString ReaderTracker::quickActionType()
{
    return Config::bundleId() + u".resume"_s;
}

void ReaderTracker::publishWidget(const PageKey &key, const QString &chapterTitle)
{
    if (!m_env.publishOutside)
        return;
    WidgetStorage::save(WidgetStorage::recordFor(key, chapterTitle, *m_env.catalogue, m_env.now()));
    WidgetCenter::reloadAllTimelines();
}

void ReaderTracker::updateQuickActions(const std::optional<PageKey> &key,
                                       const std::optional<QString> &chapterTitle)
{
    if (!m_env.publishOutside)
        return;
    const PageKey page = key.value_or(lastViewedKey());
    QString title;
    if (chapterTitle) {
        title = *chapterTitle;
    } else if (const auto chapter = m_env.catalogue->chapterFor(page.chapter)) {
        title = chapter->cleanTitle();
    } else {
        title = u"Quiet Mornings"_s;
    }
    ShortcutItem item;
    item.type = quickActionType();
    item.localizedTitle = u"Resume Reading"_s;
    item.localizedSubtitle = u"Chapter "_s + page.chapter + u": "_s + title;
    item.iconName = u"book.fill"_s;
    item.userInfo = {{u"chapter"_s, page.chapter}, {u"page"_s, QString::number(page.page)}};
    QuickActions::setShortcutItems({item});
}

void ReaderTracker::syncWidgetState()
{
    const PageKey key = lastViewedKey();
    const auto chapter = m_env.catalogue->chapterFor(key.chapter);
    const QString title = chapter ? chapter->cleanTitle() : u"Chapter "_s + key.chapter;
    publishWidget(key, title);
    updateQuickActions(key, title);
}
