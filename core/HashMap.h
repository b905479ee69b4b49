#pragma once

// Chained hash tables: core::HashMap<K, V> and core::HashSet<K>, both made of
// core::HashTable. A table is three words: the bucket count (a power of two,
// at least 4 while the table lives), the element count and an array of chain
// heads from the C run-time heap. Every element is a node of its own (key,
// value, next) from operator new, so node and value addresses stay put across
// growth. Tables grow before an insert would put more than 0.8 elements on a
// bucket and never shrink.
//
// Keys hash through core::HashKey<K>: strings by 32-bit FNV-1a over their
// code points, 32-bit integers by Thomas Wang's mixer, 64-bit integers and
// pointers by mixing both halves. Other key types get a specialisation from
// the code that needs them (Hash, Equal and the Lookup argument type).
//
// Iteration runs through the buckets in index order and through each chain
// from its head (the most recently linked node first); it yields the nodes,
// whose fields are `key` (and `value` in maps). Inserting invalidates
// iterators; removing invalidates only those on the removed node.

#include "core/String.h"

#include <cstdint>
#include <type_traits>
#include <utility>

namespace core
{
    // Thomas Wang's 32-bit integer hash.
    constexpr uint32_t HashUInt32(uint32_t key) noexcept
    {
        uint32_t x = (key << 15) + ~key;
        x ^= x >> 12;
        x *= 5u;
        x ^= x >> 4;
        x *= 2057u;
        x ^= x >> 16;
        return x;
    }

    // Both halves hashed and combined (symmetrically: swapping the halves
    // gives the same hash).
    constexpr uint32_t HashUInt64(uint64_t key) noexcept
    {
        return (HashUInt32(static_cast<uint32_t>(key >> 32)) ^ HashUInt32(static_cast<uint32_t>(key))) * 16777619u;
    }

    // 32-bit FNV-1a over the code points of UTF-8 text (each malformed
    // sequence counts as U+FFFD), so the hash follows the text, not its bytes.
    inline uint32_t HashString(TStringView<UTF8> text) noexcept
    {
        constexpr uint32_t Prime = 16777619u;
        uint32_t hash = 2166136261u;
        const char* cursor = text.Begin();
        const char* const end = text.End();
        while (cursor != end)
        {
            // Eight ASCII bytes at a time: each byte is its own code point.
            if (end - cursor >= 8)
            {
                uint64_t word;
                __builtin_memcpy(&word, cursor, 8);
                if ((word & 0x8080808080808080ull) == 0)
                {
                    for (int i = 0; i < 8; ++i)
                    {
                        hash = (hash ^ static_cast<uint32_t>(word & 0xFF)) * Prime;
                        word >>= 8;
                    }
                    cursor += 8;
                    continue;
                }
            }
            const uint32_t byte = static_cast<unsigned char>(*cursor);
            uint32_t codePoint;
            if (byte < 0x80)
            {
                codePoint = byte;
                ++cursor;
            }
            else
            {
                codePoint = Utf8::NextBounded(cursor, end);
            }
            hash = (hash ^ codePoint) * Prime;
        }
        return hash;
    }

    // The bucket count for n elements: the smallest power of two not below
    // floor(n * 100 / 80), and at least 4. Beyond 2^63 no count can be
    // allocated; the result then is 2^63, which Reserve refuses.
    constexpr uint64_t HashTableCapacity(uint64_t n) noexcept
    {
        // floor(100n / 80) = n + floor(n / 4), computed without overflow.
        const uint64_t quarter = n / 4;
        if (n > UINT64_MAX - quarter)
            return uint64_t(1) << 63;
        const uint64_t q = n + quarter;
        if (q <= 4)
            return 4;
        if (q > (uint64_t(1) << 63))
            return uint64_t(1) << 63;
        return uint64_t(1) << (64 - __builtin_clzll(q - 1));
    }

    namespace detail
    {
        [[noreturn]] void ThrowElementAlreadyExists();
        // n zero-filled chain heads; core::OutOfMemory when they cannot be had.
        void* AllocateBuckets(uint64_t n);
        void FreeBuckets(void* buckets) noexcept;

