/*
 * Runs a SampleSite as a console program: two port options are parsed and checked, the site starts
 * listening, its base addresses go to standard output, and the Qt event loop takes over. The
 * addresses are printed only once listen() has succeeded, so a parent process can wait for them.
 * Failures go to standard error instead, with exit code 2 for a bad port and 1 for a failed
 * listen.
 */
#include "SampleSite.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

std::optional<quint16> readPort(const QString &text)
{
    bool ok = false;
    const uint port = text.toUInt(&ok);
    // The range check must come before the cast, which would wrap 65536 to 0 and so turn a bad
    // port into "any free port".
    if (!ok || port > 65535) {
        return std::nullopt;
    }
    return static_cast<quint16>(port);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"inkvale-sample-site"_s);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Plays the comic's web site and asset host on 127.0.0.1 until killed.\n"
        "Once listening it prints INKVALE_SITE_BASE=… and INKVALE_ASSET_BASE=… on standard output.\n"
        "Control (loopback only): POST /__control/fault?path=/c1/p2&status=404 (also delay=MS, drop=1,\n"
        "latin1=1, empty=1, oversize=BYTES; path=* for every path; no switches clears),\n"
        "POST /__control/protocol-relative-thumbs[?on=0], POST /__control/publish?chapter=120&pages=23,\n"
        "POST /__control/reset, GET /__control/count[?path=…], GET /__control/faults."_s);
    parser.addHelpOption();
    const QCommandLineOption portOption(u"port"_s, u"Port of the web site (0: any free port)."_s, u"N"_s,
                                        u"0"_s);
    const QCommandLineOption assetPortOption(u"asset-port"_s, u"Port of the asset host (0: any free port)."_s,
                                             u"M"_s, u"0"_s);
    parser.addOption(portOption);
    parser.addOption(assetPortOption);
    // Exits the process itself on --help or an unknown option.
    parser.process(app);

    const auto port = readPort(parser.value(portOption));
    const auto assetPort = readPort(parser.value(assetPortOption));
    if (!port || !assetPort) {
        std::fputs("inkvale-sample-site: a port is a number from 0 to 65535\n", stderr);
        return 2;
    }

    SampleSite site;
    if (!site.listen(*port, *assetPort)) {
        std::fputs("inkvale-sample-site: cannot listen on 127.0.0.1 with those ports\n", stderr);
        return 1;
    }
    QTextStream out(stdout);
    out << "INKVALE_SITE_BASE=" << site.siteBase() << '\n'
        << "INKVALE_ASSET_BASE=" << site.assetBase() << '\n';
    // exec() blocks, so without this flush the lines could sit in the stream's buffer while a
    // reader waits for them.
    out.flush();
    return QCoreApplication::exec();
}
