#pragma once

#include "ExitCode.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>

class ReaderTracker;

/// `inkvale-cli backup FILE` and `inkvale-cli restore FILE [--merge|--replace]`: the whole reading
/// state to one file and back. A restore reads and checks the whole file first and keeps the current
/// state beside it before it changes anything, so a refused file or a failed step leaves the state as
/// it was.
class BackupCommand
{
public:
    using Complaint = std::function<ExitCode(const QString &message)>;

    BackupCommand(ReaderTracker &tracker, QTextStream &out);
    ExitCode backup(const QStringList &args, const Complaint &usageError, const Complaint &fail);
    ExitCode restore(const QStringList &args, const Complaint &usageError, const Complaint &fail);

private:
    ReaderTracker &m_tracker;
    QTextStream &m_out;
};
