// The blocks nodes live in: fixed-size blocks carved from 64 KiB chunks of the C run-time heap, one
// list of chunks with free blocks per size class (multiples of 16 bytes up to 512). Under Wine every
// heap call costs about 97 ns, and a page builds and frees tens of thousands of nodes at a time;
// here a node costs a few pointer moves, and chunks freed by one tree are reused by the next.

#include "browser/dom/Node.h"
#include "browser/dom/Element.h"

#include "core/Allocator.h"
#include "core/AllocatorStatistics.h"
#include "core/Lock.h"
#include "core/MemoryAccount.h"

#include <new>

namespace browser::dom
{
    namespace
    {
        constexpr uint64_t NodePoolChunkBytes = uint64_t(64) << 10;
        constexpr uint64_t NodePoolGranule = 16;
        constexpr uint64_t NodePoolClasses = 32; // blocks of 16 to 512 bytes
        // Empty chunks kept for reuse beyond one per class; the rest go back to the heap.
        constexpr uint64_t NodePoolSpareChunks = 64;
        // Under AddressSanitizer (the fuzzing build) every node takes a heap block of its own, so that
        // a read or write of a freed node is reported: a freed block of the pool is still the pool's,
        // and the next node of its size takes it at once.
#if defined(__SANITIZE_ADDRESS__)
        constexpr bool NodesOnTheHeap = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
        constexpr bool NodesOnTheHeap = true;
#else
        constexpr bool NodesOnTheHeap = false;
#endif
#else
        constexpr bool NodesOnTheHeap = false;
#endif

        struct NodePoolChunk;

        // Every block starts with its chunk, so that freeing needs no search, and the account its
        // bytes count to (held), so that whoever frees it gives them back there. A larger node's
        // heap block has its byte count there instead, marked by the low bit (a chunk is aligned),
        // so that freeing it needs no size from the caller.
        struct alignas(16) NodePoolBlockHeader
        {
            uintptr_t chunkOrHeapBytes;
            core::MemoryAccount* account;

            NodePoolChunk* Chunk() const noexcept
            {
                return (chunkOrHeapBytes & 1) != 0 ? nullptr : reinterpret_cast<NodePoolChunk*>(chunkOrHeapBytes);
            }
        };
        static_assert(sizeof(NodePoolBlockHeader) == 16, "the account sits in the header's padding");

        thread_local core::MemoryAccount* t_nodeAccount = nullptr;

        // What a node holds beside its block, made where no account is current or outside the
        // page's script: an element's attribute list, computed style and layout box (the last two
        // made by the page's update, where a refusal could not be caught), any node's slot in its
        // parent's child list and a text's layout run. They are charged with the block, when the
        // node is made inside the script's work, as one estimate by kind (told by the block's
        // size: every element's is at least an Element's): 100,000 spans with an attribute,
        // styled and laid out, were measured at about 1,140 bytes of resident memory each, of
        // which the block and the script's cells counted some 300.
        constexpr uint64_t ElementCompanionBytes = 448;
        constexpr uint64_t OtherNodeCompanionBytes = 96;

        uint64_t CompanionBytes(uint64_t blockBytes) noexcept;

        // A node's bytes are the page's own: counted, never refused (a node is made in the middle
        // of a mutation); the members that make nodes refuse before they start instead.
        void ChargeNode(NodePoolBlockHeader* header, uint64_t bytes) noexcept
        {
            bytes += CompanionBytes(bytes);
            core::MemoryAccount* const account = t_nodeAccount != nullptr ? t_nodeAccount : core::CurrentMemoryAccount();
            header->account = account;
            if (account == nullptr)
                return;
            core::detail::DefaultRefCounter<core::MemoryAccount>::AddRef(account);
            account->AddOwnBytes(bytes);
        }

        void DischargeNode(const NodePoolBlockHeader* header, uint64_t bytes) noexcept
        {
            bytes += CompanionBytes(bytes);
            if (core::MemoryAccount* const account = header->account)
            {
                account->RemoveOwnBytes(bytes);
                core::detail::DefaultRefCounter<core::MemoryAccount>::Release(account);
            }
        }

