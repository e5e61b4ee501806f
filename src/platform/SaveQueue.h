#pragma once

#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QThreadPool>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>

class QTimer;

/// Writes files on one worker thread, off the thread that owns the data. Each kind of file is a
/// channel: a change requests its channel, requests coalesce, and a channel's job runs at most once
/// per interval (at once when its last run is that long ago, so a lone change is written within the
/// interval). Jobs run one at a time in the order they were started.
///
/// A channel's `prepare` runs on the queue's thread when the save is due and copies what is to be
/// written; the job it returns runs on the worker; what the job returns runs on the queue's thread
/// afterwards. Everything requested is written by flush(), and by the destructor.
class SaveQueue : public QObject
{
    Q_OBJECT
public:
    using Done = std::function<void()>;
    using Job = std::function<Done()>;
    /// Returns nothing when there is nothing to write yet; the channel runs again on its next request.
    using Prepare = std::function<Job()>;

    explicit SaveQueue(std::chrono::milliseconds interval = std::chrono::seconds(2),
                       QObject *parent = nullptr);
    ~SaveQueue() override;

    /// A new channel; its number is what request() takes.
    int addChannel(Prepare prepare);
    void request(int channel);
    [[nodiscard]] bool isRequested(int channel) const;
    /// Starts a job at once, outside any channel's rhythm (a read that must not wait).
    void start(Job job);

    /// Runs every requested channel now and waits until the worker is done and every job's
    /// follow-up has run (a follow-up that requests again is run too). Blocks the calling thread.
    void flush();
    /// Starts every requested channel now, without waiting for it.
    void startRequested();
    /// Waits until the jobs already started are done and their follow-ups have run; starts nothing.
    void waitForRunning();
    /// Nothing requested and nothing running.
    [[nodiscard]] bool isIdle() const;

    [[nodiscard]] std::chrono::milliseconds interval() const { return m_interval; }
    /// Jobs run so far, all channels together.
    [[nodiscard]] int jobsRun() const { return m_jobsRun; }

Q_SIGNALS:
    /// Every job has run and nothing is requested.
    void idle();

private:
    struct Channel
    {
        Prepare prepare;
        std::unique_ptr<QTimer> timer;
        bool requested = false;
        qint64 lastRunMs = -1;
    };

    void run(int channel);
    void drainDone();

    std::chrono::milliseconds m_interval;
    std::deque<Channel> m_channels;
    QElapsedTimer m_clock;
    QThreadPool m_worker;
    QMutex m_doneMutex;
    std::deque<Done> m_done;
    int m_running = 0;
    int m_jobsRun = 0;
};
