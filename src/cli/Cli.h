#pragma once

#include "CloudCommand.h"
#include "ExitCode.h"
#include "model/ChapterInfo.h"
#include "model/PageKey.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <QTextStream>

#include <functional>
#include <map>
#include <optional>

/// inkvale-cli: the core library's operations for scripts. Every command prints its result on
/// standard output; a failure prints the error's description on standard error and exits with the
/// ExitCode of its kind.
class InkvaleCore;

class Cli
{
public:
    explicit Cli(InkvaleCore &core);
    /// The arguments after the program name. `terminal` says whether standard output is a terminal,
    /// which decides how JSON is laid out.
    ExitCode run(const QStringList &arguments, bool terminal);

private:
    struct Option
    {
        /// "--volume"
        QString name;
        /// "N" when the option takes a value, else empty.
        QString value;
        QString help;
    };

    struct Command
    {
        /// One line per form of the command, without the program name.
        QStringList forms;
        QString summary;
        /// Every option the command accepts besides --help; anything else starting with "--" is refused.
        QList<Option> options;
        std::function<QCoro::Task<ExitCode>(const QStringList &)> run;
    };

    QCoro::Task<ExitCode> parse(const QStringList &args);
    QCoro::Task<ExitCode> page(const QStringList &args);
    QCoro::Task<ExitCode> chapters(const QStringList &args);
    QCoro::Task<ExitCode> cache(const QStringList &args);
    QCoro::Task<ExitCode> stats(const QStringList &args);
    QCoro::Task<ExitCode> cookies(const QStringList &args);
    QCoro::Task<ExitCode> import(const QStringList &args);
    QCoro::Task<ExitCode> visit(const QStringList &args);
    QCoro::Task<ExitCode> mark(const QStringList &args);
    QCoro::Task<ExitCode> progress(const QStringList &args);
    QCoro::Task<ExitCode> widget(const QStringList &args);
    QCoro::Task<ExitCode> state(const QStringList &args);
    QCoro::Task<ExitCode> download(const QStringList &args);
    QCoro::Task<ExitCode> downloads(const QStringList &args);
    QCoro::Task<ExitCode> deleteDownloads(const QStringList &args);

    /// A page number from the command line: a whole number, 1 or more, or a usage error.
    std::optional<qint64> pageNumber(const QString &command, const QString &text, ExitCode &status);
    /// "C P" as a page key, or a usage error.
    std::optional<PageKey> pageArguments(const QString &command, const QStringList &args, ExitCode &status);
    /// The catalogue chapters named by ids, or noSuchChapter naming the first unknown id.
    std::optional<QList<ChapterInfo>> chaptersNamed(const QStringList &ids, ExitCode &status);

    /// Prints a record made as compact JSON: indented on a terminal unless --compact, one line otherwise.
    void printJson(const QByteArray &compactJson);

    ExitCode fail(const QString &message);
    ExitCode noSuchChapter(const QString &id);
    ExitCode usageError(const QString &command, const QString &message);
    void printHelp(QTextStream &stream);
    void printCommandHelp(const QString &name);
    void printForms(QTextStream &stream, const Command &command);

    InkvaleCore &m_core;
    std::map<QString, Command> m_commands;
    QTextStream m_out;
    QTextStream m_err;
    CloudCommand m_cloud;
    bool m_indentJson = false;
};
