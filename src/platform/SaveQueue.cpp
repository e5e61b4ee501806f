#include "SaveQueue.h"

#include <QMutexLocker>
#include <QTimer>

#include <algorithm>

SaveQueue::SaveQueue(std::chrono::milliseconds interval, QObject *parent)
    : QObject(parent)
    , m_interval(interval)
{
    m_clock.start();
    // One thread: files are written in the order their jobs were started, never two at once.
    m_worker.setMaxThreadCount(1);
    m_worker.setExpiryTimeout(-1);
}

SaveQueue::~SaveQueue()
{
    flush();
}

int SaveQueue::addChannel(Prepare prepare)
{
    const int number = static_cast<int>(m_channels.size());
    Channel &channel = m_channels.emplace_back();
    channel.prepare = std::move(prepare);
    channel.timer = std::make_unique<QTimer>();
    channel.timer->setSingleShot(true);
    // A coarse timer may fire a little early, and the interval is a promise to the disk.
    channel.timer->setTimerType(Qt::PreciseTimer);
    connect(channel.timer.get(), &QTimer::timeout, this, [this, number] { run(number); });
    return number;
}

void SaveQueue::request(int number)
{
    Channel &channel = m_channels.at(static_cast<size_t>(number));
    if (channel.requested)
        return;
    channel.requested = true;
    const qint64 now = m_clock.elapsed();
    const qint64 earliest = channel.lastRunMs < 0 ? now : channel.lastRunMs + m_interval.count();
    channel.timer->start(static_cast<int>(std::max<qint64>(0, earliest - now)));
}

bool SaveQueue::isRequested(int number) const
{
    return m_channels.at(static_cast<size_t>(number)).requested;
}

void SaveQueue::run(int number)
{
    Channel &channel = m_channels.at(static_cast<size_t>(number));
    channel.timer->stop();
    channel.requested = false;
    channel.lastRunMs = m_clock.elapsed();
    if (Job job = channel.prepare())
        start(std::move(job));
}

void SaveQueue::start(Job job)
{
    ++m_running;
    m_worker.start([this, job = std::move(job)] {
        Done done = job();
        {
            QMutexLocker lock(&m_doneMutex);
            m_done.push_back(std::move(done));
        }
        QMetaObject::invokeMethod(this, &SaveQueue::drainDone, Qt::QueuedConnection);
    });
}

void SaveQueue::drainDone()
{
    for (;;) {
        Done done;
        {
            QMutexLocker lock(&m_doneMutex);
            if (m_done.empty())
                break;
            done = std::move(m_done.front());
            m_done.pop_front();
        }
        --m_running;
        ++m_jobsRun;
        if (done)
            done();
    }
    if (isIdle())
        Q_EMIT idle();
}

void SaveQueue::waitForRunning()
{
    m_worker.waitForDone();
    drainDone();
}

void SaveQueue::startRequested()
{
    // A channel's prepare may request another one (a setting that goes with another file's save):
    // another pass starts that one too.
    for (size_t pass = 0; pass <= m_channels.size(); ++pass) {
        bool started = false;
        for (size_t i = 0; i < m_channels.size(); ++i) {
            if (m_channels[i].requested) {
                run(static_cast<int>(i));
                started = true;
            }
        }
        if (!started)
            return;
    }
}

void SaveQueue::flush()
{
    // A follow-up may ask for one more save (changes that arrived while a job ran); a few rounds
    // settle any of them.
    for (int round = 0; round < 8; ++round) {
        waitForRunning();
        const bool pending =
            std::any_of(m_channels.begin(), m_channels.end(), [](const Channel &c) { return c.requested; });
        startRequested();
        if (!pending && m_running == 0)
            return;
    }
    waitForRunning();
}

bool SaveQueue::isIdle() const
{
    return m_running == 0 &&
           std::none_of(m_channels.begin(), m_channels.end(), [](const Channel &c) { return c.requested; });
}
