/*
 * Turns the user's choices into one ArchiveQuery and a row's actions into calls on the services or
 * an openReader signal. The query is stored in the chapter list model alone: a setter compares
 * with it, changes a copy, hands that back and only then signals, so handlers read the new value.
 * In search mode the same text also goes to the transcript results. Row actions look the chapter
 * up by id first and do nothing for an unknown one, except opening, which falls back to the
 * normalised id.
 */
#include "ArchiveViewModel.h"

#include "CoreAccess.h"
#include "catalogue/ChapterRepository.h"
#include "core/InkvaleCore.h"
#include "offline/DownloadManager.h"
#include "tracker/ReaderTracker.h"

using namespace Qt::StringLiterals;

ArchiveViewModel::ArchiveViewModel(QObject *parent)
    : QObject(parent)
{}

ArchiveViewModel::ArchiveViewModel(const ChapterListModel::Services &services, bool isSearchMode,
                                   QObject *parent)
    : QObject(parent)
    , m_searchMode(isSearchMode)
{
    attach(services);
}

void ArchiveViewModel::classBegin()
{
    // Services given to the constructor are already attached; attaching again would double the
    // connections. QML calls this before it sets any property, so the lists have their services
    // when the first binding writes a filter.
    if (m_chapters.services().catalogue)
        return;
    InkvaleCore &core = CoreAccess::of(this);
    attach({&core.catalogue(), &core.tracker(), &core.downloads(), &core.spoilers()});
    // This comes after attach() because it takes the catalogue and the spoiler guard from the
    // chapter list's services.
    attachTranscripts(&core.transcripts());
}

void ArchiveViewModel::attachTranscripts(TranscriptIndex *index)
{
    m_transcripts.attach(index, m_chapters.services().catalogue, m_chapters.services().spoilers);
    connect(&m_transcripts, &TranscriptResultsModel::countChanged, this,
            &ArchiveViewModel::placeholderChanged);
    // Passes on the text already in force, which may have been set before there was an index to
    // search.
    updateTranscriptQuery();
}

void ArchiveViewModel::updateTranscriptQuery()
{
    // Only the search tab looks inside the pages; the archive tab narrows its chapters alone.
    m_transcripts.setQuery(m_searchMode ? searchText() : QString());
}

void ArchiveViewModel::attach(const ChapterListModel::Services &services)
{
    m_chapters.attach(services);
    connect(&m_chapters, &ChapterListModel::countChanged, this, &ArchiveViewModel::placeholderChanged);
    // The title carries the size of the catalogue, so a new catalogue changes it even when the
    // rows shown stay the same.
    connect(services.catalogue, &ChapterRepository::chaptersChanged, this, &ArchiveViewModel::titleChanged);
}

void ArchiveViewModel::changeQuery(const std::function<void(ArchiveQuery &)> &change)
{
    // The change is made on a copy so that setQuery() can compare it with the query in force and
    // filter once for the finished result.
    ArchiveQuery query = m_chapters.query();
    change(query);
    m_chapters.setQuery(query);
}

void ArchiveViewModel::setSearchText(const QString &text)
{
    if (text == searchText())
        return;
    changeQuery([&](ArchiveQuery &q) { q.searchText = text; });
    updateTranscriptQuery();
    Q_EMIT searchTextChanged();
    // The placeholder's title quotes the search text, so it has to be announced even when the
    // number of rows stays at zero.
    Q_EMIT placeholderChanged();
}

void ArchiveViewModel::setSelectedVolume(int volume)
{
    if (volume == selectedVolume())
        return;
    changeQuery([&](ArchiveQuery &q) { q.volume = volume; });
    Q_EMIT selectedVolumeChanged();
}

QVariantList ArchiveViewModel::volumeOptions() const
{
    QVariantList options;
    for (int volume = 0; volume <= 6; ++volume)
        options.append(QVariantMap{{u"volume"_s, volume}, {u"label"_s, Archive::volumeLabel(volume)}});
    return options;
}

