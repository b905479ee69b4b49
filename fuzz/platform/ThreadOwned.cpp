// core::ThreadOwned's slots for the fuzzing build: POSIX thread keys, whose destructors run as a
// thread ends as the fiber-local callbacks do.

#include "core/ThreadOwned.h"

#include "core/Exception.h"

#include <pthread.h>

namespace core::detail
{
    uint32_t TakeThreadEndSlot(void (*destroy)(void*))
    {
        pthread_key_t key;
        if (pthread_key_create(&key, destroy) != 0)
            throw OutOfMemory();
        return static_cast<uint32_t>(key);
    }

    void* ThreadSlotValue(uint32_t slot) noexcept
    {
        return pthread_getspecific(static_cast<pthread_key_t>(slot));
    }

    void SetThreadSlotValue(uint32_t slot, void* value)
    {
        if (pthread_setspecific(static_cast<pthread_key_t>(slot), value) != 0)
            throw OutOfMemory();
    }

    void ReturnThreadEndSlot(uint32_t slot) noexcept
    {
        pthread_key_delete(static_cast<pthread_key_t>(slot));
    }
}
