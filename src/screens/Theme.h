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
    /// Dialogs, alerts and pop-up menus.
    Q_PROPERTY(QColor sheetBackground READ sheetBackground NOTIFY presetChanged)
    /// The brand purple as a faint fill under text: badges, selected rows.
    Q_PROPERTY(QColor purpleTint READ purpleTint NOTIFY presetChanged)
    Q_PROPERTY(QColor greenTint READ greenTint NOTIFY presetChanged)
    /// The accent as text or a symbol; the accent itself is for fills.
    Q_PROPERTY(QColor accentText READ accentText NOTIFY presetChanged)
    /// The brand purple as text or a symbol; Theme.purple is for fills.
    Q_PROPERTY(QColor purpleText READ purpleText NOTIFY presetChanged)
    Q_PROPERTY(QColor greenText READ greenText NOTIFY presetChanged)
    Q_PROPERTY(QColor teodricText READ teodricText NOTIFY presetChanged)
    Q_PROPERTY(QColor goldText READ goldText NOTIFY presetChanged)
    Q_PROPERTY(QColor mariselText READ mariselText NOTIFY presetChanged)
    /// Action lines of a transcript.
    Q_PROPERTY(QColor actionText READ actionText NOTIFY presetChanged)
    Q_PROPERTY(QColor errorText READ errorText NOTIFY presetChanged)
    /// The supporter badge's text on vokBackground.
    Q_PROPERTY(QColor vokBadgeText READ vokBadgeText NOTIFY presetChanged)
    /// Text and symbols on a purple, green or accent fill.
    Q_PROPERTY(QColor onFill READ onFill NOTIFY presetChanged)
    /// Fills that carry white text: a destructive action, a grey one.
    Q_PROPERTY(QColor destructiveFill READ destructiveFill NOTIFY presetChanged)
    Q_PROPERTY(QColor neutralFill READ neutralFill NOTIFY presetChanged)
    /// Outlines of buttons and fields.
    Q_PROPERTY(QColor controlBorder READ controlBorder NOTIFY presetChanged)
    /// Keyboard focus and chosen-item outlines.
    Q_PROPERTY(QColor focusRing READ focusRing NOTIFY presetChanged)
    /// The current page in the scrubber: this outer band around currentPageRingInner.
    Q_PROPERTY(QColor currentPageRing READ currentPageRing NOTIFY presetChanged)
    Q_PROPERTY(QColor currentPageRingInner READ currentPageRingInner NOTIFY presetChanged)
    Q_PROPERTY(QColor purple READ purple CONSTANT)
    Q_PROPERTY(QColor green READ green CONSTANT)
    Q_PROPERTY(QColor goldStreak READ goldStreak CONSTANT)
    Q_PROPERTY(QColor vokBadge READ vokBadge CONSTANT)
    Q_PROPERTY(QColor vokBackground READ vokBackground CONSTANT)
    Q_PROPERTY(QColor marisel READ marisel CONSTANT)
    Q_PROPERTY(QColor teodric READ teodric CONSTANT)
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
    /// Everything the screens draw with under the current preset.
    [[nodiscard]] const ThemePalette &palette() const;
    [[nodiscard]] QColor sheetBackground() const { return palette().sheet; }
    [[nodiscard]] QColor purpleTint() const { return palette().purpleTint; }
    [[nodiscard]] QColor greenTint() const { return palette().greenTint; }
    [[nodiscard]] QColor accentText() const { return palette().accentText; }
    [[nodiscard]] QColor purpleText() const { return palette().purpleText; }
    [[nodiscard]] QColor greenText() const { return palette().greenText; }
    [[nodiscard]] QColor teodricText() const { return palette().teodricText; }
    [[nodiscard]] QColor goldText() const { return palette().goldText; }
    [[nodiscard]] QColor mariselText() const { return palette().mariselText; }
    [[nodiscard]] QColor actionText() const { return palette().actionText; }
    [[nodiscard]] QColor errorText() const { return palette().errorText; }
    [[nodiscard]] QColor vokBadgeText() const { return palette().vokBadgeText; }
    [[nodiscard]] QColor onFill() const { return palette().onFill; }
    [[nodiscard]] QColor destructiveFill() const { return palette().destructiveFill; }
    [[nodiscard]] QColor neutralFill() const { return palette().neutralFill; }
    [[nodiscard]] QColor controlBorder() const { return palette().controlBorder; }
    [[nodiscard]] QColor focusRing() const { return palette().focusRing; }
    [[nodiscard]] QColor currentPageRing() const { return palette().currentPageRing; }
    [[nodiscard]] QColor currentPageRingInner() const { return palette().currentPageRingInner; }
    [[nodiscard]] static QColor purple();
    [[nodiscard]] static QColor green();
    [[nodiscard]] static QColor goldStreak();
    [[nodiscard]] static QColor vokBadge();
    [[nodiscard]] static QColor vokBackground();
    [[nodiscard]] static QColor marisel();
    [[nodiscard]] static QColor teodric();
    [[nodiscard]] static QVariantList presets();
    [[nodiscard]] static int spacing() { return 16; }

    /// A colour from hexadecimal text ("#B0A1C9", "F0A", "80FF0000").
    Q_INVOKABLE static QColor hex(const QString &text);
    Q_INVOKABLE static QColor characterColor(const QString &name, bool dark);
    Q_INVOKABLE static QString presetLabel(const QString &raw);
    /// A colour that arrives as data (a streak's, a message's) made readable as text on this preset.
    Q_INVOKABLE QColor readable(const QColor &colour) const;

Q_SIGNALS:
    void presetChanged();

private:
    ReaderTracker &m_tracker;
    QString m_override;
};