void ArchiveViewModel::setReadFilter(ArchiveReadFilter filter)
{
    if (filter == readFilter())
        return;
    changeQuery([&](ArchiveQuery &q) { q.readFilter = filter; });
    Q_EMIT readFilterChanged();
}

void ArchiveViewModel::setReadFilterName(const QString &name)
{
    // An unknown name leaves the filter as it is and signals nothing.
    if (const std::optional<ArchiveReadFilter> filter = Archive::readFilterNamed(name))
        setReadFilter(*filter);
}

void ArchiveViewModel::setSearchMode(bool searchMode)
{
    if (searchMode == m_searchMode)
        return;
    m_searchMode = searchMode;
    // Leaving search mode sends an empty query to the transcript results, and entering it sends
    // the current text, before QML hears of the new mode.
    updateTranscriptQuery();
    Q_EMIT isSearchModeChanged();
    Q_EMIT titleChanged();
}

QString ArchiveViewModel::title() const
{
    if (m_searchMode)
        return u"Search Chapters"_s;
    const ChapterRepository *catalogue = m_chapters.services().catalogue;
    // Counts the whole catalogue rather than the filtered rows, and gives 0 while no services are
    // attached.
    const qsizetype total = catalogue ? catalogue->chapters().size() : 0;
    return u"Archive ("_s + QString::number(total) + u')';
}

QString ArchiveViewModel::searchPrompt() const
{
    return u"Search chapter #, title, or summary..."_s;
}

QString ArchiveViewModel::placeholderTitle() const
{
    // Trimmed for display only; a text of nothing but blanks reads plain "No Results", in keeping
    // with a search that treats it as empty.
    const QString text = searchText().trimmed();
    if (text.isEmpty())
        return u"No Results"_s;
    return u"No Results for \u201C"_s + text + u'\u201D';
}

QString ArchiveViewModel::placeholderDetail() const
{
    return u"Check the spelling or try a new search."_s;
}

void ArchiveViewModel::openChapter(const QString &chapterID)
{
    // The catalogue's id when it knows the chapter, so "12dot5" opens as 12.5 like everywhere else.
    const std::optional<ChapterInfo> chapter = m_chapters.chapterFor(chapterID);
    Q_EMIT openReader(chapter ? chapter->canonicalID() : ChapterInfo::normalizeID(chapterID), 1);
}

void ArchiveViewModel::openTranscriptHit(int row)
{
    // A covered hit is shown first, as a covered thumbnail is; opening it is the next click.
    if (m_transcripts.isHidden(row)) {
        m_transcripts.reveal(row);
        return;
    }
    // A row without a hit opens nothing.
    if (const std::optional<TranscriptHit> hit = m_transcripts.hitAt(row))
        Q_EMIT openReader(hit->chapter, hit->page);
}

void ArchiveViewModel::markChapter(const QString &chapterID, bool asRead)
{
    // Finding the chapter also shows that the services are attached, since the lookup is filled
    // only from an attached catalogue; that is why the tracker is used without a null check. The
    // download actions below rely on the same.
    if (const std::optional<ChapterInfo> chapter = m_chapters.chapterFor(chapterID))
        m_chapters.services().tracker->markChapter(*chapter, asRead);
}

void ArchiveViewModel::downloadChapter(const QString &chapterID)
{
    if (const std::optional<ChapterInfo> chapter = m_chapters.chapterFor(chapterID))
        m_chapters.services().downloads->downloadChapter(*chapter);
}

void ArchiveViewModel::cancelDownload(const QString &chapterID)
{
    if (const std::optional<ChapterInfo> chapter = m_chapters.chapterFor(chapterID))
        m_chapters.services().downloads->cancelDownload(*chapter);
}

void ArchiveViewModel::deleteDownload(const QString &chapterID)
{
    // The chapter is forgotten at once; its files go in the background.
    if (const std::optional<ChapterInfo> chapter = m_chapters.chapterFor(chapterID))
        m_chapters.services().downloads->deleteDownload(*chapter);
}

void ArchiveViewModel::previewDownload(const QString &chapterID, int percent)
{
    m_chapters.setDownloadPreview(chapterID, percent);
}
