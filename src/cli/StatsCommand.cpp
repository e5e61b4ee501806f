/*
 * Turns the tracker's per-day reading figures into a table, a JSON document or a heat map drawn in
 * text. Control enters through run, which checks the whole command line before anything is
 * printed, then hands over to one of two printers and flushes the stream. Both printers send their
 * JSON through one shared routine. The tracker and the stream are held by reference and must
 * outlive the command.
 */
#include "StatsCommand.h"

#include "tracker/Duration.h"
#include "tracker/ReaderTracker.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

using namespace Qt::StringLiterals;

namespace RS = ReadingStatistics;

StatsCommand::StatsCommand(const ReaderTracker &tracker, QTextStream &out, bool indentJson)
    : m_tracker(tracker)
    , m_out(out)
    , m_indentJson(indentJson)
{}

ExitCode StatsCommand::run(const QStringList &arguments, const UsageError &usageError)
{
    QStringList args = arguments;
    // The flags are taken out first, wherever they stand, so neither can be mistaken for the value
    // of --days: in "--days --json 7" the 7 is still found right after its option.
    const bool json = args.removeAll(u"--json"_s) > 0;
    const bool calendar = args.removeAll(u"--calendar"_s) > 0;
    // Kept apart from the default so that an explicit --days can be told from none, which the
    // clash with --calendar depends on.
    std::optional<int> days;
    if (const qsizetype at = args.indexOf(u"--days"_s); at >= 0) {
        if (at + 1 >= args.size())
            return usageError(u"--days needs a number of days"_s);
        bool ok = false;
        const int value = args.at(at + 1).toInt(&ok);
        if (!ok || value < 1 || value > maxDays)
            return usageError(u"the days must be a whole number from 1 to %1, not \"%2\""_s.arg(maxDays).arg(
                args.at(at + 1)));
        days = value;
        // Takes out the first --days with its value. A second pair stays in the list and is
        // refused below as unexpected, like every other leftover.
        args.remove(at, 2);
    }
    if (!args.isEmpty())
        return usageError(u"unexpected \"%1\""_s.arg(args.first()));
    if (calendar && days)
        return usageError(u"--calendar and --days cannot be combined"_s);
    if (calendar)
        printCalendar(json);
    else
        printDays(days.value_or(defaultDays), json);
    m_out.flush();
    return ExitCode::success;
}

void StatsCommand::printJson(const QByteArray &compact)
{
    // Qt's indented form already ends in a newline and the compact one does not, so it is added
    // there.
    m_out << (m_indentJson ? QJsonDocument::fromJson(compact).toJson(QJsonDocument::Indented)
                           : compact + '\n');
}

void StatsCommand::printDays(int count, bool json)
{
    const QList<RS::Day> days =
        RS::lastDays(m_tracker.dailyReadingSeconds(), m_tracker.dailyPagesRead(), m_tracker.day(), count);
    double totalSeconds = 0;
    qint64 totalPages = 0;
    for (const RS::Day &day : days) {
        totalSeconds += day.seconds;
        totalPages += day.pages;
    }
    if (json) {
        QJsonArray rows;
        for (const RS::Day &day : days)
            rows.append(QJsonObject{
                {u"date"_s, RS::keyOf(day.date)}, {u"seconds"_s, day.seconds}, {u"pages"_s, day.pages}});
        printJson(QJsonDocument(QJsonObject{{u"days"_s, rows},
                                            {u"totalSeconds"_s, totalSeconds},
                                            {u"totalPages"_s, totalPages},
                                            {u"dayStartHour"_s, m_tracker.dayStartHour()}})
                      .toJson(QJsonDocument::Compact));
        return;
    }
    const auto line = [this](const QString &date, const QString &time, const QString &pages) {
        m_out << date.leftJustified(12) << time.rightJustified(10) << pages.rightJustified(8) << "\n";
    };
    line(u"Date"_s, u"Time"_s, u"Pages"_s);
    for (const RS::Day &day : days)
        line(RS::keyOf(day.date), formatDuration(day.seconds), QString::number(day.pages));
    line(u"Total"_s, formatDuration(totalSeconds), QString::number(totalPages));
}

void StatsCommand::printCalendar(bool json)
{
    const QDate today = m_tracker.day();
    const QDate first = RS::calendarStart(today, calendarWeeks);
    const QMap<QString, double> &seconds = m_tracker.dailyReadingSeconds();
    const RS::Runs runs = RS::runs(seconds, m_tracker.dailyPagesRead(), today);
    if (json) {
        QJsonArray rows;
        for (QDate date = first; date <= today; date = date.addDays(1)) {
            // A day without an entry counts as 0 seconds, and a negative figure is raised to 0
            // before its level is taken.
            const double s = std::max(0.0, seconds.value(RS::keyOf(date), 0));
            rows.append(
                QJsonObject{{u"date"_s, RS::keyOf(date)}, {u"seconds"_s, s}, {u"level"_s, RS::heatLevel(s)}});
        }
        printJson(QJsonDocument(QJsonObject{{u"days"_s, rows},
                                            {u"currentRun"_s, runs.current},
                                            {u"longestRun"_s, runs.longest}})
                      .toJson(QJsonDocument::Compact));
        return;
    }
    // A shade per level; a day still to come is left blank.
    static const QString shades[] = {u"·"_s, u"░"_s, u"▒"_s, u"▓"_s, u"█"_s};
    // Each month's name over the week that holds its first day, where the one before left room.
    QString months(4 + calendarWeeks + 3, u' ');
    // Columns 0 to 3 belong to the weekday labels, so week 0 is drawn in column 4.
    qsizetype free = 4;
    for (int week = 0; week < calendarWeeks; ++week) {
        const QDate monday = first.addDays(7 * week);
        // A Monday dated 1 to 7 is the first of its month: if the 1st is a Wednesday, the name
        // stands over the week of the 6th. A name takes three columns and a gap, so one at column
        // 4 moves free to 8, where a month four weeks later just fits.
        if (monday.day() <= 7 && 4 + week >= free) {
            months.replace(4 + week, 3, QLocale::c().toString(monday, u"MMM"_s));
            free = 4 + week + 4;
        }
    }
    while (months.endsWith(u' '))
        months.chop(1);
    m_out << months << "\n";
    static const char *const weekdays[] = {"Mon ", "    ", "Wed ", "    ", "Fri ", "    ", "Sun "};
    // Rows are weekdays and columns are weeks: Wednesday of week 2 is 7 * 2 + 2 = 16 days after
    // first. The labels hold only while first is a Monday.
    for (int weekday = 0; weekday < 7; ++weekday) {
        m_out << weekdays[weekday];
        for (int week = 0; week < calendarWeeks; ++week) {
            const QDate date = first.addDays(7 * week + weekday);
            m_out << (date > today ? u" "_s : shades[RS::heatLevel(seconds.value(RS::keyOf(date), 0))]);
        }
        m_out << "\n";
    }
    m_out << "    less " << shades[0] << shades[1] << shades[2] << shades[3] << shades[4] << " more\n"
          << "Current run: " << runs.current << (runs.current == 1 ? " day" : " days")
          << ", longest run: " << runs.longest << (runs.longest == 1 ? " day" : " days") << "\n";
}
