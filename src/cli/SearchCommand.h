#pragma once

#include "ExitCode.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <QTextStream>

#include <functional>

class TranscriptIndex;

/// `inkvale-cli search TEXT [--limit N]`: the cached pages whose transcript or commentary holds TEXT,
/// one line each, "<chapter>-<page>: <line>" with the match between « and ». Exits 1 when nothing
/// matched, so scripts can test for a hit.
namespace SearchCommand {

using Report = std::function<ExitCode(const QString &message)>;

inline constexpr int defaultLimit = 100;
inline constexpr int maxLimit = 10000;

/// `index` and `out` must outlive the task: it reads and prints after waiting for the index.
QCoro::Task<ExitCode> run(TranscriptIndex &index, QTextStream &out, QStringList args, Report usageError,
                          Report fail);

} // namespace SearchCommand
