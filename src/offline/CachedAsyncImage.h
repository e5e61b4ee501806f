#pragma once

// The self-loading images: a comic page through the site client, and small pictures by address with
// resources and a disk cache of their own in front of the network.
#include "ComicPanelImageLoader.h"
#include "RemoteThumbnailLoader.h"
