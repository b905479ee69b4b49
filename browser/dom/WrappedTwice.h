#pragma once

// Whether any node was ever wrapped by two script engines at once. Until then a node's destructor
// tells only the engines its own marks name; once a second engine has wrapped a node, a node without
// an owner may still sit in some engine's map, so from then on every node's destructor calls the
// destroyed-node hook (SetWrappedNodeDestroyedHook), which asks those maps. Never unset.

namespace browser::dom
{
    void NoteNodeWrappedTwice() noexcept;
    bool AnyNodeWrappedTwice() noexcept;
}
