#pragma once

// Owning and counted pointers:
// - core::Ptr: one pointer owning one object, deleted by its deleter
//   (core::detail::DefaultDelete); moved, never copied.
// - core::RCPtr: one pointer holding one counted reference. The count lives
//   in the object: classes derive from core::detail::AtomicRefCountBase (count
//   changed with locked instructions, for objects that cross threads) or
//   core::detail::RefCountBase (plain count); plain records without a table of
//   virtual operations derive from core::detail::AtomicCountedRecord or
//   core::detail::CountedRecord, which put the count in their first field.
//   A new object's count is 0; the first RCPtr that takes it adds 1, and the
//   release that brings it back to 0 deletes the object.
// - core::ComPtr: one COM interface pointer, released with the interface's Release.
// - core::ZeroMemory and core::FreeOwnedBuffer: two small memory routines.

#include "core/Allocator.h"

#include <cstdint>
#include <type_traits>
#include <utility>

namespace core
{
    namespace detail
    {
        // Deletes one object: a polymorphic one through its virtual
        // destructor, a plain record by its destructor and operator delete.
        template <typename T>
        struct DefaultDelete
        {
            constexpr DefaultDelete() noexcept = default;
            template <typename U>
                requires std::is_convertible_v<U*, T*>
            constexpr DefaultDelete(const DefaultDelete<U>&) noexcept
            {
            }

            void operator()(T* pointer) const noexcept
            {
                static_assert(sizeof(T) > 0, "an owned object must be complete where it is deleted");
                delete pointer;
            }
        };
    }

    template <typename T, typename Deleter = detail::DefaultDelete<T>>
    class Ptr
    {
        template <typename U, typename E>
        friend class Ptr;

    public:
        using ElementType = T;

        constexpr Ptr() noexcept = default;
        constexpr Ptr(decltype(nullptr)) noexcept {}
        // Takes ownership of the object.
        explicit Ptr(T* pointer) noexcept : m_pointer(pointer) {}

        Ptr(const Ptr&) = delete;
        Ptr& operator=(const Ptr&) = delete;

        // Takes the pointer and nulls the source.
        Ptr(Ptr&& other) noexcept : m_pointer(other.m_pointer), m_deleter(std::move(other.m_deleter))
        {
            other.m_pointer = nullptr;
        }
        template <typename U, typename E>
            requires(std::is_convertible_v<U*, T*> && std::is_constructible_v<Deleter, E &&>)
        Ptr(Ptr<U, E>&& other) noexcept : m_pointer(other.m_pointer), m_deleter(std::move(other.m_deleter))
        {
            other.m_pointer = nullptr;
        }

        ~Ptr() { Reset(); }

        Ptr& operator=(Ptr&& other) noexcept
        {
            if (this != &other)
            {
                Reset(other.Detach());
                m_deleter = std::move(other.m_deleter);
            }
            return *this;
        }
        template <typename U, typename E>
            requires(std::is_convertible_v<U*, T*> && std::is_assignable_v<Deleter&, E &&>)
        Ptr& operator=(Ptr<U, E>&& other) noexcept
        {
            Reset(other.Detach());
            m_deleter = std::move(other.m_deleter);
            return *this;
        }
        Ptr& operator=(decltype(nullptr)) noexcept
        {
            Reset();
            return *this;
        }

        // Deletes the object, if any; the pointer is null afterwards.
        void Reset() noexcept { Reset(nullptr); }
        // Deletes the current object (if any) and takes ownership of another.
        // The pointer is replaced before the old object is deleted, so its
        // destructor never sees this holder still pointing at it.
        void Reset(T* pointer) noexcept
        {
            T* old = m_pointer;
            m_pointer = pointer;
            if (old != nullptr)
                m_deleter(old);
        }

        // Gives up ownership without deleting; the holder is null afterwards.
        [[nodiscard]] T* Detach() noexcept
        {
            T* pointer = m_pointer;
            m_pointer = nullptr;
            return pointer;
        }

        T* Get() const noexcept { return m_pointer; }
        T& operator*() const noexcept { return *m_pointer; }
        T* operator->() const noexcept { return m_pointer; }
        explicit operator bool() const noexcept { return m_pointer != nullptr; }
        bool IsNull() const noexcept { return m_pointer == nullptr; }

        void Swap(Ptr& other) noexcept
        {
            std::swap(m_pointer, other.m_pointer);
            std::swap(m_deleter, other.m_deleter);
        }

