#include "javascript/binary/SharedBlock.h"

#include <cstdlib>
#include <new>

#include <windows.h>

namespace javascript
{
    SharedBlockRef::SharedBlockRef(SharedBlock* block) noexcept : m_block(block)
    {
        if (block != nullptr)
            __atomic_add_fetch(&block->refCount, 1u, __ATOMIC_RELAXED);
    }

    SharedBlockRef& SharedBlockRef::operator=(const SharedBlockRef& other) noexcept
    {
        if (this != &other)
        {
            SharedBlockRef copy(other);
            Reset();
            m_block = copy.m_block;
            copy.m_block = nullptr;
        }
        return *this;
    }

    SharedBlockRef& SharedBlockRef::operator=(SharedBlockRef&& other) noexcept
    {
        if (this != &other)
        {
            Reset();
            m_block = other.m_block;
            other.m_block = nullptr;
        }
        return *this;
    }

    void SharedBlockRef::Reset() noexcept
    {
        SharedBlock* block = m_block;
        m_block = nullptr;
        if (block != nullptr && __atomic_sub_fetch(&block->refCount, 1u, __ATOMIC_ACQ_REL) == 0)
            SharedBlock::Free(block);
    }

    void SharedBlock::Free(SharedBlock* block) noexcept
    {
        if (block->data != nullptr)
        {
            if (block->reserved)
                VirtualFree(block->data, 0, MEM_RELEASE);
            else
                free(block->data);
        }
        delete block;
    }

    SharedBlockRef SharedBlock::Create(uint64_t size, uint64_t max) noexcept
    {
        SharedBlock* record = new (std::nothrow) SharedBlock();
        if (record == nullptr)
            return SharedBlockRef();
        SharedBlockRef block = SharedBlockRef::Adopt(record);
        record->maxLength = max > size ? max : size;
        if (size >= SIZE_MAX || record->maxLength >= SIZE_MAX)
            return SharedBlockRef();
        if (size == record->maxLength)
        {
            record->data = static_cast<uint8_t*>(calloc(size > 0 ? size : 1, 1));
            if (record->data == nullptr)
                return SharedBlockRef();
        }
        else
        {
            uint64_t reserve = record->maxLength > 0 ? record->maxLength : 1;
            record->data = static_cast<uint8_t*>(VirtualAlloc(nullptr, reserve, MEM_RESERVE, PAGE_NOACCESS));
            if (record->data == nullptr)
                return SharedBlockRef();
            record->reserved = 1;
            if (size > 0 && VirtualAlloc(record->data, size, MEM_COMMIT, PAGE_READWRITE) == nullptr)
                return SharedBlockRef();
        }
        record->committed = size;
        __atomic_store_n(&record->length, size, __ATOMIC_RELEASE);
        return block;
    }

    bool SharedBlock::Grow(uint64_t newLength) noexcept
    {
        core::SpinLockGuard guard(growLock);
        uint64_t current = __atomic_load_n(&length, __ATOMIC_RELAXED);
        if (newLength < current || newLength > maxLength)
            return false;
        if (newLength == current)
            return true;
        if (committed < newLength)
        {
            // Only a reserved block can be below its maximum.
            if (!reserved || VirtualAlloc(data + committed, newLength - committed, MEM_COMMIT, PAGE_READWRITE) == nullptr)
                return false;
            committed = newLength;
        }
        __atomic_exchange_n(&length, newLength, __ATOMIC_RELEASE);
        return true;
    }

    void SharedBlock::Append(Waiter* waiter) noexcept
    {
        waiter->next = nullptr;
        waiter->prev = lastWaiter;
        if (lastWaiter != nullptr)
            lastWaiter->next = waiter;
        else
            firstWaiter = waiter;
        lastWaiter = waiter;
    }

    void SharedBlock::Unlink(Waiter* waiter) noexcept
    {
        if (waiter->prev != nullptr)
            waiter->prev->next = waiter->next;
        else
            firstWaiter = waiter->next;
        if (waiter->next != nullptr)
            waiter->next->prev = waiter->prev;
        else
            lastWaiter = waiter->prev;
        waiter->prev = nullptr;
        waiter->next = nullptr;
    }

    bool SharedBlock::RemoveWaiter(Waiter* waiter) noexcept
    {
        core::SpinLockGuard guard(waiterLock);
        if (waiter->notified)
            return false;
        for (Waiter* listed = firstWaiter; listed != nullptr; listed = listed->next)
        {
            if (listed == waiter)
            {
                Unlink(waiter);
                return true;
            }
        }
        return false;
    }

    uint64_t SharedBlock::ReadElement(uint64_t address, uint32_t elementSize) const noexcept
    {
        uint8_t* p = data + address;
        switch (elementSize)
        {
        case 1:
            return __atomic_load_n(p, __ATOMIC_SEQ_CST);
        case 2:
            return __atomic_load_n(reinterpret_cast<uint16_t*>(p), __ATOMIC_SEQ_CST);
        case 4:
            return __atomic_load_n(reinterpret_cast<uint32_t*>(p), __ATOMIC_SEQ_CST);
        default:
            return __atomic_load_n(reinterpret_cast<uint64_t*>(p), __ATOMIC_SEQ_CST);
        }
    }
}
