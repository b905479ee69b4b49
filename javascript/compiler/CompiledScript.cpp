#include "javascript/compiler/CompiledScript.h"

#include "javascript/compiler/FunctionCode.h"
#include "javascript/compiler/ScopeAnalysis.h"

namespace javascript
{
    CompiledScript::CompiledScript(core::StringView source, core::StringView sourceName)
        : m_source(source), m_sourceName(sourceName), m_displayName(sourceName)
    {
    }

    CompiledScript::~CompiledScript()
    {
        // The compiled code points into the nodes: it goes first.
        analysis.Reset();
        // Nodes never delete their children; the registry frees each once.
        for (uint64_t i = 0; i < m_nodes.Count(); ++i)
            delete m_nodes.Data()[i];
        // Then the template objects, before the node array and the strings.
        m_templateCaches.Clear();
    }
}