        // Equal byte runs of one length, compared a word at a time without a
        // library call (keys are mostly short).
        inline bool EqualBytes(const char* a, const char* b, uint64_t length) noexcept
        {
            if (length >= 8)
            {
                // Whole words, then the last word (overlapping the one before).
                const char* const lastA = a + length - 8;
                const char* const lastB = b + length - 8;
                for (; a < lastA; a += 8, b += 8)
                {
                    uint64_t wa, wb;
                    __builtin_memcpy(&wa, a, 8);
                    __builtin_memcpy(&wb, b, 8);
                    if (wa != wb)
                        return false;
                }
                uint64_t wa, wb;
                __builtin_memcpy(&wa, lastA, 8);
                __builtin_memcpy(&wb, lastB, 8);
                return wa == wb;
            }
            if (length >= 4)
            {
                uint32_t a0, b0, a1, b1;
                __builtin_memcpy(&a0, a, 4);
                __builtin_memcpy(&b0, b, 4);
                __builtin_memcpy(&a1, a + length - 4, 4);
                __builtin_memcpy(&b1, b + length - 4, 4);
                return ((a0 ^ b0) | (a1 ^ b1)) == 0;
            }
            for (uint64_t i = 0; i < length; ++i)
                if (a[i] != b[i])
                    return false;
            return true;
        }
    }

    // How a key type hashes and compares. Lookup is the argument type of
    // finding and removing (a view for strings, so that literals and views
    // need no string of their own).
    template <typename K>
    struct HashKey;

    template <typename K>
        requires(std::is_integral_v<K> && sizeof(K) <= 4)
    struct HashKey<K>
    {
        using Lookup = K;
        static uint32_t Hash(K key) noexcept { return HashUInt32(static_cast<uint32_t>(key)); }
        static bool Equal(K stored, K key) noexcept { return stored == key; }
    };

    template <typename K>
        requires(std::is_integral_v<K> && sizeof(K) == 8)
    struct HashKey<K>
    {
        using Lookup = K;
        static uint32_t Hash(K key) noexcept { return HashUInt64(static_cast<uint64_t>(key)); }
        static bool Equal(K stored, K key) noexcept { return stored == key; }
    };

    template <typename K>
        requires std::is_enum_v<K>
    struct HashKey<K>
    {
        using Lookup = K;
        static uint32_t Hash(K key) noexcept
        {
            return HashKey<std::underlying_type_t<K>>::Hash(static_cast<std::underlying_type_t<K>>(key));
        }
        static bool Equal(K stored, K key) noexcept { return stored == key; }
    };

    template <typename T>
    struct HashKey<T*>
    {
        using Lookup = T*;
        static uint32_t Hash(T* key) noexcept { return HashUInt64(reinterpret_cast<uintptr_t>(key)); }
        static bool Equal(T* stored, T* key) noexcept { return stored == key; }
    };

    // Strings compare byte for byte: texts that decode to the same code
    // points but differ in bytes share a hash and are different keys.
    template <>
    struct HashKey<TString<UTF8>>
    {
        using Lookup = TStringView<UTF8>;
        static uint32_t Hash(TStringView<UTF8> key) noexcept { return HashString(key); }
        // Requests the key's text ahead of hashing it again when a table grows.
        static void Prefetch(const TString<UTF8>& key) noexcept { __builtin_prefetch(key.Data()); }
        static bool Equal(const TString<UTF8>& stored, TStringView<UTF8> key) noexcept
        {
            const uint64_t length = key.Length();
            return stored.Length() == length && detail::EqualBytes(stored.Data(), key.Data(), length);
        }
    };

    template <>
    struct HashKey<TStringView<UTF8>>
    {
        using Lookup = TStringView<UTF8>;
        static uint32_t Hash(TStringView<UTF8> key) noexcept { return HashString(key); }
        static bool Equal(TStringView<UTF8> stored, TStringView<UTF8> key) noexcept
        {
            const uint64_t length = key.Length();
            return stored.Length() == length && detail::EqualBytes(stored.Data(), key.Data(), length);
        }
    };

    namespace detail
    {
        template <typename K, typename V>
        struct MapNode
        {
            template <typename A, typename B>
            MapNode(A&& k, B&& v, MapNode* n) : key(std::forward<A>(k)), value(std::forward<B>(v)), next(n)
            {
            }
            MapNode* Clone() const { return new MapNode(key, value, nullptr); }

            static constexpr bool Copyable = std::is_copy_constructible_v<K> && std::is_copy_constructible_v<V>;

            K key;
            V value;
            MapNode* next;
        };

