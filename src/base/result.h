#pragma once
// A value or the reason there is none. Window-free code returns these instead of throwing,
// so no exception crosses a library boundary.

#include <cassert>
#include <optional>
#include <utility>
#include <variant>

namespace lhp {

template <class E> struct Failed {
    E error;
};
template <class E> Failed(E) -> Failed<E>;

template <class T, class E> class Result {
public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(Failed<E> failed) : m_state(std::in_place_index<1>, std::move(failed.error)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        assert(ok());
        return std::get<0>(m_state);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(m_state);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(m_state));
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const E& error() const {
        assert(!ok());
        return std::get<1>(m_state);
    }

private:
    std::variant<T, E> m_state;
};

// Success with nothing to return, or the error.
template <class E> class Status {
public:
    Status() = default;
    Status(Failed<E> failed) : m_error(std::move(failed.error)) {}

    bool ok() const { return !m_error; }
    explicit operator bool() const { return ok(); }
    const E& error() const {
        assert(!ok());
        return *m_error;
    }

private:
    std::optional<E> m_error;
};

} // namespace lhp
