#pragma once

// core::Function<R(Args...)>: a type-erased callable in 32 bytes. Callables of
// up to three words (a table pointer plus two captured words, or a plain
// function pointer) live inline in the 31 storage bytes; larger ones live on
// the heap and the storage holds their pointer. The last byte says which.
// Copies keep the source's placement; a move leaves the source empty.

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace core
{
    template <typename Signature>
    class Function;

    namespace detail
    {
        // Raises core::FunctionNotCopyable (kept out of line so that this
        // header need not pull in the exception family).
        [[noreturn]] void ThrowFunctionNotCopyable();

        // Bytes of a function's inline storage (the object's table pointer included).
        inline constexpr uint64_t FunctionStorageSize = 31;

        // True when a callable object of type T is placed in a function's own storage.
        template <typename T>
        inline constexpr bool PlacedInline = sizeof(T) <= FunctionStorageSize && alignof(T) <= 8 &&
                                             std::is_nothrow_move_constructible_v<T>;

        // The base of every callable object a function holds. Its table:
        // destructor, Invoke, CopyInto, Clone, MoveInto.
        template <typename R, typename... Args>
        class FunctionBase
        {
        public:
            virtual ~FunctionBase() = default;
            virtual R Invoke(Args&&... args) = 0;
            // Copy-constructs this object into another function's inline storage.
            virtual void CopyInto(void* target) const = 0;
            // Copy-constructs this object on the heap.
            virtual FunctionBase* Clone() const = 0;
            // Move-constructs this object into another function's inline storage.
            virtual void MoveInto(void* target) noexcept = 0;

        protected:
            FunctionBase() noexcept = default;
            FunctionBase(const FunctionBase&) noexcept = default;
            FunctionBase& operator=(const FunctionBase&) = delete;
        };

        // Wraps one lambda or functor. One whose captures cannot be copied
        // answers CopyInto and Clone with core::FunctionNotCopyable.
        template <typename F, typename R, typename... Args>
        class CallableObject final : public FunctionBase<R, Args...>
        {
        public:
            template <typename G>
            explicit CallableObject(G&& callable) : m_callable(std::forward<G>(callable))
            {
            }
            CallableObject(const CallableObject& other) : FunctionBase<R, Args...>(), m_callable(other.m_callable) {}
            CallableObject(CallableObject&& other) noexcept(std::is_nothrow_move_constructible_v<F>)
                : FunctionBase<R, Args...>(), m_callable(std::move(other.m_callable))
            {
            }

            R Invoke(Args&&... args) override
            {
                if constexpr (std::is_void_v<R>)
                    m_callable(std::forward<Args>(args)...);
                else
                    return m_callable(std::forward<Args>(args)...);
            }

            // Only objects placed inline are copied or moved into storage. One
            // held on the heap has no such path at all: a compiler that guesses
            // the type behind a table pointer would otherwise see it built
            // into storage smaller than itself.
            void CopyInto(void* target) const override
            {
                if constexpr (!PlacedInline<CallableObject>)
                    __builtin_trap();
                else if constexpr (std::is_copy_constructible_v<F>)
                    ::new (target) CallableObject(*this);
                else
                    ThrowFunctionNotCopyable();
            }

            FunctionBase<R, Args...>* Clone() const override
            {
                if constexpr (std::is_copy_constructible_v<F>)
                    return new CallableObject(*this);
                else
                    ThrowFunctionNotCopyable();
            }

            void MoveInto(void* target) noexcept override
            {
                if constexpr (PlacedInline<CallableObject>)
                    ::new (target) CallableObject(std::move(*this));
                else
                    __builtin_trap();
            }

        private:
            F m_callable;
        };

        // Wraps a plain function pointer: the table pointer and the function pointer.
        template <typename R, typename... Args>
        class FreeFunction final : public FunctionBase<R, Args...>
        {
        public:
            using Pointer = R (*)(Args...);

            explicit FreeFunction(Pointer function) noexcept : m_function(function) {}
            FreeFunction(const FreeFunction& other) noexcept : FunctionBase<R, Args...>(), m_function(other.m_function) {}

            R Invoke(Args&&... args) override { return m_function(std::forward<Args>(args)...); }
            void CopyInto(void* target) const override { ::new (target) FreeFunction(*this); }
            FunctionBase<R, Args...>* Clone() const override { return new FreeFunction(*this); }
            void MoveInto(void* target) noexcept override { ::new (target) FreeFunction(*this); }

        private:
            Pointer m_function;
        };

    }

    template <typename R, typename... Args>
    class Function<R(Args...)>
    {
        using Base = detail::FunctionBase<R, Args...>;

    public:
        // Bytes available to an inline callable object (its table pointer included).
        static constexpr uint64_t StorageSize = detail::FunctionStorageSize;

        // True when a callable of type F would be held inline.
        template <typename F>
        static constexpr bool FitsInline = detail::PlacedInline<F>;

        Function() noexcept { SetHeapPointer(nullptr); }
        Function(decltype(nullptr)) noexcept : Function() {}

        // Wraps a lambda, functor or function pointer. A null function pointer
        // gives an empty function.
        template <typename F>
            requires(!std::is_same_v<std::remove_cvref_t<F>, Function> &&
                     std::is_invocable_r_v<R, std::decay_t<F>&, Args...>)
        Function(F&& callable)
        {
            SetHeapPointer(nullptr);
            Construct(std::forward<F>(callable));
        }

        // Inline sources copy through CopyInto, heap sources through Clone, so
        // the copy keeps the source's placement. Raises
        // core::FunctionNotCopyable for move-only callables; nothing is built then.
        Function(const Function& other)
        {
            SetHeapPointer(nullptr);
            if (other.m_inline != 0)
            {
                other.InlineObject()->CopyInto(m_storage);
                m_inline = 1;
            }
            else if (Base* source = other.HeapPointer())
            {
                SetHeapPointer(source->Clone());
            }
        }

        Function(Function&& other) noexcept
        {
            SetHeapPointer(nullptr);
            TakeFrom(other);
        }

        ~Function() { Reset(); }

        Function& operator=(const Function& other)
        {
            if (this != &other)
            {
                // Copy first: a failed copy leaves this function as it was.
                Function copy(other);
                MoveAssign(std::move(copy));
            }
            return *this;
        }

        Function& operator=(Function&& other) noexcept
        {
            MoveAssign(std::move(other));
            return *this;
        }

        Function& operator=(decltype(nullptr)) noexcept
        {
            Reset();
            return *this;
        }

        template <typename F>
            requires(!std::is_same_v<std::remove_cvref_t<F>, Function> &&
                     std::is_invocable_r_v<R, std::decay_t<F>&, Args...>)
        Function& operator=(F&& callable)
        {
            Function replacement(std::forward<F>(callable));
            MoveAssign(std::move(replacement));
            return *this;
        }

        // Destroys the callable (freeing it when it lives on the heap); the
        // function is empty afterwards.
        void Reset() noexcept
        {
            if (m_inline != 0)
            {
                InlineObject()->~Base();
                m_inline = 0;
            }
            else if (Base* object = HeapPointer())
            {
                delete object;
            }
            SetHeapPointer(nullptr);
        }

        // Reset, then take the other's callable; the other ends empty. Moving
        // a function onto itself changes nothing.
        void MoveAssign(Function&& other) noexcept
        {
            if (this == &other)
                return;
            Reset();
            TakeFrom(other);
        }

        bool IsEmpty() const noexcept { return m_inline == 0 && HeapPointer() == nullptr; }
        explicit operator bool() const noexcept { return !IsEmpty(); }
        // True when the callable lives in the function's own storage.
        bool IsInline() const noexcept { return m_inline != 0; }

        // Calls the callable; the function must not be empty (callers test first).
        R operator()(Args... args) const { return Object()->Invoke(std::forward<Args>(args)...); }
        R Invoke(Args... args) const { return Object()->Invoke(std::forward<Args>(args)...); }

        void Swap(Function& other) noexcept
        {
            Function temporary(std::move(other));
            other.TakeFrom(*this);
            TakeFrom(temporary);
        }

    private:
        template <typename F>
        void Construct(F&& callable)
        {
            using D = std::decay_t<F>;
            if constexpr (std::is_same_v<D, R (*)(Args...)>)
            {
                if (callable == nullptr)
                    return;
                using Object = detail::FreeFunction<R, Args...>;
                static_assert(FitsInline<Object>);
                ::new (static_cast<void*>(m_storage)) Object(callable);
                m_inline = 1;
            }
            else
            {
                using Object = detail::CallableObject<D, R, Args...>;
                if constexpr (FitsInline<Object>)
                {
                    ::new (static_cast<void*>(m_storage)) Object(std::forward<F>(callable));
                    m_inline = 1;
                }
                else
                {
                    SetHeapPointer(new Object(std::forward<F>(callable)));
                }
            }
        }

        // This function must be empty. Inline: MoveInto, then destroy the
        // source's object; heap: hand the pointer over. The source ends empty.
        void TakeFrom(Function& other) noexcept
        {
            if (other.m_inline != 0)
            {
                Base* source = other.InlineObject();
                source->MoveInto(m_storage);
                m_inline = 1;
                source->~Base();
                other.m_inline = 0;
                other.SetHeapPointer(nullptr);
            }
            else
            {
                SetHeapPointer(other.HeapPointer());
                other.SetHeapPointer(nullptr);
            }
        }

        Base* InlineObject() const noexcept
        {
            return std::launder(reinterpret_cast<Base*>(const_cast<unsigned char*>(m_storage)));
        }
        Base* HeapPointer() const noexcept
        {
            Base* pointer;
            __builtin_memcpy(&pointer, m_storage, sizeof(pointer));
            return pointer;
        }
        void SetHeapPointer(Base* pointer) noexcept { __builtin_memcpy(m_storage, &pointer, sizeof(pointer)); }
        Base* Object() const noexcept { return m_inline != 0 ? InlineObject() : HeapPointer(); }

        alignas(8) unsigned char m_storage[StorageSize];
        uint8_t m_inline = 0;
    };

    template <typename R, typename... Args>
    void swap(Function<R(Args...)>& a, Function<R(Args...)>& b) noexcept
    {
        a.Swap(b);
    }
}

static_assert(sizeof(core::Function<void()>) == 32, "a function is four words");
