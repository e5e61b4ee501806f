#pragma once

#include "model/ChapterInfo.h"
#include "tracker/ReaderTracker.h"

#include <QAbstractListModel>
#include <QDate>
#include <QFutureWatcher>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QQmlParserStatus>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

class ChapterRepository;

/// Rows of plain values for a chart's Repeater: each row a map from role name to value, the roles
/// fixed when the list is made.
class StatisticsListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The statistics view model owns its lists.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    explicit StatisticsListModel(const QList<QByteArray> &roles, QObject *parent = nullptr);
    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
    [[nodiscard]] int count() const { return static_cast<int>(m_rows.size()); }
    /// Same number of rows: changed in place, so the bars animate rather than being rebuilt.
    void setRows(const QList<QVariantMap> &rows);
    [[nodiscard]] const QList<QVariantMap> &rows() const { return m_rows; }
    Q_INVOKABLE QVariantMap get(int row) const { return m_rows.value(row); }

Q_SIGNALS:
    void countChanged();

private:
    QList<QByteArray> m_roles;
    QList<QVariantMap> m_rows;
};

/// The statistics screen: reading time and pages per day, the year's calendar with its runs of
/// reading days, the chapters read longest and the time left to catch up. The figures are worked out
/// on a pool thread from a copy of the tracker's maps, again whenever they change.
class StatisticsViewModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    /// False until the first figures are in.
    Q_PROPERTY(bool ready READ ready NOTIFY figuresChanged)
    /// A generated year of reading in place of the tracker's (screenshots); nothing is written.
    Q_PROPERTY(bool preview READ preview WRITE setPreview NOTIFY previewChanged)

    /// The last 30 days, oldest first: date, label, seconds, pages, timeText, pagesText, tooltip.
    Q_PROPERTY(StatisticsListModel *days READ days CONSTANT)
    Q_PROPERTY(double maxDaySeconds READ maxDaySeconds NOTIFY figuresChanged)
    Q_PROPERTY(double maxDayPages READ maxDayPages NOTIFY figuresChanged)
    Q_PROPERTY(QString daysTotalText READ daysTotalText NOTIFY figuresChanged)
    Q_PROPERTY(QString timeDescription READ timeDescription NOTIFY figuresChanged)
    Q_PROPERTY(QString pagesDescription READ pagesDescription NOTIFY figuresChanged)

    /// Whole weeks, Monday first, ending with this week; cells column by column: date, label, seconds,
    /// level (0 none to 4), future.
    Q_PROPERTY(StatisticsListModel *calendar READ calendar CONSTANT)
    Q_PROPERTY(int calendarWeeks READ calendarWeeks CONSTANT)
    Q_PROPERTY(int currentRun READ currentRun NOTIFY figuresChanged)
    Q_PROPERTY(int longestRun READ longestRun NOTIFY figuresChanged)
    Q_PROPERTY(QString calendarDescription READ calendarDescription NOTIFY figuresChanged)

    /// The chapters read longest: chapter, title, seconds, fraction (of the longest), timeText, page.
    Q_PROPERTY(StatisticsListModel *chapters READ chapters CONSTANT)
    Q_PROPERTY(QString chaptersDescription READ chaptersDescription NOTIFY figuresChanged)

    Q_PROPERTY(bool catchUpKnown READ catchUpKnown NOTIFY figuresChanged)
    Q_PROPERTY(QString catchUpText READ catchUpText NOTIFY figuresChanged)
    Q_PROPERTY(QString paceText READ paceText NOTIFY figuresChanged)

public:
    static constexpr int dayCount = 30;
    static constexpr int weekCount = 53;
    static constexpr int topChapterCount = 10;

    /// What the figures are worked out from; a copy, so a pool thread may hold it.
    struct Input
    {
        QMap<QString, double> daySeconds;
        QMap<QString, qint64> dayPages;
        QMap<QString, double> chapterSeconds;
        PageIdSet pagesRead;
        QList<ChapterInfo> chapters;
        QDate today;
    };
    struct Figures
    {
        QList<QVariantMap> days;
        double maxDaySeconds = 0;
        double maxDayPages = 0;
        QString daysTotalText;
        QString timeDescription;
        QString pagesDescription;
        QList<QVariantMap> calendar;
        ReadingStatistics::Runs runs;
        QString calendarDescription;
        QList<QVariantMap> chapters;
        QString chaptersDescription;
        ReadingStatistics::Pace pace;
        qint64 unreadPages = 0;
        std::optional<double> catchUpSeconds;
        QString catchUpText;
        QString paceText;
    };
    [[nodiscard]] static Figures compute(const Input &input);
    /// A year of plausible reading up to `today` over the given catalogue, the same every time.
    [[nodiscard]] static Input previewInput(QDate today, const QList<ChapterInfo> &chapters);

    explicit StatisticsViewModel(QObject *parent = nullptr);
    StatisticsViewModel(ReaderTracker &tracker, const ChapterRepository &catalogue,
                        QObject *parent = nullptr);
    ~StatisticsViewModel() override;
    void classBegin() override;
    void componentComplete() override {}

    [[nodiscard]] bool ready() const { return m_ready; }
    [[nodiscard]] bool preview() const { return m_preview; }
    void setPreview(bool preview);

    [[nodiscard]] StatisticsListModel *days() { return &m_days; }
    [[nodiscard]] double maxDaySeconds() const { return m_figures.maxDaySeconds; }
    [[nodiscard]] double maxDayPages() const { return m_figures.maxDayPages; }
    [[nodiscard]] QString daysTotalText() const { return m_figures.daysTotalText; }
    [[nodiscard]] QString timeDescription() const { return m_figures.timeDescription; }
    [[nodiscard]] QString pagesDescription() const { return m_figures.pagesDescription; }
    [[nodiscard]] StatisticsListModel *calendar() { return &m_calendar; }
    [[nodiscard]] static int calendarWeeks() { return weekCount; }
    [[nodiscard]] int currentRun() const { return m_figures.runs.current; }
    [[nodiscard]] int longestRun() const { return m_figures.runs.longest; }
    [[nodiscard]] QString calendarDescription() const { return m_figures.calendarDescription; }
    [[nodiscard]] StatisticsListModel *chapters() { return &m_chapters; }
    [[nodiscard]] QString chaptersDescription() const { return m_figures.chaptersDescription; }
    [[nodiscard]] bool catchUpKnown() const { return m_figures.catchUpSeconds.has_value(); }
    [[nodiscard]] QString catchUpText() const { return m_figures.catchUpText; }
    [[nodiscard]] QString paceText() const { return m_figures.paceText; }

    /// Opens the reader at the first unread page of a chapter of the list.
    Q_INVOKABLE void openChapter(int row);
    /// Works the figures out again now (they follow the tracker by themselves).
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void figuresChanged();
    void previewChanged();
    void openReader(const QString &chapter, double page);

private:
    void attach(ReaderTracker &tracker, const ChapterRepository &catalogue);
    [[nodiscard]] Input input() const;
    void apply(const Figures &figures);

    ReaderTracker *m_tracker = nullptr;
    const ChapterRepository *m_catalogue = nullptr;
    bool m_preview = false;
    bool m_ready = false;
    Figures m_figures;
    StatisticsListModel m_days;
    StatisticsListModel m_calendar;
    StatisticsListModel m_chapters;
    /// The reading timer adds a second at a time; the figures are worked out at most this often.
    QTimer m_coalesce;
    QFutureWatcher<Figures> m_watcher;
    /// Only the newest computation's figures are shown.
    int m_generation = 0;
    int m_running = -1;
    bool m_again = false;
};