        template <typename K>
        struct SetNode
        {
            template <typename A>
            SetNode(A&& k, SetNode* n) : key(std::forward<A>(k)), next(n)
            {
            }
            SetNode* Clone() const { return new SetNode(key, nullptr); }

            static constexpr bool Copyable = std::is_copy_constructible_v<K>;

            K key;
            SetNode* next;
        };
    }

    // The chained table that maps and sets share: layout, growth, lookup,
    // removal, clearing and iteration.
    template <typename Node>
    class HashTable
    {
    public:
        using NodeType = Node;
        using KeyType = decltype(Node::key);
        using Traits = HashKey<KeyType>;
        using Lookup = typename Traits::Lookup;

        template <bool Const>
        class BasicIterator
        {
            using TablePointer = std::conditional_t<Const, const HashTable*, HashTable*>;
            using NodeReference = std::conditional_t<Const, const Node&, Node&>;
            using NodePointer = std::conditional_t<Const, const Node*, Node*>;

            template <bool>
            friend class BasicIterator;

        public:
            BasicIterator() noexcept = default;
            BasicIterator(TablePointer table, uint64_t bucket, Node* node) noexcept
                : m_table(table), m_bucket(bucket), m_node(node)
            {
            }
            // A mutable iterator converts to a const one.
            template <bool OtherConst>
                requires(Const && !OtherConst)
            BasicIterator(const BasicIterator<OtherConst>& other) noexcept
                : m_table(other.m_table), m_bucket(other.m_bucket), m_node(other.m_node)
            {
            }

            NodeReference operator*() const noexcept { return *m_node; }
            NodePointer operator->() const noexcept { return m_node; }
            NodePointer GetNode() const noexcept { return m_node; }
            uint64_t Bucket() const noexcept { return m_bucket; }

            // The node's successor in its chain, else the head of the next
            // non-empty bucket, else the end.
            BasicIterator& operator++() noexcept
            {
                m_node = m_node->next;
                if (m_node == nullptr)
                {
                    ++m_bucket;
                    m_node = m_table->FirstFrom(m_bucket);
                }
                return *this;
            }
            BasicIterator operator++(int) noexcept
            {
                BasicIterator previous = *this;
                ++*this;
                return previous;
            }

            friend bool operator==(const BasicIterator& a, const BasicIterator& b) noexcept
            {
                return a.m_node == b.m_node && a.m_bucket == b.m_bucket && a.m_table == b.m_table;
            }

        private:
            TablePointer m_table = nullptr;
            uint64_t m_bucket = 0;
            Node* m_node = nullptr;
        };

        using Iterator = BasicIterator<false>;
        using ConstIterator = BasicIterator<true>;

        // No buckets until the first insert: most tables a parse makes stay
        // empty, and an allocation for each would cost more than its work.
        HashTable() noexcept = default;

        // The same bucket count and the same chains in the same order. Tables
        // of move-only keys or values are not copyable.
        HashTable(const HashTable& other)
            requires Node::Copyable
        {
            if (other.m_bucketCount == 0)
                return;
            InitBuckets(other.m_bucketCount);
            try
            {
                for (uint64_t b = 0; b < other.m_bucketCount; ++b)
                {
                    Node** tail = &m_buckets[b];
                    for (const Node* node = other.m_buckets[b]; node != nullptr; node = node->next)
                    {
                        *tail = node->Clone();
                        tail = &(*tail)->next;
                        ++m_count;
                    }
                }
            }
            catch (...)
            {
                Destroy();
                throw;
            }
        }

        // Takes all three words; the source is left without buckets (empty,
        // and usable again: its next insert allocates).
        HashTable(HashTable&& other) noexcept
            : m_bucketCount(other.m_bucketCount), m_count(other.m_count), m_buckets(other.m_buckets)
        {
            other.m_bucketCount = 0;
            other.m_count = 0;
            other.m_buckets = nullptr;
        }

        ~HashTable() { Destroy(); }

        HashTable& operator=(const HashTable& other)
            requires Node::Copyable
        {
            if (this != &other)
            {
                HashTable copy(other);
                Swap(copy);
            }
            return *this;
        }

        HashTable& operator=(HashTable&& other) noexcept
        {
            if (this != &other)
            {
                Destroy();
                m_bucketCount = other.m_bucketCount;
                m_count = other.m_count;
                m_buckets = other.m_buckets;
                other.m_bucketCount = 0;
                other.m_count = 0;
                other.m_buckets = nullptr;
            }
            return *this;
        }

