#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class ChapterRepository;
class ReaderTracker;
class SpoilerGuard;

/// What the home tab shows: where to pick up reading, the newest chapter and the progress through the
/// whole archive, all worked out from the tracker and the catalogue and kept current as either
/// changes. The screen changes no state itself; its buttons only ask for the reader at a page.
class HomeViewModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    /// Whether the banner offers to resume (true) or to start from the beginning (false).
    Q_PROPERTY(bool returningVisitor READ returningVisitor NOTIFY bannerChanged)
    /// A banner form that wins over the tracker's, for screenshots: "returning" or "firstTime"; empty
    /// (or any other name) follows the tracker. Only what is drawn changes, never the stored state.
    Q_PROPERTY(QString overrideBanner READ overrideBanner WRITE setOverrideBanner NOTIFY bannerChanged)
    Q_PROPERTY(QString resumeChapter READ resumeChapter NOTIFY bannerChanged)
    Q_PROPERTY(qint64 resumePage READ resumePage NOTIFY bannerChanged)
    Q_PROPERTY(QString bannerTitle READ bannerTitle NOTIFY bannerChanged)
    Q_PROPERTY(qint64 bannerTotalPages READ bannerTotalPages NOTIFY bannerChanged)
    /// "Page 10 of 40".
    Q_PROPERTY(QString bannerPageText READ bannerPageText NOTIFY bannerChanged)
    /// "Ch. 75 • p.10".
    Q_PROPERTY(QString resumeCaption READ resumeCaption NOTIFY bannerChanged)
    /// How far into the chapter the last page is, 0 to 1.
    Q_PROPERTY(double bannerProgress READ bannerProgress NOTIFY bannerChanged)
    /// The chapter's icon; empty when the catalogue does not know the chapter.
    Q_PROPERTY(QUrl bannerIconUrl READ bannerIconUrl NOTIFY bannerChanged)

    /// Whether the banner also offers the furthest page read: only for a returning reader whose
    /// furthest page is not the resume position (another device may have moved that back).
    Q_PROPERTY(bool showFurthest READ showFurthest NOTIFY furthestChanged)
    Q_PROPERTY(QString furthestChapter READ furthestChapter NOTIFY furthestChanged)
    Q_PROPERTY(qint64 furthestPage READ furthestPage NOTIFY furthestChanged)
    /// "Furthest read: Ch. 88 • p.31".
    Q_PROPERTY(QString furthestCaption READ furthestCaption NOTIFY furthestChanged)

    Q_PROPERTY(bool hasNewestChapter READ hasNewestChapter NOTIFY newestChanged)
    Q_PROPERTY(QString newestChapterID READ newestChapterID NOTIFY newestChanged)
    /// "Not read yet" in place of the title while spoiler-safe mode covers the chapter.
    Q_PROPERTY(QString newestLabel READ newestLabel NOTIFY newestChanged)
    /// The newest chapter lies past the furthest page read and spoiler-safe mode covers it: its icon is
    /// veiled, its title and summary say "Not read yet".
    Q_PROPERTY(bool newestHidden READ newestHidden NOTIFY newestChanged)
    /// Empty when the chapter has none: the card then shows no summary line.
    Q_PROPERTY(QString newestSummary READ newestSummary NOTIFY newestChanged)
    Q_PROPERTY(QUrl newestIconUrl READ newestIconUrl NOTIFY newestChanged)
    /// "Read Chapter 80".
    Q_PROPERTY(QString newestButtonText READ newestButtonText NOTIFY newestChanged)

    Q_PROPERTY(qint64 archiveReadPages READ archiveReadPages NOTIFY archiveChanged)
    Q_PROPERTY(qint64 archiveTotalPages READ archiveTotalPages NOTIFY archiveChanged)
    /// Pages read over pages published; above 1 when more pages were read than the catalogue lists.
    Q_PROPERTY(double archiveFraction READ archiveFraction NOTIFY archiveChanged)
    Q_PROPERTY(qint64 archivePercent READ archivePercent NOTIFY archiveChanged)
    Q_PROPERTY(int completedChapters READ completedChapters NOTIFY archiveChanged)
    Q_PROPERTY(int chapterCount READ chapterCount NOTIFY archiveChanged)
    /// "150 of 1000 pages (15%)".
    Q_PROPERTY(QString archiveSummary READ archiveSummary NOTIFY archiveChanged)
    /// "2/80 read".
    Q_PROPERTY(QString completedText READ completedText NOTIFY archiveChanged)

