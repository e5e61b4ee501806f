/*
 * Passes the link fully percent-encoded to a detached process that outlives the widget; a missing
 * command or a failed start falls through to QDesktopServices.
 */
#include "AppLauncher.h"

#include "platform/QuickActions.h"

#include <QDesktopServices>
#include <QProcess>

namespace AppLauncher {

bool open(const QUrl &link)
{
    const std::optional<QStringList> command =
        QuickActions::launchCommand({link.toString(QUrl::FullyEncoded)});
    if (command && QProcess::startDetached(command->first(), command->sliced(1)))
        return true;
    return QDesktopServices::openUrl(link);
}

} // namespace AppLauncher
