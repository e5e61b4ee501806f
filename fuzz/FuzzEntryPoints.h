#pragma once

#include <QByteArray>
#include <QList>

/// The entry points the fuzz targets and the replay test share, so the bytes a fuzzer found reach the
/// same code in the normal build. Each feeds the bytes to one real decoder and returns a summary of
/// what it made of them (the re-encoded record, or the error), so a caller can check that the same
/// input always gives the same result.
namespace FuzzEntryPoints {

using Entry = QByteArray (*)(const QByteArray &);

QByteArray parser(const QByteArray &bytes);
QByteArray trackerState(const QByteArray &bytes);
QByteArray cloudSnapshot(const QByteArray &bytes);
QByteArray widgetRecord(const QByteArray &bytes);
QByteArray pageRecord(const QByteArray &bytes);
QByteArray catalogue(const QByteArray &bytes);
QByteArray cookieImport(const QByteArray &bytes);
QByteArray deepLink(const QByteArray &bytes);
QByteArray webDavListing(const QByteArray &bytes);
QByteArray webDavDeviceFile(const QByteArray &bytes);

struct Target
{
    /// Also the name of the target's corpus folder under fuzz/corpus.
    const char *name;
    Entry entry;
};

/// Every target, in a fixed order.
const QList<Target> &targets();

/// Drops the trackers the cookie and link targets keep between calls (and their scratch folder);
/// the next call makes them again. Call it before the application object goes.
void release();

} // namespace FuzzEntryPoints
