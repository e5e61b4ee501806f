#include "ReadingTimerManager.h"

#include "ReaderTracker.h"
#include "platform/UserDefaults.h"

#include <QVariant>

#include <algorithm>

ReadingTimerManager::ReadingTimerManager(ReaderTracker &tracker, std::function<QDateTime()> now,
                                         QObject *parent)
    : QObject(parent)
    , m_tracker(&tracker)
    , m_now(std::move(now))
{
    m_timer.setInterval(1000);
    m_timer.setTimerType(Qt::PreciseTimer);
    // The timer belongs to this object, so a firing can never outlive it.
    connect(&m_timer, &QTimer::timeout, this, &ReadingTimerManager::tick);

    const UserDefaults &defaults = tracker.defaults();
    m_honest = defaults.boolean(QString(honestTimingKey)).value_or(true);
    m_idleLimit = static_cast<int>(std::clamp<qint64>(
        defaults.integer(QString(idleLimitKey)).value_or(defaultIdleLimitSeconds), 60, 3600));
}

void ReadingTimerManager::writeSetting(QLatin1StringView key, const QVariant &value)
{
    if (!m_tracker)
        return;
    // The tracker's save worker owns writes to this file; the setting travels with its next save.
    m_tracker->writeWithNextSave(QString(key), [key = QString(key), value](UserDefaults &defaults) {
        if (value.typeId() == QMetaType::Bool)
            defaults.setBoolean(key, value.toBool());
        else
            defaults.setInteger(key, value.toLongLong());
    });
}

void ReadingTimerManager::setHonestTiming(bool honest)
{
    if (honest == m_honest)
        return;
    m_honest = honest;
    writeSetting(honestTimingKey, honest);
    Q_EMIT settingsChanged();
}

void ReadingTimerManager::setIdleLimitSeconds(int seconds)
{
    seconds = std::clamp(seconds, 60, 3600);
    if (seconds == m_idleLimit)
        return;
    m_idleLimit = seconds;
    writeSetting(idleLimitKey, seconds);
    Q_EMIT settingsChanged();
}

void ReadingTimerManager::setReading(bool reading)
{
    if (m_isReading == reading)
        return;
    m_isReading = reading;
    Q_EMIT isReadingChanged();
}

double ReadingTimerManager::elapsedSinceLastTick() const
{
    return static_cast<double>(m_lastTick->msecsTo(m_now())) / 1000.0;
}

double ReadingTimerManager::countable(const QDateTime &now) const
{
    QDateTime end = now;
    if (m_honest) {
        if (m_hiddenSince)
            end = std::min(end, *m_hiddenSince);
        if (m_unfocusedSince)
            end = std::min(end, m_unfocusedSince->addMSecs(qint64(unfocusedGrace * 1000)));
        if (m_lastInput)
            end = std::min(end, m_lastInput->addSecs(m_idleLimit));
    }
    return std::max(0.0, static_cast<double>(m_lastTick->msecsTo(end)) / 1000.0);
}

void ReadingTimerManager::count(double elapsed, double counted)
{
    // The gap rule looks at the whole interval: a long one means the process was not running.
    if (!(elapsed > 0) || !(elapsed < maxCountedInterval) || !(counted > 0))
        return;
    m_sessionSeconds += counted;
    Q_EMIT sessionSecondsChanged();
    if (m_tracker)
        m_tracker->addReadingTime(counted, m_activeChapter);
}

void ReadingTimerManager::startReading(const QString &chapter)
{
    m_activeChapter = chapter;
    setReading(true);
    m_lastTick = m_now();
    // Opening the reader is the reader's doing.
    m_lastInput = m_lastTick;
    m_timer.start();
}

void ReadingTimerManager::tick()
{
    if (!m_isReading || !m_lastTick)
        return;
    const QDateTime now = m_now();
    const double elapsed = elapsedSinceLastTick();
    const double counted = countable(now);
    m_lastTick = now;
    count(elapsed, counted);
}

void ReadingTimerManager::flush()
{
    if (!m_lastTick)
        return;
    const double elapsed = elapsedSinceLastTick();
    const double counted = countable(m_now());
    m_lastTick.reset();
    count(elapsed, counted);
}

void ReadingTimerManager::pauseReading()
{
    setReading(false);
    m_timer.stop();
    flush();
}

void ReadingTimerManager::updateActiveChapter(const QString &chapter)
{
    if (chapter == m_activeChapter)
        return;
    flush();
    m_activeChapter = chapter;
    if (m_isReading)
        m_lastTick = m_now();
}

void ReadingTimerManager::noteInput()
{
    const QDateTime now = m_now();
    // The stretch since the idle limit ran out stays uncounted: the next tick starts from here.
    if (m_isReading && m_lastTick && m_honest && m_lastInput && m_lastInput->addSecs(m_idleLimit) < now)
        m_lastTick = now;
    m_lastInput = now;
}

void ReadingTimerManager::setWindowShown(bool shown)
{
    if (shown == !m_hiddenSince)
        return;
    if (!shown) {
        m_hiddenSince = m_now();
        return;
    }
    m_hiddenSince.reset();
    // Coming back is input, and the time away is not counted even when it was short.
    if (m_isReading && m_lastTick)
        m_lastTick = m_now();
    noteInput();
}

void ReadingTimerManager::setWindowFocused(bool focused)
{
    if (focused == !m_unfocusedSince)
        return;
    if (!focused) {
        m_unfocusedSince = m_now();
        return;
    }
    const QDateTime now = m_now();
    // Past the grace, the time away is not counted even up to this second.
    if (m_isReading && m_lastTick && m_honest &&
        m_unfocusedSince->addMSecs(qint64(unfocusedGrace * 1000)) < now)
        m_lastTick = now;
    m_unfocusedSince.reset();
    noteInput();
}
