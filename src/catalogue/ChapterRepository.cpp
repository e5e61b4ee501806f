/*
 * Loads the chapter list once, in the constructor, and answers lookups by id, volume and neighbour
 * from memory. Bytes go from loadFile through decodeCatalogue into m_chapters, whose order is the
 * reading order that the latest, next and previous lookups rely on. Lookups by id share indexOf,
 * so they agree on what counts as the same id. After loading, only notePageServed changes the
 * list.
 */
#include "ChapterRepository.h"

#include "model/JsonReader.h"
#include "platform/Directories.h"

#include <QFile>
#include <QJsonArray>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A file that cannot be opened and one that does not decode both give nullopt, so the caller
// treats them alike.
std::optional<QList<ChapterInfo>> loadFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return ChapterRepository::decodeCatalogue(file.readAll());
}

} // namespace

ChapterRepository::ChapterRepository(const QStringList &bundleFiles, const QString &documentsDir,
                                     QObject *parent)
    : QObject(parent)
{
    loadEmbeddedChapters(bundleFiles, documentsDir);
}

QStringList ChapterRepository::defaultBundleFiles()
{
    return {u":/chapters.json"_s, u":/Resources/chapters.json"_s};
}

std::optional<QList<ChapterInfo>> ChapterRepository::decodeCatalogue(const QByteArray &bytes)
{
    const auto root = parseJsonDocument(bytes);
    if (!root.ok() || !root->isArray())
        return std::nullopt;
    // An empty array is a valid catalogue: it gives an empty list, not nullopt, and the search for
    // another file ends there.
    QList<ChapterInfo> chapters;
    const QJsonArray rows = root->toArray();
    chapters.reserve(rows.size());
    for (const QJsonValue &row : rows) {
        auto chapter = ChapterInfo::fromJson(row);
        if (!chapter.ok())
            return std::nullopt;
        chapters.append(std::move(chapter).value());
    }
    return chapters;
}

void ChapterRepository::loadEmbeddedChapters(const QStringList &bundleFiles, const QString &documentsDir)
{
    // Only the first bundle file that exists is tried; a broken one falls through to the documents copy.
    for (const QString &path : bundleFiles) {
        if (!QFile::exists(path))
            continue;
        if (auto chapters = loadFile(path)) {
            m_chapters = std::move(*chapters);
            Q_EMIT chaptersChanged();
            return;
        }
        break;
    }
    if (auto chapters = loadFile(documentsDir + u"/chapters.json"_s)) {
        m_chapters = std::move(*chapters);
        Q_EMIT chaptersChanged();
    }
}

qsizetype ChapterRepository::indexOf(const QString &id) const
{
    // The wanted id is normalised once and compared with each canonical id. With duplicates the
    // first match wins.
    const QString wanted = ChapterInfo::normalizeID(id);
    for (qsizetype i = 0; i < m_chapters.size(); ++i) {
        if (m_chapters[i].canonicalID() == wanted)
            return i;
    }
    return -1;
}

std::optional<ChapterInfo> ChapterRepository::chapterFor(const QString &id) const
{
    const qsizetype i = indexOf(id);
    if (i < 0)
        return std::nullopt;
    return m_chapters[i];
}

QList<ChapterInfo> ChapterRepository::chaptersForVolume(int volume) const
{
    if (volume == 0)
        return m_chapters;
    QList<ChapterInfo> result;
    for (const ChapterInfo &chapter : m_chapters) {
        if (chapter.volume() == volume)
            result.append(chapter);
    }
    return result;
}

std::optional<ChapterInfo> ChapterRepository::latestChapter() const
{
    if (m_chapters.isEmpty())
        return std::nullopt;
    return m_chapters.last();
}

PageKey ChapterRepository::latestPageKey() const
{
    const auto latest = latestChapter();
    // An empty catalogue still yields a usable key, chapter 1 page 1.
    if (!latest)
        return PageKey(u"1"_s, 1);
    return PageKey(latest->canonicalID(), latest->availablePages());
}

std::optional<ChapterInfo> ChapterRepository::nextChapterAfter(const QString &id) const
{
    const qsizetype i = indexOf(id);
    if (i < 0 || i + 1 >= m_chapters.size())
        return std::nullopt;
    return m_chapters[i + 1];
}

std::optional<ChapterInfo> ChapterRepository::prevChapterBefore(const QString &id) const
{
    const qsizetype i = indexOf(id);
    // Covers both an unknown id (-1) and the first chapter (0), which has nothing before it.
    if (i <= 0)
        return std::nullopt;
    return m_chapters[i - 1];
}

bool ChapterRepository::notePageServed(const QString &id, qint64 page)
{
    const qsizetype i = indexOf(id);
    if (i < 0)
        return false;
    ChapterInfo &chapter = m_chapters[i];
    // Counts only ever rise, and a chapter without a published count is left alone. With published
    // 12 and pages 13, page 12 changes nothing, while page 14 sets both to 14; had pages been 20,
    // it would stay 20.
    if (!chapter.published || page <= *chapter.published)
        return false;
    chapter.published = page;
    chapter.pages = std::max(chapter.pages, page);
    Q_EMIT chaptersChanged();
    return true;
}
