/*
 * Holds the selected tab and the reader's page, and turns links, quick actions and the notices'
 * buttons into changes of the two. attach() must have set the tracker before a link or quick
 * action is handled; it runs from the constructor that takes a tracker or, in QML, from
 * classBegin(). Every opening sets the position first and the tab second, through setters that
 * signal only real changes. The tracker's signals come back in to raise or clear the notices.
 */
#include "RootViewModel.h"

#include "CoreAccess.h"
#include "core/InkvaleCore.h"
#include "model/TextReading.h"
#include "tracker/ReaderTracker.h"

#include <QTextStream>

#include <QUrlQuery>
#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

RootViewModel::RootViewModel(QObject *parent)
    : QObject(parent)
{}

RootViewModel::RootViewModel(ReaderTracker &tracker, std::function<void()> onBackground, QObject *parent)
    : QObject(parent)
    , m_onBackground(std::move(onBackground))
{
    attach(tracker);
}

void RootViewModel::classBegin()
{
    // An object built with a tracker is attached already; attaching again would double its
    // connections.
    if (m_tracker)
        return;
    // The engine is looked up here because QML has not yet tied the object to it while the
    // constructor runs.
    InkvaleCore &core = CoreAccess::of(this);
    // The callback keeps a reference, so the core must outlive this object.
    m_onBackground = [&core] { core.enterBackground(); };
    attach(core.tracker());
}

void RootViewModel::attach(ReaderTracker &tracker)
{
    m_tracker = &tracker;
    // Scripts and the end-to-end tests follow the navigation on standard output when asked to.
    if (qEnvironmentVariableIntValue("INKVALE_TRACE_NAVIGATION") == 1) {
        connect(this, &RootViewModel::selectedTabChanged, this, &RootViewModel::traceNavigation);
        connect(this, &RootViewModel::readerPositionChanged, this, &RootViewModel::traceNavigation);
    }
    // The reader starts at the last viewed page. The fields are set directly, so no change is
    // signalled and nothing is traced for the starting place.
    const PageKey last = m_tracker->lastViewedKey();
    m_readerChapter = last.chapter;
    m_readerPage = last.page;
    // Until firstShown() has run, a pending quick action stays in the tracker and firstShown()
    // collects it; after that it opens as soon as the tracker reports it.
    connect(m_tracker, &ReaderTracker::changed, this, [this](TrackerChanges what) {
        if (m_shown && what.testFlag(TrackerChange::pendingQuickAction))
            consumePendingQuickAction();
        if (what.testFlag(TrackerChange::scalars))
            Q_EMIT storageNoticeChanged();
    });
    // A new run of failures is said again even when the last one was dismissed; a save that works
    // takes the notice away.
    connect(m_tracker, &ReaderTracker::saveFailed, this, [this] { m_saveNoticeDismissed = false; });
    connect(m_tracker, &ReaderTracker::saveErrorChanged, this, &RootViewModel::saveNoticeChanged);
    // A later move replaces an earlier one: only the latest place is worth going back from.
    connect(m_tracker, &ReaderTracker::placeMovedBack, this,
            [this](const PageKey &position, const PageKey &furthest) {
                m_placeMove = PlaceMove{position, furthest};
                Q_EMIT placeNoticeChanged();
            });
    // Reading on from anywhere answers the notice as well as its buttons do.
    connect(m_tracker, &ReaderTracker::changed, this, [this](TrackerChanges what) {
        // Only a local change that leaves the moved-back position counts as reading on. If the
        // place moved back to 48-21, a local change with 48-21 still last viewed keeps the notice,
        // while viewing 48-22 clears it.
        if (m_placeMove && what.testFlag(TrackerChange::local) &&
            m_tracker->lastViewedKey() != m_placeMove->position) {
            m_placeMove.reset();
            Q_EMIT placeNoticeChanged();
        }
    });
}

void RootViewModel::setSelectedTab(AppTab tab)
{
    if (tab == m_selectedTab)
        return;
    m_selectedTab = tab;
    Q_EMIT selectedTabChanged();
}

void RootViewModel::setSelectedTabIndex(int index)
{
    // The cast is only valid for 0 (home) to 4 (search); other numbers from QML are ignored. The
    // check relies on home staying first and search last in AppTab.
    if (index >= static_cast<int>(AppTab::home) && index <= static_cast<int>(AppTab::search))
        setSelectedTab(static_cast<AppTab>(index));
}

QString RootViewModel::readerIdentity() const
{
    return m_readerChapter + u'-' + QString::number(m_readerPage);
}

void RootViewModel::setReaderPosition(const QString &chapter, qint64 page)
{
    if (chapter == m_readerChapter && page == m_readerPage)
        return;
    // The identity is taken before the fields change, so it can be compared with the new one
    // afterwards.
    const QString before = readerIdentity();
    m_readerChapter = chapter;
    m_readerPage = page;
    Q_EMIT readerPositionChanged();
    if (readerIdentity() != before)
        Q_EMIT readerIdentityChanged();
}

void RootViewModel::onOpenReader(const QString &chapter, qint64 page)
{
    // The position goes first, so the reader tab already has its page when it is selected. Opening
    // the place already shown sends no position signal and just selects the tab.
    setReaderPosition(chapter, page);
    setSelectedTab(AppTab::reader);
}

