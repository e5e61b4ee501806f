#pragma once

#include "PagePrefetcher.h"
#include "ReaderListModels.h"
#include "model/ChapterInfo.h"
#include "model/PageKey.h"
#include "model/PageMetadata.h"
#include "offline/DecodedPageCache.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class CancelToken;
class NetworkWatch;
class ChapterRepository;
class ReaderTracker;
class ReadingTimerManager;
class SpoilerGuard;
class VOSClient;

/// The state and behaviour of the reader tab: which page is shown, what the header, the menu, the
/// sheets and the chapter navigation offer for it, what to say when a page cannot be shown, and the
/// bookkeeping every page shown triggers (the visit, which the widget follows, and the reading timer).
/// The QML screen draws this and forwards gestures to it.
///
/// Every change of chapter or page starts one run of the page-showing work and cancels the previous
/// run together with its fetch; a late answer of a cancelled run never replaces the record of the page
/// now shown. The header, the menu and the sheets speak only of the page shown: while its record loads
/// or after it failed they show nothing of another page. The record of the page before is kept only for
/// the scrubber and the chapter's total, so the picture's area does not jump while the next one loads.
///
/// A chapter still being published ends, for the reader, at its last page out: turning past it shows
/// the "caught up" card rather than a page that fails to load. The count comes from the catalogue and
/// is raised by any later page the site actually serves, so a catalogue behind the site hides nothing.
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
    /// The last page a reader can turn to in this chapter: the total, or the last page out of a chapter
    /// still being published.
    Q_PROPERTY(qint64 lastReadablePage READ lastReadablePage NOTIFY derivedChanged)
    Q_PROPERTY(double progress READ progress NOTIFY derivedChanged)
    Q_PROPERTY(QString chapterLabel READ chapterLabel NOTIFY derivedChanged)
    Q_PROPERTY(QString chapterTitle READ chapterTitle NOTIFY derivedChanged)
    Q_PROPERTY(bool chapterRead READ chapterRead NOTIFY derivedChanged)
    Q_PROPERTY(bool retina READ retina WRITE setRetina NOTIFY retinaChanged)
    /// The picture's loading task for the page and resolution shown: chapter-page-retina.
    Q_PROPERTY(QString imageTaskKey READ imageTaskKey NOTIFY imageTaskKeyChanged)

    Q_PROPERTY(bool showChrome READ showChrome WRITE setShowChrome NOTIFY showChromeChanged)
    Q_PROPERTY(Sheet sheet READ sheet WRITE setSheet NOTIFY sheetChanged)
    Q_PROPERTY(bool menuOpen READ menuOpen WRITE setMenuOpen NOTIFY menuOpenChanged)

    /// A record of the page shown is held.
    Q_PROPERTY(bool hasMeta READ hasMeta NOTIFY metaChanged)
    Q_PROPERTY(bool isLoadingMeta READ isLoadingMeta NOTIFY isLoadingMetaChanged)
    Q_PROPERTY(QString postedInfo READ postedInfo NOTIFY metaChanged)
    Q_PROPERTY(ReaderMenuModel *menuEntries READ menuEntries CONSTANT)
    Q_PROPERTY(TranscriptModel *transcript READ transcript CONSTANT)
    Q_PROPERTY(CommentaryModel *commentary READ commentary CONSTANT)
    Q_PROPERTY(CommentsModel *comments READ comments CONSTANT)
    Q_PROPERTY(ScrubberModel *scrubber READ scrubber CONSTANT)
    Q_PROPERTY(QString commentsHeading READ commentsHeading NOTIFY metaChanged)
    Q_PROPERTY(QString teaserPreviewURL READ teaserPreviewURL NOTIFY metaChanged)
    Q_PROPERTY(bool hasTeaserQuote READ hasTeaserQuote NOTIFY metaChanged)
    Q_PROPERTY(QString teaserQuoteAuthor READ teaserQuoteAuthor NOTIFY metaChanged)
    Q_PROPERTY(QString teaserQuoteText READ teaserQuoteText NOTIFY metaChanged)
    /// The teaser previews a page past the furthest one read, and spoiler-safe mode keeps it covered.
    Q_PROPERTY(bool teaserHidden READ teaserHidden NOTIFY spoilersChanged)

    /// Why the picture of the page shown failed: "offline", "notFound", "server", "tooLarge" or "other";
    /// empty while it has not failed.
    Q_PROPERTY(QString failureCause READ failureCause NOTIFY failureChanged)
    Q_PROPERTY(QString failureTitle READ failureTitle NOTIFY failureChanged)
    Q_PROPERTY(QString failureDetail READ failureDetail NOTIFY failureChanged)

    /// Past the last page out of a chapter still being published.
    Q_PROPERTY(bool caughtUp READ caughtUp NOTIFY caughtUpChanged)
    Q_PROPERTY(QString caughtUpSummary READ caughtUpSummary NOTIFY caughtUpChanged)
    Q_PROPERTY(QString caughtUpToCome READ caughtUpToCome NOTIFY caughtUpChanged)
    Q_PROPERTY(QString caughtUpLastPosted READ caughtUpLastPosted NOTIFY caughtUpChanged)
    /// What the last check for new pages found; empty before a check.
    Q_PROPERTY(QString caughtUpStatus READ caughtUpStatus NOTIFY caughtUpChanged)
    Q_PROPERTY(bool checkingForPages READ checkingForPages NOTIFY caughtUpChanged)
    /// "Next chapter (label)" when a chapter follows; empty otherwise.
    Q_PROPERTY(QString nextChapterTitle READ nextChapterTitle NOTIFY derivedChanged)

    Q_PROPERTY(QString chapterSearchQuery READ chapterSearchQuery WRITE setChapterSearchQuery NOTIFY
                   chapterSearchQueryChanged)
    /// The Quick Jump entries; empty while the search has text.
    Q_PROPERTY(ChapterSheetModel *quickJumpEntries READ quickJumpEntries CONSTANT)
    /// The chapters found by the search.
    Q_PROPERTY(ChapterSheetModel *sheetChapters READ sheetChapters CONSTANT)
    Q_PROPERTY(QString allChaptersTitle READ allChaptersTitle NOTIFY chapterListChanged)

    /// Pictures decoded ahead for the page view of this screen.
    Q_PROPERTY(DecodedPageCache *decodedPages READ decodedPages CONSTANT)
    /// Whether the screen is on display: starts and pauses the reading timer.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)

