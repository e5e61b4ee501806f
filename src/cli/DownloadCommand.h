#pragma once

#include "ExitCode.h"
#include "model/ChapterInfo.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QTextStream>

class DownloadManager;
class QSocketNotifier;

/// `inkvale-cli download`: runs chapter downloads to the end, showing progress (in place on a
/// terminal, as plain lines otherwise). Ctrl-C stops after the current page and keeps what was fetched.
class DownloadCommand : public QObject
{
    Q_OBJECT

public:
    DownloadCommand(DownloadManager &manager, QTextStream &out, QTextStream &err);
    ~DownloadCommand() override;

    /// success when every chapter is downloaded, failure when some failed, interrupted after Ctrl-C.
    ExitCode run(const QList<ChapterInfo> &chapters, bool wholeList);

private:
    void render();
    void chapterFinished(const QString &id, bool downloaded);
    void interrupt();

    DownloadManager &m_manager;
    QTextStream &m_out;
    QTextStream &m_err;
    QList<ChapterInfo> m_chapters;
    bool m_wholeList = false;
    bool m_terminal = false;
    bool m_interrupted = false;
    int m_done = 0;
    int m_failed = 0;
    int m_lastLineLength = 0;
    QSocketNotifier *m_signalNotifier = nullptr;
};
