#pragma once

// Writing a core::vdf::Node tree as text of the configuration format, laid
// out for people: one entry per line, bodies indented by TABs, brackets on
// lines of their own. UTF-8, LF line ends, no byte-order mark, no comments.
// Every text the writer puts out reads back to the same tree.

#include "core/String.h"
#include "core/vdf/Node.h"

#include <cstdint>

namespace core::vdf
{
    // The children of a section or the items of a list at that depth (depth
    // TABs before each line); a String or Empty node gives the empty text.
    // A document's root is written at depth 0, without braces. An Empty
    // child or item is written as an empty section. An empty key, which no
    // text can carry, raises core::InvalidArgument before anything is written.
    TString<UTF8> Write(const Node& node, uint32_t depth = 0);

    // The written form of one key, value or item: "" for the empty text;
    // LF, CR and backslash escaped as \n, \r and \\; and between double
    // quotes, with each double quote written as \", when the text holds a
    // space, TAB, LF, CR, double quote, brace or bracket or begins with "//"
    // or "/*". Anything else is written bare.
    TString<UTF8> Quote(TStringView<UTF8> text);
}
