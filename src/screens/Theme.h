#pragma once

#include "theme/ThemePreset.h"

#include <QColor>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;
class ReaderTracker;

/// The visual vocabulary for QML: the chosen preset's palette (it follows the tracker's stored
/// preset), the brand colours and the colour helpers.
class Theme : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString presetRaw READ presetRaw NOTIFY presetChanged)
    /// A preset that wins over the stored one, for screenshots; empty follows the tracker.
    Q_PROPERTY(QString overridePreset READ overridePreset WRITE setOverridePreset NOTIFY presetChanged)
    Q_PROPERTY(bool isDark READ isDark NOTIFY presetChanged)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor NOTIFY presetChanged)
    Q_PROPERTY(QColor cardBackground READ cardBackground NOTIFY presetChanged)
    Q_PROPERTY(QColor primaryText READ primaryText NOTIFY presetChanged)
    Q_PROPERTY(QColor secondaryText READ secondaryText NOTIFY presetChanged)
    Q_PROPERTY(QColor accentColor READ accentColor NOTIFY presetChanged)
    /// The translucent material behind bars, cards and capsules.
    Q_PROPERTY(QColor material READ material NOTIFY presetChanged)
    Q_PROPERTY(QColor purple READ purple CONSTANT)
    Q_PROPERTY(QColor green READ green CONSTANT)
    Q_PROPERTY(QColor goldStreak READ goldStreak CONSTANT)
    Q_PROPERTY(QColor vokBadge READ vokBadge CONSTANT)
    Q_PROPERTY(QColor vokBackground READ vokBackground CONSTANT)
    Q_PROPERTY(QColor marisel READ marisel CONSTANT)
    Q_PROPERTY(QColor teodric READ teodric CONSTANT)
    Q_PROPERTY(QColor actionText READ actionText CONSTANT)
    /// Every preset in picker order, each as {raw, label, isDark}.
    Q_PROPERTY(QVariantList presets READ presets CONSTANT)
    /// The standard spacing between a card's edge and its content.
    Q_PROPERTY(int spacing READ spacing CONSTANT)
public:
    /// The QML singleton over the engine's core.
    static Theme *create(QQmlEngine *engine, QJSEngine *);
    explicit Theme(ReaderTracker &tracker, QObject *parent = nullptr);

    [[nodiscard]] QString presetRaw() const;
    [[nodiscard]] QString overridePreset() const { return m_override; }
    void setOverridePreset(const QString &raw);
    [[nodiscard]] ThemePreset preset() const;
    [[nodiscard]] bool isDark() const;
    [[nodiscard]] QColor backgroundColor() const;
    [[nodiscard]] QColor cardBackground() const;
    [[nodiscard]] QColor primaryText() const;
    [[nodiscard]] QColor secondaryText() const;
    [[nodiscard]] QColor accentColor() const;
    [[nodiscard]] QColor material() const;
    [[nodiscard]] static QColor purple();
    [[nodiscard]] static QColor green();
    [[nodiscard]] static QColor goldStreak();
    [[nodiscard]] static QColor vokBadge();
    [[nodiscard]] static QColor vokBackground();
    [[nodiscard]] static QColor marisel();
    [[nodiscard]] static QColor teodric();
    [[nodiscard]] static QColor actionText();
    [[nodiscard]] static QVariantList presets();
    [[nodiscard]] static int spacing() { return 16; }

    /// A colour from hexadecimal text ("#B0A1C9", "F0A", "80FF0000").
    Q_INVOKABLE static QColor hex(const QString &text);
    Q_INVOKABLE static QColor characterColor(const QString &name, bool dark);
    Q_INVOKABLE static QString presetLabel(const QString &raw);

Q_SIGNALS:
    void presetChanged();

private:
    ReaderTracker &m_tracker;
    QString m_override;
};
