/*
 * Tests the app's logic without its user interface: how links and shortcuts pick a chapter and
 * page, when storage and save notices come and go, which application states refresh the widget's
 * data, whether every symbol has a glyph, and how a second instance hands its arguments to the
 * first. Most tests build a fresh TrackerFixture, write the stored position or state file, and
 * only then call make() and construct a RootViewModel, because both are expected to find that data
 * at start. The slots ending in _data fill the table for the slot of the same name, which runs
 * once per row.
 */
#include "RootViewModel.h"
#include "Symbols.h"
#include "core/InkvaleCore.h"
#include "integration/PositionPublisher.h"
#include "integration/QuickActionSceneDelegate.h"
#include "platform/SaveQueue.h"
#include "platform/SingleInstance.h"
#include "platform/UserDefaults.h"
#include "tracker/ReaderTracker.h"
#include "tracker/TrackerFixture.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocalSocket>
#include <QRawFont>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;

// No state is shared between the slots: each builds its own fixture or core, so they can run alone
// or in another order.
class AppLogicTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each row gives the stored position, the link and the expected result. The stored "12-9" is
    // chapter 12, page 9, and supplies whatever the link leaves out. In refused rows the last two
    // columns are fillers, since deepLinks() returns before it reads them.
    void deepLinks_data()
    {
        QTest::addColumn<QString>("lastViewed"); // empty: nothing stored
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("chapter");
        QTest::addColumn<qint64>("page");

        QTest::newRow("chapter and page")
            << u"12-9"_s << u"inkvale://reader?chapter=75.5&page=3"_s << true << u"75.5"_s << qint64(3);
        // The chapter is missing, so it comes from the stored "12-9".
        QTest::newRow("page only") << u"12-9"_s << u"inkvale://reader?page=4"_s << true << u"12"_s
                                   << qint64(4);
        // With nothing stored the position falls back to chapter 1, page 1; here the link replaces
        // the page.
        QTest::newRow("page only, nothing stored")
            << QString() << u"inkvale://reader?page=4"_s << true << u"1"_s << qint64(4);
        // The stored page is used even though it belongs to another chapter: 5 from the link and 9
        // from "12-9".
        QTest::newRow("chapter only")
            << u"12-9"_s << u"inkvale://reader?chapter=5"_s << true << u"5"_s << qint64(9);
        QTest::newRow("chapter only, nothing stored")
            << QString() << u"inkvale://reader?chapter=5"_s << true << u"5"_s << qint64(1);
        // A page that can't be parsed counts as missing, so the stored 9 stands.
        QTest::newRow("page not a number")
            << u"12-9"_s << u"inkvale://reader?chapter=5&page=abc"_s << true << u"5"_s << qint64(9);
        // Links pass 0 and negative pages through. Shortcuts differ: their page 0 is raised to 1,
        // as a row of shortcuts_data() expects.
        QTest::newRow("page zero unclamped")
            << u"12-9"_s << u"inkvale://reader?chapter=5&page=0"_s << true << u"5"_s << qint64(0);
        QTest::newRow("page negative unclamped")
            << u"12-9"_s << u"inkvale://reader?chapter=5&page=-7"_s << true << u"5"_s << qint64(-7);
        // The plus must reach the number parser as a sign. Read as a blank, it would give the
        // stored 9, as in the row "page with blank".
        QTest::newRow("page with plus")
            << u"12-9"_s << u"inkvale://reader?page=+8"_s << true << u"12"_s << qint64(8);
        // One more than the largest qint64, so parsing overflows and the stored page is used.
        QTest::newRow("page too large")
            << u"12-9"_s << u"inkvale://reader?page=9223372036854775808"_s << true << u"12"_s << qint64(9);
        QTest::newRow("page largest") << u"12-9"_s << u"inkvale://reader?page=9223372036854775807"_s << true
                                      << u"12"_s << std::numeric_limits<qint64>::max();
        // "%20" decodes to a blank, which leaves " 3"; the leading blank makes it no number.
        QTest::newRow("page with blank")
            << u"12-9"_s << u"inkvale://reader?page=%203"_s << true << u"12"_s << qint64(9);
        // An equals sign with nothing after it is a value, the empty text, and replaces the stored
        // chapter.
        QTest::newRow("empty chapter stays empty")
            << u"12-9"_s << u"inkvale://reader?chapter=&page=2"_s << true << QString() << qint64(2);
        // Without an equals sign the item has no value and counts as missing, so chapter 12 is
        // kept.
        QTest::newRow("chapter without value")
            << u"12-9"_s << u"inkvale://reader?chapter&page=2"_s << true << u"12"_s << qint64(2);
        QTest::newRow("page without value")
            << u"12-9"_s << u"inkvale://reader?chapter=3&page"_s << true << u"3"_s << qint64(9);
        // Of repeated items the first one wins, for the chapter and for the page.
        QTest::newRow("first item counts")
            << u"12-9"_s << u"inkvale://reader?chapter=3&chapter=4&page=5&page=6"_s << true << u"3"_s
            << qint64(5);
        // "%2E" is a full stop.
        QTest::newRow("percent-decoded chapter")
            << u"12-9"_s << u"inkvale://reader?chapter=12%2E5&page=1"_s << true << u"12.5"_s << qint64(1);
        // Links don't turn "dot" into a full stop; shortcuts do, so "12dot5" ends as "12.5" there.
        QTest::newRow("chapter kept as written")
            << u"12-9"_s << u"inkvale://reader?chapter=12dot5&page=1"_s << true << u"12dot5"_s << qint64(1);
        // Item names are case-sensitive, so only the page is taken from this link.
        QTest::newRow("capital C not the chapter")
            << u"12-9"_s << u"inkvale://reader?Chapter=5&page=2"_s << true << u"12"_s << qint64(2);
        QTest::newRow("no query") << u"12-9"_s << u"inkvale://reader"_s << true << u"12"_s << qint64(9);
        // A matching scheme or a matching host is enough by itself; this row and the next check
        // one each, and the one after has neither.
        QTest::newRow("own scheme, other host")
            << u"12-9"_s << u"inkvale://elsewhere?chapter=2&page=2"_s << true << u"2"_s << qint64(2);
        QTest::newRow("other scheme, reader host")
            << u"12-9"_s << u"https://reader/x?chapter=2&page=2"_s << true << u"2"_s << qint64(2);
        QTest::newRow("other scheme and host")
            << u"12-9"_s << u"https://example.com/?chapter=2&page=2"_s << false << QString() << qint64(0);
        // Both parts are compared as written. If the URL's scheme and host were lowered first,
        // this link would be accepted.
        QTest::newRow("scheme compared exactly")
            << u"12-9"_s << u"INKVALE://READER?chapter=2"_s << false << QString() << qint64(0);
        QTest::newRow("host compared exactly, scheme matches")
            << u"12-9"_s << u"inkvale://READER?chapter=2"_s << true << u"2"_s << qint64(9);
        // User and port are not part of the host, so "reader" still matches.
        QTest::newRow("reader host with user and port")
            << u"12-9"_s << u"https://me@reader:8080/?chapter=2"_s << true << u"2"_s << qint64(9);
        // A mailto link has no host: "reader" is its path here, and the link is refused.
        QTest::newRow("other scheme, no host")
            << u"12-9"_s << u"mailto:reader?chapter=2"_s << false << QString() << qint64(0);
    }

    void deepLinks()
    {
        QFETCH(QString, lastViewed);
        QFETCH(QString, link);
        QFETCH(bool, accepted);
        QFETCH(QString, chapter);
        QFETCH(qint64, page);

        TrackerFixture f;
        // An empty column leaves the key unset, which is a different case from storing an empty
        // text.
        if (!lastViewed.isEmpty())
            f.defaults->setString(u"VOSLastPageViewed"_s, lastViewed);
        RootViewModel root(f.make());
        // Taken before the link is handled, so a refused link can be shown to leave the position
        // as it was.
        const QString chapterBefore = root.readerChapter();
        const qint64 pageBefore = root.readerPage();
        root.handleDeepLink(link);
        if (!accepted) {
            QCOMPARE(root.selectedTab(), AppTab::home);
            QCOMPARE(root.readerChapter(), chapterBefore);
            QCOMPARE(root.readerPage(), pageBefore);
            return;
        }
        QCOMPARE(root.selectedTab(), AppTab::reader);
        QCOMPARE(root.readerChapter(), chapter);
        QCOMPARE(root.readerPage(), page);
    }

    // The stored position is loaded at construction, but the home tab stays selected: only an
    // explicit request opens the reader.
    void startsAtLastPageViewed()
    {
        TrackerFixture f;
        f.defaults->setString(u"VOSLastPageViewed"_s, u"40-7"_s);
        RootViewModel root(f.make());
        QCOMPARE(root.selectedTab(), AppTab::home);
        QCOMPARE(root.readerChapter(), u"40"_s);
        QCOMPARE(root.readerPage(), 7);
        // The identity is chapter and page joined by a hyphen.
        QCOMPARE(root.readerIdentity(), u"40-7"_s);
    }

    // A link to the position already on show switches the tab but must not announce a new
    // identity. Going from "12-9" to "12-9" gives no signal, and going on to "12-10" gives exactly
    // one.
    void samePositionKeepsTheReader()
    {
        TrackerFixture f;
        f.defaults->setString(u"VOSLastPageViewed"_s, u"12-9"_s);
        RootViewModel root(f.make());
        QSignalSpy identity(&root, &RootViewModel::readerIdentityChanged);
        root.handleDeepLink(u"inkvale://reader?chapter=12&page=9"_s);
        QCOMPARE(root.selectedTab(), AppTab::reader);
        QCOMPARE(identity.size(), 0);
        root.onOpenReader(u"12"_s, 10);
        QCOMPARE(identity.size(), 1);
        QCOMPARE(root.readerIdentity(), u"12-10"_s);
    }

    // Same idea as deepLinks_data(), with a shortcut's type and user info in place of a link. The
    // last two columns are fillers in the row that isn't handled.
    void shortcuts_data()
    {
        QTest::addColumn<QString>("lastViewed");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QVariantMap>("userInfo");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<QString>("chapter");
        QTest::addColumn<qint64>("page");
        const QString own = PositionPublisher::quickActionType();

        QTest::newRow("normalised chapter")
            << u"12-9"_s << own << QVariantMap{{u"chapter"_s, u"12dot5"_s}, {u"page"_s, u"3"_s}} << true
            << u"12.5"_s << qint64(3);
        // Shortcut pages start at 1, so 0 is raised.
        QTest::newRow("page zero raised")
            << u"12-9"_s << own << QVariantMap{{u"chapter"_s, u"4"_s}, {u"page"_s, u"0"_s}} << true << u"4"_s
            << qint64(1);
        QTest::newRow("page not a number")
            << u"12-9"_s << own << QVariantMap{{u"chapter"_s, u"4"_s}, {u"page"_s, u"abc"_s}} << true
            << u"4"_s << qint64(9);
        // An empty page is treated like one that is no number: the stored 9 is used.
        QTest::newRow("page empty") << u"12-9"_s << own
                                    << QVariantMap{{u"chapter"_s, u"4"_s}, {u"page"_s, u""_s}} << true
                                    << u"4"_s << qint64(9);
        // With no user info at all, the shortcut resumes the stored position.
        QTest::newRow("no user info") << u"12-9"_s << own << QVariantMap{} << true << u"12"_s << qint64(9);
        // A stored text that isn't a position counts as nothing stored, which gives chapter 1,
        // page 1.
        QTest::newRow("unparsable last page")
            << u"garbage"_s << own << QVariantMap{} << true << u"1"_s << qint64(1);
        // performActionFor() accepts only the app's own type and must leave no pending page for
        // this one.
        QTest::newRow("foreign type")
            << u"12-9"_s << u"org.other.resume"_s << QVariantMap{{u"chapter"_s, u"4"_s}, {u"page"_s, u"2"_s}}
            << false << QString() << qint64(0);
    }

    // No RootViewModel exists here, so the pending key stays in the tracker and can be read. With
    // one present, the action would be opened and the key cleared at once, as
    // pendingQuickActionOpensOnceWhenShown() checks.
    void shortcuts()
    {
        QFETCH(QString, lastViewed);
        QFETCH(QString, type);
        QFETCH(QVariantMap, userInfo);
        QFETCH(bool, handled);
        QFETCH(QString, chapter);
        QFETCH(qint64, page);

        TrackerFixture f;
        f.defaults->setString(u"VOSLastPageViewed"_s, lastViewed);
        ReaderTracker &tracker = f.make();
        ShortcutItem item{type, u"Resume Reading"_s, {}, u"book.fill"_s, {}};
        // The table holds variants, while the item's user info is filled with texts.
        for (auto it = userInfo.cbegin(); it != userInfo.cend(); ++it)
            item.userInfo.insert(it.key(), it.value().toString());

        QuickActionSceneDelegate scene(tracker);
        QCOMPARE(scene.performActionFor(item), handled);
        if (!handled) {
            QVERIFY(!tracker.pendingQuickActionKey());
            return;
        }
        QVERIFY(tracker.pendingQuickActionKey());
        QCOMPARE(tracker.pendingQuickActionKey()->chapter, chapter);
        QCOMPARE(tracker.pendingQuickActionKey()->page, page);
    }

    void pendingQuickActionOpensOnceWhenShown()
    {
        TrackerFixture f;
        f.defaults->setString(u"VOSLastPageViewed"_s, u"12-9"_s);
        ReaderTracker &tracker = f.make();
        // A cold launch: both delegates store the page before the root screen exists.
        const ShortcutItem item{
            PositionPublisher::quickActionType(), {}, {}, {}, {{u"chapter"_s, u"40"_s}, {u"page"_s, u"7"_s}}};
        // Both calls set the same key, yet a single opening must come of it.
        AppDelegate::configurationForConnecting(tracker, item);
        QuickActionSceneDelegate(tracker).sceneWillConnect(item);

        RootViewModel root(tracker);
        // Constructing the root screen does not use up the pending key; firstShown() does.
        QCOMPARE(root.selectedTab(), AppTab::home);
        root.firstShown();
        QCOMPARE(root.selectedTab(), AppTab::reader);
        QCOMPARE(root.readerIdentity(), u"40-7"_s);
        QVERIFY(!tracker.pendingQuickActionKey());

        // Shown again (or a change to none): nothing fires a second time.
        root.setSelectedTab(AppTab::home);
        // The key was cleared by the first showing, so the home tab has to stay selected.
        root.firstShown();
        tracker.setPendingQuickActionKey(std::nullopt);
        QCOMPARE(root.selectedTab(), AppTab::home);

        // While running, a chosen quick action opens at once and is cleared.
        QVERIFY(QuickActionSceneDelegate(tracker).performActionFor(
            {PositionPublisher::quickActionType(),
             {},
             {},
             {},
             {{u"chapter"_s, u"3"_s}, {u"page"_s, u"2"_s}}}));
        QCOMPARE(root.selectedTab(), AppTab::reader);
        QCOMPARE(root.readerIdentity(), u"3-2"_s);
        QVERIFY(!tracker.pendingQuickActionKey());
    }

    // A state file that could not be read is announced once, until the user dismisses it.
    void damagedStateIsAnnounced()
    {
        TrackerFixture f;
        // The JSON breaks off inside an array, so it can't be parsed. It has to be on disk before
        // make() is called.
        QVERIFY(AtomicFile::write(f.statePath(), "{\"favorites\": ["));
        RootViewModel root(f.make());
        QVERIFY(root.storageNotice().contains(u"could not be read"_s));
        // The notice is already there after construction, so the spy counts only the change made
        // by dismissing it.
        QSignalSpy changed(&root, &RootViewModel::storageNoticeChanged);
        root.dismissStorageNotice();
        QCOMPARE(changed.count(), 1);
        QVERIFY(root.storageNotice().isEmpty());

        // The counterpart: a fixture without the damaged file has no notice.
        TrackerFixture healthy;
        QVERIFY(RootViewModel(healthy.make()).storageNotice().isEmpty());
    }

    // A save that fails is announced once per run of failures; a save that works takes it away.
    void failedSaveIsAnnounced()
    {
        TrackerFixture f;
        ReaderTracker &tracker = f.make();
        RootViewModel root(tracker);
        // A folder at the state file's path makes the save fail, because a file can't be put in
        // its place.
        QVERIFY(QDir().mkpath(f.statePath()));
        QSignalSpy changed(&root, &RootViewModel::saveNoticeChanged);

        // A visit gives the tracker something to save, and flush() tries it at once instead of
        // waiting for a timer.
        tracker.recordPageVisit(PageKey(u"2"_s, 1), u"Two"_s);
        tracker.flush();
        const QString notice = root.saveNotice();
        QVERIFY2(notice.startsWith(u"Your reading progress could not be saved: "_s + f.statePath()),
                 qPrintable(notice));
        root.dismissSaveNotice();
        QVERIFY(root.saveNotice().isEmpty());
        // Still the same run of failures: after the dismissal, a second failed save must stay
        // quiet.
        tracker.recordPageVisit(PageKey(u"2"_s, 2), u"Two"_s);
        tracker.flush();
        QVERIFY(root.saveNotice().isEmpty());

        // With the folder gone, the next flush() can write. No new visit is recorded, so it must
        // retry what failed before.
        QVERIFY(QDir(f.statePath()).removeRecursively());
        changed.clear();
        tracker.flush();
        // The end of the run is signalled even though the notice text was already empty after its
        // dismissal.
        QVERIFY(!changed.isEmpty());
        QVERIFY(root.saveNotice().isEmpty());

        // A new run of failures is said again, though the last one was dismissed.
        QVERIFY(QFile::remove(f.statePath()));
        QVERIFY(QDir().mkpath(f.statePath()));
        tracker.recordPageVisit(PageKey(u"2"_s, 3), u"Two"_s);
        tracker.flush();
        QVERIFY(root.saveNotice().startsWith(u"Your reading progress could not be saved: "_s));
        // Undismissed, it goes when a save works.
        QVERIFY(QDir(f.statePath()).removeRecursively());
        tracker.flush();
        QVERIFY(root.saveNotice().isEmpty());
    }

    // Unlike performActionFor(), configurationForConnecting() stores the page whatever the item's
    // type is. The item names chapter 8 and no page, and nothing is stored, so the result is
    // "8-1".
    void coldLaunchAppDelegateSkipsTypeCheck()
    {
        TrackerFixture f;
        ReaderTracker &tracker = f.make();
        AppDelegate::configurationForConnecting(
            tracker, ShortcutItem{u"org.other.resume"_s, {}, {}, {}, {{u"chapter"_s, u"8"_s}}});
        QVERIFY(tracker.pendingQuickActionKey());
        QCOMPARE(tracker.pendingQuickActionKey()->id(), u"8-1"_s);
    }

    // Every state other than active must write the widget's data; becoming active must not.
    void scenePhaseRefreshesTheWidget_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("publishes");
        QTest::newRow("inactive") << int(Qt::ApplicationInactive) << true;
        QTest::newRow("background") << int(Qt::ApplicationHidden) << true;
        QTest::newRow("suspended") << int(Qt::ApplicationSuspended) << true;
        QTest::newRow("active") << int(Qt::ApplicationActive) << false;
    }

    void scenePhaseRefreshesTheWidget()
    {
        QFETCH(int, state);
        QFETCH(bool, publishes);
        QTemporaryDir dir;
        InkvaleCore::Options options;
        options.settingsPath = dir.filePath(u"defaults.ini"_s);
        options.statePath = dir.filePath(u"state.json"_s);
        options.catalogueFiles = {QStringLiteral(INKVALE_FIXTURES_DIR "/chapters.json")};
        options.catalogueFolder = dir.path();
        // Far longer than the test runs, so a write seen below can't come from the periodic save.
        options.saveInterval = std::chrono::minutes(5);
        options.watchFiles = false;
        InkvaleCore core(options);
        // Finishes the writes left from the start, so that none of them can put the key back after
        // it is removed below.
        core.flush();
        RootViewModel root(core.tracker(), [&core] { core.enterBackground(); });
        // The widget's copy in the app's own store (the core's settings file) tells whether it was written.
        const QString widgetDefaultsKey = u"VOSReadingWidgetData"_s;
        // Removed and synchronised to disk first, so finding the key later proves that the state
        // change wrote it.
        core.defaults().remove(widgetDefaultsKey);
        core.defaults().synchronize();
        root.applicationStateChanged(static_cast<Qt::ApplicationState>(state));
        // Leaving the foreground starts the writes at once: no waiting for the save interval.
        core.saves().waitForRunning();
        // A second UserDefaults opened on the settings file checks what was written there, not
        // what the core holds in memory.
        QCOMPARE(UserDefaults(options.settingsPath).contains(widgetDefaultsKey), publishes);
    }

    // Compares the symbol table with the installed font file, and is skipped where that file is
    // missing.
    void everySymbolHasAGlyph()
    {
        const QString fontPath =
            u"/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"_s;
        if (!QFile::exists(fontPath))
            QSKIP("The Material Icons font is not installed");
        // QRawFont reads this one file and never falls back to another font, so a glyph it lacks
        // can't be hidden by a substitute.
        const QRawFont font(fontPath, 24);
        QVERIFY(font.isValid());
        // Text is drawn with a font chosen by family name, so the name in the table has to be the
        // file's own.
        QCOMPARE(font.familyName(), Symbols::fontFamily());
        for (const QString &name : Symbols::names()) {
            const QString glyph = Symbols::glyph(name);
            QVERIFY2(font.supportsCharacter(glyph.at(0)), qPrintable(name));
        }
        // The loop above checks only names that are in the table; this list makes sure that these
        // are in it.
        for (const char *used : {"house.fill", "book.pages.fill", "books.vertical.fill", "gearshape.fill",
                                 "magnifyingglass", "book.fill"})
            QVERIFY2(Symbols::contains(QString::fromLatin1(used)), used);
    }

    void singleInstanceHandsOverArguments()
    {
        SingleInstance first(u"inkvale-test"_s);
        SingleInstance second(u"inkvale-test"_s);
        // Without a listener the call has to give up and return false, which tells the caller that
        // no other instance took the arguments.
        QVERIFY(!second.sendToRunning({u"nobody"_s}, 300)); // nothing runs yet
        QVERIFY(first.listen());
        QSignalSpy received(&first, &SingleInstance::argumentsReceived);

        // The sender blocks while it waits for the answer, so it runs on its own thread.
        const QStringList arguments{u"inkvale://reader?chapter=12.5&page=3"_s, u"--shortcut"_s, u"x y"_s};
        // Written on the sender's thread and read on this one, after wait() has seen that thread
        // finish.
        std::atomic<bool> taken = false;
        std::unique_ptr<QThread> sender(QThread::create([&] { taken = second.sendToRunning(arguments); }));
        sender->start();
        // Runs the event loop while it waits, which the first instance needs to accept the
        // connection and read the message.
        QTRY_COMPARE(received.size(), 1);
        QVERIFY(sender->wait(5000));
        QVERIFY(taken);
        // The argument with a blank in it must arrive as one item, in its original place.
        QCOMPARE(received.first().first().toStringList(), arguments);

        // Another app name is another instance.
        SingleInstance other(u"inkvale-other"_s);
        // The socket path depends on the name, so differently named apps can't reach each other.
        QVERIFY(other.socketPath() != first.socketPath());
        QVERIFY(!other.sendToRunning({u"x"_s}, 300));
    }

    // Puts a leftover file in the socket's place, then sends two malformed messages. Neither may
    // raise argumentsReceived.
    void singleInstanceRejectsBadMessagesAndStaleSockets()
    {
        // Never listens; it only supplies the path that an instance of this name uses.
        SingleInstance crashed(u"inkvale-stale"_s);
        // A socket file left behind by a crashed instance does not stop the next one.
        QFile::remove(crashed.socketPath());
        // Creates an empty plain file at the path. The temporary QFile closes it at the end of the
        // statement.
        QVERIFY(QFile(crashed.socketPath()).open(QIODevice::WriteOnly));
        SingleInstance next(u"inkvale-stale"_s);
        QVERIFY(next.listen());
        QSignalSpy received(&next, &SingleInstance::argumentsReceived);

        // Sends bytes as they are and waits until the server hangs up or, wrongly, reports
        // arguments. A failed check inside the lambda is recorded but leaves only the lambda, so
        // the test goes on.
        const auto sendRaw = [&](const QByteArray &bytes) {
            QLocalSocket socket;
            socket.connectToServer(next.socketPath());
            QVERIFY(socket.waitForConnected(1000));
            socket.write(bytes);
            socket.flush();
            QTRY_VERIFY(socket.state() == QLocalSocket::UnconnectedState || received.size() > 0);
        };
        QByteArray oversized;
        // The message starts with a four-byte length. This one announces 1,073,741,824 bytes and
        // sends none, so the server has to hang up on the length alone.
        QDataStream(&oversized, QIODevice::WriteOnly) << quint32(1 << 30);
        sendRaw(oversized);
        QByteArray notTexts;
        // Correct JSON with a correct length of 5, but its items are numbers instead of texts.
        const QByteArray body = "[1,2]";
        QDataStream(&notTexts, QIODevice::WriteOnly) << quint32(body.size());
        sendRaw(notTexts + body);
        QCOMPARE(received.size(), 0);
        // Other users of the machine may neither read nor write the socket.
        QCOMPARE(QFileInfo(next.socketPath()).permissions() & (QFile::ReadOther | QFile::WriteOther), 0);
    }
};

// The class is defined in a source file rather than a header, so its moc output has to be included
// here as well.
QTEST_MAIN(AppLogicTest)
#include "AppLogicTest.moc"
