/*
 * Gives QML the colours of the current theme preset. The preset's raw text comes from the override
 * if one is set and otherwise from the tracker; preset() turns it into a ThemePreset, and the
 * colour getters look their value up from that on each read. Nothing is cached, so presetChanged
 * is what tells users of the colours to read them again. The static methods do not depend on the
 * current preset.
 */
#include "Theme.h"

#include "CoreAccess.h"
#include "core/InkvaleCore.h"
#include "theme/ColorHex.h"
#include "theme/VOSTheme.h"
#include "tracker/ReaderTracker.h"

#include <QQmlEngine>
#include <QVariantMap>

using namespace Qt::StringLiterals;

Theme *Theme::create(QQmlEngine *engine, QJSEngine *)
{
    // The object has no parent: the QML engine owns a singleton it gets from create(). The tracker
    // is held by reference and must outlive it.
    return new Theme(CoreAccess::of(engine).tracker());
}

Theme::Theme(ReaderTracker &tracker, QObject *parent)
    : QObject(parent)
    , m_tracker(tracker)
{
    // The tracker reports its scalars together; the palette changes only when the preset does.
    connect(&m_tracker, &ReaderTracker::changed, this,
            [this, last = presetRaw()](TrackerChanges what) mutable {
                // The last raw text lives in the lambda itself, hence mutable, so a change of some
                // other scalar does not make every colour be read again.
                if (what.testFlag(TrackerChange::scalars) && presetRaw() != last) {
                    last = presetRaw();
                    Q_EMIT presetChanged();
                }
            });
}

QString Theme::presetRaw() const
{
    // An empty override means none, so setting an empty text goes back to the tracker's preset.
    return m_override.isEmpty() ? m_tracker.themePresetRaw() : m_override;
}

void Theme::setOverridePreset(const QString &raw)
{
    if (raw == m_override)
        return;
    m_override = raw;
    // Signalled from here because the tracker knows nothing of the override.
    Q_EMIT presetChanged();
}

ThemePreset Theme::preset() const
{
    return ThemePresets::fromStored(presetRaw());
}

bool Theme::isDark() const
{
    return ThemePresets::isDark(preset());
}

QColor Theme::backgroundColor() const
{
    return ThemePresets::backgroundColor(preset());
}

QColor Theme::cardBackground() const
{
    return ThemePresets::cardBackground(preset());
}

QColor Theme::primaryText() const
{
    return ThemePresets::primaryText(preset());
}

QColor Theme::secondaryText() const
{
    return ThemePresets::secondaryText(preset());
}

QColor Theme::accentColor() const
{
    return ThemePresets::accentColor(preset());
}

QColor Theme::material() const
{
    return ThemePresets::material(preset());
}

const ThemePalette &Theme::palette() const
{
    return ThemePresets::palette(preset());
}

QColor Theme::readable(const QColor &colour) const
{
    // The result depends on the preset as well as on the colour, so it must be asked for again
    // after presetChanged.
    return ThemePresets::readableText(preset(), colour);
}

QColor Theme::purple()
{
    return VOSTheme::purple();
}
QColor Theme::green()
{
    return VOSTheme::green();
}
QColor Theme::goldStreak()
{
    return VOSTheme::goldStreak();
}
QColor Theme::vokBadge()
{
    return VOSTheme::vokBadge();
}
QColor Theme::vokBackground()
{
    return VOSTheme::vokBackground();
}
QColor Theme::marisel()
{
    return VOSTheme::marisel();
}
QColor Theme::teodric()
{
    return VOSTheme::teodric();
}

QVariantList Theme::presets()
{
    QVariantList list;
    for (const ThemePreset preset : ThemePresets::allCases()) {
        // The keys "raw", "label" and "isDark" are the names QML reads, so renaming one here
        // breaks its users without a compile error.
        list.append(QVariantMap{{u"raw"_s, ThemePresets::rawValue(preset)},
                                {u"label"_s, ThemePresets::label(preset)},
                                {u"isDark"_s, ThemePresets::isDark(preset)}});
    }
    return list;
}

QColor Theme::hex(const QString &text)
{
    return colorFromHex(text);
}

QColor Theme::characterColor(const QString &name, bool dark)
{
    // Being static, this cannot see the current preset, so the caller says whether the background
    // is dark.
    return VOSTheme::characterColor(name, dark);
}

QString Theme::presetLabel(const QString &raw)
{
    // The text goes through fromStored() as in preset(), so the label names the same preset the
    // colours would come from.
    return ThemePresets::label(ThemePresets::fromStored(raw));
}
