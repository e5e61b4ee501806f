#include "platform/Entitlements.h"

#include <cstdio>

// Prints the application groups signed into this executable, one a line: none, since it is built
// without the entitlements blob.
int main()
{
    for (const QString &group : Entitlements::signedApplicationGroups())
        std::printf("%s\n", group.toUtf8().constData());
    return 0;
}
