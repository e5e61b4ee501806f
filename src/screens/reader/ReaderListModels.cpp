/*
 * Feeds the reader's lists to QML from plain structs: transcript, commentary, comments, page
 * strip, header menu and chapter sheet. Each setter hands its whole list to the shared replace(),
 * which resets the model only when the rows differ, and then announces the count. A view reads
 * back through data(), which finds the row with rowAt() and picks a field by role; roleNames()
 * gives the names that delegates bind to. The page strip alone keeps state beside its rows, a set
 * of hidden pages, and announces changes to it row by row.
 */
#include "ReaderListModels.h"

#include <utility>

using namespace Qt::StringLiterals;

// The text kind leaves the switch instead of returning, so a value outside the enumerators also
// ends up as "text". With no default label, a compiler can warn when a new kind is added and not
// handled.
QString TranscriptModel::kindName(TranscriptSegment::Kind kind)
{
    switch (kind) {
    case TranscriptSegment::Kind::action:
        return u"action"_s;
    case TranscriptSegment::Kind::caption:
        return u"caption"_s;
    case TranscriptSegment::Kind::dialogue:
        return u"dialogue"_s;
    case TranscriptSegment::Kind::text:
        break;
    }
    return u"text"_s;
}

void TranscriptModel::setSegments(QList<TranscriptSegment> segments)
{
    // The signal follows a difference in content, not in size: three segments replaced by three
    // others still emit countChanged.
    if (replace(std::move(segments)))
        Q_EMIT countChanged();
}

QVariant TranscriptModel::data(const QModelIndex &index, int role) const
{
    // rowAt() gives null for an invalid index or a row past the end, so a view holding an outdated
    // index gets an empty QVariant.
    const TranscriptSegment *segment = rowAt(index);
    if (!segment)
        return {};
    switch (role) {
    case KindRole:
        return kindName(segment->kind);
    case CharacterClassRole:
        return segment->characterClass;
    case SpeakerRole:
        return segment->speaker;
    case TextRole:
        return segment->text;
    default:
        return {};
    }
}

QHash<int, QByteArray> TranscriptModel::roleNames() const
{
    return {{KindRole, "kind"},
            {CharacterClassRole, "characterClass"},
            {SpeakerRole, "speaker"},
            {TextRole, "text"}};
}

void CommentaryModel::setParagraphs(QList<CommentaryParagraph> paragraphs)
{
    if (replace(std::move(paragraphs)))
        Q_EMIT countChanged();
}

QVariant CommentaryModel::data(const QModelIndex &index, int role) const
{
    const CommentaryParagraph *paragraph = rowAt(index);
    if (!paragraph)
        return {};
    switch (role) {
    case HasAuthorRole:
        // AuthorRole gives an empty string when there is no author, so this role is what tells
        // such a paragraph from one whose author's name is empty.
        return paragraph->author.has_value();
    case AuthorRole:
        return paragraph->author.value_or(QString());
    case TextRole:
        return paragraph->text;
    default:
        return {};
    }
}

QHash<int, QByteArray> CommentaryModel::roleNames() const
{
    return {{HasAuthorRole, "hasAuthor"}, {AuthorRole, "author"}, {TextRole, "text"}};
}

void CommentsModel::setComments(QList<ReaderComment> comments)
{
    if (replace(std::move(comments)))
        Q_EMIT countChanged();
}

QVariant CommentsModel::data(const QModelIndex &index, int role) const
{
    const ReaderComment *comment = rowAt(index);
    if (!comment)
        return {};
    switch (role) {
    case AuthorRole:
        return comment->author;
    case DateRole:
        return comment->date;
    case BodyRole:
        return comment->body;
    case IsVOKRole:
        return comment->isVOK;
    case IsReplyRole:
        return comment->isReply;
    default:
        return {};
    }
}

QHash<int, QByteArray> CommentsModel::roleNames() const
{
    return {{AuthorRole, "author"},
            {DateRole, "date"},
            {BodyRole, "body"},
            {IsVOKRole, "isVOK"},
            {IsReplyRole, "isReply"}};
}

void ScrubberModel::setItems(QList<ScrubberItem> items)
{
    if (replace(std::move(items)))
        Q_EMIT countChanged();
}

