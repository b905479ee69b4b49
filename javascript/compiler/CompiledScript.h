#pragma once

// javascript::CompiledScript: what one parse produces and every function made
// from it shares: the source text, its name and the syntax-tree node
// registry. The registry, not the tree, owns the nodes: each node is
// registered in the step that creates it, so nodes the parser abandons (a
// head re-read as another form, a half-built tree after an error) are freed
// with the rest, in registration order, when the last reference goes. The
// nodes themselves sit side by side in blocks the script takes from the heap a
// few at a time, so that a long script's tree is one run of memory to build,
// walk and give back rather than a small heap block per node. The first block
// is sized from the source, so a tiny script keeps a small one. The checking
// heap (VESKARIND_CHECKED_HEAP) guards whole blocks, not nodes: an overrun from one
// node into the next in its block is not caught there.
// Released, it frees the scope analysis (and with it every compiled code)
// first, then the nodes.
// Failures: core::OutOfMemory from NewNode; nothing else throws.

#include "core/Array.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "javascript/compiler/SyntaxTree.h"
#include "javascript/runtime/Value.h"

#include <atomic>
#include <cstdint>

namespace javascript
{
    class Object;
    class Runtime;
    class ScopeAnalysis;

    // One tagged-template site's template objects, one per realm: the realm
    // (the key) and the frozen template array made for it, both counted.
    struct TemplateCacheEntry
    {
        CellRef realm;
        CellRef templateObject;
    };
    using TemplateCache = core::Array<TemplateCacheEntry>;

    class CompiledScript : public core::detail::AtomicRefCountBase<CompiledScript>
    {
    public:
        CompiledScript(core::StringView source, core::StringView sourceName);
        ~CompiledScript() override;
        CompiledScript(const CompiledScript&) = delete;
        CompiledScript& operator=(const CompiledScript&) = delete;

        // A node of class T with its defaults, its type code and position,
        // registered with this script.
        template <typename T>
        T* NewNode(int32_t line, int32_t column)
        {
            // The slot comes first, so a failed allocation leaves nothing
            // unregistered.
            static_assert(alignof(T) <= NodeAlignment);
            m_nodes.PushBack(nullptr);
            T* node = new (TakeNodeRoom(sizeof(T))) T();
            node->type = T::Type;
            node->line = line;
            node->column = column;
            m_nodes.Data()[m_nodes.Count() - 1] = node;
            return node;
        }

        // Appends an empty template-object cache entry for one tagged
        // template site; returns its index.
        int32_t AddTemplateSite()
        {
            m_templateCaches.PushBack(TemplateCache());
            return m_templateSiteCount++;
        }
        int32_t TemplateSiteCount() const noexcept { return m_templateSiteCount; }
        // The cache of a site index below TemplateSiteCount.
        TemplateCache& TemplateCacheAt(int32_t site) noexcept { return m_templateCaches[static_cast<uint64_t>(site)]; }

        // Replaces every atom held by the nodes with the runtime's own atom of
        // the same text (for a script parsed on another atom table), so that
        // names compare by identity in that runtime. Raises core::OutOfMemory
        // (the nodes then hold a mix of old and new atoms of equal text).
        void AdoptStrings(Runtime* runtime);

        // The references of the script's functions. The first runtime to make
        // one (the owner) keeps a plain count of its functions, which holds a
        // single shared reference for all of them, so that a closure made and
        // dropped in a loop costs no locked instruction; a function of any
        // other runtime takes a shared reference of its own. The runtime is
        // named by its serial (Runtime::Serial), never by its address: a
        // function can outlive its runtime, and a later runtime at the same
        // address must not share the count it still holds. HoldForFunction
        // says which it took: the function gives it back with the same answer,
        // on its runtime's thread.
        bool HoldForFunction(uint64_t runtimeSerial) noexcept
        {
            uint64_t owner = m_functionOwner.load(std::memory_order_relaxed);
            if (owner != runtimeSerial &&
                (owner != 0 ||
                 !m_functionOwner.compare_exchange_strong(owner, runtimeSerial, std::memory_order_relaxed)))
            {
                core::detail::DefaultRefCounter<CompiledScript>::AddRef(this);
                return false;
            }
            if (m_ownerFunctions++ == 0)
                core::detail::DefaultRefCounter<CompiledScript>::AddRef(this);
            return true;
        }
        void ReleaseForFunction(bool owners) noexcept
        {
            if (!owners || --m_ownerFunctions == 0)
                core::detail::DefaultRefCounter<CompiledScript>::Release(this);
        }

        const core::String& Source() const noexcept { return m_source; }
        const core::String& SourceName() const noexcept { return m_sourceName; }
        void SetSourceName(core::StringView name) { m_sourceName = core::String(name); }
        // A copy of the source name made at construction.
        const core::String& DisplayName() const noexcept { return m_displayName; }
        uint64_t NodeCount() const noexcept { return m_nodes.Count(); }
        // The bytes of the blocks holding the nodes.
        uint64_t NodeBlockBytes() const noexcept { return m_nodeBlockBytes; }

        Program* program = nullptr;
        // The engine's own built-ins script: compiled with its operations
        // and never reported to the compile hook.
        bool isBuiltinsScript = false;
        // Eval or Function constructor code: named after its caller's script, but its lines and
        // columns count from its own text, not the caller's.
        bool isDynamicCode = false;
        // The module record of a compiled module (not counted: the record
        // holds this script and clears the pointer when it goes).
        Object* moduleRecord = nullptr;
        // Scope analysis, made at the first compilation of any of the
        // script's functions; it owns every function's compiled code.
        core::Ptr<ScopeAnalysis> analysis;

    private:
        core::String m_source;
        core::String m_sourceName;
        core::String m_displayName;
        static constexpr uint64_t NodeAlignment = 16;
        // About the node bytes a short script makes: a program's own few nodes, then some sixteen
        // bytes a unit of source (a function of one statement is six nodes, some 650 bytes, for
        // three dozen units).
        static constexpr uint64_t ProgramNodeBytes = 384;
        static constexpr uint64_t NodeBytesPerSourceUnit = 16;
        // Room for a node of the given size in the current block, or in a new one.
        void* TakeNodeRoom(uint64_t bytes)
        {
            bytes = (bytes + NodeAlignment - 1) & ~(NodeAlignment - 1);
            if (static_cast<uint64_t>(m_roomEnd - m_room) < bytes)
                AddNodeBlock(bytes);
            void* room = m_room;
            m_room += bytes;
            return room;
        }
        void AddNodeBlock(uint64_t bytes);

        core::Array<Node*> m_nodes;
        // The blocks holding the nodes; each next one twice the last, up to a limit.
        core::Array<void*> m_nodeBlocks;
        uint64_t m_nextBlockBytes;  // set from the source's length
        uint64_t m_nodeBlockBytes = 0;
        char* m_room = nullptr;
        char* m_roomEnd = nullptr;
        core::Array<TemplateCache> m_templateCaches;
        int32_t m_templateSiteCount = 0;
        // The serial of the owner runtime of HoldForFunction (0 until one
        // claims it; never given up, and no other runtime bears it) and its
        // count, touched only on the owner's thread: by the owner's functions
        // and, once the owner is gone, by those that outlive it.
        std::atomic<uint64_t> m_functionOwner{0};
        uint64_t m_ownerFunctions = 0;
    };

    using CompiledScriptRef = core::RCPtr<CompiledScript>;
}
