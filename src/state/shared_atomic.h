// A field of the shared state that crosses flows: a lock-free atomic of the field's exact width
// with std::atomic's interface, whose every access first passes the PC's shared-access point.
//
// A processor takes an interrupt between any two instructions, so a handler can run between any
// two accesses to the shared state. A PC whose interrupts come by themselves has an empty inline
// there, and this is std::atomic and nothing more; a PC that decides itself when interrupts
// arrive can take one at each access, so that a tick can be tried between any two accesses as
// well as between any two platform operations (platform/platform.h, SharedAccessPoint).
//
// The access point may throw (an interrupt's handler that ends the process, where ending is an
// exception), so no accessor is noexcept.
#pragma once

#include <atomic>

#include "platform/platform.h"

template <typename T>
class SharedAtomic {
  public:
    static constexpr bool is_always_lock_free = std::atomic<T>::is_always_lock_free;

    // Zero, as std::atomic's value-initialisation: the record is zero at process start.
    constexpr SharedAtomic() = default;
    constexpr explicit SharedAtomic(T value) : value_(value) {}
    SharedAtomic(const SharedAtomic&) = delete;
    SharedAtomic& operator=(const SharedAtomic&) = delete;

    T load(std::memory_order order = std::memory_order_seq_cst) const {
        SharedAccessPoint();
        return value_.load(order);
    }
    void store(T value, std::memory_order order = std::memory_order_seq_cst) {
        SharedAccessPoint();
        value_.store(value, order);
    }
    operator T() const { return load(); }
    T operator=(T value) {
        store(value);
        return value;
    }

    T exchange(T value, std::memory_order order = std::memory_order_seq_cst) {
        SharedAccessPoint();
        return value_.exchange(value, order);
    }
    bool compare_exchange_strong(T& expected, T desired,
                                 std::memory_order order = std::memory_order_seq_cst) {
        SharedAccessPoint();
        return value_.compare_exchange_strong(expected, desired, order);
    }

    // Arithmetic, for the integer fields (counters stepped in place); like every member of a
    // template, it is compiled only where used, so a flag that is stepped does not build.
    T fetch_add(T amount, std::memory_order order = std::memory_order_seq_cst) {
        SharedAccessPoint();
        return value_.fetch_add(amount, order);
    }
    T fetch_sub(T amount, std::memory_order order = std::memory_order_seq_cst) {
        SharedAccessPoint();
        return value_.fetch_sub(amount, order);
    }
    T operator++() { return static_cast<T>(fetch_add(1) + 1); }
    T operator++(int) { return fetch_add(1); }
    T operator--() { return static_cast<T>(fetch_sub(1) - 1); }
    T operator--(int) { return fetch_sub(1); }

  private:
    std::atomic<T> value_;
};
