#pragma once

// browser::style::RestyleLog: what an update run did to the records it entered, so that a caller
// holding boxes built from the styled tree can tell whether the run changed anything but paint.
// The resolver fills it while a caller has set one (StyleResolver::SetRestyleLog): each existing
// record the run restyles is remembered as it was (its style held, so boxes that still point at
// the old style stay valid while the log lives), and any record made or dropped is noted.
// PaintOnlyChanges then walks the touched paths of the tree and answers, for a run whose every
// change is a paint-only style change of an element or text record, which styles were replaced.

#include "browser/style/ComputedStyle.h"

#include "core/Array.h"
#include "core/HashMap.h"
#include "core/String.h"

#include <cstdint>

namespace browser::style
{
    class StyledNode;

    // The flags of a record that its boxes are built from beside its style.
    struct RecordFlags
    {
        uint8_t kind = 0;
        uint8_t position = 0;
        uint8_t usesCounters = 0;
        uint8_t contentDependsOnCounters = 0;
        uint8_t firstLineDeclaresColour = 0;
        uint8_t selectionColour = 0;

        bool operator==(const RecordFlags&) const = default;
    };

    // One record as the run found it, before it changed anything of it.
    struct RestyledRecord
    {
        StyledNode* record = nullptr;
        ComputedStyleRef styleBefore;
        core::Array<const StyledNode*> childrenBefore;
        // The rare parts' records (first line, placeholder, cue, backdrop, selection, then the first
        // letter's), generated text and picture, as the record had them.
        core::Array<const StyledNode*> rareRecordsBefore;
        core::String generatedTextBefore;
        core::String imageURLBefore;
        uint32_t firstLetterStartBefore = 0;
        uint32_t firstLetterLengthBefore = 0;
        RecordFlags flagsBefore;
        // The node's restyle marks that brought the run to it.
        uint8_t marks = 0;
    };

    struct RestyleLog
    {
        // More restyled records than this and the log gives up: the answer is then "everything",
        // which the full path handles at a cost in proportion anyway.
        static constexpr uint64_t kMaxRecords = 4096;

        core::Array<RestyledRecord> records;
        core::HashMap<const StyledNode*, uint64_t> indexOf;
        // A record was made, dropped or had its generated content recounted, or the log overflowed.
        bool shapeChanged = false;

        void Clear() noexcept
        {
            records.Clear();
            indexOf.Clear();
            shapeChanged = false;
        }
        // Remembers the record as it is now, the first time the run enters it.
        void Remember(StyledNode& record, uint8_t marks);
    };

    // A replaced style of a record whose boxes can keep their layout.
    struct PaintOnlyChange
    {
        const StyledNode* record = nullptr;
        const ComputedStyle* before = nullptr;
        const ComputedStyle* after = nullptr;
    };

    // Some background layer names a picture (a URL), which boxes look up when they are built.
    bool NamesPictures(const core::Array<BackgroundImage>& layers) noexcept;

    // Whether the two styles differ only in what painting alone reads: colours (text, background,
    // border, outline, text decoration, caret, accent, scrollbar), the text decoration's lines and
    // style, the outline's style and width, the cursor, and background layers where neither style
    // names a picture in them. Layout and box building read none of these.
    bool DiffersOnlyInPaint(const ComputedStyle& before, const ComputedStyle& after);

    // For a run of the given generation over the tree: true when every record the run changed
    // itself is an existing element or text record of the log, reached for a restyle alone (not
    // for an insertion, a change of its children or its text), that kept its children, rare parts
    // and flags, and whose style is the same or differs only in paint; out then lists the styles
    // replaced. False for anything else, the caller then taking its full path.
    bool PaintOnlyChanges(const StyledNode& root, const RestyleLog& log, uint32_t generation,
                          core::Array<PaintOnlyChange>& out);
}
