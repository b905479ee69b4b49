#pragma once

// Two small node getters: ProcessingInstruction's target and HTMLTemplateElement's content (the
// template contents fragment; null for any other element). Receivers of the wrong kind throw
// TypeError "Illegal invocation". Main thread only.

namespace javascript
{
    class Runtime;
}

namespace browser::scripting
{
    struct ScriptWindow;

    // target on the window's ProcessingInstruction prototype, content on its HTMLTemplateElement one.
    void InstallNodeFamilyMembers(javascript::Runtime* runtime, ScriptWindow& window);
}
