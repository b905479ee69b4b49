#include "javascript/runtime/PrimitiveString.h"

#include "core/Exception.h"
#include "core/HashMap.h"

#include <new>

namespace javascript
{
    namespace
    {
        const wchar_t* AsWide(const char16_t* units) noexcept { return reinterpret_cast<const wchar_t*>(units); }

        PrimitiveString* AllocateStringOrThrow(const char16_t* units, uint64_t length)
        {
            PrimitiveString* string = new (std::nothrow) PrimitiveString(units, length);
            if (string == nullptr)
                core::detail::ThrowOutOfMemory();
            return string;
        }

        // Concatenations shorter than this copy both texts into a flat string.
        constexpr uint64_t ConcatFlatLimit = 256;
    }

    uint32_t HashUtf16(const char16_t* units, uint64_t length) noexcept
    {
        uint32_t hash = 0x811C9DC5u;
        for (uint64_t i = 0; i < length; ++i)
        {
            const uint32_t unit = units[i];
            hash = (hash ^ core::HashUInt32(unit & 0xFF)) * 0x01000193u;
            hash = (hash ^ core::HashUInt32(unit >> 8)) * 0x01000193u;
        }
        return hash;
    }

    PrimitiveString::PrimitiveString(const char16_t* units, uint64_t length) : m_ownText(AsWide(units), length) {}

    PrimitiveString::~PrimitiveString()
    {
        if (m_buffer != nullptr)
        {
            StringBuffer* buffer = m_buffer;
            m_buffer = nullptr;
            if (--buffer->count == 0)
                delete buffer;
        }
        m_twin.Release();
    }

    StringRef PrimitiveString::New(const char16_t* units, uint64_t length)
    {
        return StringRef(AllocateStringOrThrow(units, length));
    }

    StringRef PrimitiveString::NewSymbol(const char16_t* description, uint64_t length, bool hasDescription)
    {
        PrimitiveString* symbol = AllocateStringOrThrow(description, hasDescription ? length : 0);
        symbol->m_symbol = true;
        symbol->m_hasDescription = hasDescription;
        symbol->m_arrayIndex = NotAnArrayIndex;
        return StringRef(symbol);
    }

    void PrimitiveString::ComputeHash() noexcept
    {
        m_hash = HashUtf16(Data(), Length());
        m_hashValid = true;
    }

    uint32_t PrimitiveString::ComputeArrayIndex() const noexcept
    {
        if (m_symbol)
            return NotAnArrayIndex;
        const uint64_t length = Length();
        if (length == 0 || length > 10)
            return NotAnArrayIndex;
        const char16_t* units = Data();
        if (units[0] == u'0')
            return length == 1 ? 0 : NotAnArrayIndex;
        uint64_t value = 0;
        for (uint64_t i = 0; i < length; ++i)
        {
            if (units[i] < u'0' || units[i] > u'9')
                return NotAnArrayIndex;
            value = value * 10 + (units[i] - u'0');
        }
        return value < 0xFFFFFFFFu ? static_cast<uint32_t>(value) : NotAnArrayIndex;
    }

    bool PrimitiveString::Equals(PrimitiveString& other) noexcept
    {
        if (this == &other)
            return true;
        if (m_symbol || other.m_symbol)
            return false;
        if (m_owner != nullptr && m_owner == other.m_owner)
            return false;
        const uint64_t length = Length();
        if (length != other.Length())
            return false;
        if (m_hashValid && other.m_hashValid && m_hash != other.m_hash)
            return false;
        return __builtin_memcmp(Data(), other.Data(), length * sizeof(char16_t)) == 0;
    }

    bool PrimitiveString::EqualsUtf8(core::StringView text) const noexcept
    {
        if (m_symbol)
            return false;
        const char16_t* units = Data();
        const uint64_t length = Length();
        uint64_t position = 0;
        const char* cursor = text.Begin();
        const char* const end = text.End();
        while (cursor != end)
        {
            const uint32_t codePoint = core::Utf8::NextBounded(cursor, end);
            if (codePoint > 0xFFFF)
            {
                if (length - position < 2 || units[position] != 0xD800 + ((codePoint - 0x10000) >> 10) ||
                    units[position + 1] != 0xDC00 + (codePoint & 0x3FF))
                    return false;
                position += 2;
            }
            else
            {
                if (position == length || units[position] != codePoint)
                    return false;
                ++position;
            }
        }
        return position == length;
    }

