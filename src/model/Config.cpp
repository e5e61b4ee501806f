/*
 * Supplies the build's names and the two base addresses. Each base lives in a function-local
 * static, filled on first use from the environment or else the build value, and its getter and
 * setter work on that same string. Changing the variable after that first use has no effect, while
 * a setter call shows in the next read.
 */
#include "Config.h"

#include "BuildConfig.h"

#include <QtGlobal>

namespace {

// The bases are joined with paths that begin with "/", so a trailing slash would double it.
QString withoutTrailingSlash(QString base)
{
    // Strips repeated slashes too: "host/a//" becomes "host/a".
    while (base.endsWith(u'/'))
        base.chop(1);
    return base;
}

QString fromEnvironment(const char *name, const char *fallback)
{
    const QString value = qEnvironmentVariable(name);
    // A variable that is set but empty counts as unset.
    return withoutTrailingSlash(value.isEmpty() ? QString::fromUtf8(fallback) : value);
}

QString &siteBaseValue()
{
    static QString value = fromEnvironment("INKVALE_SITE_BASE", INKVALE_BUILD_SITE_BASE);
    return value;
}

QString &assetBaseValue()
{
    static QString value = fromEnvironment("INKVALE_ASSET_BASE", INKVALE_BUILD_ASSET_BASE);
    return value;
}

} // namespace

QString Config::siteBase()
{
    return siteBaseValue();
}

QString Config::assetBase()
{
    return assetBaseValue();
}

QString Config::projectUrl()
{
    return QString::fromUtf8(INKVALE_BUILD_PROJECT_URL);
}

QString Config::bundleId()
{
    return QString::fromUtf8(INKVALE_BUILD_BUNDLE_ID);
}

QString Config::version()
{
    return QString::fromUtf8(INKVALE_BUILD_VERSION);
}

QString Config::buildNumber()
{
    return QString::fromUtf8(INKVALE_BUILD_NUMBER);
}

QString Config::versionText(const std::optional<QString> &shortVersion, const std::optional<QString> &build)
{
    // Defaults replace missing values, not empty ones, hence the mapping in appVersionText().
    // "2.1" and "40" give "v2.1 (ci40)".
    return u"v" + shortVersion.value_or(QStringLiteral("1.0.0")) + u" (ci" +
           build.value_or(QStringLiteral("1")) + u')';
}

QString Config::appVersionText()
{
    // A configure run that left a value empty has nothing to say about it.
    const auto present = [](const QString &value) {
        return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
    };
    return versionText(present(version()), present(buildNumber()));
}

void Config::setSiteBase(const QString &base)
{
    // The call initialises the static first if needed, then the assignment replaces it, so the
    // environment cannot override a value set here.
    siteBaseValue() = withoutTrailingSlash(base);
}

void Config::setAssetBase(const QString &base)
{
    assetBaseValue() = withoutTrailingSlash(base);
}
