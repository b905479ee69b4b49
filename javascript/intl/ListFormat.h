#pragma once

// Intl.ListFormat objects: a list of strings joined into an English phrase
// ("a, b, and c", "a or b") with the separators of the object's type and
// style.
//
// Failures (script exceptions): TypeError "Constructor Intl.ListFormat
// requires 'new'", "Options must be an object", "The list is not iterable",
// "Iterable yielded a value that is not a string" (after the iterator is
// closed), "Method {0} called on incompatible receiver"; the option readers'
// errors and those of the iterator protocol pass through.

#include "javascript/intl/IntlFoundation.h"

namespace javascript
{
    class ListFormatObject final : public IntlObject
    {
    public:
        ListFormatObject(Runtime* runtime, Object* prototype);
        ~ListFormatObject() override;

        core::String type{"conjunction"};
        core::String style{"long"};
    };

    // undefined gives the empty list.
    core::Array<core::String> StringListFromIterable(Runtime* runtime, const Value& iterable);
    void CreatePartsFromList(const ListFormatObject& format, const core::Array<core::String>& list, IntlPartList& out);

    // Intl.ListFormat with its prototype members.
    void InstallIntlListFormat(Runtime* runtime, Object* intl);
}
