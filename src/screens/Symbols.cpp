/*
 * Translates the symbol names used by the screens into characters of the icon font. One table
 * gives each name its glyph and is turned into a hash on first use; a second, short table adds an
 * inner icon and its scale for names drawn as two glyphs. The two are joined by the symbol name
 * alone, so a name in the second table needs its outline in the first.
 */
#include "Symbols.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace {

struct Entry
{
    const char *symbol;
    // One UTF-16 unit, so an icon beyond U+FFFF would not fit here or in the QChar made from it.
    char16_t codePoint;
    const char *materialName; // kept for whoever maintains the table
};

// Each symbol the screens use, with the Material icon closest in meaning.
constexpr Entry table[] = {
    {"house.fill", 0xe88a, "home"},
    {"book.pages.fill", 0xe666, "auto_stories"},
    {"books.vertical.fill", 0xe02f, "library_books"},
    {"gearshape.fill", 0xe8b8, "settings"},
    {"magnifyingglass", 0xe8b6, "search"},
    {"book.fill", 0xea19, "menu_book"},
    {"bookmark.fill", 0xe866, "bookmark"},
    {"chevron.right", 0xe5cc, "chevron_right"},
    {"chevron.left", 0xe5cb, "chevron_left"},
    {"chevron.down.circle", 0xe836, "radio_button_unchecked"},
    {"arrow.down.circle", 0xf181, "arrow_circle_down"},
    {"arrow.down.circle.fill", 0xf000, "download_for_offline"},
    {"arrow.down.doc.fill", 0xe2c4, "file_download"},
    {"arrow.up.right", 0xe89e, "open_in_new"},
    {"arrow.triangle.2.circlepath.icloud", 0xeb5a, "cloud_sync"},
    {"checkmark", 0xe5ca, "check"},
    {"checkmark.circle", 0xe92d, "check_circle_outline"},
    {"checkmark.circle.fill", 0xe86c, "check_circle"},
    {"xmark", 0xe5cd, "close"},
    {"xmark.circle", 0xe888, "highlight_off"},
    {"trash", 0xe92e, "delete_outline"},
    {"trash.fill", 0xe872, "delete"},
    {"bubble.left.and.bubble.right", 0xe8af, "question_answer"},
    {"text.bubble", 0xe0b7, "chat"},
    {"quote.bubble", 0xe0cb, "chat_bubble_outline"},
    {"doc.text", 0xe873, "description"},
    {"doc.on.doc", 0xe14d, "content_copy"},
    {"ellipsis.circle", 0xe836, "radio_button_unchecked"},
    {"exclamationmark.triangle", 0xe002, "warning"},
    {"externaldrive.fill.badge.xmark", 0xeb34, "folder_delete"},
    {"internaldrive.fill", 0xe1db, "storage"},
    {"icloud.fill", 0xe2bd, "cloud"},
    {"icloud.and.arrow.up", 0xe2c3, "cloud_upload"},
    {"info.circle.fill", 0xe88e, "info"},
    {"line.3.horizontal.decrease.circle", 0xe152, "filter_list"},
    {"paintbrush.fill", 0xe3ae, "brush"},
    {"pencil.and.outline", 0xe745, "edit_note"},
    {"photo", 0xe410, "photo"},
    {"play.fill", 0xe037, "play_arrow"},
    {"shield.lefthalf.filled", 0xe9e0, "shield"},
    {"slider.horizontal.3", 0xe429, "tune"},
    {"sparkles", 0xe65f, "auto_awesome"},
    {"plus.magnifyingglass", 0xe8ff, "zoom_in"},
    {"minus.magnifyingglass", 0xe900, "zoom_out"},
    {"arrow.clockwise", 0xe5d5, "refresh"},
};

// Symbols the font has no single icon for: an outline (the table's glyph) with a smaller icon inside.
struct Inner
{
    const char *symbol;
    char16_t codePoint;
    // A share of the outline's size: at 0.62, an outline 50 pixels wide holds an icon of 31.
    double scale;
    const char *materialName;
};

constexpr Inner inners[] = {
    {"chevron.down.circle", 0xe5cf, 0.62, "expand_more"},
    {"ellipsis.circle", 0xe5d3, 0.62, "more_horiz"},
    {"quote.bubble", 0xe244, 0.5, "format_quote"},
};

// Returns the entry for a two-part symbol, or null for a plain one, which both callers check. A
// linear search is enough for so short a table.
const Inner *innerOf(const QString &symbolName)
{
    for (const Inner &inner : inners) {
        if (symbolName == QLatin1StringView(inner.symbol))
            return &inner;
    }
    return nullptr;
}

const QHash<QString, QChar> &glyphs()
{
    // Filled once, on the first call, and only read after that. If a name stood in the table
    // twice, insert() would keep the later entry.
    static const QHash<QString, QChar> map = [] {
        QHash<QString, QChar> m;
        for (const Entry &entry : table)
            m.insert(QString::fromLatin1(entry.symbol), QChar(entry.codePoint));
        return m;
    }();
    return map;
}

} // namespace

QString Symbols::fontFamily()
{
    // The table's code points lie in Unicode's private use area, so they mean these icons only in
    // this font; text drawn with a glyph must use this family.
    return u"Material Icons"_s;
}

QString Symbols::glyph(const QString &symbolName)
{
    const auto found = glyphs().constFind(symbolName);
    // "checkmark" gives the single character U+E5CA, and a name outside the table gives the bullet
    // U+2022.
    return found != glyphs().cend() ? QString(*found) : u"\u2022"_s;
}

QString Symbols::innerGlyph(const QString &symbolName)
{
    const Inner *inner = innerOf(symbolName);
    // For "ellipsis.circle", glyph() gives the ring U+E836 and this gives the dots U+E5D3 to draw
    // inside it.
    return inner ? QString(QChar(inner->codePoint)) : QString();
}

double Symbols::innerScale(const QString &symbolName)
{
    const Inner *inner = innerOf(symbolName);
    // Zero goes with the empty string from innerGlyph(): there is nothing to draw inside.
    return inner ? inner->scale : 0;
}

bool Symbols::contains(const QString &symbolName)
{
    // Tells a real glyph from the fallback dot, which glyph() returns without any sign of failure.
    return glyphs().contains(symbolName);
}

QStringList Symbols::names()
{
    // The keys of a QHash come in no fixed order, so sort them where order matters.
    return glyphs().keys();
}
