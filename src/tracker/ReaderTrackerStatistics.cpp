// The figures the statistics screen and `inkvale-cli stats` derive from the tracker's maps.

#include "ReaderTracker.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace ReadingStatistics {

QDate dayOf(const QDateTime &moment, int dayStartHour, const QTimeZone &zone)
{
    // Converted first, because both the date and the hour below have to be read on the zone's own
    // clock.
    const QDateTime local = moment.toTimeZone(zone);
    // With a start hour of 4, 03:59 on 10 May belongs to 9 May and 04:00 to 10 May. An hour of 0
    // gives the plain calendar day, as no time lies before midnight; values outside the range are
    // pulled to its nearest end.
    const int hour = std::clamp(dayStartHour, 0, maxDayStartHour);
    // Compared on the wall clock, not by subtracting hours: on the night the clocks change, four
    // hours back from 04:30 is not 00:30.
    return local.time() < QTime(hour, 0) ? local.date().addDays(-1) : local.date();
}

QString keyOf(QDate day)
{
    return day.toString(u"yyyy-MM-dd"_s);
}

QDate dateOfKey(const QString &key)
{
    // Text that is not such a date gives an invalid QDate, which runs() drops.
    return QDate::fromString(key, u"yyyy-MM-dd"_s);
}

QList<Day> lastDays(const QMap<QString, double> &seconds, const QMap<QString, qint64> &pages, QDate today,
                    int count)
{
    QList<Day> days;
    days.reserve(std::max(count, 0));
    // Counts down so the oldest day comes first: a count of 3 on 10 May gives 8, 9 and 10 May. A
    // count of zero or less gives an empty list.
    for (int i = count - 1; i >= 0; --i) {
        const QDate date = today.addDays(-i);
        const QString key = keyOf(date);
        // Negative stored values read as zero, and so does a NaN time, since it compares false
        // with 0.0. An infinite time passes through, which is why pace() checks for it.
        days.append({date, std::max(0.0, seconds.value(key, 0)), std::max<qint64>(0, pages.value(key, 0))});
    }
    return days;
}

Runs runs(const QMap<QString, double> &seconds, const QMap<QString, qint64> &pages, QDate today)
{
    QList<QDate> dates;
    dates.reserve(seconds.size() + pages.size());
    for (auto it = seconds.cbegin(); it != seconds.cend(); ++it) {
        if (it.value() > 0)
            dates.append(dateOfKey(it.key()));
    }
    for (auto it = pages.cbegin(); it != pages.cend(); ++it) {
        if (it.value() > 0)
            dates.append(dateOfKey(it.key()));
    }
    // Sorting must come before std::unique, which only removes neighbours. A day with both time
    // and pages is listed twice until then, and a repeat would restart the count below at 1.
    dates.removeIf([](QDate d) { return !d.isValid(); });
    std::sort(dates.begin(), dates.end());
    dates.erase(std::unique(dates.begin(), dates.end()), dates.end());

    Runs result;
    int length = 0;
    QDate previous;
    for (QDate date : std::as_const(dates)) {
        // Reading days 1, 2 and 4 May give lengths 1, 2 and 1, so the longest is 2. The invalid
        // `previous` makes the first day start at 1.
        length = previous.isValid() && previous.addDays(1) == date ? length + 1 : 1;
        result.longest = std::max(result.longest, length);
        previous = date;
    }
    // Today still counts as open: the run is only broken once a whole day passed without reading.
    QDate day = std::binary_search(dates.cbegin(), dates.cend(), today) ? today : today.addDays(-1);
    // Walks back from today, or from yesterday when today has no reading yet. If 8 and 9 May were
    // read and today is 10 May, the run is 2; with neither today nor yesterday read it is 0.
    while (std::binary_search(dates.cbegin(), dates.cend(), day)) {
        ++result.current;
        day = day.addDays(-1);
    }
    return result;
}

