#pragma once

#include <QString>

#include <optional>

/// The build-time addresses and names, with the environment's overrides applied once per process.
/// INKVALE_SITE_BASE and INKVALE_ASSET_BASE point the whole system at another site (the sample site,
/// a mirror); tests may also set them directly.
class Config
{
public:
    [[nodiscard]] static QString siteBase();
    [[nodiscard]] static QString assetBase();
    [[nodiscard]] static QString projectUrl();
    [[nodiscard]] static QString bundleId();
    [[nodiscard]] static QString version();
    /// The build number set when the project was configured.
    [[nodiscard]] static QString buildNumber();
    /// "v" + short version + " (ci" + build + ")": what the about card and every `--version` show.
    /// A missing short version reads as "1.0.0", a missing build as "1".
    [[nodiscard]] static QString versionText(const std::optional<QString> &shortVersion,
                                             const std::optional<QString> &build);
    /// versionText() of this build's version and build number; an empty configured value counts as
    /// missing.
    [[nodiscard]] static QString appVersionText();

    static void setSiteBase(const QString &base);
    static void setAssetBase(const QString &base);
};
