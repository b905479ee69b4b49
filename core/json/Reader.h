#pragma once

// The JSON reader: one pass over UTF-8 text into a core::json::Value tree.
//
// The grammar is RFC 8259's with these differences: control characters
// inside strings and member names are accepted as they are; a number is any
// run of "+-.0123456789Ee" that starts with "-" or a digit and reads whole as
// a C decimal floating-point number (so leading zeros, "1." and "-.5" pass),
// and it becomes an Integer when it is a plain integer within the signed
// 64-bit range, a Double otherwise (beyond the double range, an infinity);
// a later member of the same name replaces the earlier one's value; unpaired
// surrogate escapes and a byte-order mark at the start are rejected;
// malformed UTF-8 reads as U+FFFD; nesting depth is limited only by memory
// (the reader keeps its own stack and never recurses).

#include "core/json/Value.h"

namespace core::json
{
    // Parses one JSON text whole and returns its top-level value, of any kind.
    // Every syntax failure raises core::json::ParseError (no message, no
    // position); the part of the tree built so far is freed. A failed
    // allocation raises core::OutOfMemory.
    Value ParseJson(TStringView<UTF8> text);

    // The text between the quotes of a string or member name with its escapes
    // resolved, as UTF-8: \" \\ \/ \b \f \n \r \t and \u with four hexadecimal
    // digits (a high surrogate must be followed at once by an escaped low
    // one; the pair gives one code point). Everything else is copied as the
    // UTF-8 decoder reads it, each malformed sequence as U+FFFD. Any other
    // escape, a lone surrogate or a backslash at the end raises
    // core::json::ParseError.
    TString<UTF8> UnescapeString(TStringView<UTF8> raw);
}