namespace {

/// The scheme and host as written. A parsed QUrl lower-cases both, but the link rules compare them
/// exactly, so "INKVALE://READER" is no link of ours.
struct LinkParts
{
    QString scheme;
    QString host;
};

LinkParts partsAsWritten(const QString &text)
{
    LinkParts parts;
    const qsizetype colon = text.indexOf(u':');
    // A colon at the very start is refused too, so the scheme has at least one character when
    // front() is called below.
    if (colon <= 0)
        return parts;
    const QStringView scheme = QStringView(text).left(colon);
    const auto schemeCharacter = [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               c == u'+' || c == u'-' || c == u'.';
    };
    if (!scheme.front().isLetter() || !std::all_of(scheme.begin(), scheme.end(), schemeCharacter))
        return parts;
    parts.scheme = scheme.toString();
    QStringView rest = QStringView(text).mid(colon + 1);
    if (!rest.startsWith(u"//"))
        return parts;
    rest = rest.mid(2);
    qsizetype end = 0;
    // The authority ends at the first slash, question mark or hash, or at the end of the text.
    while (end < rest.size() && rest.at(end) != u'/' && rest.at(end) != u'?' && rest.at(end) != u'#')
        ++end;
    QStringView authority = rest.left(end);
    if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0)
        authority = authority.mid(at + 1);
    // An address in brackets has colons of its own, so the port is cut after the closing bracket:
    // "[::1]:80" becomes "[::1]".
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        authority = close < 0 ? authority : authority.left(close + 1);
    } else if (const qsizetype port = authority.lastIndexOf(u':'); port >= 0) {
        authority = authority.left(port);
    }
    parts.host = authority.toString();
    return parts;
}

} // namespace

void RootViewModel::handleDeepLink(const QString &link)
{
    const LinkParts parts = partsAsWritten(link);
    if (parts.scheme != "inkvale"_L1 && parts.host != "reader"_L1)
        return;
    const QUrl url(link);
    // Whatever the link leaves out comes from the last viewed page, so a link with only a page
    // stays in the current chapter.
    const PageKey last = m_tracker->lastViewedKey();
    QString chapter = last.chapter;
    qint64 page = last.page;
    if (url.hasQuery()) {
        // The first item of each name counts; an item written without "=" has no value.
        const QUrlQuery query(url);
        bool chapterSeen = false;
        bool pageSeen = false;
        // An item marks its name as seen even when its value is missing or is no number, so a
        // later one cannot stand in: "page=7&page=9" opens page 7, and "page&page=9" keeps the
        // last viewed page.
        for (const auto &[name, value] : query.queryItems(QUrl::FullyDecoded)) {
            if (name == "chapter"_L1 && !chapterSeen) {
                chapterSeen = true;
                if (!value.isNull())
                    chapter = value;
            } else if (name == "page"_L1 && !pageSeen) {
                pageSeen = true;
                if (!value.isNull()) {
                    if (const std::optional<qint64> parsed = TextReading::parseInt64(value))
                        page = *parsed;
                }
            }
        }
    }
    setReaderPosition(chapter, page);
    setSelectedTab(AppTab::reader);
}

void RootViewModel::firstShown()
{
    if (m_shown)
        return;
    m_shown = true;
    consumePendingQuickAction();
}

void RootViewModel::consumePendingQuickAction()
{
    const std::optional<PageKey> key = m_tracker->pendingQuickActionKey();
    if (!key)
        return;
    // The key is a copy, so it can be used here and then cleared in the tracker. Clearing it keeps
    // the next change signal from opening the same page again.
    onOpenReader(key->chapter, key->page);
    m_tracker->setPendingQuickActionKey(std::nullopt);
}

QString RootViewModel::storageNotice() const
{
    // Nothing resets this flag, so the storage notice stays away for the life of the object,
    // unlike the save notice, which a new failure brings back.
    return m_noticeDismissed || !m_tracker ? QString() : m_tracker->storageNotice();
}

void RootViewModel::dismissStorageNotice()
{
    if (m_noticeDismissed)
        return;
    m_noticeDismissed = true;
    Q_EMIT storageNoticeChanged();
}

QString RootViewModel::saveNotice() const
{
    if (m_saveNoticeDismissed || !m_tracker || m_tracker->lastSaveError().isEmpty())
        return {};
    return u"Your reading progress could not be saved: "_s + m_tracker->lastSaveError();
}

void RootViewModel::dismissSaveNotice()
{
    if (m_saveNoticeDismissed)
        return;
    m_saveNoticeDismissed = true;
    Q_EMIT saveNoticeChanged();
}

QString RootViewModel::placeNotice() const
{
    if (!m_placeMove)
        return {};
    return u"Your place moved back to "_s + m_placeMove->position.id() + u" by another device"_s;
}

QString RootViewModel::placeReturnText() const
{
    return m_placeMove ? u"Return to "_s + m_placeMove->furthest.id() : QString();
}

void RootViewModel::returnToFurthestPage()
{
    if (!m_placeMove)
        return;
    // The notice is emptied before the reader opens, so code reacting to the signals below finds
    // it gone; the target is copied out first.
    const PageKey furthest = std::exchange(m_placeMove, std::nullopt)->furthest;
    Q_EMIT placeNoticeChanged();
    onOpenReader(furthest.chapter, furthest.page);
}

void RootViewModel::dismissPlaceNotice()
{
    if (!m_placeMove)
        return;
    m_placeMove.reset();
    Q_EMIT placeNoticeChanged();
}

void RootViewModel::applicationStateChanged(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationInactive || state == Qt::ApplicationHidden ||
        state == Qt::ApplicationSuspended) {
        // The callback is optional, and calling an empty std::function would throw. It runs again
        // for each of the three states reported, so it must bear being repeated.
        if (m_onBackground)
            m_onBackground();
    }
}

void RootViewModel::traceNavigation() const
{
    // Qt::endl flushes, so a script sees each line at once. Opening 48-21 from the home tab prints
    // two lines, "navigation 0 48 21" for the position and then "navigation 1 48 21" for the tab.
    QTextStream(stdout) << "navigation " << selectedTabIndex() << ' ' << m_readerChapter << ' '
                        << m_readerPage << Qt::endl;
}
