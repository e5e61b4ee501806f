#pragma once

#include "ExitCode.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <QTextStream>

#include <functional>

class InkvaleCore;

/// "cloud login|logout|status|folder" and "sync [--push|--pull]".
class CloudCommand
{
public:
    /// Prints a usage error for a command ("cloud" or "sync") with that command's usage.
    using UsageError = std::function<ExitCode(const QString &command, const QString &message)>;

    CloudCommand(InkvaleCore &core, QTextStream &out, QTextStream &err, UsageError usageError);

    QCoro::Task<ExitCode> cloud(QStringList args);
    QCoro::Task<ExitCode> sync(QStringList args);

private:
    QCoro::Task<ExitCode> login(QStringList args);
    QCoro::Task<ExitCode> logout();
    QCoro::Task<ExitCode> status();
    ExitCode folder(const QStringList &args);
    ExitCode fail(const QString &message);

    InkvaleCore &m_core;
    QTextStream &m_out;
    QTextStream &m_err;
    UsageError m_usageError;
};
