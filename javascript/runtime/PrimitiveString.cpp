/*
 * Makes, compares, joins and frees UTF-16 string records, and keeps the table that makes equal
 * texts share one atom. A record either carries its units in its own block or is a prefix of a
 * counted buffer that several concatenation results share. Blocks come from a small store of freed
 * ones before the system heap, and a string's death finds the block's size again from its length.
 * An atom points back to its table without being kept alive by it, so a dying atom unlinks itself
 * and a dying table first disowns its atoms.
 */
#include "javascript/runtime/PrimitiveString.h"

#include "core/Exception.h"
#include "core/HashMap.h"
#include "core/KeyedHash.h"
#include "core/SpinLock.h"

#include <new>

namespace javascript
{
    namespace
    {
        // Holds only where wchar_t is 16 bits wide, as on Windows: the wide string class then
        // stores the same units as char16_t.
        const wchar_t* AsWide(const char16_t* units) noexcept { return reinterpret_cast<const wchar_t*>(units); }

        // Concatenations shorter than this copy both texts into a flat string.
        constexpr uint64_t ConcatFlatLimit = 256;
    }

    namespace string_blocks
    {
        // Small string records are made and dropped by the million (a
        // concatenation, a number's text): a few freed blocks of each size
        // are kept for reuse so that the system heap is not asked each time.
        // One process-wide store behind a lock that is only tried: a thread
        // that finds it taken uses the system heap (thread-local storage
        // costs more than the heap under this toolchain). The kept blocks,
        // at most about 130 KiB, live as long as the process.
        constexpr uint64_t Step = 16;
        constexpr uint64_t LargestKept = 256;
        constexpr uint32_t KeptPerClass = 64;

        // The link lies in the freed block's own first bytes, so the lists need no memory of their
        // own; the smallest class, 16 bytes, has room for it.
        struct FreeBlock
        {
            FreeBlock* next;
        };

        // Both arrays are indexed by ClassOf, which gives 1 to 16 for sizes of 1 to 256 bytes,
        // hence one entry more than LargestKept / Step.
        struct KeptBlocks
        {
            core::SpinLock lock;
            uint32_t counts[LargestKept / Step + 1] = {};
            FreeBlock* heads[LargestKept / Step + 1] = {};
        };

        // Initialised at compile time, so strings can be made while other globals are still being
        // constructed.
        constinit KeptBlocks g_kept;

        // Rounds up to whole steps: 16 bytes are class 1, 17 bytes class 2.
        uint64_t ClassOf(uint64_t bytes) noexcept { return (bytes + Step - 1) / Step; }

        // Returns null when the heap refuses; the callers decide whether to try again or throw.
        void* Allocate(uint64_t bytes) noexcept
        {
            if (bytes > LargestKept)
                return ::operator new(bytes, std::nothrow);
            const uint64_t sizeClass = ClassOf(bytes);
            if (g_kept.lock.TryLock())
            {
                FreeBlock* block = g_kept.heads[sizeClass];
                if (block != nullptr)
                {
                    g_kept.heads[sizeClass] = block->next;
                    --g_kept.counts[sizeClass];
                }
                g_kept.lock.Unlock();
                if (block != nullptr)
                    return block;
            }
            // Asks for the full size of the class, not just the bytes wanted: the block may later
            // be handed to a larger request of the same class. A request for 50 bytes gets 64, and
            // so can serve one for 60.
            return ::operator new(sizeClass * Step, std::nothrow);
        }

        // The byte count must fall in the same class as at allocation, or the block would be
        // listed under a size it does not have. When the lock is taken or the class is full, the
        // block goes back to the system heap.
        void Free(void* block, uint64_t bytes) noexcept
        {
            if (bytes <= LargestKept && g_kept.lock.TryLock())
            {
                const uint64_t sizeClass = ClassOf(bytes);
                const bool kept = g_kept.counts[sizeClass] < KeptPerClass;
                if (kept)
                {
                    FreeBlock* freed = static_cast<FreeBlock*>(block);
                    freed->next = g_kept.heads[sizeClass];
                    g_kept.heads[sizeClass] = freed;
                    ++g_kept.counts[sizeClass];
                }
                g_kept.lock.Unlock();
                if (kept)
                    return;
            }
            ::operator delete(block);
        }

