/*
 * Turns the command line into one of two runs: a single picture written to a PNG file, or a window
 * that stays up under the event loop. Both go through the same size check and take their entries
 * from the same provider; whether --render is set decides between them. Usage mistakes end with
 * exit code 2, a failed picture write with 1. The application object must exist before run() is
 * called, since fonts and the event loop depend on it.
 */
#include "InkvaleWidgetsBundle.h"

#include "ReadingStatusProvider.h"
#include "ReadingStatusWidget.h"
#include "ReadingStatusWidgetEntryView.h"
#include "WidgetHost.h"
#include "WidgetWindow.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QImageWriter>
#include <QSaveFile>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

constexpr int usageExitCode = 2;

int usageError(const QString &message)
{
    std::fprintf(stderr, "inkvale-widget: %s\n", qPrintable(message));
    return usageExitCode;
}

// Each false return sets `error`; on success it is left as it was.
bool writePng(const QImage &image, const QString &path, QString &error)
{
    // Written whole or not at all: an earlier picture under that name survives a failed write.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return false;
    }
    // The format is given explicitly, so the extension of the output name plays no part.
    QImageWriter writer(&file, "png");
    if (!writer.write(image)) {
        error = writer.errorString();
        file.cancelWriting();
        return false;
    }
    // The data goes to a temporary file until commit() renames it over the target, so a late write
    // error also shows up here.
    if (!file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

} // namespace

int InkvaleWidgetsBundle::run(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(ReadingStatusWidget::displayName + u": "_s +
                                     ReadingStatusWidget::description);
    parser.addHelpOption();
    const QCommandLineOption familyOption(u"family"_s, u"Widget size on the desktop: small or medium."_s,
                                          u"family"_s, u"small"_s);
    const QCommandLineOption renderOption(
        u"render"_s, u"Draw the widget in this size (small or medium) into the PNG file OUT.png and exit."_s,
        u"family"_s);
    const QCommandLineOption scaleOption(u"scale"_s, u"Device pixel ratio of the picture (default 1)."_s,
                                         u"ratio"_s, u"1"_s);
    const QCommandLineOption placeholderOption(u"placeholder"_s,
                                               u"Draw the placeholder entry instead of the stored record."_s);
    // Answered in main() before any window system starts; listed here so --help names it.
    const QCommandLineOption versionOption(u"version"_s, u"Print the version text and exit."_s);
    parser.addOptions({familyOption, renderOption, scaleOption, placeholderOption, versionOption});
    parser.addPositionalArgument(u"OUT.png"_s, u"With --render: the picture file to write."_s);
    // parse() only reports a mistake, where process() would end the program itself; this way run()
    // chooses the exit code.
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    // Answered before the size is checked, so --help works even beside a bad --family value.
    if (parser.isSet(u"help"_s)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }

    const bool rendering = parser.isSet(renderOption);
    // With --render its own value names the size and --family is ignored: "--family small --render
    // medium a.png" draws medium.
    const QString familyName = parser.value(rendering ? renderOption : familyOption);
    const std::optional<WidgetFamily> family = widgetFamilyFromName(familyName);
    if (!family || !ReadingStatusWidget::supportedFamilies().contains(*family))
        return usageError(u"unknown widget size \"%1\": use small or medium"_s.arg(familyName));

    const ReadingStatusProvider provider;
    if (rendering) {
        const QStringList positional = parser.positionalArguments();
        if (positional.size() != 1)
            return usageError(u"--render needs one output file"_s);
        bool ok = false;
        const double scale = parser.value(scaleOption).toDouble(&ok);
        if (!ok || !(scale >= 0.25 && scale <= 8))
            return usageError(u"--scale takes a ratio from 0.25 to 8"_s);
        const ReadingStatusEntry entry =
            parser.isSet(placeholderOption) ? provider.placeholder() : provider.snapshot();
        const QImage image = ReadingStatusWidgetEntryView(entry, *family).render(scale);
        QString error;
        if (!writePng(image, positional.first(), error)) {
            std::fprintf(stderr, "inkvale-widget: cannot write %s: %s\n", qPrintable(positional.first()),
                         qPrintable(error));
            return 1;
        }
        return 0;
    }
    // isSet() does not count default values, so the built-in scale of 1 does not trigger this
    // error.
    if (!parser.positionalArguments().isEmpty() || parser.isSet(scaleOption) ||
        parser.isSet(placeholderOption))
        return usageError(u"--scale, --placeholder and a file name go with --render"_s);

    // The window takes the current entry in its constructor because the connection delivers only
    // later changes. Locals are destroyed in reverse order: the window first, then the host, then
    // the provider.
    WidgetHost host(provider);
    WidgetWindow window(host.entry(), *family);
    QObject::connect(&host, &WidgetHost::entryChanged, &window, &WidgetWindow::setEntry);
    window.show();
    return QGuiApplication::exec();
}
