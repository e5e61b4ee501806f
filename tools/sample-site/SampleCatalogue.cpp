/*
 * Loads the chapter and cast lists from embedded JSON once, on the first call of shared(), and
 * answers lookups from memory after that. The constructor fills the chapter list in file order,
 * together with a hash from normalized id to position. Lookups by id normalize their argument in
 * the same way, so either spelling of an id finds the chapter.
 */
#include "SampleCatalogue.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// A missing resource ends the program, but text that is not a JSON array just yields an empty
// list.
QJsonArray readArray(const QString &resource)
{
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("sample site: embedded %s is missing", qPrintable(resource));
    }
    return QJsonDocument::fromJson(file.readAll()).array();
}

// The transcript names most speakers by their first name, as the site does; titled speakers keep the
// title, and "The Masked Guest" is just "Masked Guest".
QString labelFor(const QString &name)
{
    static const QStringList keepWhole = {u"Captain"_s, u"Lady"_s, u"Mother"_s, u"Professor"_s};
    if (name.startsWith(u"The "_s)) {
        return name.mid(4);
    }
    // "Captain Sorrel Vane" stays whole because its first word is in the list; any other name is
    // cut at its first space.
    const QString first = name.section(u' ', 0, 0);
    return keepWhole.contains(first) ? name : first;
}

} // namespace

SampleCatalogue::SampleCatalogue()
{
    for (const QJsonValue &value : readArray(u":/inkvale-sample-site/chapters.json"_s)) {
        const QJsonObject row = value.toObject();
        Chapter chapter;
        chapter.id = normalizeId(row.value("id"_L1).toString());
        chapter.title = row.value("title"_L1).toString();
        chapter.pages = row.value("pages"_L1).toInt();
        // A missing or null value leaves the optional empty, and availablePages() then falls back
        // on the full page count.
        if (row.value("published"_L1).isDouble()) {
            chapter.published = row.value("published"_L1).toInt();
        }
        chapter.posted = row.value("posted"_L1).toString();
        const QUrl icon(row.value("icon_url"_L1).toString());
        // Just the path is kept, without the host, since requests are matched by path in
        // chapterWithIconPath().
        if (icon.isValid() && icon.path().startsWith("/dynimg/chaptericons/"_L1)) {
            chapter.iconPath = icon.path();
        }
        // The index is taken before the append, when the list's size equals the position the
        // chapter is about to get. If an id comes twice, the later row wins the lookup.
        m_index.insert(chapter.id, m_chapters.size());
        m_chapters.append(chapter);
    }
    for (const QJsonValue &value : readArray(u":/inkvale-sample-site/cast.json"_s)) {
        const QJsonObject row = value.toObject();
        const QString name = row.value("name"_L1).toString();
        m_cast.append({name, row.value("class"_L1).toString(), labelFor(name)});
    }
}

const SampleCatalogue &SampleCatalogue::shared()
{
    static const SampleCatalogue catalogue;
    return catalogue;
}

QString SampleCatalogue::normalizeId(const QString &id)
{
    return id.trimmed().replace("dot"_L1, "."_L1);
}

qsizetype SampleCatalogue::indexOf(const QString &id) const
{
    return m_index.value(normalizeId(id), -1);
}

const SampleCatalogue::Chapter *SampleCatalogue::chapter(const QString &id) const
{
    const qsizetype index = indexOf(id);
    // The pointer stays valid because the list never changes after construction.
    return index < 0 ? nullptr : &m_chapters.at(index);
}

const SampleCatalogue::Chapter *SampleCatalogue::chapterWithIconPath(const QString &path) const
{
    for (const Chapter &chapter : m_chapters) {
        // Rows without an icon hold an empty path, so they are skipped; otherwise an empty request
        // path would match the first of them.
        if (!chapter.iconPath.isEmpty() && chapter.iconPath == path) {
            return &chapter;
        }
    }
    return nullptr;
}
