#include "ReadingTimerManager.h"

#include "ReaderTracker.h"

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

void ReadingTimerManager::count(double elapsed)
{
    if (!(elapsed > 0) || !(elapsed < maxCountedInterval))
        return;
    m_sessionSeconds += elapsed;
    Q_EMIT sessionSecondsChanged();
    if (m_tracker)
        m_tracker->addReadingTime(elapsed, m_activeChapter);
}

void ReadingTimerManager::startReading(const QString &chapter)
{
    m_activeChapter = chapter;
    setReading(true);
    m_lastTick = m_now();
    m_timer.start();
}

void ReadingTimerManager::tick()
{
    if (!m_isReading || !m_lastTick)
        return;
    const double elapsed = elapsedSinceLastTick();
    m_lastTick = m_now();
    count(elapsed);
}

void ReadingTimerManager::flush()
{
    if (!m_lastTick)
        return;
    const double elapsed = elapsedSinceLastTick();
    m_lastTick.reset();
    count(elapsed);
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
