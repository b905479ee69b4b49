#pragma once

// The Intl namespace of a realm: javascript::InstallIntl makes the Intl
// object with getCanonicalLocales and supportedValuesOf, puts it on the
// global object and installs every Intl constructor through
// javascript::InstallIntlConstructor, which gives each its prototype (stored
// as the realm intrinsic of its interface), its Symbol.toStringTag and its
// own supportedLocalesOf function.
//
// Script-visible failures: RangeError "Invalid key : {0}" from
// supportedValuesOf, and those of the locale lists and option readers
// (javascript/intl/IntlFoundation.h). Set-up raises only core::OutOfMemory.

#include "core/Array.h"
#include "core/String.h"
#include "javascript/runtime/Functions.h"

#include <cstdint>

namespace javascript
{
    class Object;
    class Runtime;

    void InstallIntl(Runtime* runtime);
    // The constructor function; Intl[name] holds it.
    CellRef InstallIntlConstructor(Runtime* runtime, Object* intl, const char* name, NativeCallback constructor,
                                   int32_t length, uint32_t intrinsic, const char* tag);
    // The sorted list of Intl.supportedValuesOf for a key; false for an unknown key.
    bool SupportedValuesOf(core::StringView key, core::Array<core::String>& out);
    // Ascending code-point order, equal entries keeping their order.
    void StableSortStrings(core::Array<core::String>& strings);

    // The constructor families installed on the Intl object.
    void InstallIntlLocale(Runtime* runtime, Object* intl);
    void InstallIntlDisplayNames(Runtime* runtime, Object* intl);
    void InstallCollatorAndSegmenter(Runtime* runtime, Object* intl);
}