    int PrimitiveString::Compare(const PrimitiveString& other) const noexcept
    {
        const char16_t* a = Data();
        const char16_t* b = other.Data();
        const uint64_t lengthA = Length();
        const uint64_t lengthB = other.Length();
        const uint64_t common = lengthA < lengthB ? lengthA : lengthB;
        for (uint64_t i = 0; i < common; ++i)
            if (a[i] != b[i])
                return a[i] < b[i] ? -1 : 1;
        return lengthA == lengthB ? 0 : (lengthA < lengthB ? -1 : 1);
    }

    core::String PrimitiveString::ToUtf8() const
    {
        const char16_t* units = Data();
        return core::Utf16ToUtf8(units, units + Length());
    }

    void PrimitiveString::Destroy(PrimitiveString* string) noexcept
    {
        if (string->m_owner != nullptr)
        {
            string->Hash();
            string->m_owner->Unlink(*string);
        }
        delete string;
    }

    StringRef NewStringFromUtf8(core::StringView text)
    {
        if (text.Length() == 0)
            return PrimitiveString::New(nullptr, 0);
        core::WideString converted = core::Utf8ToUtf16(text);
        PrimitiveString* string = new (std::nothrow) PrimitiveString();
        if (string == nullptr)
            core::detail::ThrowOutOfMemory();
        string->m_ownText = static_cast<core::WideString&&>(converted);
        return StringRef(string);
    }

    StringRef Concat(PrimitiveString& left, PrimitiveString& right)
    {
        const uint64_t leftLength = left.Length();
        const uint64_t rightLength = right.Length();
        if (leftLength == 0)
            return StringRef(&right);
        if (rightLength == 0)
            return StringRef(&left);
        const uint64_t total = leftLength + rightLength;

        if (StringBuffer* buffer = left.m_buffer; buffer != nullptr && buffer->text.Length() == leftLength)
        {
            const uint64_t room = buffer->text.IsInline() ? core::WideString::InlineCapacity
                                                          : buffer->text.Capacity() - 1;
            if (room >= total)
            {
                // Left is the buffer's newest prefix: the right text goes after
                // it in place and the result is the longer prefix.
                PrimitiveString* result = new (std::nothrow) PrimitiveString();
                if (result == nullptr)
                    core::detail::ThrowOutOfMemory();
                buffer->text.Append(AsWide(right.Data()), rightLength);
                ++buffer->count;
                result->m_buffer = buffer;
                result->m_prefixLength = total;
                return StringRef(result);
            }
        }

        if (total < ConcatFlatLimit)
        {
            char16_t units[ConcatFlatLimit];
            __builtin_memcpy(units, left.Data(), leftLength * sizeof(char16_t));
            __builtin_memcpy(units + leftLength, right.Data(), rightLength * sizeof(char16_t));
            return PrimitiveString::New(units, total);
        }

        // A left side that already grew by concatenation is likely to grow
        // again: leave room to double.
        uint64_t extra = 0;
        if (left.m_buffer != nullptr && total < PrimitiveString::MaxLength)
            extra = total < PrimitiveString::MaxLength - total ? total : PrimitiveString::MaxLength - total;
        StringBuffer* buffer = new (std::nothrow) StringBuffer();
        if (buffer == nullptr)
            core::detail::ThrowOutOfMemory();
        PrimitiveString* result = nullptr;
        try
        {
            buffer->text.Reserve(total + extra);
            buffer->text.Append(AsWide(left.Data()), leftLength);
            buffer->text.Append(AsWide(right.Data()), rightLength);
            result = new (std::nothrow) PrimitiveString();
            if (result == nullptr)
                core::detail::ThrowOutOfMemory();
        }
        catch (...)
        {
            delete buffer;
            throw;
        }
        buffer->count = 1;
        result->m_buffer = buffer;
        result->m_prefixLength = total;
        return StringRef(result);
    }

    AtomTable::~AtomTable()
    {
        for (uint64_t b = 0; b < m_bucketCount; ++b)
            for (Node* node = m_buckets[b]; node != nullptr; node = node->next)
                node->atom->m_owner = nullptr;
        DestroyNodes();
    }

    void AtomTable::DestroyNodes() noexcept
    {
        for (uint64_t b = 0; b < m_bucketCount; ++b)
        {
            Node* node = m_buckets[b];
            while (node != nullptr)
            {
                Node* next = node->next;
                delete node;
                node = next;
            }
        }
        core::detail::FreeBuckets(m_buckets);
        m_buckets = nullptr;
        m_bucketCount = 0;
        m_count = 0;
    }

