#pragma once

// The JSON family: the reader (javascript::ParseJson and JSON.parse with its
// reviver walk) and the writer (JSON.stringify), installed as the "JSON"
// namespace object by javascript::Runtime::SetUpJSON (declared on the
// runtime).
//
// The reader runs one pass over the string's UTF-16 units and builds values
// as it reads them. Malformed text is the SyntaxError "Unexpected token '{0}'
// in JSON at position {1}" (or "Unexpected end of JSON input"), thrown as
// javascript::ThrownValue; a passed deadline is javascript::Termination.
// The reader, its reviver walk and the writer keep the values they are inside
// on stacks of their own, not the machine's: any nesting the memory holds is
// read and written, the same wherever the call is made (a promise job, an
// async function's body, a worker).
//
// The writer builds its result in one buffer; it throws the TypeErrors
// "Do not know how to serialize a BigInt" and "Converting circular structure
// to JSON", the RangeError "Invalid string length" before its text would
// pass 2^28 units, and whatever getters, toJSON, the replacer and
// conversions throw. Set-up raises only core::OutOfMemory.

#include "core/Array.h"
#include "javascript/runtime/Value.h"

namespace javascript
{
    class Object;
    class Runtime;

    // The whole string as one JSON text (white space around it allowed),
    // made in the current realm; no reviver, nothing converted.
    void ParseJson(Value& out, Runtime* runtime, PrimitiveString* text);

    // As ParseJson, for the text of the JSON module of that name: a SyntaxError it throws has a
    // stack that places it in the module, at the line and column where the text fails.
    void ParseJsonModule(Value& out, Runtime* runtime, PrimitiveString* text, core::StringView name);

    // ECMA-262's InternalizeJSONProperty: the reviver's result for the
    // member name of holder after the walk below it.
    void InternalizeJsonProperty(Value& out, Runtime* runtime, Object* holder, PrimitiveString* name,
                                 const Value& reviver);

    // Appends the string as a JSON string literal: quotes, the short escapes,
    // \u00XX for other controls and lone surrogates.
    void QuoteJsonString(core::Array<char16_t>& out, const char16_t* units, uint64_t length);

    // How many values, over all JSON.stringify calls so far, a record of their chain's shapes
    // answered as having no "toJSON" without the look-up. For tests.
    uint64_t JsonToJsonRecordAnswersForTesting() noexcept;

    void JsonParse(Value* out, struct CallContext* context);
    void JsonStringify(Value* out, struct CallContext* context);
}
