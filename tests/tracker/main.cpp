#include <QCoreApplication>
#include <QTest>

int runTrackerTests(int argc, char **argv);
int runTimerTests(int argc, char **argv);
int runWidgetDataTests(int argc, char **argv);
int runStoreTests(int argc, char **argv);
int runJsonTests(int argc, char **argv);

// Five suites in one executable: each runs in turn and any failure fails the whole.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int status = 0;
    status |= runTrackerTests(argc, argv);
    status |= runTimerTests(argc, argv);
    status |= runWidgetDataTests(argc, argv);
    status |= runStoreTests(argc, argv);
    status |= runJsonTests(argc, argv);
    return status;
}
