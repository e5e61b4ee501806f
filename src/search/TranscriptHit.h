#pragma once

#include <QList>
#include <QString>

/// One cached page whose transcript or commentary holds the searched text: the first line of it that
/// does, with the stretches that matched.
struct TranscriptHit
{
    enum class Source
    {
        transcript,
        commentary,
    };

    /// A matched stretch of `line`, in UTF-16 code units.
    struct Range
    {
        qsizetype start = 0;
        qsizetype length = 0;
        friend bool operator==(const Range &, const Range &) = default;
    };

    QString chapter;
    qint64 page = 0;
    Source source = Source::transcript;
    /// The line as the reader's sheets show it: "Speaker: text" for dialogue, "Author: text" for a
    /// commentary paragraph with a known voice.
    QString line;
    QList<Range> ranges;

    /// The line with every matched stretch between `open` and `close`.
    [[nodiscard]] QString marked(const QString &open, const QString &close) const;

    friend bool operator==(const TranscriptHit &, const TranscriptHit &) = default;
};

/// Why a search or an update of the index did not work.
struct TranscriptIndexError
{
    QString message;
};