Pace pace(const QMap<QString, double> &seconds, const QMap<QString, qint64> &pages, QDate today,
          int windowDays)
{
    struct Sample
    {
        double secondsPerPage;
        qint64 pages;
    };
    QList<Sample> samples;
    Pace result;
    for (const Day &day : lastDays(seconds, pages, today, windowDays)) {
        // Both figures must be positive: a day with pages but no time says nothing of the pace,
        // and one without pages would divide by zero.
        if (day.seconds > 0 && day.pages > 0 && std::isfinite(day.seconds)) {
            samples.append({day.seconds / double(day.pages), day.pages});
            result.timedPages += day.pages;
        }
    }
    // Leaves the pace at zero, for which known() is false.
    if (samples.isEmpty())
        return result;
    std::sort(samples.begin(), samples.end(),
              [](const Sample &a, const Sample &b) { return a.secondsPerPage < b.secondsPerPage; });
    // The page at 1-based position `n` in pace order.
    const auto pageAt = [&](qint64 n) {
        // Adds up whole days until the n-th page is reached, so each page counts without being
        // listed singly. This relies on the samples being sorted by pace.
        qint64 seen = 0;
        for (const Sample &sample : std::as_const(samples)) {
            seen += sample.pages;
            if (seen >= n)
                return sample.secondsPerPage;
        }
        return samples.last().secondsPerPage;
    };
    // An odd total has one middle page, an even one the mean of two. Three pages at 10 s and three
    // at 20 s make 6: page 3 gives 10, page 4 gives 20, and the median is 15.
    const qint64 total = result.timedPages;
    result.secondsPerPage =
        total % 2 == 1 ? pageAt(total / 2 + 1) : (pageAt(total / 2) + pageAt(total / 2 + 1)) / 2;
    return result;
}

qint64 unreadPages(const QList<ChapterInfo> &chapters, const PageIdSet &pagesRead)
{
    qint64 unread = 0;
    for (const ChapterInfo &chapter : chapters) {
        const qint64 total = chapter.availablePages();
        const QString normalised = chapter.canonicalID() + u'-';
        const QString raw = chapter.id + u'-';
        for (qint64 p = 1; p <= total; ++p) {
            const QString number = QString::number(p);
            // A page may be stored under either spelling of its chapter id; one of them is enough
            // to count it as read.
            if (!pagesRead.contains(normalised + number) && !pagesRead.contains(raw + number))
                ++unread;
        }
    }
    return unread;
}

namespace {

// The highest page among the ids that start with `prefix` ("12-"); 0 when there is none. The ids are
// sorted as text, so "12-10" comes before "12-9" and the whole run has to be looked at.
qint64 highestPageWith(const QString &prefix, const QList<QString> &sorted)
{
    qint64 highest = 0;
    // Ids sharing a prefix stand next to each other in text order, so the search starts at the
    // first and stops at the first that differs. The list must therefore be sorted.
    for (auto it = std::lower_bound(sorted.cbegin(), sorted.cend(), prefix);
         it != sorted.cend() && it->startsWith(prefix); ++it) {
        const QStringView number = QStringView(*it).mid(prefix.size());
        // Only a plain page number: "12-5-3" belongs to a chapter "12-5", not to chapter 12.
        if (number.isEmpty() ||
            !std::all_of(number.begin(), number.end(), [](QChar c) { return c.isDigit(); }))
            continue;
        bool ok = false;
        const qint64 page = number.toLongLong(&ok);
        // A number too large for 64 bits fails to convert and is passed over.
        if (ok)
            highest = std::max(highest, page);
    }
    return highest;
}

qsizetype placeOf(const QList<ChapterInfo> &chapters, const QString &chapter)
{
    const QString wanted = ChapterInfo::normalizeID(chapter);
    for (qsizetype i = 0; i < chapters.size(); ++i) {
        if (chapters.at(i).canonicalID() == wanted)
            return i;
    }
    return -1;
}

} // namespace

