#pragma once

#include <QString>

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

    static void setSiteBase(const QString &base);
    static void setAssetBase(const QString &base);
};
