#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class ReaderTracker;

/// Counts active reading time: while a reading session runs it ticks once a second and hands each
/// interval to the tracker. Gaps of 30 seconds or more (the app was suspended, the machine slept) are
/// dropped, so time away never inflates the statistics.
///
/// Honest timing (on unless switched off) also stops counting while the window is minimised or
/// hidden, 30 seconds after the window lost the focus, and once a page has been left without any
/// input for the idle limit: a reader who walked away is not reading.
class ReadingTimerManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double sessionSeconds READ sessionSeconds NOTIFY sessionSecondsChanged)
    Q_PROPERTY(bool isReading READ isReading NOTIFY isReadingChanged)
    Q_PROPERTY(bool honestTiming READ honestTiming WRITE setHonestTiming NOTIFY settingsChanged)
    Q_PROPERTY(int idleLimitSeconds READ idleLimitSeconds WRITE setIdleLimitSeconds NOTIFY settingsChanged)

public:
    /// The wall clock, not a monotonic one: a monotonic clock stands still while the machine sleeps,
    /// and that gap is exactly what must not be counted.
    explicit ReadingTimerManager(
        ReaderTracker &tracker, std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); },
        QObject *parent = nullptr);

    [[nodiscard]] double sessionSeconds() const { return m_sessionSeconds; }
    [[nodiscard]] bool isReading() const { return m_isReading; }
    [[nodiscard]] QString activeChapter() const { return m_activeChapter; }

    static constexpr double maxCountedInterval = 30.0;
    /// How long reading still counts once the window lost the focus (a glance at another window).
    static constexpr double unfocusedGrace = 30.0;
    static constexpr int defaultIdleLimitSeconds = 5 * 60;
    static constexpr QLatin1StringView honestTimingKey{"ReadingHonestTime"};
    static constexpr QLatin1StringView idleLimitKey{"ReadingIdleLimitSeconds"};

    [[nodiscard]] bool honestTiming() const { return m_honest; }
    void setHonestTiming(bool honest);
    [[nodiscard]] int idleLimitSeconds() const { return m_idleLimit; }
    /// At least a minute, at most an hour.
    void setIdleLimitSeconds(int seconds);

public Q_SLOTS:
    void startReading(const QString &chapter);
    void pauseReading();
    void updateActiveChapter(const QString &chapter);
    /// One timer firing; also what tests drive.
    void tick();
    /// A key, pointer or wheel event anywhere in the window: the reader is still there.
    Q_INVOKABLE void noteInput();
    /// Neither minimised nor hidden.
    void setWindowShown(bool shown);
    void setWindowFocused(bool focused);

Q_SIGNALS:
    void sessionSecondsChanged();
    void isReadingChanged();
    void settingsChanged();

private:
    void count(double elapsed, double counted);
    [[nodiscard]] double elapsedSinceLastTick() const;
    /// The share of the interval from the last tick to `now` that honest timing lets through.
    [[nodiscard]] double countable(const QDateTime &now) const;
    void writeSetting(QLatin1StringView key, const QVariant &value);
    void flush();
    void setReading(bool reading);

    QPointer<ReaderTracker> m_tracker;
    std::function<QDateTime()> m_now;
    double m_sessionSeconds = 0;
    bool m_isReading = false;
    QString m_activeChapter = QStringLiteral("1");
    QTimer m_timer;
    std::optional<QDateTime> m_lastTick;
    bool m_honest = true;
    int m_idleLimit = defaultIdleLimitSeconds;
    std::optional<QDateTime> m_lastInput;
    std::optional<QDateTime> m_unfocusedSince;
    std::optional<QDateTime> m_hiddenSince;
};
