/*
 * Offers the icons of AppIcons to QML and switches between them, translating between the missing
 * name AppIcons uses for the default icon and the empty string QML sees.
 */
#include "AppIconViewModel.h"

#include "platform/AppIcons.h"

#include <QUrl>
#include <QVariantMap>

using namespace Qt::StringLiterals;

AppIconViewModel::AppIconViewModel(QObject *parent)
    : QObject(parent)
    , m_currentIcon(AppIcons::alternateIconName().value_or(QString()))
    , m_supported(AppIcons::supportsAlternateIcons())
{}

QVariantList AppIconViewModel::icons() const
{
    QVariantList icons;
    for (const AppIcons::Icon &icon : AppIcons::all()) {
        // Resource paths start with ":"; an Image wants them as qrc URLs.
        const QString preview = icon.preview.startsWith(u':') ? u"qrc"_s + icon.preview : icon.preview;
        icons.append(QVariantMap{{u"name"_s, icon.name.value_or(QString())},
                                 {u"label"_s, icon.label},
                                 {u"preview"_s, QUrl(preview)}});
    }
    return icons;
}

bool AppIconViewModel::choose(const QString &name)
{
    if (!m_supported)
        return false;
    const std::optional<QString> choice = name.isEmpty() ? std::nullopt : std::optional<QString>(name);
    if (!AppIcons::setAlternateIconName(choice))
        return false;
    // Choosing the icon already in use still goes through AppIcons and returns true, but emits no
    // signal because the value stays the same.
    if (m_currentIcon != name) {
        m_currentIcon = name;
        emit currentIconChanged();
    }
    return true;
}
