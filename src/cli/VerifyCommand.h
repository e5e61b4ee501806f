#pragma once

#include "ExitCode.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>

class InkvaleCore;

/// `inkvale-cli verify [CHAPTER...] [--repair]`: reads every page of the chapters back from the cache,
/// decoding each image, and says per chapter how much of it is readable offline. Without chapters it
/// checks every chapter that has anything in the cache. With --repair, damaged files are removed and
/// the pages expected on disk fetched again. Succeeds when nothing asked about is missing at the end.
class VerifyCommand
{
public:
    using Refusal = std::function<ExitCode(const QString &)>;

    /// `noSuchChapter` reports an id the catalogue lacks; `usageError` a malformed command line.
    static QCoro::Task<ExitCode> run(InkvaleCore &core, QTextStream &out, QStringList args,
                                     Refusal noSuchChapter, Refusal usageError);

    /// "3, 7, 18-24": pages in order, runs joined.
    [[nodiscard]] static QString pageRanges(const QList<qint64> &pages);
};
