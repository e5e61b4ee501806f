#pragma once

#include <QString>

#include <utility>
#include <variant>

/// A value or an error. The system reports failures as values: the site client, the stores and the
/// JSON decoders all return one of these.
template<typename T, typename E> class Result
{
public:
    Result(T value)
        : m_data(std::in_place_index<0>, std::move(value))
    {}
    Result(E error)
        : m_data(std::in_place_index<1>, std::move(error))
    {}

    [[nodiscard]] bool ok() const { return m_data.index() == 0; }
    explicit operator bool() const { return ok(); }

    [[nodiscard]] const T &value() const & { return std::get<0>(m_data); }
    [[nodiscard]] T &value() & { return std::get<0>(m_data); }
    [[nodiscard]] T &&value() && { return std::get<0>(std::move(m_data)); }
    [[nodiscard]] const E &error() const { return std::get<1>(m_data); }

    const T *operator->() const { return &value(); }
    const T &operator*() const & { return value(); }

private:
    std::variant<T, E> m_data;
};

/// Why a JSON document did not decode; the message names the key or the rule that failed.
struct DecodeError
{
    QString message;
};

template<typename T> using Decoded = Result<T, DecodeError>;
