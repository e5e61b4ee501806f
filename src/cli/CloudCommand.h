#pragma once

#include <QCoro/QCoroTask>
#include <QStringList>
#include <QTextStream>

/// "cloud login|logout|status" and "sync [--push|--pull]".
class CloudCommand
{
public:
    CloudCommand(QTextStream &out, QTextStream &err);

    QCoro::Task<int> cloud(QStringList args);
    QCoro::Task<int> sync(QStringList args);

    /// Makes tracker changes ask for a cloud push, as the app's do.
    static void wireTracker();
    /// Runs the push a change asked for; a command-line run ends long before the debounce would.
    static QCoro::Task<> flushPendingPush();

private:
    QCoro::Task<int> login(QStringList args);
    QCoro::Task<int> logout();
    QCoro::Task<int> status();
    int fail(const QString &message);
    int usage(const QString &message);

    QTextStream &m_out;
    QTextStream &m_err;
};