        void Swap(HashTable& other) noexcept
        {
            std::swap(m_bucketCount, other.m_bucketCount);
            std::swap(m_count, other.m_count);
            std::swap(m_buckets, other.m_buckets);
        }

        uint64_t Count() const noexcept { return m_count; }
        bool IsEmpty() const noexcept { return m_count == 0; }
        uint64_t BucketCount() const noexcept { return m_bucketCount; }

        // Grows to HashTableCapacity(n) buckets when there are fewer; never
        // shrinks. Raises core::OutOfMemory, the table unchanged, when the
        // bucket array cannot be had.
        void Reserve(uint64_t n)
        {
            const uint64_t target = HashTableCapacity(n);
            if (m_bucketCount < target)
                Rehash(target);
        }

        bool Contains(Lookup key) const noexcept { return FindNode(key) != nullptr; }

        // The node with that key, or null.
        Node* FindNode(Lookup key) noexcept
        {
            if (m_count == 0)
                return nullptr;
            return FindInBucket(key, Traits::Hash(key) & (m_bucketCount - 1));
        }
        const Node* FindNode(Lookup key) const noexcept { return const_cast<HashTable*>(this)->FindNode(key); }

        // The node with that key in the chain of that bucket, or null.
        Node* FindInBucket(Lookup key, uint64_t bucket) const noexcept
        {
            for (Node* node = m_buckets[bucket]; node != nullptr; node = node->next)
                if (Traits::Equal(node->key, key))
                    return node;
            return nullptr;
        }

        // An iterator at the node with that key, or the end.
        Iterator FindIterator(Lookup key) noexcept
        {
            if (m_count != 0)
            {
                const uint64_t bucket = Traits::Hash(key) & (m_bucketCount - 1);
                if (Node* node = FindInBucket(key, bucket))
                    return Iterator(this, bucket, node);
            }
            return end();
        }

        // Unlinks and destroys the node with that key; false (and nothing
        // changed) when the key is absent.
        bool Remove(Lookup key) noexcept
        {
            if (m_count == 0)
                return false;
            Node** link = &m_buckets[Traits::Hash(key) & (m_bucketCount - 1)];
            for (Node* node = *link; node != nullptr; link = &node->next, node = node->next)
                if (Traits::Equal(node->key, key))
                {
                    *link = node->next;
                    --m_count;
                    delete node;
                    return true;
                }
            return false;
        }

        // Unlinks and destroys the node an iterator stands on; returns the
        // iterator to the element after it, so a walk can remove as it goes.
        Iterator RemoveAt(Iterator position) noexcept
        {
            Iterator following = position;
            ++following;
            Node* target = position.GetNode();
            Node** link = &m_buckets[position.Bucket()];
            while (*link != target)
                link = &(*link)->next;
            *link = target->next;
            --m_count;
            delete target;
            return following;
        }

        // Destroys every node, bucket by bucket from each chain's head; the
        // bucket array stays.
        void Clear() noexcept
        {
            uint64_t left = m_count;
            m_count = 0;
            for (uint64_t b = 0; left != 0 && b < m_bucketCount; ++b)
            {
                Node* node = m_buckets[b];
                m_buckets[b] = nullptr;
                while (node != nullptr)
                {
                    Node* next = node->next;
                    delete node;
                    node = next;
                    --left;
                }
            }
        }

        // Clear, then free the bucket array (bucket count 0). The table is
        // empty afterwards; its next insert allocates buckets again.
        void Destroy() noexcept
        {
            Clear();
            detail::FreeBuckets(m_buckets);
            m_buckets = nullptr;
            m_bucketCount = 0;
        }

        Iterator begin() noexcept { return Begin(); }
        Iterator end() noexcept { return End(); }
        ConstIterator begin() const noexcept { return Begin(); }
        ConstIterator end() const noexcept { return End(); }

        Iterator Begin() noexcept
        {
            uint64_t bucket = 0;
            Node* node = FirstNode(bucket);
            return Iterator(this, bucket, node);
        }
        ConstIterator Begin() const noexcept
        {
            uint64_t bucket = 0;
            Node* node = FirstNode(bucket);
            return ConstIterator(this, bucket, node);
        }
        Iterator End() noexcept { return Iterator(this, m_bucketCount, nullptr); }
        ConstIterator End() const noexcept { return ConstIterator(this, m_bucketCount, nullptr); }

