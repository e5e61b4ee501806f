// The reader screen against the sample site, offscreen: how soon a page turn shows the new picture,
// whether turning forward under network latency ever shows a loading state once reading ahead runs,
// and what memory 500 turns at high resolution leave behind.
//
//   reader_bench [turns]        turns for the memory figure, 500 unless given

#include "CoreAccess.h"
#include "LoadedImageItem.h"
#include "ReaderViewModel.h"
#include "core/InkvaleCore.h"
#include "model/Config.h"
#include "offline/ComicPanelImageLoader.h"
#include "site/VOSClient.h"
#include "tracker/ReaderTracker.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(InkvalePlugin)

using namespace Qt::StringLiterals;

namespace {

double residentMegabytes()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

struct Reader
{
    QQuickWindow *window = nullptr;
    QQuickItem *view = nullptr;
    ReaderViewModel *model = nullptr;
    LoadedImageItem *picture = nullptr;
    ComicPanelImageLoader *loader = nullptr;
};

/// Turns one page forward and waits until a frame holding the new picture has been presented.
/// Returns the milliseconds from the turn to that frame, or -1 when it never came.
double turnAndPresent(Reader &reader, int timeoutMs, bool *sawLoading = nullptr)
{
    bool presented = false;
    bool loading = false;
    // An event loop, not polling: the figure is the time to the frame, not to the next poll.
    QEventLoop wait;
    const auto presentedConnection = QObject::connect(reader.picture, &LoadedImageItem::imagePresented, [&] {
        presented = true;
        wait.quit();
    });
    QTimer::singleShot(timeoutMs, &wait, &QEventLoop::quit);
    const auto loadingConnection = QObject::connect(reader.loader, &ImageLoaderBase::isLoadingChanged,
                                                    [&] { loading = loading || reader.loader->isLoading(); });
    QElapsedTimer clock;
    clock.start();
    reader.model->navigateNext();
    loading = loading || reader.loader->isLoading();
    if (!presented)
        wait.exec();
    const bool ok = presented;
    const double elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    QObject::disconnect(presentedConnection);
    QObject::disconnect(loadingConnection);
    if (sawLoading)
        *sawLoading = loading;
    return ok ? elapsed : -1;
}

/// Waits until reading ahead from the page shown has finished (or a few seconds have passed).
void waitForReadingAhead(Reader &reader)
{
    bool done = false;
    const auto connection =
        QObject::connect(reader.model, &ReaderViewModel::prefetchFinished, [&] { done = true; });
    (void)QTest::qWaitFor([&] { return done; }, 5000);
    QObject::disconnect(connection);
}

/// The sample site in a process of its own, so that its cache of generated pages and pictures does not
/// count as the reader's memory.
class SiteProcess
{
public:
    bool start()
    {
        m_process.start(QStringLiteral(INKVALE_SAMPLE_SITE_PATH), {});
        if (!m_process.waitForStarted(5000))
            return false;
        while (m_siteBase.isEmpty() || m_assetBase.isEmpty()) {
            if (!m_process.canReadLine() && !m_process.waitForReadyRead(5000))
                return false;
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            if (line.startsWith(u"INKVALE_SITE_BASE="_s))
                m_siteBase = line.mid(18);
            else if (line.startsWith(u"INKVALE_ASSET_BASE="_s))
                m_assetBase = line.mid(19);
        }
        return true;
    }
    ~SiteProcess()
    {
        m_process.terminate();
        m_process.waitForFinished(3000);
    }
    [[nodiscard]] QString siteBase() const { return m_siteBase; }
    [[nodiscard]] QString assetBase() const { return m_assetBase; }
    /// POSTs to the site's switchboard, e.g. "fault?path=*&delay=100" or "reset".
    bool control(const QString &command)
    {
        QNetworkRequest request(QUrl(m_siteBase + u"/__control/"_s + command));
        std::unique_ptr<QNetworkReply> reply(m_network.post(request, QByteArray()));
        QEventLoop wait;
        QObject::connect(reply.get(), &QNetworkReply::finished, &wait, &QEventLoop::quit);
        wait.exec();
        return reply->error() == QNetworkReply::NoError;
    }

private:
    QProcess m_process;
    QNetworkAccessManager m_network;
    QString m_siteBase;
    QString m_assetBase;
};

} // namespace

