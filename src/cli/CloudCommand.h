#pragma once

#include <QCoro/QCoroTask>
#include <QStringList>
#include <QTextStream>

class InkvaleCore;

/// "cloud login|logout|status|folder" and "sync [--push|--pull]".
class CloudCommand
{
public:
    CloudCommand(InkvaleCore &core, QTextStream &out, QTextStream &err);

    QCoro::Task<int> cloud(QStringList args);
    QCoro::Task<int> sync(QStringList args);

private:
    QCoro::Task<int> login(QStringList args);
    QCoro::Task<int> logout();
    QCoro::Task<int> status();
    int folder(const QStringList &args);
    int fail(const QString &message);
    int usage(const QString &message);

    InkvaleCore &m_core;
    QTextStream &m_out;
    QTextStream &m_err;
};