    protected:
        template <typename A>
        static Lookup AsLookup(const A& key) noexcept
        {
            return static_cast<Lookup>(key);
        }

        // Grows, when one more element would need it, to the capacity for it.
        void GrowForOneMore()
        {
            // Bucket count below HashTableCapacity(n): for a power of two of
            // at least 4 (or no buckets at all) that is floor(100n / 80) above it.
            const uint64_t n = m_count + 1;
            if (n + n / 4 > m_bucketCount)
                Rehash(HashTableCapacity(n));
        }

        // Links a new node at the head of its chain; the caller has grown the
        // table and checked that the key is absent.
        template <typename... A>
        Iterator Link(uint64_t bucket, A&&... parts)
        {
            Node* node = new Node(std::forward<A>(parts)..., m_buckets[bucket]);
            m_buckets[bucket] = node;
            ++m_count;
            return Iterator(this, bucket, node);
        }

        uint64_t BucketOf(uint32_t hash) const noexcept { return hash & (m_bucketCount - 1); }

        uint64_t m_bucketCount = 0;
        uint64_t m_count = 0;
        Node** m_buckets = nullptr;

    private:
        void InitBuckets(uint64_t n)
        {
            m_buckets = static_cast<Node**>(detail::AllocateBuckets(n));
            m_bucketCount = n;
        }

        // Relinks every node into a new array of `target` buckets, walking the
        // old buckets in order and each chain from its head, and linking each
        // node at the head of its new chain; hashes are computed again from the
        // keys. Nodes are never copied.
        void Rehash(uint64_t target)
        {
            Node** fresh = static_cast<Node**>(detail::AllocateBuckets(target));
            if (m_count != 0)
                Relink(fresh, target - 1);
            detail::FreeBuckets(m_buckets);
            m_buckets = fresh;
            m_bucketCount = target;
        }

        // The relinking walk as a short software pipeline, because in a large
        // table every node, key text and new chain head is a cache miss of its
        // own: a node is fetched (and its key's text requested) Lag nodes
        // before it is hashed, and its new chain head requested Lag nodes
        // before it is linked. Nodes are still linked one by one in walking
        // order, so the chains come out exactly as a plain walk makes them.
        void Relink(Node** fresh, uint64_t mask) noexcept
        {
            constexpr uint64_t Lag = 8;
            constexpr uint64_t RingSize = 4 * Lag;
            constexpr uint64_t AheadBuckets = 16;
            struct Slot
            {
                Node* node;
                Node** head;
            } ring[RingSize];

            Node** const old = m_buckets;
            const uint64_t oldCount = m_bucketCount;
            uint64_t bucket = 0;
            Node* walk = nullptr;
            uint64_t produced = 0, hashed = 0, linked = 0;
            for (;;)
            {
                // Next node in walking order. Its successor is read now,
                // before linking changes it.
                while (walk == nullptr && bucket < oldCount)
                {
                    if (bucket + AheadBuckets < oldCount)
                        __builtin_prefetch(old[bucket + AheadBuckets]);
                    walk = old[bucket++];
                }
                const bool more = walk != nullptr;
                if (more)
                {
                    Node* node = walk;
                    walk = node->next;
                    if constexpr (requires(const KeyType& key) { Traits::Prefetch(key); })
                        Traits::Prefetch(node->key);
                    ring[produced++ % RingSize].node = node;
                }
                if (hashed < produced && (produced - hashed > Lag || !more))
                {
                    Slot& slot = ring[hashed++ % RingSize];
                    slot.head = &fresh[Traits::Hash(slot.node->key) & mask];
                    __builtin_prefetch(slot.head, 1);
                }
                if (linked < hashed && (hashed - linked > Lag || !more))
                {
                    Slot& slot = ring[linked++ % RingSize];
                    slot.node->next = *slot.head;
                    *slot.head = slot.node;
                }
                if (!more && linked == produced)
                    break;
            }
        }

        // The head of the first non-empty bucket at or after `bucket`, which
        // is moved there (to the bucket count and null at the end).
        Node* FirstFrom(uint64_t& bucket) const noexcept
        {
            while (bucket < m_bucketCount)
            {
                if (Node* node = m_buckets[bucket])
                    return node;
                ++bucket;
            }
            return nullptr;
        }

