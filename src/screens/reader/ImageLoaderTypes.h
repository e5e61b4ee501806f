#pragma once

#include "CoreAccess.h"
#include "core/InkvaleCore.h"
#include "offline/ComicPanelImageLoader.h"
#include "offline/DecodedPageCache.h"
#include "offline/ImageLoaderBase.h"
#include "offline/RemoteThumbnailLoader.h"
#include "site/VOSClient.h"

#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

// The core library's image loaders as QML types; they stay free of QML themselves. A loader made in
// QML takes the site client and the network of the engine's core.

struct ImageLoaderBaseForeign
{
    Q_GADGET
    QML_FOREIGN(ImageLoaderBase)
    QML_ANONYMOUS
};

struct DecodedPageCacheForeign
{
    Q_GADGET
    QML_FOREIGN(DecodedPageCache)
    QML_ANONYMOUS
};

class ComicPanelImageLoaderItem : public ComicPanelImageLoader, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(ComicPanelImageLoader)
public:
    explicit ComicPanelImageLoaderItem(QObject *parent = nullptr)
        : ComicPanelImageLoader(parent)
    {}
    void classBegin() override { setClient(&CoreAccess::of(this).client()); }
    void componentComplete() override {}
};

class RemoteThumbnailLoaderItem : public RemoteThumbnailLoader, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(RemoteThumbnailLoader)
public:
    explicit RemoteThumbnailLoaderItem(QObject *parent = nullptr)
        : RemoteThumbnailLoader(parent)
    {}
    void classBegin() override
    {
        InkvaleCore &core = CoreAccess::of(this);
        setNetwork(&core.network());
        setIconsDir(core.client().cacheDir() + QStringLiteral("/icons"));
    }
    void componentComplete() override {}
};
