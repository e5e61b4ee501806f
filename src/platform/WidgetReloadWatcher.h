#pragma once

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

/// The widget program's side of WidgetCenter::reloadAllTimelines(): emits reloadRequested() soon
/// after any process asks for a reload. A burst of requests gives at least one signal; other files
/// changing in the container give none. Requests made before the watcher was created are not reported.
class WidgetReloadWatcher : public QObject
{
    Q_OBJECT

public:
    /// Watches the default application group.
    explicit WidgetReloadWatcher(QObject *parent = nullptr);
    /// Watches the given application group.
    explicit WidgetReloadWatcher(const QString &groupId, QObject *parent = nullptr);

Q_SIGNALS:
    void reloadRequested();

private:
    void arm();
    void check();
    [[nodiscard]] QByteArray readStamp() const;

    QString m_groupId;
    QString m_directory;
    QString m_stampFile;
    QByteArray m_lastStamp;
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    QTimer m_safetyNet;
};
