#include "WidgetBundle.h"

#include "platform/SafePath.h"

#include <QFileInfo>
#include <QIcon>

using namespace Qt::StringLiterals;

namespace {

// Where the widget's CMake list puts its resources.
constexpr QLatin1StringView compiledRoot{":/inkvale-widget"};

// Theme icons come in any size; larger than this is more than a widget icon ever needs.
constexpr int largestNamedImage = 512;

} // namespace

WidgetBundle::WidgetBundle()
    : WidgetBundle(compiledRoot)
{}

WidgetBundle::WidgetBundle(const QString &root)
    : m_root(root)
{}

std::optional<QImage> WidgetBundle::image(const QString &name, const QString &type,
                                          const QString &subdirectory) const
{
    // Chapter ids come from the record file: a name such as "../x" must not reach outside the root.
    QStringList components =
        subdirectory.isEmpty() ? QStringList() : subdirectory.split(u'/', Qt::SkipEmptyParts);
    components.append(name + u'.' + type);
    const std::optional<QString> path = SafePath::under(m_root, components);
    if (!path || !QFileInfo(*path).isFile())
        return std::nullopt;
    QImage image(*path);
    if (image.isNull())
        return std::nullopt;
    return image;
}

std::optional<QImage> WidgetBundle::namedImage(const QString &name)
{
    if (!SafePath::isSafeComponent(name) || !QIcon::hasThemeIcon(name))
        return std::nullopt;
    const QIcon icon = QIcon::fromTheme(name);
    QSize size(largestNamedImage, largestNamedImage);
    const QList<QSize> sizes = icon.availableSizes();
    if (!sizes.isEmpty()) {
        const auto largest = std::max_element(sizes.begin(), sizes.end(), [](QSize a, QSize b) {
            return a.width() * a.height() < b.width() * b.height();
        });
        size = largest->boundedTo(size);
    }
    const QImage image = icon.pixmap(size).toImage();
    if (image.isNull())
        return std::nullopt;
    return image;
}

std::optional<QImage> WidgetBundle::chapterIcon(const QString &chapterID) const
{
    const QString name = QString(chapterID).replace(u"dot"_s, u"."_s);
    const QString type = u"png"_s;
    if (auto found = image(name, type))
        return found;
    if (auto found = image(name, type, u"chaptericons"_s))
        return found;
    if (auto found = image(name, type, u"Resources/chaptericons"_s))
        return found;
    return namedImage(name);
}
