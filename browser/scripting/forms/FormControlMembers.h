#pragma once

// Members of form, input and select elements that scripts use with the form and select wrappers:
// "name" of forms, images and the listed elements (reflecting the attribute); HTMLFormElement's
// length; HTMLInputElement's type (the canonical keyword; setting it sets the
// attribute); HTMLSelectElement's type, length (setting it adds or removes options), add, remove,
// item and namedItem. Installed on a window's prototypes in the runtime's current realm; every
// member checks its receiver (TypeError "Illegal invocation"). Main thread only.

namespace javascript
{
    class Runtime;
}

namespace browser::scripting
{
    struct ScriptWindow;

    void InstallFormControlMembers(javascript::Runtime* runtime, ScriptWindow& window);
}
