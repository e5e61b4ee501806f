#pragma once

#include "model/ChapterInfo.h"
#include "model/PageKey.h"
#include "model/PageMetadata.h"
#include "offline/DecodedPageCache.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class CancelToken;
class ChapterRepository;
class ReaderTracker;
class ReadingTimerManager;
class VOSClient;

/// The state and behaviour of the reader tab: which page is shown, what the header, the menu, the
/// sheets and the chapter navigation offer for it, and the bookkeeping every page shown triggers (the
/// visit, which the widget follows, and the reading timer). The QML screen draws this and forwards gestures
/// to it.
///
/// Every change of chapter or page starts one run of the page-showing work and cancels the previous
/// run together with its fetch; a late answer of a cancelled run never replaces the record of the page
/// now shown. After the page is on screen the next two pages are fetched into the disk cache and the
/// next one is decoded ahead, unless the position changes first.
class ReaderViewModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    Q_PROPERTY(QString currentChapterID READ currentChapterID NOTIFY positionChanged)
    Q_PROPERTY(qint64 currentPage READ currentPage WRITE setCurrentPage NOTIFY positionChanged)
    /// The normalised chapter id, as everything outside the screen sees it.
    Q_PROPERTY(QString chapterID READ chapterID NOTIFY positionChanged)
    Q_PROPERTY(qint64 keyPage READ keyPage NOTIFY positionChanged)
    Q_PROPERTY(qint64 totalPages READ totalPages NOTIFY derivedChanged)
    Q_PROPERTY(double progress READ progress NOTIFY derivedChanged)
    Q_PROPERTY(QString chapterLabel READ chapterLabel NOTIFY derivedChanged)
    Q_PROPERTY(QString chapterTitle READ chapterTitle NOTIFY derivedChanged)
    Q_PROPERTY(bool chapterRead READ chapterRead NOTIFY derivedChanged)
    Q_PROPERTY(bool retina READ retina WRITE setRetina NOTIFY retinaChanged)

    Q_PROPERTY(bool hasMeta READ hasMeta NOTIFY metaChanged)
    Q_PROPERTY(bool isLoadingMeta READ isLoadingMeta NOTIFY isLoadingMetaChanged)
    Q_PROPERTY(QString postedInfo READ postedInfo NOTIFY metaChanged)
    /// The header menu: {action, title, symbol} per entry, for the record held.
    Q_PROPERTY(QVariantList menuEntries READ menuEntries NOTIFY metaChanged)
    Q_PROPERTY(QVariantList transcript READ transcript NOTIFY metaChanged)
    Q_PROPERTY(QVariantList commentary READ commentary NOTIFY metaChanged)
    Q_PROPERTY(QString commentsHeading READ commentsHeading NOTIFY metaChanged)
    Q_PROPERTY(QVariantList comments READ comments NOTIFY metaChanged)
    Q_PROPERTY(QVariantList scrubber READ scrubber NOTIFY metaChanged)
    Q_PROPERTY(QString teaserPreviewURL READ teaserPreviewURL NOTIFY metaChanged)
    Q_PROPERTY(bool hasTeaserQuote READ hasTeaserQuote NOTIFY metaChanged)
    Q_PROPERTY(QString teaserQuoteAuthor READ teaserQuoteAuthor NOTIFY metaChanged)
    Q_PROPERTY(QString teaserQuoteText READ teaserQuoteText NOTIFY metaChanged)

    Q_PROPERTY(QString chapterSearchQuery READ chapterSearchQuery WRITE setChapterSearchQuery NOTIFY
                   chapterSearchQueryChanged)
    /// {title, chapter, page} per Quick Jump entry; empty while the search has text.
    Q_PROPERTY(QVariantList quickJumpEntries READ quickJumpEntries NOTIFY sheetChanged)
    /// {id, label, current, read, pages} per chapter found by the search.
    Q_PROPERTY(QVariantList sheetChapters READ sheetChapters NOTIFY sheetChanged)
    Q_PROPERTY(QString allChaptersTitle READ allChaptersTitle NOTIFY sheetChanged)

    /// Pictures decoded ahead for the page view of this screen.
    Q_PROPERTY(DecodedPageCache *decodedPages READ decodedPages CONSTANT)
    /// Whether the screen is on display: starts and pauses the reading timer.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)