        friend bool operator==(const Ptr& a, const Ptr& b) noexcept { return a.m_pointer == b.m_pointer; }
        friend bool operator==(const Ptr& a, decltype(nullptr)) noexcept { return a.m_pointer == nullptr; }

    private:
        T* m_pointer = nullptr;
        [[no_unique_address]] Deleter m_deleter;
    };

    static_assert(sizeof(Ptr<int>) == sizeof(void*), "an owning pointer is one pointer");

    // A new object owned by a Ptr.
    template <typename T, typename... A>
    Ptr<T> MakePtr(A&&... arguments)
    {
        return Ptr<T>(new T(std::forward<A>(arguments)...));
    }

    namespace detail
    {
        template <typename T>
        struct DefaultRefCounter;

        // The count of classes with a table of virtual operations: the field
        // right after the table pointer. Copying an object gives the copy a
        // count of its own (0); assignment leaves both counts alone.
        class AtomicRefCounted
        {
        public:
            virtual ~AtomicRefCounted() = default;
            uint32_t RefCount() const noexcept { return __atomic_load_n(&m_refCount, __ATOMIC_RELAXED); }

        protected:
            AtomicRefCounted() noexcept = default;
            AtomicRefCounted(const AtomicRefCounted&) noexcept {}
            AtomicRefCounted& operator=(const AtomicRefCounted&) noexcept { return *this; }

        private:
            template <typename U>
            friend struct DefaultRefCounter;
            mutable uint32_t m_refCount = 0;
        };

        class RefCounted
        {
        public:
            virtual ~RefCounted() = default;
            uint32_t RefCount() const noexcept { return m_refCount; }

        protected:
            RefCounted() noexcept = default;
            RefCounted(const RefCounted&) noexcept {}
            RefCounted& operator=(const RefCounted&) noexcept { return *this; }

        private:
            template <typename U>
            friend struct DefaultRefCounter;
            mutable uint32_t m_refCount = 0;
        };

        // Bases of counted classes: atomic for objects used from several
        // threads at once, plain for objects of one thread.
        template <typename T>
        class AtomicRefCountBase : public AtomicRefCounted
        {
        protected:
            AtomicRefCountBase() noexcept = default;
            AtomicRefCountBase(const AtomicRefCountBase&) noexcept = default;
            AtomicRefCountBase& operator=(const AtomicRefCountBase&) noexcept = default;
        };

        template <typename T>
        class RefCountBase : public RefCounted
        {
        protected:
            RefCountBase() noexcept = default;
            RefCountBase(const RefCountBase&) noexcept = default;
            RefCountBase& operator=(const RefCountBase&) noexcept = default;
        };

        // Counted plain records (no virtual operations): the count is the
        // record's first field. A record is deleted as the type its RCPtr names.
        struct AtomicCountedRecord
        {
            AtomicCountedRecord() noexcept = default;
            AtomicCountedRecord(const AtomicCountedRecord&) noexcept {}
            AtomicCountedRecord& operator=(const AtomicCountedRecord&) noexcept { return *this; }
            uint32_t RefCount() const noexcept { return __atomic_load_n(&refCount, __ATOMIC_RELAXED); }

            mutable uint32_t refCount = 0;
        };

        struct CountedRecord
        {
            CountedRecord() noexcept = default;
            CountedRecord(const CountedRecord&) noexcept {}
            CountedRecord& operator=(const CountedRecord&) noexcept { return *this; }
            uint32_t RefCount() const noexcept { return refCount; }

            mutable uint32_t refCount = 0;
        };

        // Adds and drops references on the count that T carries.
        template <typename T>
        struct DefaultRefCounter
        {
            static void AddRef(T* object) noexcept
            {
                if constexpr (std::is_base_of_v<AtomicRefCounted, T>)
                    __atomic_fetch_add(&static_cast<const AtomicRefCounted*>(object)->m_refCount, 1u, __ATOMIC_RELAXED);
                else if constexpr (std::is_base_of_v<RefCounted, T>)
                    ++static_cast<const RefCounted*>(object)->m_refCount;
                else if constexpr (std::is_base_of_v<AtomicCountedRecord, T>)
                    __atomic_fetch_add(&static_cast<const AtomicCountedRecord*>(object)->refCount, 1u, __ATOMIC_RELAXED);
                else if constexpr (std::is_base_of_v<CountedRecord, T>)
                    ++static_cast<const CountedRecord*>(object)->refCount;
                else
                    static_assert(sizeof(T) == 0, "RCPtr needs a class derived from one of the count bases");
            }

