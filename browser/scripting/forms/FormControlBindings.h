#pragma once

// The members of the HTML form controls: inputs (type, value by value mode, checkedness, the
// indeterminate flag, list, showPicker), buttons, text areas, the meta element's attributes and
// the form getter of the form-associated elements.
//
// Receivers are checked first (TypeError "Illegal invocation"), except that the setters which only
// write a content attribute convert their value before. Refusals are DOMExceptions named as the
// platform names them (InvalidStateError, SecurityError, NotAllowedError); conversions throw what
// ToString throws, before anything changes. Main thread only.

#include "core/String.h"

namespace javascript
{
    struct CallContext;
    class Object;
    class Runtime;
}

namespace browser::dom
{
    class Element;
}

namespace browser::scripting
{
    struct ScriptWindow;

    // UnwrapHTMLElement, and with a non-empty local name the element must have exactly that name.
    dom::Element* UnwrapHTMLElementNamed(const javascript::CallContext& context, core::StringView localName);

    // selectionStart, selectionEnd, selectionDirection, setSelectionRange, setRangeText and select on
    // the prototype of HTMLInputElement or HTMLTextAreaElement; autocomplete on an input, select or
    // text area prototype, or the form's own getter with the same setter. Selection refusals:
    // InvalidStateError for an input type without selection, IndexSizeError for a start past the
    // end, TypeError for a wrong setRangeText argument count or selection mode.
    void DefineTextSelectionMembers(javascript::Runtime* runtime, javascript::Object* prototype);
    void DefineAutocompleteMember(javascript::Runtime* runtime, javascript::Object* prototype, bool form);

    // The members above on the window's prototypes.
    void DefineFormControlBindings(javascript::Runtime* runtime, ScriptWindow& window);

    // ValidityState and the constraint validation members of the form controls and forms
    // (willValidate, validity, validationMessage, checkValidity, reportValidity, setCustomValidity),
    // stepUp, stepDown, valueAsNumber and valueAsDate of inputs, and the submission attributes
    // (enctype, encoding, formAction, formEnctype, formMethod). Refusals: InvalidStateError for
    // steps and dates a control does not take, TypeError for non-finite numbers and non-Dates.
    void DefineConstraintValidationBindings(javascript::Runtime* runtime, ScriptWindow& window);
}
