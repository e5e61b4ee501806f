#pragma once

#include "search/TranscriptHit.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <optional>

class ChapterRepository;
class SpoilerGuard;
class TranscriptIndex;

/// The search tab's hits in what the comic says: cached pages whose transcript or commentary holds the
/// search text, one row per page in reading order. Searches run on the index's thread; typing only
/// starts one once it pauses, and an answer to an older text is dropped.
class TranscriptResultsModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The archive's view model owns its transcript hits.")

    Q_PROPERTY(int count READ count NOTIFY countChanged)
    /// Why the search could not run (no index, no FTS5); empty when it ran.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(QString heading READ heading CONSTANT)

public:
    enum Role
    {
        ChapterRole = Qt::UserRole + 1,
        PageRole,
        /// The chapter's label and the page, as the row names them.
        PlaceRole,
        /// The matching line as styled text, the match in bold; "Not read yet" while the page is covered.
        LineMarkupRole,
        /// The page lies past the furthest page read and spoiler-safe mode covers it.
        HiddenRole,
    };
    Q_ENUM(Role)

    /// How long typing must pause before a search starts.
    static constexpr int pauseMs = 150;
    static constexpr int limit = 50;

    explicit TranscriptResultsModel(QObject *parent = nullptr);

    void attach(TranscriptIndex *index, const ChapterRepository *catalogue, SpoilerGuard *spoilers = nullptr);
    /// Searches for `text`; an empty text (or blanks) empties the list at once.
    void setQuery(const QString &text);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] int count() const { return rowCount(); }
    [[nodiscard]] QString error() const { return m_error; }
    [[nodiscard]] QString heading() const;
    [[nodiscard]] std::optional<TranscriptHit> hitAt(int row) const;
    /// Whether spoiler-safe mode covers the row's page.
    [[nodiscard]] bool isHidden(int row) const;
    /// Uncovers the row's page for the rest of the session.
    void reveal(int row);

    /// The line with HTML's markup characters escaped and each match in bold.
    [[nodiscard]] static QString markup(const TranscriptHit &hit);
    [[nodiscard]] QString place(const TranscriptHit &hit) const;

Q_SIGNALS:
    void countChanged();
    void errorChanged();
    /// A search's answer arrived and is shown.
    void searched();

private:
    void search();
    /// Whether spoiler-safe mode covers the hit's page.
    [[nodiscard]] bool covers(const TranscriptHit &hit) const;
    void show(const QList<TranscriptHit> &hits, const QString &error);

    QPointer<TranscriptIndex> m_index;
    const ChapterRepository *m_catalogue = nullptr;
    QPointer<SpoilerGuard> m_spoilers;
    QString m_query;
    QList<TranscriptHit> m_hits;
    QString m_error;
    QTimer m_pause;
    quint64 m_generation = 0;
};
