#pragma once

// Reading the text configuration format into a core::vdf::Node tree.
//
// A document is the body of one unnamed section. A body holds entries: a
// key, then a value that is a string, a section "{" body "}" or a list
// "[" items "]"; list items are strings, sections or lists without keys.
// Keys and strings are bare (up to whitespace) or between double quotes;
// "//" comments to the end of the line, "/*" to "*/". Backslash escapes:
// \" \\ \n \r \t.
//
// Failures: core::vdf::ParseError (kind "ParseError"; the message
// "Unexpected end of file" when the text stops inside a token, comment or
// entry, a sentence when the text nests deeper than MaxDepth, else none),
// core::ElementAlreadyExists for a key given twice in one section,
// core::OutOfMemory. Load also passes on the stream's exceptions. On any
// failure nothing of the partial tree survives.

#include "core/String.h"
#include "core/vdf/Node.h"

#include <cstdint>

namespace core
{
    class Stream;
}

namespace core::vdf
{
    // The most sections and lists that may be open inside one another below
    // the root. Deeper text is refused, so that no tree read from a file is
    // too deep for the recursive copy, comparison, writing and destruction.
    inline constexpr uint32_t MaxDepth = 256;

    // Parses a whole UTF-8 document; returns its root, a Section node.
    Node Parse(TStringView<UTF8> text);

    // Reads everything that remains of the stream, drops a leading UTF-8
    // byte-order mark and parses the rest.
    Node Load(Stream& stream);

    // The text of a raw key or value token: \" \\ \n \r \t give a double
    // quote, a backslash, LF, CR and TAB; a backslash at the very end is
    // dropped; any other escape raises core::vdf::ParseError.
    TString<UTF8> Unescape(TStringView<UTF8> raw);
}
