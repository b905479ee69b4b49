#pragma once

// Document restyle: a whole document's tree of styled nodes built from
// scratch (StyleResolver::RestyleDocument), or an existing tree brought up to
// date where the DOM's restyle marks or changed parent styles require
// (StyleDocument). The walk keeps its own stack, so document depth costs heap
// and not thread stack. Only core::OutOfMemory (or whatever a page-supplied
// source raises) leaves a run; the resolver then remembers that the run was
// interrupted, and UpdateDocument restyles the next time from scratch.

#include <cstdint>

namespace browser::dom
{
    class Node;
}

namespace browser::style
{
    class ComputedStyle;
    class ComputedStyleRef;
    class StyledNode;
    class StyleResolver;

    // Restyle marks of a DOM node.
    inline constexpr uint8_t kRestyleSelf = 0x01;
    inline constexpr uint8_t kRestyleSubtree = 0x02;
    inline constexpr uint8_t kRestyleInserted = 0x04;
    inline constexpr uint8_t kRestyleChildList = 0x08;
    inline constexpr uint8_t kRestyleDescendant = 0x10;
    inline constexpr uint8_t kRestyleText = 0x20;

    // Restyles node (a record for domNode) and what it requires below. mode: 0 follow the
    // marks, 1 restyle this node, 2 restyle its whole subtree. full: the record is new. Answers
    // whether the node's style changed. parentStyle is the parent record's style (null at the top).
    bool StyleDocument(StyleResolver& resolver, StyledNode& node, bool full, dom::Node* domNode,
                       const ComputedStyleRef* parentStyle, uint8_t mode, float rootFontSize, uint32_t depth);

    // The visited style's colours with the unvisited alpha, where both are plain colours.
    void MergeVisitedColors(ComputedStyle& style, const ComputedStyle& visited);
}