            // Drops one reference; the release that reaches 0 deletes the object.
            static void Release(T* object) noexcept
            {
                bool last;
                if constexpr (std::is_base_of_v<AtomicRefCounted, T>)
                    last = __atomic_sub_fetch(&static_cast<const AtomicRefCounted*>(object)->m_refCount, 1u,
                                              __ATOMIC_ACQ_REL) == 0;
                else if constexpr (std::is_base_of_v<RefCounted, T>)
                    last = --static_cast<const RefCounted*>(object)->m_refCount == 0;
                else if constexpr (std::is_base_of_v<AtomicCountedRecord, T>)
                    last = __atomic_sub_fetch(&static_cast<const AtomicCountedRecord*>(object)->refCount, 1u,
                                              __ATOMIC_ACQ_REL) == 0;
                else if constexpr (std::is_base_of_v<CountedRecord, T>)
                    last = --static_cast<const CountedRecord*>(object)->refCount == 0;
                else
                    static_assert(sizeof(T) == 0, "RCPtr needs a class derived from one of the count bases");
                if (!last)
                    return;
                // Records, and classes whose destructor is public, are deleted
                // as T: the compiler then knows which destructors can run and
                // devirtualises a final class's call. Other classes go through
                // the base's virtual destructor (so a protected destructor of T
                // is no obstacle).
                if constexpr (std::is_destructible_v<T>)
                    delete object;
                else if constexpr (std::is_base_of_v<AtomicRefCounted, T>)
                    delete static_cast<const AtomicRefCounted*>(object);
                else if constexpr (std::is_base_of_v<RefCounted, T>)
                    delete static_cast<const RefCounted*>(object);
                else
                    delete object;
            }
        };
    }

    template <typename T, typename Counter = detail::DefaultRefCounter<T>>
    class RCPtr
    {
        template <typename U, typename C>
        friend class RCPtr;

    public:
        using ElementType = T;

        constexpr RCPtr() noexcept = default;
        constexpr RCPtr(decltype(nullptr)) noexcept {}
        // Takes a new reference to the object (adds 1 to its count).
        explicit RCPtr(T* pointer) noexcept : m_pointer(pointer)
        {
            if (pointer != nullptr)
                Counter::AddRef(pointer);
        }

        RCPtr(const RCPtr& other) noexcept : RCPtr(other.m_pointer) {}
        template <typename U, typename C>
            requires std::is_convertible_v<U*, T*>
        RCPtr(const RCPtr<U, C>& other) noexcept : RCPtr(static_cast<T*>(other.m_pointer))
        {
        }

        RCPtr(RCPtr&& other) noexcept : m_pointer(other.m_pointer) { other.m_pointer = nullptr; }
        template <typename U, typename C>
            requires std::is_convertible_v<U*, T*>
        RCPtr(RCPtr<U, C>&& other) noexcept : m_pointer(other.m_pointer)
        {
            other.m_pointer = nullptr;
        }

        ~RCPtr() { Release(); }

        // Self-assignment does nothing. The new reference is taken before the
        // old one is dropped, so an old object that holds the source cannot
        // take the source with it.
        RCPtr& operator=(const RCPtr& other) noexcept
        {
            if (this != &other)
                Reset(other.m_pointer);
            return *this;
        }
        template <typename U, typename C>
            requires std::is_convertible_v<U*, T*>
        RCPtr& operator=(const RCPtr<U, C>& other) noexcept
        {
            Reset(other.m_pointer);
            return *this;
        }

        // Self-assignment does nothing; otherwise the old object is released
        // and the source's pointer taken (the source ends null).
        RCPtr& operator=(RCPtr&& other) noexcept
        {
            if (this != &other)
                Replace(other.Detach());
            return *this;
        }
        template <typename U, typename C>
            requires std::is_convertible_v<U*, T*>
        RCPtr& operator=(RCPtr<U, C>&& other) noexcept
        {
            Replace(other.Detach());
            return *this;
        }
        RCPtr& operator=(decltype(nullptr)) noexcept
        {
            Release();
            return *this;
        }

        // Drops the reference, if any (deleting the object when it was the
        // last); the holder is null afterwards.
        void Release() noexcept { Replace(nullptr); }
        void Reset() noexcept { Replace(nullptr); }
        // Takes a new reference to another object and drops the old one.
        void Reset(T* pointer) noexcept
        {
            if (pointer != nullptr)
                Counter::AddRef(pointer);
            Replace(pointer);
        }

