#pragma once

#include <QImage>
#include <QString>

#include <optional>

/// The widget program's own resources: images looked up by name, type and folder below a root (the
/// program's compiled-in resources, or a directory), then by name in the desktop's icon theme.
class WidgetBundle
{
public:
    /// The resources compiled into the widget program.
    WidgetBundle();
    explicit WidgetBundle(const QString &root);

    [[nodiscard]] QString root() const { return m_root; }

    /// The image root/subdirectory/name.type, or root/name.type without a subdirectory. Nothing when
    /// it is missing or no image, or when the name or a folder would lead outside the root.
    [[nodiscard]] std::optional<QImage> image(const QString &name, const QString &type,
                                              const QString &subdirectory = {}) const;
    /// The icon of that name in the current icon theme, at its largest size.
    [[nodiscard]] static std::optional<QImage> namedImage(const QString &name);

    /// A chapter's icon: the name is the chapter id with each "dot" read as ".", looked for as a png
    /// at the top of the root, in "chaptericons", in "Resources/chaptericons", then in the icon theme.
    [[nodiscard]] std::optional<QImage> chapterIcon(const QString &chapterID) const;

private:
    QString m_root;
};
