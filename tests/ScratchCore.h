#pragma once

#include "CoreAccess.h"
#include "core/InkvaleCore.h"
#include "model/Config.h"
#include "platform/AtomicFile.h"

#include <QQmlEngine>
#include <QTemporaryDir>

#include <memory>

/// The services a QML test draws: a core over files in a folder of the test's own, with a catalogue
/// the test writes. Pages and icons come from the given hosts; by default a port nothing listens on,
/// so a fetch fails at once and nothing leaves the machine.
class ScratchCore
{
public:
    [[nodiscard]] QString path(const QString &name) const { return m_dir.filePath(name); }
    [[nodiscard]] InkvaleCore &core() { return *m_core; }

    /// Anything the core should find when it starts (settings, a state file) is written to path()
    /// before this.
    InkvaleCore &start(const QByteArray &catalogueJson, const QString &siteBase = deadHost(),
                       const QString &assetBase = deadHost())
    {
        Config::setSiteBase(siteBase);
        Config::setAssetBase(assetBase);
        AtomicFile::write(path(QStringLiteral("chapters.json")), catalogueJson);
        InkvaleCore::Options options;
        options.settingsPath = path(QStringLiteral("defaults.ini"));
        options.statePath = path(QStringLiteral("state.json"));
        options.catalogueFiles = {path(QStringLiteral("chapters.json"))};
        options.catalogueFolder = path(QStringLiteral("none"));
        options.cacheDir = path(QStringLiteral("cache"));
        options.watchFiles = false;
        m_core = std::make_unique<InkvaleCore>(std::move(options));
        return *m_core;
    }

    /// Each test file's engine draws the same core; the app's module is found among the resources.
    void attach(QQmlEngine &engine)
    {
        CoreAccess::attach(engine, *m_core);
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    }

    /// The services go while the application still runs: their saves use its timers.
    void stop() { m_core.reset(); }

    static QString deadHost() { return QStringLiteral("http://127.0.0.1:9"); }

private:
    // Declared first so that it goes last: the core writes its files into it when it goes.
    QTemporaryDir m_dir;
    std::unique_ptr<InkvaleCore> m_core;
};
