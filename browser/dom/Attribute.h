#pragma once

// One attribute of an element: local name, value, prefix, a one-byte namespace identifier (the
// identifiers of Element.h) and the URI of a namespace outside the known ones. Kept apart from
// Element.h so that the HTML tokenizer builds its tags' attributes in this very form and an
// element takes them over whole, without a copy.

#include "core/String.h"

#include <cstdint>

namespace browser::dom
{
    // Text that is nearly always empty (an attribute's prefix and other namespace): one pointer,
    // null while empty, to a block of its length and bytes, so that the many attributes without
    // them carry 8 bytes for each rather than a whole string. Failures: core::OutOfMemory.
    class RareText
    {
    public:
        RareText() noexcept = default;
        RareText(core::StringView text) { Assign(text); }
        RareText(const core::String& text) { Assign(text.View()); }
        RareText(const char* text) { Assign(core::StringView(text)); }
        RareText(const RareText& other) { Assign(other.View()); }
        RareText(RareText&& other) noexcept : m_block(other.m_block) { other.m_block = nullptr; }
        ~RareText() { core::SystemDefaultAllocator::Free(m_block); }

        RareText& operator=(const RareText& other)
        {
            if (this != &other)
                Assign(other.View());
            return *this;
        }
        RareText& operator=(RareText&& other) noexcept
        {
            if (this != &other)
            {
                core::SystemDefaultAllocator::Free(m_block);
                m_block = other.m_block;
                other.m_block = nullptr;
            }
            return *this;
        }
        RareText& operator=(core::StringView text)
        {
            Assign(text);
            return *this;
        }
        RareText& operator=(const core::String& text)
        {
            Assign(text.View());
            return *this;
        }
        RareText& operator=(const char* text)
        {
            Assign(core::StringView(text));
            return *this;
        }

        core::StringView View() const noexcept
        {
            if (m_block == nullptr)
                return core::StringView("", "");
            return core::StringView(Bytes(m_block), Bytes(m_block) + m_block->length);
        }
        operator core::StringView() const noexcept { return View(); }
        bool IsEmpty() const noexcept { return m_block == nullptr; }
        uint64_t Length() const noexcept { return m_block == nullptr ? 0 : m_block->length; }

    private:
        // The length, then as many bytes as it asks, in one allocation.
        struct Block
        {
            uint64_t length;
        };
        static char* Bytes(Block* block) noexcept { return reinterpret_cast<char*>(block + 1); }
        static const char* Bytes(const Block* block) noexcept { return reinterpret_cast<const char*>(block + 1); }

        // The text may lie in the block replaced: the new block is made first.
        void Assign(core::StringView text)
        {
            Block* block = nullptr;
            if (!text.IsEmpty())
            {
                block = static_cast<Block*>(core::SystemDefaultAllocator::Allocate(sizeof(Block) + text.Length()));
                if (block == nullptr)
                    core::detail::ThrowOutOfMemory();
                block->length = text.Length();
                __builtin_memcpy(Bytes(block), text.Data(), text.Length());
            }
            core::SystemDefaultAllocator::Free(m_block);
            m_block = block;
        }

        Block* m_block = nullptr;
    };

    struct Attribute
    {
        core::String name; // local name
        core::String value;
        RareText prefix;
        uint8_t namespaceId = 0; // NoNamespace
        RareText namespaceURI; // only with OtherNamespace
    };
}

// Strings and one pointer each: moved by their bytes when an attribute array grows.
template <>
inline constexpr bool core::IsRelocatable<browser::dom::Attribute> = true;
