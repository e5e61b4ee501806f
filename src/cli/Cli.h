#pragma once

#include "CloudCommand.h"
#include "model/ChapterInfo.h"
#include "model/PageKey.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <QTextStream>

#include <functional>
#include <map>
#include <optional>

/// inkvale-cli: the core library's operations for scripts. Every command prints its result on
/// standard output; a failure prints the error's description on standard error and exits non-zero.
class InkvaleCore;

class Cli
{
public:
    explicit Cli(InkvaleCore &core);
    int run(const QStringList &arguments);

private:
    struct Command
    {
        QString usage;
        QString summary;
        std::function<QCoro::Task<int>(const QStringList &)> run;
    };

    QCoro::Task<int> parse(const QStringList &args);
    QCoro::Task<int> page(const QStringList &args);
    QCoro::Task<int> chapters(const QStringList &args);
    QCoro::Task<int> cache(const QStringList &args);
    QCoro::Task<int> stats(const QStringList &args);
    QCoro::Task<int> cookies(const QStringList &args);
    QCoro::Task<int> import(const QStringList &args);
    QCoro::Task<int> visit(const QStringList &args);
    QCoro::Task<int> mark(const QStringList &args);
    QCoro::Task<int> progress(const QStringList &args);
    QCoro::Task<int> widget(const QStringList &args);
    QCoro::Task<int> state(const QStringList &args);
    QCoro::Task<int> download(const QStringList &args);
    QCoro::Task<int> downloads(const QStringList &args);
    QCoro::Task<int> deleteDownloads(const QStringList &args);
    /// "C P" as a page key, or a usage error.
    std::optional<PageKey> pageArguments(const QString &command, const QStringList &args, int &status);
    /// The catalogue chapters named by ids, or a usage error naming the first unknown id.
    std::optional<QList<ChapterInfo>> chaptersNamed(const QString &command, const QStringList &ids,
                                                    int &status);

    int fail(const QString &message);
    int usageError(const QString &command, const QString &message);
    void printHelp();

    InkvaleCore &m_core;
    std::map<QString, Command> m_commands;
    QTextStream m_out;
    QTextStream m_err;
    CloudCommand m_cloud;
};
