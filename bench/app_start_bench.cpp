// Starts the app again and again, offscreen, each time in fresh XDG directories, and prints how long
// it takes from the start of the process to the first frame of the home tab.
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <ctime>

// Passes a start time to each child through its environment and reads back the figure the child
// prints after "first-frame-ms", so the time the app takes to exit is not part of the result. Runs
// go one after another, and the first that times out or prints no figure ends the program with 1
// and no summary.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 21;
    QTextStream out(stdout);
    QList<double> figures;
    for (int i = 0; i < runs; ++i) {
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            env.insert(QString::fromLatin1(name), home.filePath(QString::fromLatin1(name)));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        // Taken just before the start, so creating the process counts too. The cast makes the
        // multiplication 64-bit whatever the width of tv_sec.
        env.insert(QStringLiteral("INKVALE_BENCH_T0_NS"),
                   QString::number(qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec));
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(INKVALE_APP_PATH), {QStringLiteral("--exit-after-first-frame")});
        if (!process.waitForFinished(30000)) {
            out << "run " << i << ": the app did not finish\n";
            return 1;
        }
        const QByteArray output = process.readAllStandardOutput();
        const qsizetype at = output.indexOf("first-frame-ms ");
        if (at < 0) {
            out << "run " << i << ": no first frame reported\n" << process.readAllStandardError();
            return 1;
        }
        // 15 is the length of the marker with its trailing space; the number runs from there to
        // the line end.
        figures.append(output.mid(at + 15).split('\n').first().toDouble());
    }
    std::sort(figures.begin(), figures.end());
    // 21 runs put the median at index 10, with ten figures on either side.
    out << "cold start to first frame over " << runs << " runs: median " << figures.at(figures.size() / 2)
        << " ms, min " << figures.first() << " ms, max " << figures.last() << " ms\n";
    return 0;
}
