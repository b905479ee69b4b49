#pragma once

// javascript::CompiledScript: what one parse produces and every function made
// from it shares: the source text, its name and the syntax-tree node
// registry. The registry, not the tree, owns the nodes: each node is
// registered in the step that creates it, so nodes the parser abandons (a
// head re-read as another form, a half-built tree after an error) are freed
// with the rest, in registration order, when the last reference goes.
// Failures: core::OutOfMemory from NewNode; nothing else throws.

#include "core/Array.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "javascript/compiler/SyntaxTree.h"

#include <cstdint>

namespace javascript
{
    class Runtime;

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
            m_nodes.PushBack(nullptr);
            T* node = new T();
            node->type = T::Type;
            node->line = line;
            node->column = column;
            m_nodes.Data()[m_nodes.Count() - 1] = node;
            return node;
        }

        // Appends an empty template-object cache entry for one tagged
        // template site; returns its index.
        int32_t AddTemplateSite() { return m_templateSiteCount++; }
        int32_t TemplateSiteCount() const noexcept { return m_templateSiteCount; }

        // Replaces every atom held by the nodes with the runtime's own atom of
        // the same text (for a script parsed on another atom table), so that
        // names compare by identity in that runtime. Raises core::OutOfMemory
        // (the nodes then hold a mix of old and new atoms of equal text).
        void AdoptStrings(Runtime* runtime);

        const core::String& Source() const noexcept { return m_source; }
        const core::String& SourceName() const noexcept { return m_sourceName; }
        uint64_t NodeCount() const noexcept { return m_nodes.Count(); }

        Program* program = nullptr;

    private:
        core::String m_source;
        core::String m_sourceName;
        core::Array<Node*> m_nodes;
        int32_t m_templateSiteCount = 0;
    };

    using CompiledScriptRef = core::RCPtr<CompiledScript>;
}
