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
class ReadingTimerManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double sessionSeconds READ sessionSeconds NOTIFY sessionSecondsChanged)
    Q_PROPERTY(bool isReading READ isReading NOTIFY isReadingChanged)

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

public Q_SLOTS:
    void startReading(const QString &chapter);
    void pauseReading();
    void updateActiveChapter(const QString &chapter);
    /// One timer firing; also what tests drive.
    void tick();

Q_SIGNALS:
    void sessionSecondsChanged();
    void isReadingChanged();

private:
    void count(double elapsed);
    [[nodiscard]] double elapsedSinceLastTick() const;
    void flush();
    void setReading(bool reading);

    QPointer<ReaderTracker> m_tracker;
    std::function<QDateTime()> m_now;
    double m_sessionSeconds = 0;
    bool m_isReading = false;
    QString m_activeChapter = QStringLiteral("1");
    QTimer m_timer;
    std::optional<QDateTime> m_lastTick;
};
