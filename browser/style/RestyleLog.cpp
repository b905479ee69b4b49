/*
 * Snapshots the records a style update enters and then decides whether boxes built from them can
 * keep their layout. Remember copies a record's state before it changes: the old style, flags,
 * texts and the addresses of its children and rare records. PaintOnlyChanges later walks the
 * records that carry the run's generation, compares them with their snapshots and lists the
 * replaced styles, leaving each pair to DiffersOnlyInPaint. One change beyond paint makes the
 * answer false for the whole run. The list points into the log and the tree, so both must outlive
 * its use.
 */
#include "browser/style/RestyleLog.h"

#include "browser/dom/Node.h"
#include "browser/style/DocumentRestyle.h"
#include "browser/style/StyledNode.h"

namespace browser::style
{
    namespace
    {
        // A missing single record goes in as null, so each slot keeps its place and KeptItsShape
        // notices when one appears or disappears. Both the snapshot and the comparison use this
        // one function, which keeps their order the same.
        void ListRareRecords(const StyledNode& record, core::Array<const StyledNode*>& out)
        {
            out.Clear();
            if (!record.rare)
                return;
            for (const core::Ptr<StyledNode>* single : record.rare->Singles())
                out.PushBack(single->Get());
            for (const core::Ptr<StyledNode>& letter : record.rare->firstLetterRecords)
                out.PushBack(letter.Get());
        }

        RecordFlags FlagsOf(const StyledNode& record) noexcept
        {
            RecordFlags flags;
            flags.kind = record.kind;
            flags.position = record.position;
            flags.usesCounters = record.usesCounters;
            flags.contentDependsOnCounters = record.contentDependsOnCounters;
            flags.firstLineDeclaresColour = record.firstLineDeclaresColour;
            flags.selectionColour = record.selectionColour;
            return flags;
        }

        // The record has the children, rare parts and flags it had when the run entered it.
        bool KeptItsShape(const StyledNode& record, const RestyledRecord& before)
        {
            if (record.children.Count() != before.childrenBefore.Count())
                return false;
            // Compares addresses, not contents: a child replaced by an equal new record, or two
            // children that swapped places, count as a change of shape.
            for (uint64_t i = 0; i < record.children.Count(); ++i)
                if (record.children[i].Get() != before.childrenBefore[i])
                    return false;
            core::Array<const StyledNode*> rare;
            ListRareRecords(record, rare);
            if (rare.Count() != before.rareRecordsBefore.Count())
                return false;
            for (uint64_t i = 0; i < rare.Count(); ++i)
                if (rare[i] != before.rareRecordsBefore[i])
                    return false;
            const StyledNodeRare& parts = record.Rare();
            if (!(parts.generatedText.View() == before.generatedTextBefore.View()) ||
                !(parts.imageURL.View() == before.imageURLBefore.View()) ||
                parts.firstLetterStart != before.firstLetterStartBefore ||
                parts.firstLetterLength != before.firstLetterLengthBefore)
                return false;
            return FlagsOf(record) == before.flagsBefore;
        }
    }

    bool NamesPictures(const core::Array<BackgroundImage>& layers) noexcept
    {
        for (const BackgroundImage& layer : layers)
            if (!layer.url.IsEmpty())
                return true;
        return false;
    }

    // Must be called before the run touches the record. Later calls for the same record do
    // nothing, so the snapshot stays the state before the first change.
    void RestyleLog::Remember(StyledNode& record, uint8_t marks)
    {
        if (shapeChanged || indexOf.Contains(&record))
            return;
        if (records.Count() >= kMaxRecords)
        {
            // The log holds 4096 records; the next new one ends recording for this run, and
            // PaintOnlyChanges then answers false at once.
            shapeChanged = true;
            return;
        }
        RestyledRecord entry;
        entry.record = &record;
        entry.styleBefore = record.style;
        entry.childrenBefore.Reserve(record.children.Count());
        for (const core::Ptr<StyledNode>& child : record.children)
            entry.childrenBefore.PushBack(child.Get());
        ListRareRecords(record, entry.rareRecordsBefore);
        const StyledNodeRare& parts = record.Rare();
        entry.generatedTextBefore = parts.generatedText;
        entry.imageURLBefore = parts.imageURL;
        entry.firstLetterStartBefore = parts.firstLetterStart;
        entry.firstLetterLengthBefore = parts.firstLetterLength;
        entry.flagsBefore = FlagsOf(record);
        entry.marks = marks;
        // The count is the index the entry is about to get, so this comes before the push: the
        // third record is stored under 2.
        indexOf.Insert(&record, records.Count());
        records.PushBack(static_cast<RestyledRecord&&>(entry));
    }

