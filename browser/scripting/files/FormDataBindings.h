#pragma once

// FormData for scripts: the constructor (empty, or a form's entry list with an optional
// submitter), append, delete, get, getAll, has, set, forEach and the iterators, and the makers by
// which the script engine ("formdata" events) and the fetch bindings (form bodies) hand a form data
// set to scripts and take it back.
//
// A FormData holds its own copy of the set and, beside each entry, the script value once made
// (the string, or the File), so that the same object comes back on every read; entries taken from
// a file input's selection hand out that input's very File objects.
//
// Failures are script exceptions: TypeError "Illegal invocation" for a wrong receiver, the arity
// TypeError before any conversion, the constructor's TypeErrors and DOMExceptions ("NotFoundError"
// for a submitter of another form, "InvalidStateError" while the form builds its entry list), and
// whatever ToString or a forEach callback throws. Allocation raises core::OutOfMemory. Runtime
// thread only.

#include "browser/forms/FormData.h"
#include "core/String.h"
#include "javascript/runtime/Value.h"

namespace javascript
{
    struct CallContext;
    class Object;
    class Runtime;
}

namespace browser::scripting
{
    struct ScriptWindow;

    constexpr uint32_t FormDataInterfaceId = 163;

    void ConstructFormData(javascript::Value* out, javascript::CallContext* context);

    // Whether the value is a FormData object.
    bool IsFormDataValue(const javascript::Value& value) noexcept;
    // The entries of a FormData value (null for anything else), as they are now.
    const FormData* FormDataSetOf(const javascript::Value& value) noexcept;
    // A new FormData with the prototype holding a copy of the set. Entries taken from a file input
    // show that input's File objects; with keepControls they keep naming their input, so that the
    // set copied back into a submission still reads the chosen files.
    javascript::Value MakeFormData(javascript::Runtime* runtime, javascript::Object* prototype, const FormData& set,
                                   bool keepControls);

    // The number's script string form as UTF-8, for messages that quote a number.
    core::String NumberToText(javascript::Runtime* runtime, double number);

    // The FormData and FormData Iterator members on the global's prototypes (windows and workers).
    void DefineFormData(javascript::Runtime* runtime, ScriptWindow& window);
}
