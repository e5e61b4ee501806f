/*
 * Pairs the sorted list of paths an installation must contain with helpers that gather and read
 * what is really there. External commands go through one blocking runner that returns exit code
 * and output together, and the gzip reader is built on it. The file readers return an empty string
 * on failure, so a caller sees missing content and not an error. Nothing here keeps state between
 * calls.
 */
#pragma once

// What both the install tree and the Debian package must hold, and the small tools the two suites share
// for looking at them.

#include "model/Config.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace InstallTree {

inline const QList<int> iconSizes{16, 22, 24, 32, 48, 64, 128, 256, 512};

/// Every file an installation holds, relative to its prefix.
inline QStringList expectedFiles()
{
    const QString id = Config::bundleId();
    QStringList files{
        u"bin/inkvale"_s,
        u"bin/inkvale-widget"_s,
        u"bin/inkvale-cli"_s,
        u"share/applications/"_s + id + u".desktop"_s,
        u"share/metainfo/"_s + id + u".metainfo.xml"_s,
        u"share/icons/hicolor/scalable/apps/inkvale.svg"_s,
        u"share/inkvale/inkvale-widget.desktop"_s,
        u"share/inkvale/screenshots/home.png"_s,
        u"share/inkvale/screenshots/chapters.png"_s,
        u"share/inkvale/screenshots/archive.png"_s,
        u"share/man/man1/inkvale.1.gz"_s,
        u"share/man/man1/inkvale-widget.1.gz"_s,
        u"share/man/man1/inkvale-cli.1.gz"_s,
        u"share/bash-completion/completions/inkvale-cli"_s,
        u"share/zsh/vendor-completions/_inkvale-cli"_s,
        u"share/doc/inkvale/copyright"_s,
        u"share/doc/inkvale/changelog.Debian.gz"_s,
    };
    // Both %1 markers take the same number, so 16 gives
    // share/icons/hicolor/16x16/apps/inkvale.png.
    for (const int size : iconSizes)
        files.append(u"share/icons/hicolor/%1x%1/apps/inkvale.png"_s.arg(size));
    // Sorted as in filesBelow, so that whole lists can be compared and a missing or extra path
    // shows up as a difference.
    files.sort();
    return files;
}

/// Every regular file below `root`, relative to it, sorted.
inline QStringList filesBelow(const QString &root)
{
    QStringList files;
    const QDir base(root);
    // A lambda cannot name itself, so it receives itself as a parameter in order to recurse into
    // folders.
    const auto walk = [&](const auto &self, const QString &folder) -> void {
        const QDir dir(folder);
        for (const QFileInfo &info : dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (info.isDir())
                self(self, info.absoluteFilePath());
            else
                files.append(base.relativeFilePath(info.absoluteFilePath()));
        }
    };
    walk(walk, root);
    files.sort();
    return files;
}

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
    bool finished = false;
};

inline Run run(const QString &program, const QStringList &arguments,
               const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
               const QString &workingDirectory = QDir::tempPath())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    Run result;
    // Ten minutes; without an argument Qt would give up after 30 seconds, which a package build
    // can exceed.
    result.finished = process.waitForFinished(600'000);
    // A crash becomes -1, so a caller testing for 0 does not take it for success.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

/// The text of a gzipped file, or nothing when gzip cannot read it.
inline QString gunzip(const QString &path)
{
    // With -c the text goes to standard output and the file on disk stays as it is.
    const Run unpacked = run(u"gzip"_s, {u"-dc"_s, path});
    return unpacked.exitCode == 0 ? unpacked.out : QString();
}

/// Groups of a desktop entry, each key with its raw value.
inline QMap<QString, QMap<QString, QString>> desktopGroups(const QString &text)
{
    QMap<QString, QMap<QString, QString>> groups;
    QString group;
    for (const QString &line : text.split(u'\n')) {
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            group = line.mid(1, line.size() - 2);
            // Indexing creates the entry, so a group without keys still appears in the map.
            groups[group];
        } else if (const qsizetype equals = line.indexOf(u'='); equals > 0) {
            // Only the first equals sign splits the line: Exec=app --x=1 gives the key Exec and
            // the value app --x=1. A line starting with = has no key and is skipped.
            groups[group][line.left(equals)] = line.mid(equals + 1);
        }
    }
    return groups;
}

inline QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace InstallTree