        struct NodePoolFreeBlock
        {
            NodePoolFreeBlock* next;
        };

        struct alignas(16) NodePoolChunk
        {
            NodePoolChunk* previous;
            NodePoolChunk* next;
            NodePoolFreeBlock* free;
            uint8_t* unused; // the part never handed out yet
            uint8_t* end;
            uint32_t sizeClass;
            uint32_t live;
        };

        struct NodePoolState
        {
            core::SpinRWLock lock;
            NodePoolChunk* partial[NodePoolClasses] = {}; // chunks with room, per class
            NodePoolChunk* spare = nullptr;               // empty chunks, linked by next
            uint64_t spareCount = 0;
        };

        NodePoolState& TheNodePool() noexcept
        {
            // Never destroyed: nodes may be freed by static destructors of other files.
            static NodePoolState* state = new NodePoolState;
            return *state;
        }

        uint64_t NodePoolBlockBytes(uint32_t sizeClass) noexcept
        {
            return sizeof(NodePoolBlockHeader) + (uint64_t(sizeClass) + 1) * NodePoolGranule;
        }

        uint64_t CompanionBytes(uint64_t blockBytes) noexcept
        {
            constexpr uint64_t elementBlockBytes =
                sizeof(NodePoolBlockHeader) +
                (sizeof(Element) + NodePoolGranule - 1) / NodePoolGranule * NodePoolGranule;
            return blockBytes >= elementBlockBytes ? ElementCompanionBytes : OtherNodeCompanionBytes;
        }

        void NodePoolUnlink(NodePoolState& pool, NodePoolChunk* chunk) noexcept
        {
            if (chunk->previous != nullptr)
                chunk->previous->next = chunk->next;
            else
                pool.partial[chunk->sizeClass] = chunk->next;
            if (chunk->next != nullptr)
                chunk->next->previous = chunk->previous;
            chunk->previous = chunk->next = nullptr;
        }

        void NodePoolLinkFront(NodePoolState& pool, NodePoolChunk* chunk) noexcept
        {
            chunk->previous = nullptr;
            chunk->next = pool.partial[chunk->sizeClass];
            if (chunk->next != nullptr)
                chunk->next->previous = chunk;
            pool.partial[chunk->sizeClass] = chunk;
        }

        NodePoolChunk* NodePoolNewChunk(NodePoolState& pool, uint32_t sizeClass) noexcept
        {
            NodePoolChunk* chunk = pool.spare;
            if (chunk != nullptr)
            {
                pool.spare = chunk->next;
                --pool.spareCount;
            }
            else
            {
                // A chunk serves every page's nodes: never charged to the script that happens to run.
                const core::MemoryAccountScope engineMemory(nullptr);
                chunk = static_cast<NodePoolChunk*>(core::SystemDefaultAllocator::Allocate(NodePoolChunkBytes));
                if (chunk == nullptr)
                    return nullptr;
            }
            uint8_t* const base = reinterpret_cast<uint8_t*>(chunk);
            chunk->previous = chunk->next = nullptr;
            chunk->free = nullptr;
            chunk->unused = base + sizeof(NodePoolChunk);
            chunk->end = base + NodePoolChunkBytes;
            chunk->sizeClass = sizeClass;
            chunk->live = 0;
            NodePoolLinkFront(pool, chunk);
            return chunk;
        }
    }

    void TrimSpareNodeChunks() noexcept
    {
        NodePoolState& pool = TheNodePool();
        NodePoolChunk* extra = nullptr;
        {
            core::SpinWriteGuard guard(pool.lock);
            while (pool.spareCount > NodePoolSpareChunks)
            {
                NodePoolChunk* chunk = pool.spare;
                pool.spare = chunk->next;
                --pool.spareCount;
                chunk->next = extra;
                extra = chunk;
            }
        }
        while (extra != nullptr)
        {
            NodePoolChunk* next = extra->next;
            core::SystemDefaultAllocator::Free(extra);
            extra = next;
        }
    }

    NodeMemoryScope::NodeMemoryScope(core::MemoryAccount* account) noexcept : m_saved(t_nodeAccount)
    {
        t_nodeAccount = account;
    }

