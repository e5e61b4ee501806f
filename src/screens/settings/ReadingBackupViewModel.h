#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class ReaderTracker;

/// "Export Backup…" and "Import Backup…" of the settings: the whole reading state to one file and
/// back, as `inkvale-cli backup` and `restore` do it. Files are read, checked and written on a pool
/// thread; only taking the state and handing it back to the tracker happen here. An import checks
/// the whole file and keeps the current state beside it before it changes anything.
class ReadingBackupViewModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)

    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    /// What the last export or import did, or why it did nothing; empty before the first.
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    /// Where the file dialogs start: the documents folder, and "inkvale-reading-<date>.json" in it.
    Q_PROPERTY(QUrl backupFolder READ backupFolder CONSTANT)
    Q_PROPERTY(QUrl suggestedFile READ suggestedFile CONSTANT)

public:
    explicit ReadingBackupViewModel(QObject *parent = nullptr);
    /// For tests: a tracker of their own instead of the engine's core.
    explicit ReadingBackupViewModel(ReaderTracker &tracker, QObject *parent = nullptr);
    ~ReadingBackupViewModel() override;

    void classBegin() override;
    void componentComplete() override {}

    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] QString message() const { return m_message; }
    [[nodiscard]] bool failed() const { return m_failed; }
    [[nodiscard]] QUrl backupFolder() const;
    [[nodiscard]] QUrl suggestedFile() const;

    Q_INVOKABLE void exportTo(const QUrl &file);
    /// `replace`: the state becomes exactly the backup's; otherwise it is merged in as another
    /// device's state is.
    Q_INVOKABLE void importFrom(const QUrl &file, bool replace);

signals:
    void changed();

private:
    void finish(const QString &message, bool failed);

    ReaderTracker *m_tracker = nullptr;
    QFutureWatcher<QString> m_work;
    bool m_busy = false;
    QString m_message;
    bool m_failed = false;
};