        Node* FirstNode(uint64_t& bucket) const noexcept
        {
            if (m_count == 0)
            {
                bucket = m_bucketCount;
                return nullptr;
            }
            bucket = 0;
            return FirstFrom(bucket);
        }
    };

    template <typename K, typename V>
    class HashMap : public HashTable<detail::MapNode<K, V>>
    {
        using Base = HashTable<detail::MapNode<K, V>>;

    public:
        using typename Base::Iterator;
        using typename Base::Lookup;
        using typename Base::Traits;
        using Node = detail::MapNode<K, V>;

        HashMap() = default;

        // Inserts the key (moved or copied) and the value. Grows first, so a
        // duplicate may still have grown the table; a present key raises
        // core::ElementAlreadyExists and leaves the arguments untouched.
        template <typename KK = K, typename VV = V>
        Iterator Insert(KK&& key, VV&& value)
        {
            this->GrowForOneMore();
            const Lookup lookup = Base::AsLookup(key);
            const uint64_t bucket = this->BucketOf(Traits::Hash(lookup));
            if (this->FindInBucket(lookup, bucket) != nullptr)
                detail::ThrowElementAlreadyExists();
            return this->Link(bucket, std::forward<KK>(key), std::forward<VV>(value));
        }

        // Inserts when the key is absent; returns the end, changing nothing,
        // when it is present.
        template <typename KK = K, typename VV = V>
        Iterator TryInsert(KK&& key, VV&& value)
        {
            const Lookup lookup = Base::AsLookup(key);
            const uint32_t hash = Traits::Hash(lookup);
            if (this->m_count != 0 && this->FindInBucket(lookup, this->BucketOf(hash)) != nullptr)
                return this->end();
            this->GrowForOneMore();
            return this->Link(this->BucketOf(hash), std::forward<KK>(key), std::forward<VV>(value));
        }

        // Inserts, or assigns the value to the node already holding the key
        // (a key handed over by move replaces the equal stored key).
        template <typename KK = K, typename VV = V>
        Iterator InsertOrAssign(KK&& key, VV&& value)
        {
            this->GrowForOneMore();
            const Lookup lookup = Base::AsLookup(key);
            const uint64_t bucket = this->BucketOf(Traits::Hash(lookup));
            if (Node* node = this->FindInBucket(lookup, bucket))
            {
                if constexpr (std::is_same_v<std::remove_cvref_t<KK>, K> && !std::is_lvalue_reference_v<KK>)
                    node->key = std::move(key);
                node->value = std::forward<VV>(value);
                return Iterator(this, bucket, node);
            }
            return this->Link(bucket, std::forward<KK>(key), std::forward<VV>(value));
        }

        // The address of the value stored under the key, or null.
        V* Find(Lookup key) noexcept
        {
            Node* node = this->FindNode(key);
            return node != nullptr ? &node->value : nullptr;
        }
        const V* Find(Lookup key) const noexcept
        {
            const Node* node = this->FindNode(key);
            return node != nullptr ? &node->value : nullptr;
        }
    };

    template <typename K>
    class HashSet : public HashTable<detail::SetNode<K>>
    {
        using Base = HashTable<detail::SetNode<K>>;

    public:
        using typename Base::Iterator;
        using typename Base::Lookup;
        using typename Base::Traits;
        using Node = detail::SetNode<K>;

        HashSet() = default;

        // Inserts the key; a present key raises core::ElementAlreadyExists.
        template <typename KK = K>
        Iterator Insert(KK&& key)
        {
            this->GrowForOneMore();
            const Lookup lookup = Base::AsLookup(key);
            const uint64_t bucket = this->BucketOf(Traits::Hash(lookup));
            if (this->FindInBucket(lookup, bucket) != nullptr)
                detail::ThrowElementAlreadyExists();
            return this->Link(bucket, std::forward<KK>(key));
        }

        // Inserts when the key is absent; returns the end when it is present.
        template <typename KK = K>
        Iterator TryInsert(KK&& key)
        {
            const Lookup lookup = Base::AsLookup(key);
            const uint32_t hash = Traits::Hash(lookup);
            if (this->m_count != 0 && this->FindInBucket(lookup, this->BucketOf(hash)) != nullptr)
                return this->end();
            this->GrowForOneMore();
            return this->Link(this->BucketOf(hash), std::forward<KK>(key));
        }
    };

    static_assert(sizeof(HashMap<uint32_t, uint32_t>) == 24, "a table is three words");
}
