#pragma once

// core::ThreadOwned<T>: each thread's own T, made on first use and destroyed when the thread ends.
// Use it instead of a thread_local object whose type has a destructor: with this toolchain's
// emulated thread-local storage, the storage of such an object can be freed before its destructor
// runs at thread exit, which then reads freed memory and may free whatever the heap left there.
// A fiber-local slot's callback, which the system runs as the thread ends, destroys it instead.
//
// A ThreadOwned is meant to be a static object (it has no destructor; its slot is taken on first
// use and kept for the process). Get may throw core::OutOfMemory (no slot or no memory for the
// object) and whatever T's default constructor throws; it never returns a half-made object. What
// the main thread made is not destroyed at process exit.

#include <cstdint>

namespace core
{
    namespace detail
    {
        // A slot whose callback destroys the value it holds when the thread ends. Raises
        // core::OutOfMemory when the system has no slot left.
        uint32_t TakeThreadEndSlot(void (*destroy)(void*));
        // The calling thread's value in the slot, or null.
        void* ThreadSlotValue(uint32_t slot) noexcept;
        // Raises core::OutOfMemory when the value cannot be stored.
        void SetThreadSlotValue(uint32_t slot, void* value);
        // Gives back a slot that lost the race to be the one kept.
        void ReturnThreadEndSlot(uint32_t slot) noexcept;
        constexpr uint32_t NoThreadSlot = 0xFFFFFFFFu;
    }

    template <typename T>
    class ThreadOwned
    {
    public:
        constexpr ThreadOwned() noexcept = default;
        ThreadOwned(const ThreadOwned&) = delete;
        ThreadOwned& operator=(const ThreadOwned&) = delete;

        T& Get()
        {
            const uint32_t slot = Slot();
            if (void* held = detail::ThreadSlotValue(slot))
                return *static_cast<T*>(held);
            T* made = new T();
            try
            {
                detail::SetThreadSlotValue(slot, made);
            }
            catch (...)
            {
                delete made;
                throw;
            }
            return *made;
        }

    private:
        static void Destroy(void* held) { delete static_cast<T*>(held); }

        uint32_t Slot()
        {
            const uint32_t known = __atomic_load_n(&m_slot, __ATOMIC_ACQUIRE);
            if (known != detail::NoThreadSlot)
                return known;
            const uint32_t fresh = detail::TakeThreadEndSlot(&Destroy);
            uint32_t expected = detail::NoThreadSlot;
            if (__atomic_compare_exchange_n(&m_slot, &expected, fresh, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
                return fresh;
            detail::ReturnThreadEndSlot(fresh);
            return expected;
        }

        uint32_t m_slot = detail::NoThreadSlot;
    };
}
