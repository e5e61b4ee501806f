#pragma once

#include "offline/ComicPanelImageLoader.h"
#include "offline/DecodedPageCache.h"
#include "offline/ImageLoaderBase.h"
#include "offline/RemoteThumbnailLoader.h"

#include <QtQml/qqmlregistration.h>

// The core library's image loaders as QML types; they stay free of QML themselves.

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

struct ComicPanelImageLoaderForeign
{
    Q_GADGET
    QML_FOREIGN(ComicPanelImageLoader)
    QML_NAMED_ELEMENT(ComicPanelImageLoader)
};

struct RemoteThumbnailLoaderForeign
{
    Q_GADGET
    QML_FOREIGN(RemoteThumbnailLoader)
    QML_NAMED_ELEMENT(RemoteThumbnailLoader)
};