    bool DiffersOnlyInPaint(const ComputedStyle& before, const ComputedStyle& after)
    {
        // The old style with the new paint values must be the new style.
        ComputedStyle probe = before;
        // Works by elimination: a field that the final comparison covers and that is not copied
        // here makes the result false when it differs. Such a field added to ComputedStyle thus
        // counts as layout until it is listed here.
        probe.color = after.color;
        probe.backgroundColor = after.backgroundColor;
        probe.backgroundColorIsCurrentColor = after.backgroundColorIsCurrentColor;
        probe.backgroundColorText = after.backgroundColorText;
        probe.borderTopColor = after.borderTopColor;
        probe.borderRightColor = after.borderRightColor;
        probe.borderBottomColor = after.borderBottomColor;
        probe.borderLeftColor = after.borderLeftColor;
        probe.outlineColor = after.outlineColor;
        probe.outlineStyle = after.outlineStyle;
        probe.outlineWidth = after.outlineWidth;
        probe.outlineStyleFromPage = after.outlineStyleFromPage;
        // Outlines and box shadows take no room: layout never reads them.
        probe.outlineOffset = after.outlineOffset;
        probe.boxShadow = after.boxShadow;
        probe.textDecorationLine = after.textDecorationLine;
        probe.textDecorationStyle = after.textDecorationStyle;
        probe.textDecorationColor = after.textDecorationColor;
        probe.caretColorAuto = after.caretColorAuto;
        probe.caretColor = after.caretColor;
        probe.accentColorAuto = after.accentColorAuto;
        probe.accentColor = after.accentColor;
        probe.scrollbarColorAuto = after.scrollbarColorAuto;
        probe.scrollbarThumbColor = after.scrollbarThumbColor;
        probe.scrollbarTrackColor = after.scrollbarTrackColor;
        probe.cursor = after.cursor;
        // Background layers without pictures are drawn from the style alone; a picture is looked
        // up when boxes are built.
        if (!NamesPictures(before.backgroundImage) && !NamesPictures(after.backgroundImage))
        {
            // When either style names a picture, the layers stay as they were in before, so the
            // test still succeeds if both have the same layers and just a colour moved.
            probe.backgroundImage = after.backgroundImage;
            probe.backgroundSize = after.backgroundSize;
            probe.backgroundRepeatX = after.backgroundRepeatX;
            probe.backgroundRepeatY = after.backgroundRepeatY;
            probe.backgroundAttachment = after.backgroundAttachment;
            probe.backgroundPositionX = after.backgroundPositionX;
            probe.backgroundPositionY = after.backgroundPositionY;
            probe.backgroundClip = after.backgroundClip;
            probe.backgroundOrigin = after.backgroundOrigin;
            probe.backgroundBlendMode = after.backgroundBlendMode;
        }
        return probe == after;
    }

    bool PaintOnlyChanges(const StyledNode& root, const RestyleLog& log, uint32_t generation,
                          core::Array<PaintOnlyChange>& out)
    {
        // On false, out may already hold changes from records visited earlier, so the list is of
        // use to the caller just when the result is true.
        out.Clear();
        if (log.shapeChanged)
            return false;
        // Only the paths the run touched carry its generation; everything else is as it was.
        core::Array<const StyledNode*> pending;
        pending.PushBack(&root);
        while (!pending.IsEmpty())
        {
            const StyledNode* record = pending[pending.Count() - 1];
            pending.SetCount(pending.Count() - 1);
            // A record without the run's generation is skipped together with all below it. The
            // test of ownGeneration next tells a record that was itself restyled from one that
            // merely lies on the path to one.
            if (record->generation != generation)
                continue;
            if (record->ownGeneration == generation)
            {
                // A restyled record that is not in the log has no earlier state to compare with,
                // for instance one made during the run, so the caller has to take its full path.
                const uint64_t* index = log.indexOf.Find(record);
                if (index == nullptr)
                    return false;
                const RestyledRecord& before = log.records[*index];
                if ((before.marks & (kRestyleInserted | kRestyleChildList | kRestyleText)) != 0 ||
                    !KeptItsShape(*record, before))
                    return false;
                // Sharing the very same style object means nothing was replaced, so the record
                // goes unlisted; its children are still visited.
                if (!before.styleBefore.SameRecord(record->style))
                {
                    // Only an element's or a text node's own boxes are found and re-pointed.
                    if (record->kind != StyledNode::kKindNode || record->node == nullptr ||
                        (record->node->nodeType != dom::ElementNodeType && record->node->nodeType != dom::TextNodeType))
                        return false;
                    if (!DiffersOnlyInPaint(*before.styleBefore, *record->style))
                        return false;
                    out.PushBack(PaintOnlyChange{record, before.styleBefore.Get(), record->style.Get()});
                }
            }
            for (const core::Ptr<StyledNode>& child : record->children)
                pending.PushBack(child.Get());
            if (record->rare)
            {
                // Unlike in the snapshot, empty slots are skipped here, as there is nothing to
                // visit.
                for (const core::Ptr<StyledNode>* single : record->rare->Singles())
                    if (*single)
                        pending.PushBack(single->Get());
                for (const core::Ptr<StyledNode>& letter : record->rare->firstLetterRecords)
                    pending.PushBack(letter.Get());
            }
        }
        return true;
    }
}
