#pragma once

// browser::css::NodeList<T>: a core::Array<T> that a class T may hold of its
// own type (tree nodes: component values, math expressions, query nodes).
// core::Array needs a complete element type where it is named; this holder
// names it only inside member functions, which are instantiated once T is
// complete. Same operations and failures as core::Array (core::OutOfMemory).

#include "core/Array.h"

#include <cstdint>
#include <new>
#include <utility>

namespace browser::css
{
    template <typename T>
    class NodeList
    {
    public:
        NodeList() noexcept
        {
            static_assert(sizeof(core::Array<T>) == sizeof(m_bytes) && alignof(core::Array<T>) <= 8);
            new (m_bytes) core::Array<T>();
        }
        NodeList(const NodeList& other) { new (m_bytes) core::Array<T>(other.Items()); }
        NodeList(NodeList&& other) noexcept { new (m_bytes) core::Array<T>(std::move(other.Items())); }
        NodeList(core::Array<T>&& items) noexcept { new (m_bytes) core::Array<T>(std::move(items)); }
        ~NodeList() { Items().~Array(); }
        NodeList& operator=(const NodeList& other)
        {
            Items() = other.Items();
            return *this;
        }
        NodeList& operator=(NodeList&& other) noexcept
        {
            Items() = std::move(other.Items());
            return *this;
        }

        core::Array<T>& Items() noexcept { return *std::launder(reinterpret_cast<core::Array<T>*>(m_bytes)); }
        const core::Array<T>& Items() const noexcept
        {
            return *std::launder(reinterpret_cast<const core::Array<T>*>(m_bytes));
        }
        operator core::Array<T>&() noexcept { return Items(); }
        operator const core::Array<T>&() const noexcept { return Items(); }

        uint64_t Count() const noexcept { return Items().Count(); }
        bool IsEmpty() const noexcept { return Items().IsEmpty(); }
        T& operator[](uint64_t i) noexcept { return Items()[i]; }
        const T& operator[](uint64_t i) const noexcept { return Items()[i]; }
        T* begin() noexcept { return Items().begin(); }
        T* end() noexcept { return Items().end(); }
        const T* begin() const noexcept { return Items().begin(); }
        const T* end() const noexcept { return Items().end(); }
        T& PushBack(const T& value) { return Items().PushBack(value); }
        T& PushBack(T&& value) { return Items().PushBack(std::move(value)); }
        void Reserve(uint64_t n) { Items().Reserve(n); }
        void Clear() noexcept { Items().Clear(); }
        void RemoveAt(uint64_t i) { Items().RemoveAt(i); }

    private:
        alignas(8) unsigned char m_bytes[24];
    };
}