        // The record, its units and one more unit for the terminating zero, all in one block.
        // Allocation and release both use this sum, so they must agree on the length.
        uint64_t OwnBlockBytes(uint64_t length) noexcept
        {
            return sizeof(PrimitiveString) + (length + 1) * sizeof(char16_t);
        }
    }

    uint32_t HashUtf16(const char16_t* units, uint64_t length) noexcept
    {
        return core::KeyedHashBytes(units, length * sizeof(char16_t));
    }

    uint32_t HashUtf16(const core::detail::SipKey& key, const char16_t* units, uint64_t length) noexcept
    {
        return core::detail::KeyedHashBytesUnder(key, units, length * sizeof(char16_t));
    }

    namespace detail
    {
        // Hook for a collection that may free memory; while it is null, a refused block is not
        // asked for again.
        bool (*CollectForRefusedStringBlock)() noexcept = nullptr;
    }

    namespace
    {
        // After a text's block was refused: whether this thread's dropped cycles were collected,
        // for the block to be asked for once more.
        bool CollectedForRefusedText() noexcept
        {
            bool (*const collect)() noexcept = __atomic_load_n(&detail::CollectForRefusedStringBlock, __ATOMIC_RELAXED);
            return collect != nullptr && collect();
        }

        // Runs the growth (which leaves its text unchanged when refused) and, refused, once more
        // after a collection: what the script dropped may make the room.
        template <typename Work>
        void GrowText(Work&& work)
        {
            // The work may run twice, so it must have no lasting effect when it throws bad_alloc.
            // A second refusal goes on to the caller, as does a first one when nothing was
            // collected.
            try
            {
                work();
            }
            catch (const std::bad_alloc&)
            {
                if (!CollectedForRefusedText())
                    throw;
                work();
            }
        }
    }

    // The units are left unset apart from the terminating zero: the caller must fill all of them
    // before the string is read. The result is a bare pointer, for the caller to wrap in a
    // StringRef.
    PrimitiveString* PrimitiveString::AllocateOwn(uint64_t length)
    {
        // The largest length for which the size sum does not wrap; beyond it a small block would
        // be allocated for a huge text.
        if (length > (UINT64_MAX - sizeof(PrimitiveString)) / sizeof(char16_t) - 1)
            core::detail::ThrowOutOfMemory();
        void* block = string_blocks::Allocate(string_blocks::OwnBlockBytes(length));
        // Refused: what the script dropped may make the room.
        if (block == nullptr && CollectedForRefusedText())
            block = string_blocks::Allocate(string_blocks::OwnBlockBytes(length));
        if (block == nullptr)
            core::detail::ThrowOutOfMemory();
        PrimitiveString* string = ::new (block) PrimitiveString();
        char16_t* units = string->OwnUnits();
        units[length] = 0;
        string->m_units = units;
        string->m_length = length;
        return string;
    }

    // The caller makes sure that the buffer holds, or is about to hold, at least this many units.
    // The record is allocated before the buffer is counted, so a refusal leaves the buffer as it
    // was.
    PrimitiveString* PrimitiveString::AllocatePrefix(StringBuffer* buffer, uint64_t length)
    {
        void* block = string_blocks::Allocate(sizeof(PrimitiveString));
        if (block == nullptr)
            core::detail::ThrowOutOfMemory();
        PrimitiveString* string = ::new (block) PrimitiveString();
        ++buffer->count;
        string->m_buffer = buffer;
        // Points straight into the buffer's text, which therefore must not move while a prefix of
        // it lives.
        string->m_units = reinterpret_cast<const char16_t*>(buffer->text.Data());
        string->m_length = length;
        return string;
    }

