// Swapping a paint-only style change into a laid-out tree: boxes and fragments keep their geometry
// and only their style pointers move to the new records.

#include "browser/layout/BoxTree.h"

#include "browser/layout/LineBox.h"
#include "browser/style/StyledNode.h"

namespace browser::layout
{
    namespace
    {
        bool IsInlineLevel(BoxKind kind) noexcept
        {
            return kind == BoxKind::Inline || kind == BoxKind::AtomicInline || kind == BoxKind::Text ||
                   kind == BoxKind::LineBreak || kind == BoxKind::InlineTable;
        }

        struct PendingSwap
        {
            const style::ComputedStyle** slot;
            const style::ComputedStyle* after;
        };

        // A box's pictures for its new background layers, made before anything changes.
        struct Relayered
        {
            LayoutBox* box;
            core::Array<PictureHandle> pictures;
        };

        bool HasDerivedStyles(const LayoutBox& box) noexcept
        {
            return box.rareData && !box.rareData->derivedStyles.IsEmpty();
        }
    }

    bool SwapPaintOnlyStyles(LayoutBox& root, const core::Array<StyleSwap>& swaps)
    {
        core::HashMap<const style::StyledNode*, const StyleSwap*> byRecord;
        core::HashMap<const style::ComputedStyle*, uint8_t> replaced;
        for (const StyleSwap& swap : swaps)
        {
            byRecord.Insert(swap.record, &swap);
            replaced.TryInsert(swap.before, 1);
        }
        // A style about to be released stays only where a record that keeps it holds it (records
        // with equal styles share one); anywhere else its holder could not be told.
        const auto keepsOwnStyle = [&replaced](const LayoutBox* box, const style::ComputedStyle* style) {
            return !replaced.Contains(style) ||
                   (box != nullptr && box->styledNode != nullptr && box->style == style &&
                    box->styledNode->style.Get() == style);
        };
        // The swap a box was made for, when it is a styled box of a swapped record.
        const auto swapOf = [&byRecord](const LayoutBox* box) -> const StyleSwap* {
            if (box == nullptr || box->anonymous || box->styledNode == nullptr)
                return nullptr;
            const StyleSwap* const* found = byRecord.Find(box->styledNode);
            return found != nullptr ? *found : nullptr;
        };
        core::Array<PendingSwap> pending;
        core::Array<Relayered> relayered;
        // Boxes whose own style or fragments' styles change: what they paint may reach elsewhere
        // (an outline), so their ink bounds and their ancestors' go.
        core::Array<LayoutBox*> reinked;
        core::HashMap<const LayoutBox*, uint8_t> walked;
        core::Array<LayoutBox*> stack;
        for (const StyleSwap& swap : swaps)
        {
            const dom::Node* node = swap.record->node;
            LayoutBox* box = root.FindBoxForNode(node);
            if (box == nullptr || box->styledNode != swap.record)
                return false;
            // Above every box of the record (a wrapper, the pieces of a split inline), then up to
            // the block whose lines hold its fragments.
            LayoutBox* region = box;
            while (region->parent != nullptr && region->parent->styledNode == swap.record)
                region = region->parent;
            while (region->parent != nullptr && (region->anonymous || region->styledNode == swap.record ||
                                                 IsInlineLevel(region->kind)))
                region = region->parent;
            // A ::first-line style derived above reads the colours it may take from here; a region
            // inside one walked already was walked whole.
            bool inside = false;
            for (const LayoutBox* up = region; up != nullptr; up = up->parent)
            {
                if (HasDerivedStyles(*up))
                    return false;
                inside = inside || walked.Contains(up);
            }
            if (inside)
                continue;
            walked.Insert(region, 1);
            stack.PushBack(region);
            while (!stack.IsEmpty())
            {
                LayoutBox* walk = stack[stack.Count() - 1];
                stack.SetCount(stack.Count() - 1);
                if (walk != region && walked.Contains(walk))
                    continue;
                const uint64_t pendingBefore = pending.Count();
                if (HasDerivedStyles(*walk))
                    return false;
                if (const StyleSwap* own = swapOf(walk))
                {
                    if (walk->isReplaced)
                        return false;
                    if (walk->style == own->before)
                    {
                        pending.PushBack(PendingSwap{&walk->style, own->after});
                        // New layers have no pictures (the styles name none): one null a layer.
                        if (!(own->before->backgroundImage == own->after->backgroundImage))
                        {
                            for (const PictureHandle picture : walk->backgroundPictures)
                                if (picture != nullptr)
                                    return false;
                            core::Array<PictureHandle> none;
                            for (uint64_t i = 0; i < own->after->backgroundImage.Count(); ++i)
                                none.PushBack(nullptr);
                            relayered.PushBack(Relayered{walk, static_cast<core::Array<PictureHandle>&&>(none)});
                        }
                    }
                    else if (walk->style != own->after)
                        return false;
                }
                else if (!keepsOwnStyle(walk, walk->style))
                    return false;
                if (walk->layoutCache)
                    if (const StyleSwap* parentSwap = swapOf(walk->parent))
                        for (LayoutCacheEntry& entry : walk->layoutCache->entries)
                            if (entry.parentStyle == parentSwap->before)
                                pending.PushBack(PendingSwap{&entry.parentStyle, parentSwap->after});
                for (LineBox& line : walk->lines)
                    for (LineFragment& fragment : line.fragments)
                    {
                        const StyleSwap* own = swapOf(fragment.box);
                        if (own != nullptr && fragment.style == own->before)
                            pending.PushBack(PendingSwap{&fragment.style, own->after});
                        else if (own != nullptr && fragment.style != own->after)
                            return false;
                        else if (own == nullptr && !keepsOwnStyle(fragment.box, fragment.style))
                            return false;
                    }
                if (pending.Count() != pendingBefore)
                    reinked.PushBack(walk);
                for (uint64_t i = walk->children.Count(); i-- > 0;)
                    stack.PushBack(walk->children[i]);
                if (walk->marker != nullptr)
                    stack.PushBack(walk->marker);
            }
        }
        // Nothing below allocates: the tree is changed whole or not at all.
        for (const PendingSwap& swap : pending)
            *swap.slot = swap.after;
        for (Relayered& box : relayered)
            box.box->backgroundPictures = static_cast<core::Array<PictureHandle>&&>(box.pictures);
        for (LayoutBox* box : reinked)
            box->ForgetInkBounds();
        return true;
    }
}
