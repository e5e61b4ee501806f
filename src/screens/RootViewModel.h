#pragma once

#include "model/PageKey.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class ReaderTracker;

/// The tabs in tab-bar order.
enum class AppTab
{
    home,
    reader,
    archive,
    settings,
    search,
};

/// The navigation state of the root screen: the selected tab and the page the reader tab opens.
/// Every way into the reader (other screens, links, quick actions) ends here.
class RootViewModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    /// The selected tab as its index in tab-bar order.
    Q_PROPERTY(int selectedTab READ selectedTabIndex WRITE setSelectedTabIndex NOTIFY selectedTabChanged)
    Q_PROPERTY(QString readerChapter READ readerChapter NOTIFY readerPositionChanged)
    Q_PROPERTY(qint64 readerPage READ readerPage NOTIFY readerPositionChanged)
    /// chapter + "-" + page: a new value means a fresh reader screen.
    Q_PROPERTY(QString readerIdentity READ readerIdentity NOTIFY readerIdentityChanged)
    /// What the user must hear about the stored reading state (it could not be read and was set
    /// aside); empty once dismissed or when there is nothing to say.
    Q_PROPERTY(QString storageNotice READ storageNotice NOTIFY storageNoticeChanged)
    /// Said when the reading state could not be saved (with the file and why), once per run of
    /// failed saves; empty once dismissed, after a save that works, or when there is nothing to say.
    Q_PROPERTY(QString saveNotice READ saveNotice NOTIFY saveNoticeChanged)
    /// Said once after another device's newer state moved the reading position back behind the
    /// furthest page read ("Your place moved back to 48-21 by another device"); empty once dismissed,
    /// once the reader went back, or when there is nothing to say.
    Q_PROPERTY(QString placeNotice READ placeNotice NOTIFY placeNoticeChanged)
    /// "Return to 88-31": the notice's button, which opens the furthest page read.
    Q_PROPERTY(QString placeReturnText READ placeReturnText NOTIFY placeNoticeChanged)
public:
    /// Made in QML: it works on the core of the engine that makes it.
    explicit RootViewModel(QObject *parent = nullptr);
    /// `onBackground` runs when the app leaves the foreground (the position is published again and
    /// pending saves start).
    explicit RootViewModel(ReaderTracker &tracker, std::function<void()> onBackground = {},
                           QObject *parent = nullptr);

    void classBegin() override;
    void componentComplete() override {}

    [[nodiscard]] AppTab selectedTab() const { return m_selectedTab; }
    void setSelectedTab(AppTab tab);
    [[nodiscard]] int selectedTabIndex() const { return static_cast<int>(m_selectedTab); }
    void setSelectedTabIndex(int index);
    [[nodiscard]] QString readerChapter() const { return m_readerChapter; }
    [[nodiscard]] qint64 readerPage() const { return m_readerPage; }
    [[nodiscard]] QString readerIdentity() const;

    /// What the home, archive, search and settings screens call to read a page.
    Q_INVOKABLE void onOpenReader(const QString &chapter, qint64 page);
    /// Any URL the app is asked to open, as written; others than the app's own links are ignored.
    Q_INVOKABLE void handleDeepLink(const QString &link);
    /// The screen is shown for the first time: a quick action that launched the app opens now.
    Q_INVOKABLE void firstShown();
    [[nodiscard]] QString storageNotice() const;
    Q_INVOKABLE void dismissStorageNotice();
    [[nodiscard]] QString saveNotice() const;
    Q_INVOKABLE void dismissSaveNotice();
    [[nodiscard]] QString placeNotice() const;
    [[nodiscard]] QString placeReturnText() const;
    /// Opens the reader at the furthest page read the notice names, and puts the notice away.
    Q_INVOKABLE void returnToFurthestPage();
    Q_INVOKABLE void dismissPlaceNotice();
    /// The scene phase follows the application state: inactive, or background when hidden.
    void applicationStateChanged(Qt::ApplicationState state);

Q_SIGNALS:
    void storageNoticeChanged();
    void saveNoticeChanged();
    void placeNoticeChanged();
    void selectedTabChanged();
    void readerPositionChanged();
    void readerIdentityChanged();

private:
    void attach(ReaderTracker &tracker);
    void consumePendingQuickAction();
    void traceNavigation() const;
    void setReaderPosition(const QString &chapter, qint64 page);

    ReaderTracker *m_tracker = nullptr;
    std::function<void()> m_onBackground;
    bool m_noticeDismissed = false;
    bool m_saveNoticeDismissed = false;
    struct PlaceMove
    {
        PageKey position;
        PageKey furthest;
    };
    std::optional<PlaceMove> m_placeMove;
    AppTab m_selectedTab = AppTab::home;
    QString m_readerChapter;
    qint64 m_readerPage = 1;
    bool m_shown = false;
};