    // Drops what the record refers to, but not the record's block, which Destroy and
    // DiscardWriting hand back after calling this. The last prefix to go deletes the shared
    // buffer.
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
        PrimitiveString* string = AllocateOwn(length);
        // An empty text may come with a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (length != 0)
            __builtin_memcpy(string->OwnUnits(), units, length * sizeof(char16_t));
        return StringRef(string);
    }

    // Starts a string whose final length is not yet known: the caller writes at most capacity
    // units into room, then passes the string to either FinishWriting or DiscardWriting. Until
    // then the record's length is the capacity.
    PrimitiveString* PrimitiveString::StartWriting(uint64_t capacity, char16_t*& room)
    {
        PrimitiveString* string = AllocateOwn(capacity);
        room = string->OwnUnits();
        return string;
    }

    // Takes the string over in every case, also when it throws. The length must not exceed the
    // capacity given to StartWriting.
    StringRef PrimitiveString::FinishWriting(PrimitiveString* string, uint64_t length)
    {
        // The block's size is found again from the length when the string dies: a block kept
        // for reuse by size must keep its length, a larger one may be cut short where it lies.
        const uint64_t capacity = string->m_length;
        // With a capacity of 1000, a length of 600 is cut in place, while 400 is copied to a block
        // of its own, so that a string does not hold on to more than about twice the room it
        // needs.
        if (length == capacity ||
            (length >= capacity / 2 && string_blocks::OwnBlockBytes(length) > string_blocks::LargestKept))
        {
            string->OwnUnits()[length] = 0;
            string->m_length = length;
            return StringRef(string);
        }
        StringRef exact;
        try
        {
            // The copy is made first, since it reads from the old block; if it is refused, the old
            // block is still freed before the exception goes on.
            exact = New(string->OwnUnits(), length);
        }
        catch (...)
        {
            DiscardWriting(string);
            throw;
        }
        DiscardWriting(string);
        return exact;
    }

    void PrimitiveString::DiscardWriting(PrimitiveString* string) noexcept
    {
        // The size is read before the destructor ends the record's life, and relies on the length
        // still being the full capacity.
        const uint64_t bytes = string_blocks::OwnBlockBytes(string->m_length);
        string->~PrimitiveString();
        string_blocks::Free(string, bytes);
    }

    // A symbol is a string record whose text is only its description. The flag tells a missing
    // description from an empty one, as both have length zero.
    StringRef PrimitiveString::NewSymbol(const char16_t* description, uint64_t length, bool hasDescription)
    {
        if (!hasDescription)
            length = 0;
        PrimitiveString* symbol = AllocateOwn(length);
        if (length != 0)
            __builtin_memcpy(symbol->OwnUnits(), description, length * sizeof(char16_t));
        symbol->m_symbol = true;
        symbol->m_hasDescription = hasDescription;
        // A symbol described as "5" must not pass for the array index 5.
        symbol->m_arrayIndex = NotAnArrayIndex;
        return StringRef(symbol);
    }

    void PrimitiveString::ComputeHash() noexcept
    {
        m_hash = HashUtf16(Data(), Length());
        m_hashValid = true;
    }

    // Accepts only the canonical decimal form, so that "7" is an index but "07", "+7" and "7.0"
    // are not.
    uint32_t PrimitiveString::ComputeArrayIndex() const noexcept
    {
        if (m_symbol)
            return NotAnArrayIndex;
        const uint64_t length = Length();
        // The largest index, 4294967294, has ten digits; the limit also keeps the sum below far
        // from overflowing 64 bits.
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
        // 2^32 - 1 itself is excluded: in the language it can be an array's length but not an
        // index.
        return value < 0xFFFFFFFFu ? static_cast<uint32_t>(value) : NotAnArrayIndex;
    }

    // Cheap tests come first, and the units are compared only when none of them decides.
    bool PrimitiveString::Equals(PrimitiveString& other) noexcept
    {
        if (this == &other)
            return true;
        // Symbols are equal by identity alone, whatever their descriptions, and identity was
        // tested above.
        if (m_symbol || other.m_symbol)
            return false;
        // A table holds one atom for each text, so two different atoms of the same table cannot
        // have equal texts.
        if (m_owner != nullptr && m_owner == other.m_owner)
            return false;
        const uint64_t length = Length();
        if (length != other.Length())
            return false;
        // Different hashes prove different texts, but equal ones prove nothing, so the units are
        // still compared.
        if (m_hashValid && other.m_hashValid && m_hash != other.m_hash)
            return false;
        return __builtin_memcmp(Data(), other.Data(), length * sizeof(char16_t)) == 0;
    }

    // Decodes the UTF-8 text step by step against the units, without allocating. The position
    // never passes the length, so the subtraction below cannot wrap.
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
                // Above U+FFFF the string must hold a surrogate pair: U+1F600 has to match 0xD83D
                // followed by 0xDE00.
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
        // Units left over mean that the UTF-8 text was only a prefix of this string.
        return position == length;
    }

    // Orders by code unit, not by code point: U+1F600 starts with 0xD83D and so sorts before
    // U+FFFD. A byte comparison would not do, since on a little-endian machine 0x0100 would come
    // before 0x00FF.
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
        // An atom leaves its table before its memory goes, because the table's node points at both
        // the record and its units. Unlink picks the bucket from the stored hash, so the hash has
        // to be there first.
        if (string->m_owner != nullptr)
        {
            string->Hash();
            string->m_owner->Unlink(*string);
        }
        // Found before the destructor clears the buffer pointer: a prefix has only the bare record
        // as its block, while other strings have their units behind it.
        const uint64_t bytes =
            string->m_buffer != nullptr ? sizeof(PrimitiveString) : string_blocks::OwnBlockBytes(string->m_length);
        string->~PrimitiveString();
        string_blocks::Free(string, bytes);
    }

    StringRef NewStringFromUtf8(core::StringView text)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.Begin());
        const uint64_t length = text.Length();
        uint64_t ascii = 0;
        while (ascii < length && bytes[ascii] < 0x80)
            ++ascii;
        if (ascii == length)
        {
            // ASCII (most names and numbers): one unit a byte, straight into the string.
            PrimitiveString* string = PrimitiveString::AllocateOwn(length);
            char16_t* units = string->OwnUnits();
            for (uint64_t i = 0; i < length; ++i)
                units[i] = bytes[i];
            return StringRef(string);
        }
        // Anything beyond ASCII is decoded into a temporary first, as its number of units is not
        // known from the byte count: the two bytes of U+00E9 make one unit, the four of U+1F600
        // make two.
        const core::WideString converted = core::Utf8ToUtf16(text);
        return PrimitiveString::New(reinterpret_cast<const char16_t*>(converted.Data()), converted.Length());
    }

    // Tries the cheapest way first: share a side when the other is empty, extend left's buffer in
    // place, copy short texts flat, and only then start a new shared buffer. Repeated appending to
    // one string thus avoids copying the whole text each time.
    StringRef Concat(PrimitiveString& left, PrimitiveString& right)
    {
        const uint64_t leftLength = left.Length();
        const uint64_t rightLength = right.Length();
        if (leftLength == 0)
            return StringRef(&right);
        if (rightLength == 0)
            return StringRef(&left);
        const uint64_t total = leftLength + rightLength;

        // Only a prefix that covers the whole buffer may be extended. If a 300-unit string was
        // extended by one unit, the buffer holds 301, and a second concatenation onto the 300-unit
        // string must not write over that unit.
        if (StringBuffer* buffer = left.m_buffer; buffer != nullptr && buffer->text.Length() == leftLength)
        {
            // One unit of the heap capacity is set aside for the terminating zero.
            const uint64_t room = buffer->text.IsInline() ? core::WideString::InlineCapacity
                                                          : buffer->text.Capacity() - 1;
            // The append must fit without reallocation, as older prefixes point into this memory.
            if (room >= total)
            {
                // Left is the buffer's newest prefix: the right text goes after
                // it in place and the result is the longer prefix.
                PrimitiveString* result = PrimitiveString::AllocatePrefix(buffer, total);
                buffer->text.Append(AsWide(right.Data()), rightLength);
                return StringRef(result);
            }
        }

        if (total < ConcatFlatLimit)
        {
            PrimitiveString* result = PrimitiveString::AllocateOwn(total);
            __builtin_memcpy(result->OwnUnits(), left.Data(), leftLength * sizeof(char16_t));
            __builtin_memcpy(result->OwnUnits() + leftLength, right.Data(), rightLength * sizeof(char16_t));
            return StringRef(result);
        }

        // A left side that already grew by concatenation is likely to grow
        // again: leave room to double.
        uint64_t extra = 0;
        // A result of 300 units whose left side was already a prefix reserves 600. The extra is
        // cut so that the reservation does not pass MaxLength, and both comparisons avoid a
        // subtraction that would wrap.
        if (left.m_buffer != nullptr && total < PrimitiveString::MaxLength)
            extra = total < PrimitiveString::MaxLength - total ? total : PrimitiveString::MaxLength - total;
        StringBuffer* buffer = new (std::nothrow) StringBuffer();
        if (buffer == nullptr)
            core::detail::ThrowOutOfMemory();
        PrimitiveString* result = nullptr;
        try
        {
            // Only the reservation is retried after a collection; the two appends then fit in the
            // room it made.
            GrowText([&] { buffer->text.Reserve(total + extra); });
            buffer->text.Append(AsWide(left.Data()), leftLength);
            buffer->text.Append(AsWide(right.Data()), rightLength);
            // Made last, because it records the address of the text, which the reservation may
            // have moved.
            result = PrimitiveString::AllocatePrefix(buffer, total);
        }
        catch (...)
        {
            // No prefix counts the buffer yet when something above throws, so nothing else would
            // delete it.
            delete buffer;
            throw;
        }
        return StringRef(result);
    }

    AtomTable::~AtomTable()
    {
        // The held lists' atoms are freed as their last counts go, while the table still knows them.
        m_fixedLists.Clear();
        // Atoms still referenced elsewhere outlive the table; without an owner they will not try
        // to unlink themselves from it when they die.
        for (uint64_t b = 0; b < m_bucketCount; ++b)
            for (Node* node = m_buckets[b]; node != nullptr; node = node->next)
                node->atom->m_owner = nullptr;
        DestroyNodes();
    }

    // A list is recognised by the address of its array, not by its words, so the array must stay
    // in place with the same contents. The table holds a count on these atoms, which keeps them
    // alive until it is destroyed.
    const StringRef* AtomTable::InternFixedList(const char* const* texts, uint32_t count)
    {
        for (uint64_t i = 0; i < m_fixedLists.Count(); ++i)
            if (m_fixedLists[i].texts == texts)
                return m_fixedLists[i].atoms.Data();
        FixedList list;
        list.texts = texts;
        list.atoms.Reserve(count);
        for (uint32_t i = 0; i < count; ++i)
            list.atoms.PushBack(Intern(core::StringView(texts[i])));
        m_fixedLists.PushBack(std::move(list));
        return m_fixedLists[m_fixedLists.Count() - 1].atoms.Data();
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

    // Returns the atom without adding a count, or null. The hash must be that of the given units;
    // it picks the bucket and spares most comparisons of text.
    PrimitiveString* AtomTable::Find(const char16_t* units, uint64_t length, uint32_t hash) const noexcept
    {
        // With no buckets the mask below would wrap to all ones and index a null array.
        if (m_bucketCount == 0)
            return nullptr;
        for (Node* node = m_buckets[hash & (m_bucketCount - 1)]; node != nullptr; node = node->next)
            if (node->hash == hash && node->length == length &&
                __builtin_memcmp(node->text, units, length * sizeof(char16_t)) == 0)
                return node->atom;
        return nullptr;
    }

    // Makes this very string the atom for its text. It must not belong to another table, since a
    // string records a single owner; a text that is already present throws.
    void AtomTable::Insert(PrimitiveString& string)
    {
        const uint32_t hash = string.Hash();
        if (Find(string.Data(), string.Length(), hash) != nullptr)
            throw core::ElementAlreadyExists();
        const uint64_t wanted = core::HashTableCapacity(m_count + 1);
        if (m_bucketCount < wanted)
        {
            // The new array is allocated before anything is changed, so a refusal leaves the table
            // whole. The nodes are then relinked rather than copied, which cannot fail.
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
        // The node borrows the string's units and holds no count, which works because Destroy
        // unlinks an atom before freeing it.
        Node* node = new (std::nothrow) Node{string.Data(), string.Length(), hash, &string, nullptr};
        if (node == nullptr)
            core::detail::ThrowOutOfMemory();
        Node*& head = m_buckets[hash & (m_bucketCount - 1)];
        node->next = head;
        head = node;
        ++m_count;
        // Set last, so that a string whose insertion failed does not claim to be in the table.
        string.m_owner = this;
    }

    void AtomTable::Unlink(PrimitiveString& string) noexcept
    {
        if (m_bucketCount == 0)
            return;
        // Follows the link that points to each node, so that the first node of a bucket and a
        // later one are removed in the same way. The match is by address, not by text.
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
        // The hash is stored along with its flag before Insert, which asks the string for it.
        string->m_hash = hash;
        string->m_hashValid = true;
        Insert(*string);
        return string;
    }

    StringRef AtomTable::Intern(core::StringView utf8)
    {
        // The names that the engine interns by their UTF-8 text (a parser's fifty words at each
        // start, the builtins' names) are short ASCII: widened on the stack, with no allocation.
        constexpr uint64_t ShortName = 64;
        if (utf8.Length() <= ShortName)
        {
            char16_t narrow[ShortName];
            // Gathers the bits of all bytes: the result stays below 0x80 only if each byte is
            // ASCII. Otherwise the widened units are dropped and the text is decoded properly
            // below.
            unsigned char high = 0;
            for (uint64_t i = 0; i < utf8.Length(); ++i)
            {
                const unsigned char c = static_cast<unsigned char>(utf8.Data()[i]);
                high |= c;
                narrow[i] = c;
            }
            if (high < 0x80)
                return Intern(narrow, utf8.Length());
        }
        const core::WideString units = core::Utf8ToUtf16(utf8);
        return Intern(reinterpret_cast<const char16_t*>(units.Data()), units.Length());
    }

    // Gives this table's atom for a string that may be plain, a symbol, or an atom of another
    // table. Symbols come back as they are, since their identity is what counts.
    StringRef AtomTable::AdoptString(PrimitiveString& string)
    {
        if (string.m_symbol || string.m_owner == this)
            return StringRef(&string);
        // The twin remembers an earlier answer and saves the lookup. Its owner is checked because
        // it may be an atom of another table, or of one that has since gone.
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
        // An atom of another table cannot join this one as well, so this table gets a copy; a
        // plain string becomes the atom itself.
        if (string.m_owner != nullptr)
            return Intern(string.Data(), string.Length());
        Insert(string);
        return StringRef(&string);
    }

    // U+1F600 becomes 0xD83D and 0xDE00. Code points up to U+FFFF go in as one unit, lone
    // surrogates included, since script strings may hold them.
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
            Append(static_cast<char16_t>(codePoint));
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
                Append(static_cast<char16_t>(byte));
                ++cursor;
            }
            else
            {
                AppendCodePoint(core::Utf8::NextBounded(cursor, end));
            }
        }
    }

    void Utf16Builder::AppendGrowing(char16_t unit)
    {
        GrowText([&] { m_units.PushBack(unit); });
    }

    // Inserts before the given position and returns an index rather than a pointer, because growth
    // may move the units. The insertion point is worked out inside the retried step for the same
    // reason.
    uint64_t Utf16Builder::Insert(uint64_t position, const char16_t* first, const char16_t* last)
    {
        if (first == last)
            return position;
        char16_t* end = nullptr;
        GrowText([&] { end = m_units.InsertRange(m_units.Data() + position, first, last); });
        return static_cast<uint64_t>(end - m_units.Data());
    }
}