    NodeMemoryScope::~NodeMemoryScope() { t_nodeAccount = m_saved; }

    void* Node::operator new(std::size_t size)
    {
        const uint64_t granules = (uint64_t(size) + NodePoolGranule - 1) / NodePoolGranule;
        if (NodesOnTheHeap || granules == 0 || granules > NodePoolClasses)
        {
            // Larger nodes take a heap block of their own (counted as a node's, not as a block of
            // whatever account is current).
            const uint64_t bytes = sizeof(NodePoolBlockHeader) + uint64_t(size);
            void* const block = core::detail::AllocateUncounted(bytes);
            if (block == nullptr)
                core::detail::ThrowOutOfMemory();
            auto* const header = static_cast<NodePoolBlockHeader*>(block);
            header->chunkOrHeapBytes = (uintptr_t(bytes) << 1) | 1;
            ChargeNode(header, bytes);
            return static_cast<uint8_t*>(block) + sizeof(NodePoolBlockHeader);
        }
        const uint32_t sizeClass = uint32_t(granules - 1);
        const uint64_t blockBytes = NodePoolBlockBytes(sizeClass);
        NodePoolState& pool = TheNodePool();
        uint8_t* block;
        {
            core::SpinWriteGuard guard(pool.lock);
            NodePoolChunk* chunk = pool.partial[sizeClass];
            if (chunk == nullptr && (chunk = NodePoolNewChunk(pool, sizeClass)) == nullptr)
                core::detail::ThrowOutOfMemory();
            if (chunk->free != nullptr)
            {
                block = reinterpret_cast<uint8_t*>(chunk->free);
                chunk->free = chunk->free->next;
            }
            else
            {
                block = chunk->unused;
                chunk->unused += blockBytes;
            }
            ++chunk->live;
            if (chunk->free == nullptr && uint64_t(chunk->end - chunk->unused) < blockBytes)
                NodePoolUnlink(pool, chunk);
            reinterpret_cast<NodePoolBlockHeader*>(block)->chunkOrHeapBytes = reinterpret_cast<uintptr_t>(chunk);
        }
        ChargeNode(reinterpret_cast<NodePoolBlockHeader*>(block), blockBytes);
        return block + sizeof(NodePoolBlockHeader);
    }

    void Node::operator delete(void* pointer) noexcept
    {
        if (pointer == nullptr)
            return;
        uint8_t* const block = static_cast<uint8_t*>(pointer) - sizeof(NodePoolBlockHeader);
        const auto* const header = reinterpret_cast<const NodePoolBlockHeader*>(block);
        NodePoolChunk* const chunk = header->Chunk();
        if (chunk == nullptr)
        {
            DischargeNode(header, uint64_t(header->chunkOrHeapBytes >> 1));
            core::SystemDefaultAllocator::Free(block);
            return;
        }
        const uint64_t blockBytes = NodePoolBlockBytes(chunk->sizeClass);
        DischargeNode(header, blockBytes);
        NodePoolState& pool = TheNodePool();
        core::SpinWriteGuard guard(pool.lock);
        const bool wasFull = chunk->free == nullptr && uint64_t(chunk->end - chunk->unused) < blockBytes;
        NodePoolFreeBlock* const freed = reinterpret_cast<NodePoolFreeBlock*>(block);
        freed->next = chunk->free;
        chunk->free = freed;
        --chunk->live;
        if (wasFull)
            NodePoolLinkFront(pool, chunk);
        // An empty chunk stays when it is its class's only one; otherwise it becomes a spare (for
        // any class) or goes back to the heap.
        if (chunk->live == 0 && !(pool.partial[chunk->sizeClass] == chunk && chunk->next == nullptr))
        {
            NodePoolUnlink(pool, chunk);
            if (pool.spareCount < NodePoolSpareChunks || core::KeepingAllFreedBlocks())
            {
                chunk->next = pool.spare;
                pool.spare = chunk;
                ++pool.spareCount;
            }
            else
                core::SystemDefaultAllocator::Free(chunk);
        }
    }
}
