// Puts the fetch family on a new window or worker global: the members of Headers and its iterator,
// Request and Response, the statics of Response, the global fetch() and WebAssembly's streaming
// compilation.

#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/fetch/FetchBindings.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    void InstallFetchBindings(javascript::Runtime* runtime, ScriptWindow& window)
    {
        DefineHeadersMembers(runtime, InterfacePrototype(window, FetchInterfaceId::Headers),
                             InterfacePrototype(window, FetchInterfaceId::HeadersIterator));
        DefineRequestMembers(runtime, InterfacePrototype(window, FetchInterfaceId::Request));
        DefineResponseMembers(runtime, InterfacePrototype(window, FetchInterfaceId::Response));
        if (javascript::Object* global = window.GlobalObject())
        {
            DefineMethod(runtime, global, "fetch", &FetchMethod, 1);
            DefineWasmStreaming(runtime, global);
        }
    }
}
