#pragma once

#include "model/ChapterInfo.h"
#include "model/PageMetadata.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QtQml/qqmlregistration.h>

/// The rows of one list the reader shows, replaced as a whole when the page's record changes. A
/// replacement by equal rows changes nothing, so a view keeps its delegates and scroll position when
/// the same record is handed in again.
template<typename Row> class ReaderRowsModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;
    [[nodiscard]] const QList<Row> &rows() const { return m_rows; }
    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
    }

protected:
    /// True when the rows differ; the model resets around the change.
    bool replace(QList<Row> rows)
    {
        if (rows == m_rows)
            return false;
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return true;
    }
    [[nodiscard]] const Row *rowAt(const QModelIndex &index) const
    {
        if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
            return nullptr;
        return &m_rows.at(index.row());
    }

    QList<Row> m_rows;
};

/// One row per transcript segment, in page order; identical segments stay separate rows.
class TranscriptModel : public ReaderRowsModel<TranscriptSegment>
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role
    {
        KindRole = Qt::UserRole + 1,
        CharacterClassRole,
        SpeakerRole,
        TextRole,
    };
    using ReaderRowsModel::ReaderRowsModel;
    void setSegments(QList<TranscriptSegment> segments);
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
    /// "action", "caption", "dialogue" or "text".
    [[nodiscard]] static QString kindName(TranscriptSegment::Kind kind);
Q_SIGNALS:
    void countChanged();
};

class CommentaryModel : public ReaderRowsModel<CommentaryParagraph>
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role
    {
        HasAuthorRole = Qt::UserRole + 1,
        AuthorRole,
        TextRole,
    };
    using ReaderRowsModel::ReaderRowsModel;
    void setParagraphs(QList<CommentaryParagraph> paragraphs);
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
Q_SIGNALS:
    void countChanged();
};

class CommentsModel : public ReaderRowsModel<ReaderComment>
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role
    {
        AuthorRole = Qt::UserRole + 1,
        DateRole,
        BodyRole,
        IsVOKRole,
        IsReplyRole,
    };
    using ReaderRowsModel::ReaderRowsModel;
    void setComments(QList<ReaderComment> comments);
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
Q_SIGNALS:
    void countChanged();
};

class ScrubberModel : public ReaderRowsModel<ScrubberItem>
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role
    {
        PageRole = Qt::UserRole + 1,
        ThumbUrlRole,
        AccentHexRole,
        /// The page lies past the furthest one read and spoiler-safe mode covers its thumbnail.
        HiddenRole,
    };
    using ReaderRowsModel::ReaderRowsModel;
    void setItems(QList<ScrubberItem> items);
    /// The pages whose thumbnails are covered; only the rows whose state changes are announced.
    void setHiddenPages(const QSet<qint64> &pages);
    [[nodiscard]] const QSet<qint64> &hiddenPages() const { return m_hidden; }
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
    /// The row showing a page; -1 when the strip has none.
    Q_INVOKABLE int rowOfPage(qint64 page) const;
Q_SIGNALS:
    void countChanged();

private:
    QSet<qint64> m_hidden;
};

/// The header menu's entries for the page's record, and the sheet each opens.
struct ReaderMenuEntry
{
    int sheet = 0;
    QString title;
    QString symbol;
    friend bool operator==(const ReaderMenuEntry &, const ReaderMenuEntry &) = default;
};

class ReaderMenuModel : public ReaderRowsModel<ReaderMenuEntry>
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role
    {
        SheetRole = Qt::UserRole + 1,
        TitleRole,
        SymbolRole,
    };
    using ReaderRowsModel::ReaderRowsModel;
    void setEntries(QList<ReaderMenuEntry> entries);
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
    Q_INVOKABLE QString titleAt(int row) const;
Q_SIGNALS:
    void countChanged();
};

/// A row of the chapter navigation sheet: a Quick Jump entry (title, target) or a chapter of the list.
struct ChapterSheetRow
{
    QString title;
    QString chapter;
    qint64 page = 1;
    bool current = false;
    bool read = false;
    qint64 pages = 0;
    friend bool operator==(const ChapterSheetRow &, const ChapterSheetRow &) = default;
};

class ChapterSheetModel : public ReaderRowsModel<ChapterSheetRow>
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role
    {
        TitleRole = Qt::UserRole + 1,
        ChapterRole,
        PageRole,
        CurrentRole,
        ReadRole,
        PagesRole,
    };
    using ReaderRowsModel::ReaderRowsModel;
    void setSheetRows(QList<ChapterSheetRow> rows);
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
    /// The row's fields by role name, for keyboard handling and tests.
    Q_INVOKABLE QVariantMap get(int row) const;
Q_SIGNALS:
    void countChanged();
};
