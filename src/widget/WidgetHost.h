#pragma once

#include "ReadingStatusEntry.h"
#include "ReadingStatusProvider.h"
#include "platform/WidgetReloadWatcher.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

/// Keeps one widget's timeline current, as the phone's widget service does: it asks the provider for
/// a timeline at once, again when the timeline's reload date comes, and again whenever the app asks
/// for a reload.
class WidgetHost : public QObject
{
    Q_OBJECT

public:
    explicit WidgetHost(ReadingStatusProvider provider = ReadingStatusProvider(), QObject *parent = nullptr);

    /// The entry on show.
    [[nodiscard]] const ReadingStatusEntry &entry() const { return m_entry; }
    /// When the current timeline asked to be replaced.
    [[nodiscard]] QDateTime reloadAfter() const { return m_reloadAfter; }
    /// Milliseconds until the host asks for the next timeline by itself.
    [[nodiscard]] int msecsToReload() const { return m_reload.remainingTime(); }

    /// Asks the provider for a new timeline now.
    void reloadTimeline();

Q_SIGNALS:
    void entryChanged(const ReadingStatusEntry &entry);

private:
    ReadingStatusProvider m_provider;
    ReadingStatusEntry m_entry;
    QDateTime m_reloadAfter;
    QTimer m_reload;
    WidgetReloadWatcher m_watcher;
};
