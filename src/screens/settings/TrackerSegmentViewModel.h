#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QMap>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

class ChapterRepository;
class ReaderTracker;
class ReadingTimerManager;

/// The chapters the reader spent longest in, longest first: at most ten rows, chapters with no time
/// left out. A row whose figure moves while the order stays gets dataChanged alone, so the reading
/// timer's tick once a second does not rebuild the list under the keyboard.
class TrackerChapterTimesModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The tracker segment's view model owns its chapter times.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role
    {
        /// The key as the tracker files it, which the reader is opened at.
        ChapterKeyRole = Qt::UserRole + 1,
        /// The catalogue's label, or "Chapter " and the key when the catalogue does not know it.
        TitleRole,
        /// "2m 5s spent reading".
        DurationTextRole,
        SecondsRole,
    };

    struct Entry
    {
        QString key;
        QString title;
        double seconds = 0;
        friend bool operator==(const Entry &, const Entry &) = default;
    };

    static constexpr int limit = 10;

    explicit TrackerChapterTimesModel(QObject *parent = nullptr);

    /// The rows for these reading times: above zero only, longest first (equal times in key order),
    /// the first `limit` of them.
    [[nodiscard]] static QList<Entry> longest(const QMap<QString, double> &seconds,
                                              const ChapterRepository &catalogue);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
    [[nodiscard]] int count() const { return int(m_entries.size()); }
    [[nodiscard]] const QList<Entry> &entries() const { return m_entries; }

    void setEntries(QList<Entry> entries);

Q_SIGNALS:
    void countChanged();

private:
    QList<Entry> m_entries;
};

/// The tracker segment of the settings screen: the reading-time figures, the counters of the run,
/// the mirror of the site's cookies with its copy button, the importer and the reading time per
/// chapter. The figures are read live from the tracker, the timer and the catalogue; what is kept
/// here is only the importer's text, its toggle, the last result and whether the copied alert shows.
class TrackerSegmentViewModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    /// "1h 2m".
    Q_PROPERTY(QString totalReadingText READ totalReadingText NOTIFY statsChanged)
    /// The running session; moves once a second while the reader is open.
    Q_PROPERTY(QString sessionText READ sessionText NOTIFY sessionChanged)
    Q_PROPERTY(int uniquePages READ uniquePages NOTIFY statsChanged)
    Q_PROPERTY(int chaptersRead READ chaptersRead NOTIFY statsChanged)
    Q_PROPERTY(qint64 streak READ streak NOTIFY statsChanged)
    Q_PROPERTY(qint64 bestStreak READ bestStreak NOTIFY statsChanged)
    /// Gold from a streak of 11, purple below.
    Q_PROPERTY(QColor streakColor READ streakColor NOTIFY statsChanged)

    Q_PROPERTY(QString cookieLastPageViewed READ cookieLastPageViewed NOTIFY statsChanged)
    Q_PROPERTY(QString cookiePagesRead READ cookiePagesRead NOTIFY statsChanged)
    Q_PROPERTY(QString cookieConsecutivePages READ cookieConsecutivePages NOTIFY statsChanged)
    /// "true" or "false".
    Q_PROPERTY(QString cookieRetina READ cookieRetina NOTIFY statsChanged)
    /// "Telemetry synchronized with example.com:".
    Q_PROPERTY(QString syncCaption READ syncCaption CONSTANT)

    Q_PROPERTY(QString importInput READ importInput WRITE setImportInput NOTIFY importInputChanged)
    Q_PROPERTY(bool markPriorRead READ markPriorRead WRITE setMarkPriorRead NOTIFY markPriorReadChanged)
    /// Empty until the first import.
    Q_PROPERTY(QString importMessage READ importMessage NOTIFY importResultChanged)
    Q_PROPERTY(bool importSuccess READ importSuccess NOTIFY importResultChanged)
    /// Green after a success, red after a failure.
    Q_PROPERTY(QColor importMessageColor READ importMessageColor NOTIFY importResultChanged)

    Q_PROPERTY(
        bool showCopiedAlert READ showCopiedAlert WRITE setShowCopiedAlert NOTIFY showCopiedAlertChanged)

    Q_PROPERTY(TrackerChapterTimesModel *chapterTimes READ chapterTimes CONSTANT)

public:
    /// Made in QML: it works with the tracker, timer and catalogue of the engine's core.
    explicit TrackerSegmentViewModel(QObject *parent = nullptr);
    TrackerSegmentViewModel(ReaderTracker &tracker, ReadingTimerManager &timer,
                            const ChapterRepository &catalogue, QObject *parent = nullptr);

    void classBegin() override;
    void componentComplete() override {}

    [[nodiscard]] QString totalReadingText() const;
    [[nodiscard]] QString sessionText() const;
    [[nodiscard]] int uniquePages() const;
    [[nodiscard]] int chaptersRead() const { return m_chaptersRead; }
    [[nodiscard]] qint64 streak() const;
    [[nodiscard]] qint64 bestStreak() const;
    [[nodiscard]] QColor streakColor() const { return streakColorFor(streak()); }
    [[nodiscard]] static QColor streakColorFor(qint64 streak);

    [[nodiscard]] QString cookieLastPageViewed() const;
    [[nodiscard]] QString cookiePagesRead() const;
    [[nodiscard]] QString cookieConsecutivePages() const;
    [[nodiscard]] QString cookieRetina() const;
    [[nodiscard]] static QString syncCaption();

    [[nodiscard]] QString importInput() const { return m_importInput; }
    void setImportInput(const QString &text);
    [[nodiscard]] bool markPriorRead() const { return m_markPriorRead; }
    void setMarkPriorRead(bool mark);
    [[nodiscard]] QString importMessage() const { return m_importMessage; }
    [[nodiscard]] bool importSuccess() const { return m_importSuccess; }
    [[nodiscard]] QColor importMessageColor() const;

    [[nodiscard]] bool showCopiedAlert() const { return m_showCopiedAlert; }
    void setShowCopiedAlert(bool show);

    [[nodiscard]] TrackerChapterTimesModel *chapterTimes() { return &m_chapterTimes; }

    /// Puts the tracker's cookie string on the clipboard and shows the copied alert.
    Q_INVOKABLE void copyCookies();
    /// Imports the field's text with the toggle against the catalogue; a success empties the field.
    Q_INVOKABLE void importCookies();
    /// Opens the reader at the first page of the chapter in this row.
    Q_INVOKABLE void openChapterTime(int row);

Q_SIGNALS:
    void statsChanged();
    void sessionChanged();
    void importInputChanged();
    void markPriorReadChanged();
    void importResultChanged();
    void showCopiedAlertChanged();
    /// The reader is wanted at this page; the root screen decides what that means.
    void openReader(const QString &chapter, qint64 page);

private:
    void attach(ReaderTracker &tracker, ReadingTimerManager &timer, const ChapterRepository &catalogue);
    [[nodiscard]] int countChaptersRead() const;
    void refreshChapterTimes();

    ReaderTracker *m_tracker = nullptr;
    ReadingTimerManager *m_timer = nullptr;
    const ChapterRepository *m_catalogue = nullptr;
    int m_chaptersRead = 0;
    QString m_importInput;
    bool m_markPriorRead = true;
    QString m_importMessage;
    bool m_importSuccess = true;
    bool m_showCopiedAlert = false;
    TrackerChapterTimesModel m_chapterTimes;
};
