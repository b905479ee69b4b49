#include "javascript/compiler/CompiledScript.h"

#include "javascript/compiler/FunctionCode.h"
#include "javascript/compiler/ScopeAnalysis.h"

namespace javascript
{
    void CompiledScript::AddNodeBlock(uint64_t bytes)
    {
        constexpr uint64_t LargestBlock = 256 * 1024;
        uint64_t size = m_nextBlockBytes;
        if (m_nextBlockBytes < LargestBlock)
            m_nextBlockBytes *= 2;
        if (size < bytes)
            size = bytes;
        m_nodeBlocks.Reserve(m_nodeBlocks.Count() + 1);
        void* block = core::SystemDefaultAllocator::Allocate(size);
        if (block == nullptr)
            core::detail::ThrowOutOfMemory();
        m_nodeBlocks.PushBack(block);
        m_nodeBlockBytes += size;
        m_room = static_cast<char*>(block);
        m_roomEnd = m_room + size;
    }

    CompiledScript::CompiledScript(core::StringView source, core::StringView sourceName)
        : m_source(source), m_sourceName(sourceName), m_displayName(sourceName)
    {
        // A script's first block is sized from its source, so that the many tiny scripts of
        // new Function, eval and event handlers each keep a small block from the small-block
        // allocator while any of their functions lives; a long one starts at the largest of these
        // and doubles from there.
        constexpr uint64_t LargestFirstBlock = 2048;
        const uint64_t units = source.Length();
        m_nextBlockBytes = units >= (LargestFirstBlock - ProgramNodeBytes) / NodeBytesPerSourceUnit
                               ? LargestFirstBlock
                               : (ProgramNodeBytes + units * NodeBytesPerSourceUnit + NodeAlignment - 1) &
                                     ~(NodeAlignment - 1);
    }

    CompiledScript::~CompiledScript()
    {
        // The compiled code points into the nodes: it goes first.
        analysis.Reset();
        // Nodes never delete their children; the registry frees each once.
        for (uint64_t i = 0; i < m_nodes.Count(); ++i)
            if (Node* node = m_nodes.Data()[i])
                node->~Node();
        for (void* block : m_nodeBlocks)
            core::SystemDefaultAllocator::Free(block);
        // Then the template objects, before the node array and the strings.
        m_templateCaches.Clear();
    }
}
