#pragma once

#include <QObject>

#include <memory>

/// A caller's way to give up on requests it started: cancelling aborts every transfer that holds the
/// token, now and later, and each ends with the "cancelled" site error. Main thread only.
class CancelToken : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    [[nodiscard]] static std::shared_ptr<CancelToken> make() { return std::make_shared<CancelToken>(); }

    [[nodiscard]] bool isCancelled() const { return m_cancelled; }
    /// Idempotent; the signal fires once.
    void cancel();

Q_SIGNALS:
    void cancelled();

private:
    bool m_cancelled = false;
};
