#pragma once

// A value or one user-facing message. Shaped like std::expected (which g++ 12 lacks in
// C++20) so it can be swapped for it later: has_value(), value(), error(), operator*, ->.

#include <string>
#include <utility>
#include <variant>

namespace mirrowvale {

struct Error {
    std::string message;
};

template <typename T> class [[nodiscard]] Result {
  public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_state(std::in_place_index<1>, std::move(error)) {}

    bool has_value() const { return m_state.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & { return std::get<0>(m_state); }
    const T& value() const& { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const { return std::get<1>(m_state); }

  private:
    std::variant<T, Error> m_state;
};

template <> class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)), m_failed(true) {}

    bool has_value() const { return !m_failed; }
    explicit operator bool() const { return has_value(); }
    const Error& error() const { return m_error; }
    void value() && {}

  private:
    Error m_error;
    bool m_failed = false;
};

} // namespace mirrowvale

// Unwraps a Result or returns its error from the enclosing function (a GNU statement
// expression, which g++ and clang both accept).
#define TRY(expression)                                                                                      \
    ({                                                                                                       \
        auto _try_result = (expression);                                                                     \
        if (!_try_result)                                                                                    \
            return _try_result.error();                                                                      \
        std::move(_try_result).value();                                                                      \
    })