        // Takes over a reference that was already counted (no count change).
        [[nodiscard]] static RCPtr Adopt(T* pointer) noexcept
        {
            RCPtr result;
            result.m_pointer = pointer;
            return result;
        }
        // Gives up the reference without dropping it; the holder is null afterwards.
        [[nodiscard]] T* Detach() noexcept
        {
            T* pointer = m_pointer;
            m_pointer = nullptr;
            return pointer;
        }

        T* Get() const noexcept { return m_pointer; }
        T& operator*() const noexcept { return *m_pointer; }
        T* operator->() const noexcept { return m_pointer; }
        explicit operator bool() const noexcept { return m_pointer != nullptr; }
        bool IsNull() const noexcept { return m_pointer == nullptr; }

        void Swap(RCPtr& other) noexcept { std::swap(m_pointer, other.m_pointer); }

        friend bool operator==(const RCPtr& a, const RCPtr& b) noexcept { return a.m_pointer == b.m_pointer; }
        friend bool operator==(const RCPtr& a, decltype(nullptr)) noexcept { return a.m_pointer == nullptr; }
        friend bool operator==(const RCPtr& a, const T* b) noexcept { return a.m_pointer == b; }

    private:
        // Stores an already-counted pointer, then drops the old reference.
        void Replace(T* pointer) noexcept
        {
            T* old = m_pointer;
            m_pointer = pointer;
            if (old != nullptr)
                Counter::Release(old);
        }

        T* m_pointer = nullptr;
    };

    // A new counted object held by one RCPtr (count 1).
    template <typename T, typename... A>
    RCPtr<T> MakeRCPtr(A&&... arguments)
    {
        return RCPtr<T>(new T(std::forward<A>(arguments)...));
    }

    // One COM interface pointer. Copies add a reference with AddRef; Reset and
    // destruction call the interface's Release and null the pointer.
    template <typename Interface>
    class ComPtr
    {
    public:
        constexpr ComPtr() noexcept = default;
        constexpr ComPtr(decltype(nullptr)) noexcept {}
        // Takes over a reference the caller already holds (no AddRef).
        explicit ComPtr(Interface* pointer) noexcept : m_pointer(pointer) {}
        ComPtr(const ComPtr& other) noexcept : m_pointer(other.m_pointer)
        {
            if (m_pointer != nullptr)
                m_pointer->AddRef();
        }
        ComPtr(ComPtr&& other) noexcept : m_pointer(other.m_pointer) { other.m_pointer = nullptr; }
        ~ComPtr() { Reset(); }

        ComPtr& operator=(const ComPtr& other) noexcept
        {
            if (this != &other)
            {
                if (other.m_pointer != nullptr)
                    other.m_pointer->AddRef();
                Attach(other.m_pointer);
            }
            return *this;
        }
        ComPtr& operator=(ComPtr&& other) noexcept
        {
            if (this != &other)
                Attach(other.Detach());
            return *this;
        }

        // Releases the interface, if any, and nulls the pointer.
        void Reset() noexcept { Attach(nullptr); }
        // Releases the current interface and takes over an already-held reference.
        void Attach(Interface* pointer) noexcept
        {
            Interface* old = m_pointer;
            m_pointer = pointer;
            if (old != nullptr)
                old->Release();
        }
        [[nodiscard]] Interface* Detach() noexcept
        {
            Interface* pointer = m_pointer;
            m_pointer = nullptr;
            return pointer;
        }

        Interface* Get() const noexcept { return m_pointer; }
        Interface* operator->() const noexcept { return m_pointer; }
        explicit operator bool() const noexcept { return m_pointer != nullptr; }
        // For out-parameters of creating calls: releases what is held and
        // returns the address of the (now null) pointer.
        Interface** ReleaseAndGetAddressOf() noexcept
        {
            Reset();
            return &m_pointer;
        }

    private:
        Interface* m_pointer = nullptr;
    };

// windows.h defines ZeroMemory as a macro; keep it from renaming ours.
#pragma push_macro("ZeroMemory")
#undef ZeroMemory
    // Fills length bytes with 0. A file that includes windows.h sees the
    // system's macro under this name there and uses memset instead.
    inline void ZeroMemory(void* buffer, uint64_t length) noexcept
    {
        __builtin_memset(buffer, 0, length);
    }
#pragma pop_macro("ZeroMemory")

    // Frees the C run-time heap block whose pointer is the fifth 64-bit field
    // of a five-word record, and nulls that field.
    inline void FreeOwnedBuffer(void* record) noexcept
    {
        void** field = static_cast<void**>(record) + 4;
        SystemDefaultAllocator::Free(*field);
        *field = nullptr;
    }
}
