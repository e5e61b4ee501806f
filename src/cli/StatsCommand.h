#pragma once

#include "ExitCode.h"
#include "model/ChapterInfo.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>

class ReaderTracker;

/// `inkvale-cli stats --days N [--json]` and `stats --calendar [--json]`: the reading time and pages of
/// each day, as a table or JSON, and the year's calendar drawn in the terminal with block characters.
class StatsCommand
{
public:
    using UsageError = std::function<ExitCode(const QString &message)>;

    StatsCommand(const ReaderTracker &tracker, QTextStream &out, bool indentJson);
    ExitCode run(const QStringList &args, const UsageError &usageError);

    static constexpr int defaultDays = 30;
    static constexpr int maxDays = 3660;
    static constexpr int calendarWeeks = 53;

private:
    void printDays(int count, bool json);
    void printCalendar(bool json);
    void printJson(const QByteArray &compact);

    const ReaderTracker &m_tracker;
    QTextStream &m_out;
    bool m_indentJson = false;
};