int main(int argc, char **argv)
{
    // Everything the app would keep goes to a scratch home.
    QTemporaryDir home;
    for (const char *name : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
        qputenv(name, (home.path() + u'/' + QString::fromLatin1(name)).toUtf8());
    qputenv("HOME", home.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QGuiApplication app(argc, argv);
    const int memoryTurns = argc > 1 ? std::max(101, atoi(argv[1])) : 500;

    SiteProcess site;
    if (!site.start()) {
        std::fprintf(stderr, "the sample site did not start\n");
        return 1;
    }
    Config::setSiteBase(site.siteBase());
    Config::setAssetBase(site.assetBase());
    InkvaleCore core;
    core.tracker().setHttpIsRetina(false);

    QQmlApplicationEngine engine;
    CoreAccess::attach(engine, core);
    engine.addImportPath(u"qrc:/qt/qml"_s);
    engine.loadData(R"(
        import QtQuick
        import QtQuick.Window
        import Inkvale
        Window {
            width: 390; height: 844; visible: true
            property alias reader: reader
            ReaderView { id: reader; anchors.fill: parent; initialChapter: "1"; initialPage: 1 }
        }
    )");
    if (engine.rootObjects().isEmpty())
        return 1;
    Reader reader;
    reader.window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    reader.view = reader.window->property("reader").value<QQuickItem *>();
    reader.model = reader.view->property("model").value<ReaderViewModel *>();
    reader.picture = reader.view->findChild<LoadedImageItem *>(u"panelPicture"_s);
    reader.loader =
        reader.picture ? qobject_cast<ComicPanelImageLoader *>(reader.picture->loader()) : nullptr;
    if (!reader.model || !reader.picture || !reader.loader)
        return 1;
    (void)QTest::qWaitFor([&] { return reader.picture->hasImage(); }, 5000);

    // 1. Turning to pages already on disk, the next one read ahead and decoded.
    waitForReadingAhead(reader);
    QList<double> cached;
    for (int i = 0; i < 20; ++i) {
        const double ms = turnAndPresent(reader, 5000);
        if (ms >= 0)
            cached.append(ms);
        waitForReadingAhead(reader);
    }
    std::printf(
        "page turn to a cached page, turn to presented frame: median %.2f ms, max %.2f ms (%lld turns)\n",
        median(cached), cached.isEmpty() ? 0 : *std::max_element(cached.begin(), cached.end()),
        static_cast<long long>(cached.size()));

    // 2. 100 ms on every answer, nothing on disk: reading ahead must hide the latency.
    QDir(core.client().cacheDir()).removeRecursively();
    QDir().mkpath(core.client().cacheDir());
    if (!site.control(u"fault?path=*&delay=100"_s))
        return 1;
    reader.model->openChapter(u"5"_s, 1);
    (void)QTest::qWaitFor([&] { return reader.picture->hasImage() && !reader.loader->isLoading(); }, 5000);
    waitForReadingAhead(reader);
    int loadingTurns = 0;
    QList<double> latent;
    const int latencyTurns = 20;
    for (int i = 0; i < latencyTurns; ++i) {
        bool sawLoading = false;
        const double ms = turnAndPresent(reader, 5000, &sawLoading);
        if (ms >= 0)
            latent.append(ms);
        loadingTurns += sawLoading ? 1 : 0;
        waitForReadingAhead(reader);
    }
    std::printf(
        "100 ms latency with reading ahead: %d of %d turns showed a loading state; median turn %.2f ms\n",
        loadingTurns, latencyTurns, median(latent));
    site.control(u"reset"_s);

    std::printf("resident memory before the high-resolution turns: %.1f MB\n", residentMegabytes());

    // 3. Memory over many turns at high resolution.
    core.tracker().setHttpIsRetina(true);
    reader.model->openChapter(u"20"_s, 1);
    (void)QTest::qWaitFor([&] { return reader.picture->hasImage() && !reader.loader->isLoading(); }, 10000);
    double at100 = 0;
    int failed = 0;
    for (int turn = 1; turn <= memoryTurns; ++turn) {
        if (turnAndPresent(reader, 10000) < 0)
            ++failed;
        if (turn == 100)
            at100 = residentMegabytes();
    }
    const double atEnd = residentMegabytes();
    std::printf("resident memory at @2x: %.1f MB after 100 turns, %.1f MB after %d turns, growth %.1f MB"
                " (%d turns without a new picture)\n",
                at100, atEnd, memoryTurns, atEnd - at100, failed);
    return 0;
}
