/*
 * Downloads chapters through the download manager while an event loop runs, and turns the
 * manager's signals into progress output and an exit code. run() starts the downloads and waits
 * for the manager to become idle; meanwhile chapterFinished() counts and reports outcomes and
 * render() redraws the progress line. Interrupt signals reach the loop through a socket pair
 * shared by the whole process, so only one such command object may exist at a time.
 */
#include "DownloadCommand.h"

#include "offline/DownloadManager.h"

#include <QEventLoop>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The signal handler may only write to a descriptor; the event loop reads the other end.
int signalPipe[2] = {-1, -1};

void onInterrupt(int)
{
    const char byte = 1;
    // write() is allowed inside a signal handler, unlike Qt calls or stream output.
    [[maybe_unused]] const auto written = ::write(signalPipe[0], &byte, 1);
}

QString bar(double progress, int width = 20)
{
    // Adding 0.5 rounds to the nearest cell: progress 0.33 at width 20 gives 7.1, so 7 filled and
    // 13 empty. Progress is expected between 0 and 1.
    const int filled = static_cast<int>(progress * width + 0.5);
    return u'[' + QString(filled, u'#') + QString(width - filled, u'-') + u']';
}

QString pageList(const QList<qint64> &pages)
{
    QStringList texts;
    for (qint64 page : pages)
        texts.append(QString::number(page));
    return texts.join(u", "_s);
}

} // namespace

DownloadCommand::DownloadCommand(DownloadManager &manager, QTextStream &out, QTextStream &err)
    : m_manager(manager)
    , m_out(out)
    , m_err(err)
    , m_terminal(::isatty(STDOUT_FILENO) == 1)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        m_signalNotifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
        connect(m_signalNotifier, &QSocketNotifier::activated, this, [this] {
            char byte;
            [[maybe_unused]] const auto got = ::read(signalPipe[1], &byte, 1);
            interrupt();
        });
        // The handlers go in only once the pair and its notifier exist. If the pair cannot be
        // made, the signals keep their previous action.
        std::signal(SIGINT, onInterrupt);
        std::signal(SIGTERM, onInterrupt);
    }
    connect(&m_manager, &DownloadManager::chapterFinished, this, &DownloadCommand::chapterFinished);
    connect(&m_manager, &DownloadManager::activeDownloadsChanged, this, &DownloadCommand::render);
}

DownloadCommand::~DownloadCommand()
{
    // Default handling returns first, so a late signal cannot write to a closed descriptor; the
    // notifier goes before the descriptor it watches.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    delete m_signalNotifier;
    for (int &fd : signalPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

// The counters and the interrupted flag are not reset here, so each object serves one run.
ExitCode DownloadCommand::run(const QList<ChapterInfo> &chapters, bool wholeList)
{
    m_chapters = chapters;
    m_wholeList = wholeList;
    QEventLoop loop;
    connect(&m_manager, &DownloadManager::idle, &loop, &QEventLoop::quit);
    if (wholeList) {
        m_manager.downloadAll(chapters);
    } else {
        for (const ChapterInfo &chapter : chapters)
            m_manager.downloadChapter(chapter);
    }
    // With nothing under way there may be no idle signal to end the loop, so it is entered only
    // while the manager is busy.
    if (m_manager.isBusy())
        loop.exec();
    if (m_terminal && m_lastLineLength > 0)
        m_out << "\r\x1b[K";
    m_out << m_done << " of " << chapters.size() << " chapters downloaded";
    if (m_failed > 0)
        m_out << ", " << m_failed << " failed";
    m_out << (m_interrupted ? " (stopped)" : "") << "\n";
    m_out.flush();
    // An interruption takes precedence over failed chapters in the exit code.
    if (m_interrupted)
        return ExitCode::interrupted;
    return m_failed > 0 ? ExitCode::failure : ExitCode::success;
}

void DownloadCommand::render()
{
    if (!m_terminal)
        return;
    QString line;
    const QVariantMap active = m_manager.activeDownloadsMap();
    for (auto it = active.cbegin(); it != active.cend(); ++it) {
        const double progress = it.value().toDouble();
        line += u"c"_s + it.key() + u' ' + bar(progress, active.size() > 1 ? 10 : 20) + u' ' +
                QString::number(qRound(progress * 100)) + u"%  "_s;
    }
    const int total = m_wholeList ? m_manager.downloadAllTotal() : static_cast<int>(m_chapters.size());
    const int position = m_wholeList ? m_manager.downloadAllCurrentIndex() : m_done + m_failed;
    line += u"| "_s + QString::number(position) + u'/' + QString::number(total) + u" chapters"_s;
    // Returns to the line start and overwrites; the escape sequence then erases what a longer
    // previous line left behind.
    m_out << '\r' << line << "\x1b[K";
    m_out.flush();
    m_lastLineLength = static_cast<int>(line.size());
}

void DownloadCommand::chapterFinished(const QString &id, bool downloaded)
{
    // Stands in when the id matches none of the requested chapters.
    ChapterInfo chapter(id, QString(), 1);
    for (const ChapterInfo &c : std::as_const(m_chapters)) {
        if (c.canonicalID() == id)
            chapter = c;
    }
    const auto failure = m_manager.failure(chapter);
    // A chapter that neither finished nor has a recorded failure was stopped and counts as
    // neither.
    if (downloaded)
        ++m_done;
    else if (failure)
        ++m_failed;
    if (m_terminal)
        m_out << "\r\x1b[K";
    if (downloaded) {
        m_out << chapter.displayLabel() << ": downloaded\n";
    } else if (failure) {
        // Flushed before the error stream is written, so messages keep their order when both reach
        // the same terminal.
        m_out.flush();
        m_err << chapter.displayLabel() << ": not downloaded, page"
              << (failure->pages.size() > 1 ? "s " : " ") << pageList(failure->pages) << " failed ("
              << failure->lastError << ")\n";
        m_err.flush();
    } else {
        m_out << chapter.displayLabel() << ": stopped, pages fetched so far are kept\n";
    }
    m_out.flush();
    m_lastLineLength = 0;
    render();
}

void DownloadCommand::interrupt()
{
    // Repeated signals are ignored. The loop keeps running until the manager reports idle, which
    // lets the current page finish.
    if (m_interrupted)
        return;
    m_interrupted = true;
    if (m_terminal)
        m_out << "\r\x1b[K";
    m_out << "Stopping after the current page...\n";
    m_out.flush();
    m_manager.stopDownloadingAll();
}