QVariant ScrubberModel::data(const QModelIndex &index, int role) const
{
    const ScrubberItem *item = rowAt(index);
    if (!item)
        return {};
    switch (role) {
    case PageRole:
        return item->page;
    case ThumbUrlRole:
        return item->thumbUrl;
    case AccentHexRole:
        // A missing accent becomes an empty string, so a delegate gets a string in either case.
        return item->accentHex.value_or(QString());
    case HiddenRole:
        // The set holds page numbers, not rows, so it stays valid when setItems() replaces or
        // reorders the strip.
        return m_hidden.contains(item->page);
    default:
        return {};
    }
}

QHash<int, QByteArray> ScrubberModel::roleNames() const
{
    return {
        {PageRole, "page"}, {ThumbUrlRole, "thumbUrl"}, {AccentHexRole, "accentHex"}, {HiddenRole, "hidden"}};
}

void ScrubberModel::setHiddenPages(const QSet<qint64> &pages)
{
    if (pages == m_hidden)
        return;
    // The old set is kept for the comparison below, and the new one is in place before any signal,
    // because a view answers dataChanged by calling data(), which reads m_hidden. Going from {5,
    // 6} to {6, 7} announces the rows of pages 5 and 7 and leaves 6 alone.
    const QSet<qint64> before = std::exchange(m_hidden, pages);
    for (qsizetype row = 0; row < m_rows.size(); ++row) {
        const qint64 page = m_rows.at(row).page;
        if (before.contains(page) != m_hidden.contains(page))
            Q_EMIT dataChanged(index(int(row)), index(int(row)), {HiddenRole});
    }
}

// Searches from the front, so the first row wins if a page is listed twice.
int ScrubberModel::rowOfPage(qint64 page) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).page == page)
            return static_cast<int>(i);
    }
    return -1;
}

void ReaderMenuModel::setEntries(QList<ReaderMenuEntry> entries)
{
    if (replace(std::move(entries)))
        Q_EMIT countChanged();
}

QVariant ReaderMenuModel::data(const QModelIndex &index, int role) const
{
    const ReaderMenuEntry *entry = rowAt(index);
    if (!entry)
        return {};
    switch (role) {
    case SheetRole:
        return entry->sheet;
    case TitleRole:
        return entry->title;
    case SymbolRole:
        return entry->symbol;
    default:
        return {};
    }
}

QHash<int, QByteArray> ReaderMenuModel::roleNames() const
{
    return {{SheetRole, "sheet"}, {TitleRole, "title"}, {SymbolRole, "symbol"}};
}

QString ReaderMenuModel::titleAt(int row) const
{
    // QML may pass -1 for "no selection"; that, like any other row outside the list, gives an
    // empty title.
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).title : QString();
}

void ChapterSheetModel::setSheetRows(QList<ChapterSheetRow> rows)
{
    if (replace(std::move(rows)))
        Q_EMIT countChanged();
}

QVariant ChapterSheetModel::data(const QModelIndex &index, int role) const
{
    const ChapterSheetRow *row = rowAt(index);
    if (!row)
        return {};
    switch (role) {
    case TitleRole:
        return row->title;
    case ChapterRole:
        return row->chapter;
    case PageRole:
        return row->page;
    case CurrentRole:
        return row->current;
    case ReadRole:
        return row->read;
    case PagesRole:
        return row->pages;
    default:
        return {};
    }
}

QHash<int, QByteArray> ChapterSheetModel::roleNames() const
{
    return {{TitleRole, "title"},     {ChapterRole, "chapter"}, {PageRole, "page"},
            {CurrentRole, "current"}, {ReadRole, "read"},       {PagesRole, "pages"}};
}

// Builds the map through roleNames() and data(), so it holds the same names and values a delegate
// sees, and a new role appears in it without a change here. A row outside the list gives an empty
// map.
QVariantMap ChapterSheetModel::get(int row) const
{
    QVariantMap fields;
    if (row < 0 || row >= m_rows.size())
        return fields;
    const QHash<int, QByteArray> names = roleNames();
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        fields.insert(QString::fromLatin1(it.value()), data(index(row), it.key()));
    return fields;
}