std::optional<PageKey> furthestPageRead(const QList<ChapterInfo> &chapters, const PageIdSet &pagesRead)
{
    if (pagesRead.isEmpty())
        return std::nullopt;
    // Goes from the last chapter back and stops at the first with a page read, so the chapter
    // outranks the page number: with "11-40" and "12-3" read, and 12 after 11 in the list, the
    // answer is 12, page 3.
    for (auto chapter = chapters.crbegin(); chapter != chapters.crend(); ++chapter) {
        const QString canonical = chapter->canonicalID();
        qint64 highest = highestPageWith(canonical + u'-', pagesRead.sorted());
        if (chapter->id != canonical)
            highest = std::max(highest, highestPageWith(chapter->id + u'-', pagesRead.sorted()));
        if (highest > 0)
            return PageKey(canonical, highest);
    }
    return std::nullopt;
}

bool comesBefore(const QList<ChapterInfo> &chapters, const PageKey &page, const PageKey &other)
{
    const qsizetype a = placeOf(chapters, page.chapter);
    const qsizetype b = placeOf(chapters, other.chapter);
    if (a < 0 || b < 0)
        return false;
    // The page decides only within one chapter, and a page does not come before itself.
    return a < b || (a == b && page.page < other.page);
}

std::optional<double> catchUpSeconds(const Pace &pace, qint64 unreadPages)
{
    if (!pace.known())
        return std::nullopt;
    // 120 unread pages at 30 s each give 3600 s; a negative count is taken as none.
    return double(std::max<qint64>(unreadPages, 0)) * pace.secondsPerPage;
}

QList<ChapterTime> topChapters(const QMap<QString, double> &chapterSeconds, int count)
{
    QList<ChapterTime> chapters;
    for (auto it = chapterSeconds.cbegin(); it != chapterSeconds.cend(); ++it) {
        if (it.value() > 0 && std::isfinite(it.value()))
            chapters.append({it.key(), it.value()});
    }
    // The map hands out its entries in id order and a stable sort keeps that order among equal
    // times, which is what settles ties.
    std::stable_sort(chapters.begin(), chapters.end(),
                     [](const ChapterTime &a, const ChapterTime &b) { return a.seconds > b.seconds; });
    if (chapters.size() > count)
        chapters.resize(std::max(count, 0));
    return chapters;
}

QDate calendarStart(QDate today, int weeks)
{
    // Monday is day 1, so the first term goes back to this week's Monday and the second adds the
    // earlier weeks. On a Wednesday with 4 weeks that is 2 + 21 = 23 days back. Fewer than one
    // week is treated as one.
    return today.addDays(-(today.dayOfWeek() - 1) - 7 * qint64(std::max(weeks, 1) - 1));
}

int heatLevel(double seconds)
{
    // Written as a negation so that NaN also lands on 0. The limits below are strict: exactly 10
    // minutes is already shade 2.
    if (!(seconds > 0))
        return 0;
    if (seconds < 10 * 60)
        return 1;
    if (seconds < 30 * 60)
        return 2;
    if (seconds < 60 * 60)
        return 3;
    return 4;
}

QString hoursAndMinutes(double seconds)
{
    // Rounds to the nearest minute before choosing the form: 29 s shows "< 1 min", 30 s shows "1
    // min", and 3599 s becomes 60 minutes, shown as "1 h 00 min". A time that is not finite counts
    // as zero.
    const qint64 minutes = std::isfinite(seconds) ? std::llround(std::max(seconds, 0.0) / 60.0) : 0;
    if (minutes < 1)
        return u"< 1 min"_s;
    if (minutes < 60)
        return u"%1 min"_s.arg(minutes);
    // The minutes are padded to two digits: 11100 s is 185 minutes, shown as "3 h 05 min".
    return u"%1 h %2 min"_s.arg(minutes / 60).arg(minutes % 60, 2, 10, QChar(u'0'));
}

} // namespace ReadingStatistics
