#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

/// The chapters and the speaking cast the sample site draws its pages from: the application's own catalogue
/// and the fixtures' cast list, both embedded in the library. Loaded once, read-only afterwards.
class SampleCatalogue
{
public:
    struct Chapter
    {
        QString id; ///< canonical: "104dot5" in the catalogue becomes "104.5"
        QString title;
        int pages = 0;
        std::optional<int> published;
        QString posted;   ///< "March 3, 2019", empty when the row has none
        QString iconPath; ///< path of the row's icon_url when it has one, else empty

        /// Pages online so far: published when given, else pages, never below 1.
        [[nodiscard]] int availablePages() const { return qMax(1, published.value_or(pages)); }
        [[nodiscard]] bool isIntermission() const { return id.contains(u'.'); }
    };

    struct CastMember
    {
        QString name;           ///< full name, e.g. "Captain Sorrel Vane"
        QString characterClass; ///< the class of the speaker's dialogue lines
        QString label;          ///< how the transcript names the speaker, e.g. "Tamsin"
    };

    [[nodiscard]] static const SampleCatalogue &shared();

    /// Trims, then spells every "dot" as ".", so "104dot5" and "104.5" name the same chapter.
    [[nodiscard]] static QString normalizeId(const QString &id);

    [[nodiscard]] const QList<Chapter> &chapters() const { return m_chapters; }
    [[nodiscard]] const QList<CastMember> &cast() const { return m_cast; }

    /// Position of the chapter in reading order, or -1.
    [[nodiscard]] qsizetype indexOf(const QString &id) const;
    /// The chapter, or nullptr when the catalogue has no such id.
    [[nodiscard]] const Chapter *chapter(const QString &id) const;
    /// The chapter whose catalogue icon lives at this path, or nullptr.
    [[nodiscard]] const Chapter *chapterWithIconPath(const QString &path) const;

private:
    SampleCatalogue();

    QList<Chapter> m_chapters;
    QList<CastMember> m_cast;
    QHash<QString, qsizetype> m_index;
};