public:
    /// The sheet over the page; QML sees the names, so they are capitalised.
    enum class Sheet
    {
        NoSheet,
        Transcript,
        Commentary,
        Comments,
        Teaser,
        Chapters,
    };
    Q_ENUM(Sheet)

    /// What the screen works with.
    struct Collaborators
    {
        VOSClient *client = nullptr;
        ChapterRepository *catalogue = nullptr;
        ReaderTracker *tracker = nullptr;
        ReadingTimerManager *timer = nullptr;
        /// Tells when the network returns, so that a page that failed offline loads by itself.
        NetworkWatch *network = nullptr;
        /// What to keep covered past the furthest page read; without it nothing is.
        SpoilerGuard *spoilers = nullptr;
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
    [[nodiscard]] qint64 lastReadablePage() const;
    [[nodiscard]] double progress() const;
    [[nodiscard]] QString chapterLabel() const { return currentChapter().displayLabel(); }
    [[nodiscard]] QString chapterTitle() const { return currentChapter().cleanTitle(); }
    [[nodiscard]] bool chapterRead() const;
    [[nodiscard]] bool retina() const;
    void setRetina(bool retina);
    [[nodiscard]] QString imageTaskKey() const;

    [[nodiscard]] bool showChrome() const { return m_showChrome; }
    void setShowChrome(bool show);
    [[nodiscard]] Sheet sheet() const { return m_sheet; }
    void setSheet(Sheet sheet);
    [[nodiscard]] bool menuOpen() const { return m_menuOpen; }
    void setMenuOpen(bool open);

    /// The last record that loaded, of whichever page: what keeps the strip and the total.
    [[nodiscard]] const std::optional<PageMetadata> &currentMeta() const { return m_meta; }
    /// The record of the page shown, if it has loaded.
    [[nodiscard]] const PageMetadata *currentRecord() const;
    [[nodiscard]] bool hasMeta() const { return currentRecord() != nullptr; }
    [[nodiscard]] bool isLoadingMeta() const { return m_loadingMeta; }
    [[nodiscard]] QString postedInfo() const;
    [[nodiscard]] ReaderMenuModel *menuEntries() { return &m_menu; }
    [[nodiscard]] TranscriptModel *transcript() { return &m_transcript; }
    [[nodiscard]] CommentaryModel *commentary() { return &m_commentary; }
    [[nodiscard]] CommentsModel *comments() { return &m_comments; }
    [[nodiscard]] ScrubberModel *scrubber() { return &m_scrubber; }
    [[nodiscard]] QString commentsHeading() const;
    [[nodiscard]] QString teaserPreviewURL() const;
    [[nodiscard]] bool hasTeaserQuote() const;
    [[nodiscard]] QString teaserQuoteAuthor() const;
    [[nodiscard]] QString teaserQuoteText() const;
    /// The page the teaser previews: the one "next" leads to, or the page after this one at the end
    /// of the catalogue.
    [[nodiscard]] PageKey teaserPage() const;
    [[nodiscard]] bool teaserHidden() const;
    /// Shows the teaser's page for the rest of the run.
    Q_INVOKABLE void revealTeaser();
    /// Shows the strip's thumbnail of a page of this chapter for the rest of the run.
    Q_INVOKABLE void revealPage(qint64 page);

    [[nodiscard]] QString failureCause() const { return m_failureCause; }
    [[nodiscard]] QString failureTitle() const;
    [[nodiscard]] QString failureDetail() const;
    /// The reader's words for a failure of the given cause on a page.
    [[nodiscard]] static QString failureTitleFor(const QString &cause, qint64 page);
    [[nodiscard]] static QString failureDetailFor(const QString &cause, int httpStatus);

    [[nodiscard]] bool caughtUp() const { return m_caughtUp; }
    [[nodiscard]] QString caughtUpSummary() const;
    [[nodiscard]] QString caughtUpToCome() const;
    [[nodiscard]] QString caughtUpLastPosted() const;
    [[nodiscard]] QString caughtUpStatus() const { return m_caughtUpStatus; }
    [[nodiscard]] bool checkingForPages() const { return m_checking; }
    [[nodiscard]] QString nextChapterTitle() const;

    [[nodiscard]] QString chapterSearchQuery() const { return m_searchQuery; }
    void setChapterSearchQuery(const QString &query);
    /// The catalogue's chapters whose title, label, id or summary hold the query (trimmed of spaces and
    /// tabs, any case); all of them for an empty query.
    [[nodiscard]] QList<ChapterInfo> filteredSheetChapters() const;
    /// Both lists are brought up to date when read, and kept so while the sheet is open.
    [[nodiscard]] ChapterSheetModel *quickJumpEntries();
    [[nodiscard]] ChapterSheetModel *sheetChapters();
    [[nodiscard]] QString allChaptersTitle() const;

    [[nodiscard]] DecodedPageCache *decodedPages() { return m_prefetcher->decoded(); }
    [[nodiscard]] bool active() const { return m_active; }
    void setActive(bool active);

    /// The page "next" leads to from a page of a chapter with the given total; nothing past the end.
    [[nodiscard]] std::optional<PageKey> pageAfter(const PageKey &key, qint64 total) const
    {
        return m_prefetcher->pageAfter(key, total);
    }

    Q_INVOKABLE void navigateNext();
    Q_INVOKABLE void navigatePrevious();
    Q_INVOKABLE void goToFirstPage();
    Q_INVOKABLE void goToLastPage();
    /// Opens a chapter as the catalogue names it, at the given page.
    Q_INVOKABLE void openChapter(const QString &chapter, qint64 page);
    Q_INVOKABLE void toggleRead();
    Q_INVOKABLE void toggleRetina() { setRetina(!retina()); }
    Q_INVOKABLE void toggleChrome() { setShowChrome(!m_showChrome); }
    /// Opens the sheet a menu entry names and closes the menu.
    Q_INVOKABLE void openSheet(ReaderViewModel::Sheet sheet);
    /// Closes any sheet and the menu.
    Q_INVOKABLE void closeSheets();
    /// Asks the site again for the page after the last one out; moves there when it is served.
    Q_INVOKABLE void checkForNewPages();
    Q_INVOKABLE void openNextChapter();
    /// Loads the shown page's record and picture again.
    Q_INVOKABLE void retryPage();
    /// The page view reports that the picture for this task (loader task text) is shown, or failed
    /// with a cause ("" when shown).
    Q_INVOKABLE void pageImageSettled(const QString &taskKey, const QString &failureCause = {},
                                      int httpStatus = 0);

    /// The screenshot mode's scenes of this screen, and putting the screen into one of them. Every
    /// scene starts from the position the screen was built for.
    Q_INVOKABLE QStringList screenshotScenes() const;
    Q_INVOKABLE void prepareScene(const QString &name);

    /// The page-showing run in progress or last finished; for tests that wait on it.
    [[nodiscard]] quint64 showRuns() const { return m_generation; }

Q_SIGNALS:
    void positionChanged();
    void derivedChanged();
    void retinaChanged();
    void imageTaskKeyChanged();
    void showChromeChanged();
    void sheetChanged();
    void menuOpenChanged();
    void metaChanged();
    void isLoadingMetaChanged();
    void failureChanged();
    void caughtUpChanged();
    void chapterSearchQueryChanged();
    void chapterListChanged();
    void activeChanged();
    /// A run of the page-showing work has finished (loaded or not).
    void pageShowFinished();
    /// Reading ahead has finished or given up.
    void prefetchFinished();
    /// The page view should load its picture again.
    void imageRetryRequested();
    /// What spoiler-safe mode covers on this screen may have changed.
    void spoilersChanged();

private:
    void setPosition(const QString &chapter, qint64 page);
    void startShowing();
    QCoro::Task<> showPage(quint64 generation, std::shared_ptr<CancelToken> cancel);
    /// Fetches the shown page's record; false when a newer run took over meanwhile.
    QCoro::Task<bool> loadRecord(quint64 generation, std::shared_ptr<CancelToken> cancel);
    QCoro::Task<> probeNextPage(quint64 generation, bool moveWhenServed);
    void setLoadingMeta(bool loading);
    void setFailure(const QString &cause, int httpStatus);
    void setCaughtUp(bool caughtUp);
    [[nodiscard]] bool isRead(const ChapterInfo &chapter) const;
    [[nodiscard]] bool stillBeingPublished() const;
    /// The pages a chapter will have: its record's total or the catalogue's, whichever is more.
    [[nodiscard]] qint64 plannedPages() const;
    void refreshRecordViews();
    void refreshSpoilers();
    void refreshChapterList();
    void markChapterListStale();
    void networkReturned();

    void attach(const Collaborators &collaborators);

    QPointer<VOSClient> m_client;
    ChapterRepository *m_catalogue = nullptr;
    ReaderTracker *m_tracker = nullptr;
    ReadingTimerManager *m_timer = nullptr;
    SpoilerGuard *m_spoilers = nullptr;

    bool m_begun = false;
    bool m_active = false;
    QString m_chapterID;
    qint64 m_page = 1;
    /// The last record that loaded, of whichever page; see currentRecord().
    std::optional<PageMetadata> m_meta;
    bool m_loadingMeta = false;
    QString m_searchQuery;
    bool m_showChrome = true;
    Sheet m_sheet = Sheet::NoSheet;
    bool m_menuOpen = false;
    QString m_failureCause;
    int m_failureStatus = 0;
    bool m_caughtUp = false;
    bool m_checking = false;
    QString m_caughtUpStatus;
    std::optional<PageKey> m_sceneBase;
    bool m_chapterListStale = true;

    ReaderMenuModel m_menu;
    TranscriptModel m_transcript;
    CommentaryModel m_commentary;
    CommentsModel m_comments;
    ScrubberModel m_scrubber;
    ChapterSheetModel m_quickJump;
    ChapterSheetModel m_sheetChapters;

    /// Bumped by every change of position; a run that is no longer current touches nothing.
    quint64 m_generation = 0;
    std::shared_ptr<CancelToken> m_cancel;
    /// Bumped by every check for new pages, so only the newest check reports.
    quint64 m_probeGeneration = 0;
    PagePrefetcher *m_prefetcher = nullptr;
};
