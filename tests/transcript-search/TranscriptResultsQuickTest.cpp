/*
 * Runs Qt Quick tests against a real core whose page cache is filled by hand. Setup writes two
 * page records as JSON files, starts the scratch core with a matching two-chapter catalogue, then
 * attaches it to each QML engine and exposes the spoiler guard. The files must be in place before
 * the core starts, which is what the tests rely on.
 */
#include "CoreAccess.h"
#include "ScratchCore.h"
#include "model/PageMetadata.h"
#include "tracker/SpoilerGuard.h"

#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

using namespace Qt::StringLiterals;

Q_IMPORT_QML_PLUGIN(InkvalePlugin)

// The search tab over a cache that already holds two pages when the core starts: the index, made on
// first use, finds them there. Nothing is fetched.
class Setup : public QObject
{
    Q_OBJECT
public Q_SLOTS:
    void applicationAvailable()
    {
        cachePage(u"1"_s, 2,
                  {TranscriptSegment::dialogue(u"pip"_s, u"Pip"_s, u"Has anyone seen my good teapot?"_s)});
        // The caption shares the word "teapot" with the first page and holds characters that mean
        // something in rich text.
        cachePage(u"2"_s, 5, {TranscriptSegment::caption(u"Meanwhile, <upstairs> & the teapot waits."_s)});
        m_scratch.start(R"([{"id":"1","title":"Quiet Mornings","pages":24},
                            {"id":"2","title":"Paper Boats","pages":20}])");
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        m_scratch.attach(*engine);
        engine->rootContext()->setContextProperty(u"spoilers"_s, &m_scratch.core().spoilers());
    }
    void cleanupTestCase() { m_scratch.stop(); }

private:
    void cachePage(const QString &chapter, qint64 page, const QList<TranscriptSegment> &transcript)
    {
        PageMetadata record;
        record.key = PageKey(chapter, page);
        record.imageURL = u"https://assets.velvetorchid.example/comics/%1/%2.png"_s.arg(chapter).arg(page);
        record.transcript = transcript;
        const QString file = m_scratch.path(u"cache/pages/c%1/p%2.json"_s.arg(chapter).arg(page));
        // The chapter's folder is made first, since the scratch cache starts without one.
        QDir().mkpath(QFileInfo(file).absolutePath());
        AtomicFile::write(file, record.toCompactJson());
    }

    ScratchCore m_scratch;
};

QUICK_TEST_MAIN_WITH_SETUP(transcript_results, Setup)
#include "TranscriptResultsQuickTest.moc"
