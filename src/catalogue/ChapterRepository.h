#pragma once

#include "model/ChapterInfo.h"
#include "model/PageKey.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <optional>

/// The comic's chapters in reading order, loaded once from the catalogue shipped with the app (or,
/// failing that, a "chapters.json" in the documents directory). Lookups normalise ids on both sides.
class ChapterRepository : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading CONSTANT)

public:
    /// Loads from the first readable, decodable file among bundleFiles, else documentsDir/chapters.json.
    ChapterRepository(const QStringList &bundleFiles, const QString &documentsDir, QObject *parent = nullptr);

    /// The resource paths searched first: the bundle's top level, then its "Resources" folder.
    [[nodiscard]] static QStringList defaultBundleFiles();

    [[nodiscard]] const QList<ChapterInfo> &chapters() const { return m_chapters; }
    [[nodiscard]] bool isLoading() const { return false; }

    [[nodiscard]] std::optional<ChapterInfo> chapterFor(const QString &id) const;
    /// Volume 0 is the whole list; any other number the chapters of that volume.
    [[nodiscard]] QList<ChapterInfo> chaptersForVolume(int volume) const;
    [[nodiscard]] std::optional<ChapterInfo> latestChapter() const;
    [[nodiscard]] PageKey latestPageKey() const;
    [[nodiscard]] std::optional<ChapterInfo> nextChapterAfter(const QString &id) const;
    [[nodiscard]] std::optional<ChapterInfo> prevChapterBefore(const QString &id) const;

    /// A page the site served: a chapter still being published has at least that many pages out, even
    /// when the catalogue has not caught up with the site yet. True when that raised the count.
    bool notePageServed(const QString &id, qint64 page);

    /// The whole file decoded, or nothing: one bad row rejects the catalogue.
    [[nodiscard]] static std::optional<QList<ChapterInfo>> decodeCatalogue(const QByteArray &bytes);

Q_SIGNALS:
    void chaptersChanged();

private:
    void loadEmbeddedChapters(const QStringList &bundleFiles, const QString &documentsDir);
    [[nodiscard]] qsizetype indexOf(const QString &id) const;

    QList<ChapterInfo> m_chapters;
};
