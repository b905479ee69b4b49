// The unscopables objects of the node prototypes whose mixin members must not be found by a with
// statement over a node (before, after, remove, append and their kin).

#include "browser/scripting/components/CustomElements.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <initializer_list>

namespace browser::scripting
{
    // The list object is made with a null prototype, so a lookup in it finds the given names and
    // nothing inherited from Object.prototype.
    void DefineUnscopables(javascript::Runtime* runtime, javascript::Object* prototype,
                           std::initializer_list<const char*> names)
    {
        javascript::Object* unscopables = runtime->GetHeap().NewCell<javascript::Object>(runtime, nullptr);
        // Holds the new object while the property definitions below allocate, until the prototype
        // refers to it.
        const javascript::Value kept = javascript::Value::FromCell(unscopables);
        constexpr uint8_t NameAttributes = javascript::PropertyAttribute::Writable |
                                           javascript::PropertyAttribute::Enumerable |
                                           javascript::PropertyAttribute::Configurable;
        for (const char* name : names)
            unscopables->DefineDataProperty(name, javascript::Value::Boolean(true), NameAttributes);
        // The symbol property is configurable but neither writable nor enumerable, unlike the
        // entries inside the list.
        prototype->DefineOwnProperty(runtime->WellKnownName(javascript::WellKnown::SymbolUnscopables),
                                     javascript::PropertyDescriptor::Data(kept, javascript::PropertyAttribute::Configurable));
    }

    // The interface slots must be filled first, because a prototype that is missing is skipped
    // silently. Afterwards, inside with (element), a bare remove() resolves to an outer function
    // of that name and not to the element's method.
    void InstallUnscopables(javascript::Runtime* runtime, ScriptWindow& window)
    {
        for (const uint32_t id : {InterfaceId::CharacterData, InterfaceId::DocumentType})
            if (javascript::Object* prototype = InterfacePrototype(window, id))
                DefineUnscopables(runtime, prototype, {"before", "after", "replaceWith", "remove"});
        // Elements are both children and parents, so their list joins the names of the other two
        // groups and adds slot.
        if (javascript::Object* element = InterfacePrototype(window, InterfaceId::Element))
            DefineUnscopables(runtime, element,
                              {"slot", "prepend", "append", "replaceChildren", "before", "after", "replaceWith", "remove"});
        for (const uint32_t id : {InterfaceId::Document, InterfaceId::DocumentFragment})
            if (javascript::Object* prototype = InterfacePrototype(window, id))
                DefineUnscopables(runtime, prototype, {"prepend", "append", "replaceChildren"});
    }
}