public:
    /// What the screen works with.
    struct Collaborators
    {
        VOSClient *client = nullptr;
        ChapterRepository *catalogue = nullptr;
        ReaderTracker *tracker = nullptr;
        ReadingTimerManager *timer = nullptr;
    };

    /// Made in QML: it works with the services of the engine's core.
    explicit ReaderViewModel(QObject *parent = nullptr);
    explicit ReaderViewModel(const Collaborators &collaborators, QObject *parent = nullptr);
    void classBegin() override;
    void componentComplete() override {}
    ~ReaderViewModel() override;

    /// The position the screen was built for. Only the first call counts: the screen keeps its own
    /// position afterwards. Starts the page-showing work.
    Q_INVOKABLE void begin(const QString &chapter, qint64 page);

    [[nodiscard]] QString currentChapterID() const { return m_chapterID; }
    [[nodiscard]] qint64 currentPage() const { return m_page; }
    void setCurrentPage(qint64 page);
    [[nodiscard]] PageKey currentKey() const { return PageKey(m_chapterID, m_page); }
    [[nodiscard]] QString chapterID() const { return currentKey().chapter; }
    [[nodiscard]] qint64 keyPage() const { return currentKey().page; }
    /// The catalogue's chapter, or "Chapter <id>" with 10 pages when the catalogue lacks it.
    [[nodiscard]] ChapterInfo currentChapter() const;
    [[nodiscard]] qint64 totalPages() const;
    [[nodiscard]] double progress() const;
    [[nodiscard]] QString chapterLabel() const { return currentChapter().displayLabel(); }
    [[nodiscard]] QString chapterTitle() const { return currentChapter().cleanTitle(); }
    [[nodiscard]] bool chapterRead() const;
    [[nodiscard]] bool retina() const;
    void setRetina(bool retina);

    [[nodiscard]] const std::optional<PageMetadata> &currentMeta() const { return m_meta; }
    [[nodiscard]] bool hasMeta() const { return m_meta.has_value(); }
    [[nodiscard]] bool isLoadingMeta() const { return m_loadingMeta; }
    [[nodiscard]] QString postedInfo() const { return m_meta ? m_meta->postedInfo : QString(); }
    [[nodiscard]] QVariantList menuEntries() const;
    [[nodiscard]] QVariantList transcript() const;
    [[nodiscard]] QVariantList commentary() const;
    [[nodiscard]] QString commentsHeading() const;
    [[nodiscard]] QVariantList comments() const;
    [[nodiscard]] QVariantList scrubber() const;
    [[nodiscard]] QString teaserPreviewURL() const;
    [[nodiscard]] bool hasTeaserQuote() const { return m_meta && m_meta->teaserQuote.has_value(); }
    [[nodiscard]] QString teaserQuoteAuthor() const;
    [[nodiscard]] QString teaserQuoteText() const;

    [[nodiscard]] QString chapterSearchQuery() const { return m_searchQuery; }
    void setChapterSearchQuery(const QString &query);
    /// The catalogue's chapters whose title, label, id or summary hold the query (trimmed of spaces and
    /// tabs, any case); all of them for an empty query.
    [[nodiscard]] QList<ChapterInfo> filteredSheetChapters() const;
    [[nodiscard]] QVariantList quickJumpEntries() const;
    [[nodiscard]] QVariantList sheetChapters() const;
    [[nodiscard]] QString allChaptersTitle() const;

    [[nodiscard]] DecodedPageCache *decodedPages() { return &m_decoded; }
    [[nodiscard]] bool active() const { return m_active; }
    void setActive(bool active);

    /// The page "next" leads to from a page of a chapter with the given total; nothing past the end.
    [[nodiscard]] std::optional<PageKey> pageAfter(const PageKey &key, qint64 total) const;

    Q_INVOKABLE void navigateNext();
    Q_INVOKABLE void navigatePrevious();
    Q_INVOKABLE void goToFirstPage();
    Q_INVOKABLE void goToLastPage();
    /// Opens a chapter as the catalogue names it, at the given page.
    Q_INVOKABLE void openChapter(const QString &chapter, qint64 page);
    Q_INVOKABLE void toggleRead();
    Q_INVOKABLE void toggleRetina() { setRetina(!retina()); }
    /// The page view reports that the picture for this task (loader task text) is shown or failed: the
    /// moment reading ahead may use the network without slowing the page on screen.
    Q_INVOKABLE void pageImageSettled(const QString &taskKey);

    /// The page-showing run in progress or last finished; for tests that wait on it.
    [[nodiscard]] quint64 showRuns() const { return m_generation; }

Q_SIGNALS:
    void positionChanged();
    void derivedChanged();
    void retinaChanged();
    void metaChanged();
    void isLoadingMetaChanged();
    void chapterSearchQueryChanged();
    void sheetChanged();
    void activeChanged();
    /// A run of the page-showing work has finished (loaded or not).
    void pageShowFinished();
    /// Reading ahead has finished or given up.
    void prefetchFinished();

private:
    void setPosition(const QString &chapter, qint64 page);
    void startShowing();
    QCoro::Task<> showPage(quint64 generation, std::shared_ptr<CancelToken> cancel);
    void maybePrefetch();
    QCoro::Task<> prefetch(quint64 generation, std::shared_ptr<CancelToken> cancel);
    void setLoadingMeta(bool loading);
    [[nodiscard]] QString currentTaskKey() const;
    [[nodiscard]] bool isRead(const ChapterInfo &chapter) const;

    void attach(const Collaborators &collaborators);

    QPointer<VOSClient> m_client;
    ChapterRepository *m_catalogue = nullptr;
    ReaderTracker *m_tracker = nullptr;
    ReadingTimerManager *m_timer = nullptr;

    bool m_begun = false;
    bool m_active = false;
    QString m_chapterID;
    qint64 m_page = 1;
    std::optional<PageMetadata> m_meta;
    bool m_loadingMeta = false;
    QString m_searchQuery;

    /// Bumped by every change of position; a run that is no longer current touches nothing.
    quint64 m_generation = 0;
    std::shared_ptr<CancelToken> m_cancel;
    /// Reading ahead has a token of its own: a new resolution stops it without touching the record.
    std::shared_ptr<CancelToken> m_prefetchCancel;
    bool m_metaSettled = false;
    bool m_imageSettled = false;
    bool m_prefetchStarted = false;
    DecodedPageCache m_decoded;
};