public:
    /// Made in QML: it works with the tracker and catalogue of the engine's core.
    explicit HomeViewModel(QObject *parent = nullptr);
    /// Without `spoilers` nothing is covered.
    HomeViewModel(ReaderTracker &tracker, const ChapterRepository &catalogue,
                  SpoilerGuard *spoilers = nullptr, QObject *parent = nullptr);

    void classBegin() override;
    void componentComplete() override {}

    [[nodiscard]] bool returningVisitor() const { return m_banner.returning; }
    [[nodiscard]] QString overrideBanner() const { return m_overrideBanner; }
    void setOverrideBanner(const QString &form);
    [[nodiscard]] QString resumeChapter() const { return m_banner.chapter; }
    [[nodiscard]] qint64 resumePage() const { return m_banner.page; }
    [[nodiscard]] QString bannerTitle() const { return m_banner.title; }
    [[nodiscard]] qint64 bannerTotalPages() const { return m_banner.total; }
    [[nodiscard]] QString bannerPageText() const;
    [[nodiscard]] QString resumeCaption() const;
    [[nodiscard]] double bannerProgress() const { return m_banner.progress; }
    [[nodiscard]] QUrl bannerIconUrl() const { return m_banner.iconUrl; }

    [[nodiscard]] bool showFurthest() const { return m_furthest.shown; }
    [[nodiscard]] QString furthestChapter() const { return m_furthest.chapter; }
    [[nodiscard]] qint64 furthestPage() const { return m_furthest.page; }
    [[nodiscard]] QString furthestCaption() const;

    [[nodiscard]] bool hasNewestChapter() const { return m_newest.present; }
    [[nodiscard]] QString newestChapterID() const { return m_newest.id; }
    [[nodiscard]] QString newestLabel() const { return m_newest.label; }
    [[nodiscard]] QString newestSummary() const { return m_newest.summary; }
    [[nodiscard]] bool newestHidden() const { return m_newest.hidden; }
    [[nodiscard]] QUrl newestIconUrl() const { return m_newest.iconUrl; }
    [[nodiscard]] QString newestButtonText() const;

    [[nodiscard]] qint64 archiveReadPages() const { return m_archive.read; }
    [[nodiscard]] qint64 archiveTotalPages() const { return m_archive.total; }
    [[nodiscard]] double archiveFraction() const;
    [[nodiscard]] qint64 archivePercent() const;
    [[nodiscard]] int completedChapters() const { return m_archive.completed; }
    [[nodiscard]] int chapterCount() const { return m_archive.chapters; }
    [[nodiscard]] QString archiveSummary() const;
    [[nodiscard]] QString completedText() const;

    /// Opens the reader at the last page viewed as the tracker holds it at this moment.
    Q_INVOKABLE void resume();
    /// Opens the reader at the furthest page read; nothing when the banner does not offer it.
    Q_INVOKABLE void openFurthest();
    /// Opens the reader at the first page of chapter 1.
    Q_INVOKABLE void startFromBeginning();
    /// Opens the reader at the first page of the newest chapter; nothing when the catalogue is empty.
    Q_INVOKABLE void readNewest();
    /// Uncovers the newest chapter's card for the rest of the run.
    Q_INVOKABLE void revealNewest();

Q_SIGNALS:
    void bannerChanged();
    void newestChanged();
    void furthestChanged();
    void archiveChanged();
    /// The reader is wanted at this page; the root screen decides what that means.
    void openReader(const QString &chapter, qint64 page);

private:
    struct Banner
    {
        bool returning = false;
        QString chapter;
        qint64 page = 1;
        QString title;
        qint64 total = 1;
        double progress = 0;
        QUrl iconUrl;
        friend bool operator==(const Banner &, const Banner &) = default;
    };
    struct Furthest
    {
        bool shown = false;
        QString chapter;
        qint64 page = 0;
        friend bool operator==(const Furthest &, const Furthest &) = default;
    };
    struct Newest
    {
        bool present = false;
        QString id;
        QString label;
        QString summary;
        QUrl iconUrl;
        bool hidden = false;
        friend bool operator==(const Newest &, const Newest &) = default;
    };
    struct Archive
    {
        qint64 read = 0;
        qint64 total = 0;
        int completed = 0;
        int chapters = 0;
        friend bool operator==(const Archive &, const Archive &) = default;
    };

    void attach(ReaderTracker &tracker, const ChapterRepository &catalogue, SpoilerGuard *spoilers);
    [[nodiscard]] Banner computeBanner() const;
    [[nodiscard]] Furthest computeFurthest() const;
    [[nodiscard]] Newest computeNewest() const;
    [[nodiscard]] Archive computeArchive() const;
    void refreshBanner();
    void refreshFurthest();
    void refreshNewest();
    void refreshArchive();

    ReaderTracker *m_tracker = nullptr;
    const ChapterRepository *m_catalogue = nullptr;
    SpoilerGuard *m_spoilers = nullptr;
    QString m_overrideBanner;
    Banner m_banner;
    Furthest m_furthest;
    Newest m_newest;
    Archive m_archive;
};