    PrimitiveString* AtomTable::Find(const char16_t* units, uint64_t length, uint32_t hash) const noexcept
    {
        if (m_bucketCount == 0)
            return nullptr;
        for (Node* node = m_buckets[hash & (m_bucketCount - 1)]; node != nullptr; node = node->next)
            if (node->hash == hash && node->length == length &&
                __builtin_memcmp(node->text, units, length * sizeof(char16_t)) == 0)
                return node->atom;
        return nullptr;
    }

    void AtomTable::Insert(PrimitiveString& string)
    {
        const uint32_t hash = string.Hash();
        if (Find(string.Data(), string.Length(), hash) != nullptr)
            throw core::ElementAlreadyExists();
        const uint64_t wanted = core::HashTableCapacity(m_count + 1);
        if (m_bucketCount < wanted)
        {
            Node** fresh = static_cast<Node**>(core::detail::AllocateBuckets(wanted));
            if (m_count != 0)
            {
                for (uint64_t b = 0; b < m_bucketCount; ++b)
                {
                    Node* node = m_buckets[b];
                    while (node != nullptr)
                    {
                        Node* next = node->next;
                        Node*& head = fresh[node->hash & (wanted - 1)];
                        node->next = head;
                        head = node;
                        node = next;
                    }
                }
            }
            core::detail::FreeBuckets(m_buckets);
            m_buckets = fresh;
            m_bucketCount = wanted;
        }
        Node* node = new (std::nothrow) Node{string.Data(), string.Length(), hash, &string, nullptr};
        if (node == nullptr)
            core::detail::ThrowOutOfMemory();
        Node*& head = m_buckets[hash & (m_bucketCount - 1)];
        node->next = head;
        head = node;
        ++m_count;
        string.m_owner = this;
    }

    void AtomTable::Unlink(PrimitiveString& string) noexcept
    {
        if (m_bucketCount == 0)
            return;
        Node** link = &m_buckets[string.m_hash & (m_bucketCount - 1)];
        for (Node* node = *link; node != nullptr; link = &node->next, node = node->next)
            if (node->atom == &string)
            {
                *link = node->next;
                delete node;
                --m_count;
                return;
            }
    }

    StringRef AtomTable::Intern(const char16_t* units, uint64_t length)
    {
        const uint32_t hash = HashUtf16(units, length);
        if (PrimitiveString* atom = Find(units, length, hash))
            return StringRef(atom);
        StringRef string = PrimitiveString::New(units, length);
        string->m_hash = hash;
        string->m_hashValid = true;
        Insert(*string);
        return string;
    }

    StringRef AtomTable::Intern(core::StringView utf8)
    {
        const core::WideString units = core::Utf8ToUtf16(utf8);
        return Intern(reinterpret_cast<const char16_t*>(units.Data()), units.Length());
    }

    StringRef AtomTable::AdoptString(PrimitiveString& string)
    {
        if (string.m_symbol || string.m_owner == this)
            return StringRef(&string);
        if (PrimitiveString* twin = string.m_twin.Get(); twin != nullptr && twin->m_owner == this)
            return StringRef(twin);
        const uint32_t hash = string.Hash();
        if (PrimitiveString* atom = Find(string.Data(), string.Length(), hash))
        {
            // Two atoms adopted into each other's runtimes would otherwise hold
            // each other as twins and never die.
            if (atom->m_twin.Get() != &string)
                string.m_twin = StringRef(atom);
            return StringRef(atom);
        }
        if (string.m_owner != nullptr)
            return Intern(string.Data(), string.Length());
        Insert(string);
        return StringRef(&string);
    }

    void Utf16Builder::AppendCodePoint(uint32_t codePoint)
    {
        if (codePoint > 0x10FFFF)
            throw core::Exception();
        if (codePoint > 0xFFFF)
        {
            const char16_t pair[2] = {static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10)),
                                      static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF))};
            Append(pair, 2);
        }
        else
        {
            m_units.PushBack(static_cast<char16_t>(codePoint));
        }
    }

    void Utf16Builder::AppendUtf8(core::StringView text)
    {
        const char* cursor = text.Begin();
        const char* const end = text.End();
        while (cursor != end)
        {
            const unsigned char byte = static_cast<unsigned char>(*cursor);
            if (byte < 0x80)
            {
                m_units.PushBack(static_cast<char16_t>(byte));
                ++cursor;
            }
            else
            {
                AppendCodePoint(core::Utf8::NextBounded(cursor, end));
            }
        }
    }

    uint64_t Utf16Builder::Insert(uint64_t position, const char16_t* first, const char16_t* last)
    {
        if (first == last)
            return position;
        char16_t* end = m_units.InsertRange(m_units.Data() + position, first, last);
        return static_cast<uint64_t>(end - m_units.Data());
    }
}
