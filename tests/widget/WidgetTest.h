#pragma once

#include "integration/ReadingWidgetData.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// The suites of tst_widget, each run by main() in turn.
int runLoadTests(int argc, char **argv);
int runDrawingTests(int argc, char **argv);
int runProgramTests(int argc, char **argv);
int runTotalTests(int argc, char **argv);
int runNewPagesTests(int argc, char **argv);

// A fixed instant, so records compare by their times alone.
QDateTime testNow();

// A record as the app writes it, `secondsLater` after testNow().
ReadingWidgetData testRecord(const QString &chapterID, qint64 currentPage, qint64 totalPages,
                             qint64 secondsLater = 0);

// A decoded record: unlike the constructor, decoding keeps a total below 1.
ReadingWidgetData decodedRecord(const QString &chapterID, qint64 currentPage, qint64 totalPages);

// Empties the data and config directories, so every test starts with nothing stored.
void clearStores();

// Every file below the data and config directories (paths relative to them), with its size and
// modification time: equal listings mean nothing was written.
QStringList storedFiles();
