#pragma once

#include "ArchiveFilter.h"
#include "ChapterListModel.h"
#include "TranscriptResultsModel.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

/// The archive tab and the search tab (the same screen in search mode): the query the user builds
/// from the volume chips, the read filter and the search field, the chapter list it leaves, and what
/// a row offers (open, mark read or unread, download, cancel, delete).
class ArchiveViewModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    /// The rows shown, in catalogue order.
    Q_PROPERTY(ChapterListModel *filteredChapters READ filteredChapters CONSTANT)
    /// In search mode, the cached pages whose transcript or commentary holds the search text.
    Q_PROPERTY(TranscriptResultsModel *transcriptHits READ transcriptHits CONSTANT)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    /// 0 for every volume.
    Q_PROPERTY(int selectedVolume READ selectedVolume WRITE setSelectedVolume NOTIFY selectedVolumeChanged)
    /// {volume, label} per chip, volumes 0 to 6.
    Q_PROPERTY(QVariantList volumeOptions READ volumeOptions CONSTANT)
    /// The read filter by its name: "All", "Unread" or "Read"; other names are ignored.
    Q_PROPERTY(QString readFilter READ readFilterName WRITE setReadFilterName NOTIFY readFilterChanged)
    Q_PROPERTY(QStringList readFilterOptions READ readFilterOptions CONSTANT)
    Q_PROPERTY(bool isSearchMode READ isSearchMode WRITE setSearchMode NOTIFY isSearchModeChanged)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(QString searchPrompt READ searchPrompt CONSTANT)
    /// Whether nothing is left to list, whatever the search text.
    Q_PROPERTY(bool showsPlaceholder READ showsPlaceholder NOTIFY placeholderChanged)
    Q_PROPERTY(QString placeholderTitle READ placeholderTitle NOTIFY placeholderChanged)
    Q_PROPERTY(QString placeholderDetail READ placeholderDetail CONSTANT)

public:
    /// Made in QML: it works with the services of the engine's core.
    explicit ArchiveViewModel(QObject *parent = nullptr);
    explicit ArchiveViewModel(const ChapterListModel::Services &services, bool isSearchMode = false,
                              QObject *parent = nullptr);
    void classBegin() override;
    void componentComplete() override {}

    [[nodiscard]] ChapterListModel *filteredChapters() { return &m_chapters; }
    [[nodiscard]] const ChapterListModel &chapterList() const { return m_chapters; }
    [[nodiscard]] TranscriptResultsModel *transcriptHits() { return &m_transcripts; }
    /// Where the search tab looks for lines; the engine's core gives it to a view model made in QML.
    void attachTranscripts(TranscriptIndex *index);

    [[nodiscard]] QString searchText() const { return m_chapters.query().searchText; }
    void setSearchText(const QString &text);
    [[nodiscard]] int selectedVolume() const { return m_chapters.query().volume; }
    void setSelectedVolume(int volume);
    [[nodiscard]] QVariantList volumeOptions() const;
    [[nodiscard]] ArchiveReadFilter readFilter() const { return m_chapters.query().readFilter; }
    void setReadFilter(ArchiveReadFilter filter);
    [[nodiscard]] QString readFilterName() const { return Archive::readFilterName(readFilter()); }
    void setReadFilterName(const QString &name);
    [[nodiscard]] QStringList readFilterOptions() const { return Archive::readFilterNames(); }
    [[nodiscard]] bool isSearchMode() const { return m_searchMode; }
    void setSearchMode(bool searchMode);

    /// "Search Chapters" in search mode, else "Archive (" and the whole catalogue's count ")".
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString searchPrompt() const;
    [[nodiscard]] bool showsPlaceholder() const
    {
        return m_chapters.count() == 0 && m_transcripts.count() == 0;
    }
    /// "No Results", or "No Results for “…”" while there is a search text.
    [[nodiscard]] QString placeholderTitle() const;
    [[nodiscard]] QString placeholderDetail() const;

    /// A row was tapped: the reader opens the chapter at its first page, whatever was read last.
    Q_INVOKABLE void openChapter(const QString &chapterID);
    /// A transcript hit was chosen: the reader opens at its page, or a covered one is shown.
    Q_INVOKABLE void openTranscriptHit(int row);
    /// The swipe action: every page of the chapter read, or none.
    Q_INVOKABLE void markChapter(const QString &chapterID, bool asRead);
    Q_INVOKABLE void downloadChapter(const QString &chapterID);
    Q_INVOKABLE void cancelDownload(const QString &chapterID);
    Q_INVOKABLE void deleteDownload(const QString &chapterID);
    /// For screenshots only: the row of the chapter shown as downloading at `percent`, with nothing
    /// fetched; an empty id puts every row back as the downloads hold it.
    Q_INVOKABLE void previewDownload(const QString &chapterID, int percent);

Q_SIGNALS:
    /// The chapter's canonical id and the page to open; the root screen takes it from here.
    void openReader(const QString &chapter, qint64 page);
    void searchTextChanged();
    void selectedVolumeChanged();
    void readFilterChanged();
    void isSearchModeChanged();
    void titleChanged();
    void placeholderChanged();

private:
    void attach(const ChapterListModel::Services &services);
    void changeQuery(const std::function<void(ArchiveQuery &)> &change);

    void updateTranscriptQuery();

    ChapterListModel m_chapters{this};
    TranscriptResultsModel m_transcripts{this};
    bool m_searchMode = false;
};
