#include "browser/style/DocumentRestyle.h"

#include "browser/css/PropertyRegistry.h"
#include "browser/css/Selector.h"
#include "browser/dom/Document.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/style/Cascade.h"
#include "browser/style/Counters.h"
#include "browser/style/ElementStyle.h"
#include "browser/style/InheritedStyle.h"
#include "browser/style/PseudoStyle.h"
#include "browser/style/RestyleLog.h"
#include "browser/style/RestyleTracker.h"
#include "browser/style/StyledNode.h"

#include <algorithm>
#include <utility>

namespace browser::style
{
    namespace
    {
        // display's code for block.
        constexpr uint8_t kDisplayBlock = 1;

        // A document's own style: the initial values as a block. One record made once and never
        // released serves every document, which would each copy the initial record to set that.
        const ComputedStyleRef& DocumentNodeStyle()
        {
            static const ComputedStyleRef* const style = [] {
                ComputedStyle block;
                block.display = kDisplayBlock;
                return new ComputedStyleRef(core::MakeRCPtr<ComputedStyle>(std::move(block)));
            }();
            return *style;
        }

        // A reversed() counter reset without a value, whose start the element's place decides.
        bool ResetsReversedImplicitly(const ComputedStyle& style) noexcept
        {
            for (const CounterEntry& reset : style.counterReset)
                if (reset.reversed && reset.valueImplicit)
                    return true;
            return false;
        }

        // Whether completing the counter properties may change the style (display none skips it).
        bool NeedsCounterCompletion(const ComputedStyle& style) noexcept
        {
            return style.display != 0 && (style.displayListItem || ResetsReversedImplicitly(style));
        }

        // Last record first, so that a list popped from its end frees records in the order they were made.
        void MoveRecordsInto(core::Array<core::Ptr<StyledNode>>& pending, core::Array<core::Ptr<StyledNode>>& records)
        {
            for (uint64_t i = records.Count(); i-- > 0;)
                if (records[i])
                    pending.PushBack(std::move(records[i]));
            records.Clear();
        }

        void MoveOwnedRecordsInto(core::Array<core::Ptr<StyledNode>>& pending, StyledNode& record)
        {
            MoveRecordsInto(pending, record.children);
            if (!record.rare)
                return;
            StyledNodeRare& rare = *record.rare;
            MoveRecordsInto(pending, rare.firstLetterRecords);
            for (core::Ptr<StyledNode>* single : rare.Singles())
                if (*single)
                    pending.PushBack(std::move(*single));
        }

        bool IsSizeContainer(const ComputedStyle& style) noexcept
        {
            return style.containerType != 0 || !style.containerName.IsEmpty();
        }

        // An unchanged set of custom properties keeps sharing the old node.
        void ShareUnchangedCustomProperties(ComputedStyle& fresh, const ComputedStyle& old)
        {
            CustomProperties& mine = fresh.customProperties;
            const CustomProperties& theirs = old.customProperties;
            if (mine.chain.Get() == theirs.chain.Get() || !mine.chain || !theirs.chain)
                return;
            if (mine.registry.Get() != theirs.registry.Get() || !SameCustomEntries(mine.own, theirs.own))
                return;
            // A run shares short chains by the values they show, so the old chain may be
            // layered otherwise and still show the same.
            if ((mine.chain->next.Get() != theirs.chain->next.Get() || !SameCustomEntries(mine.chain->entries, theirs.chain->entries)) &&
                !ChainsShowTheSame(mine.chain.Get(), theirs.chain.Get()))
                return;
            mine.chain = theirs.chain;
        }

        void MergeOneColour(ComputedColour& colour, const ComputedColour& visited) noexcept
        {
            if (colour.isCurrentColor || visited.isCurrentColor || !colour.text.IsEmpty() || !visited.text.IsEmpty() ||
                colour.rgba.a == 0)
                return;
            colour.rgba = Rgba{visited.rgba.r, visited.rgba.g, visited.rgba.b, colour.rgba.a};
        }

        // One node of the walk: an element or the document whose children are being styled.
        struct RestyleFrame
        {
            StyledNode* record = nullptr;
            // The record while it is not yet appended to its parent (null for the starting node).
            core::Ptr<StyledNode> owned;
            dom::Node* node = nullptr;
            uint8_t childMode = 0;
            float rootFontSize = 16;
            uint32_t depth = 0;
            bool full = false;
            bool changed = false;
            bool pushedFilter = false;
            bool pushedAncestor = false;
            bool restyled = false;
            bool barrier = false;
            core::Array<core::Ptr<StyledNode>> previous;
            core::Ptr<StyledNode> previousMarker;
            core::Ptr<StyledNode> previousBefore;
            core::Ptr<StyledNode> previousAfter;
            uint64_t searchFrom = 0;
            // The node's flat-tree children: the child list of the node (or of its shadow root) in
            // place, which the walk leaves alone, or, for a slot, the nodes gathered in children.
            const dom::ChildList* ownChildren = nullptr;
            core::Array<dom::Node*> children;
            uint64_t childCount = 0;
            uint64_t nextChild = 0;

            dom::Node* ChildAt(uint64_t i) const noexcept { return ownChildren != nullptr ? (*ownChildren)[i].Get() : children[i]; }

            // Most elements' flat-tree children are their own, read where they are rather than copied.
            void TakeFlatTreeChildren(dom::Node* of)
            {
                const dom::Node* source = dom::FlatTreeChildSource(of);
                if (source == nullptr)
                {
                    children = dom::FlatTreeChildren(of);
                    childCount = children.Count();
                    return;
                }
                ownChildren = &source->children;
                childCount = source->children.Count();
            }
            // Walked in place: the record keeps its children, only those at the walk's places
            // [placesBegin, placesEnd) (ascending) are entered and the others only count their
            // counters again.
            bool inPlace = false;
            // The record stays where it is among its parent's children (the parent walks in place).
            bool inParent = false;
            // A child's use of counters changed: the record's own use is counted again.
            bool recount = false;
            uint8_t usedCountersBefore = 0;
            uint32_t placesBegin = 0;
            uint32_t placesEnd = 0;
            uint32_t nextPlace = 0;
            uint32_t replayFrom = 0;
            StyledNode* keptAfter = nullptr;
        };

        // A link from a flat-tree parent to a child on the way down to a marked node.
        struct MarkedLink
        {
            dom::Node* parent = nullptr;
            dom::Node* child = nullptr;
        };

        // Set on a node while the links are gathered: its way up is already linked.
        constexpr uint8_t kOnMarkedPath = 0x40;

        // The links from the document down to every marked node, sorted by parent.
        core::Array<MarkedLink> LinkMarkedNodes(const core::Array<dom::Node*>& marked)
        {
            core::Array<MarkedLink> links;
            for (dom::Node* node : marked)
            {
                if ((node->restyleFlags & kOnMarkedPath) != 0)
                    continue;
                node->restyleFlags |= kOnMarkedPath;
                dom::Node* child = node;
                for (dom::Node* up = RestyleTracker::FlatParent(child); up != nullptr; up = RestyleTracker::FlatParent(up))
                {
                    links.PushBack({up, child});
                    if ((up->restyleFlags & kOnMarkedPath) != 0)
                        break;
                    up->restyleFlags |= kOnMarkedPath;
                    child = up;
                }
            }
            for (dom::Node* node : marked)
                node->restyleFlags &= static_cast<uint8_t>(~kOnMarkedPath);
            for (const MarkedLink& link : links)
                link.parent->restyleFlags &= static_cast<uint8_t>(~kOnMarkedPath);
            std::sort(links.Data(), links.Data() + links.Count(),
                      [](const MarkedLink& a, const MarkedLink& b) { return a.parent < b.parent; });
            return links;
        }

        // Counter work of kept material, held back while nothing earlier in the walk can have moved
        // a counter (see DocumentWalk::DeferCounters).
        struct DeferredCounterStep
        {
            enum Kind : uint8_t
            {
                Apply,       // an entered element's counter properties
                Replay,      // the counter pass over a kept subtree
                KeptMarker,  // a kept marker (owner: its list item)
                KeptPseudo,  // a kept ::before or ::after
                Leave,       // the end of an element's scope
                BarrierPush,
                BarrierPop,
                ReplayRange,  // the counter pass over the kept children [from, to) of record
            };
            Kind kind = Apply;
            int32_t level = 0;
            uint64_t from = 0;
            uint64_t to = 0;
            StyledNode* record = nullptr;
            StyledNode* owner = nullptr;
            const dom::Element* element = nullptr;
        };

        class DocumentWalk
        {
        public:
            explicit DocumentWalk(StyleResolver& resolver) : m_resolver(resolver) { m_counters.resolver = &resolver; }

            // An update of a kept tree: the counters of kept subtrees come out as they were as long
            // as everything before them in tree order counts as it did, so their counter work only
            // waits in a list. The first look at the state (a restyled element, marker or
            // pseudo-element that counts), a restyled or dropped record that counted, or a
            // restyled element that now counts runs the list and ends the deferral: from there on
            // every kept subtree that counts is replayed, as a walk without deferral does.
            void DeferCounters()
            {
                m_deferring = true;
                m_counters.catchUp = &DocumentWalk::CatchUpThunk;
                m_counters.catchUpContext = this;
            }

            void EndDeferral() { m_counters.CatchUp(); }

            // The links to the marked nodes of this update (sorted by parent), or none.
            void UseMarkedLinks(const core::Array<MarkedLink>* links) { m_links = links; }

            // The places among record's children of the marked children of node, when the walk can
            // go to them alone: node is an element whose flat-tree children are its own, only a
            // descendant is marked, and every marked child's record is where its hint says. The
            // places go to the end of the walk's list, from frame.placesBegin to frame.placesEnd.
            bool FindMarkedChildren(const StyledNode& record, dom::Node* node, uint8_t marks, RestyleFrame& frame)
            {
                if (m_links == nullptr || (marks & ~kRestyleDescendant) != 0)
                    return false;
                const dom::Element* element = static_cast<const dom::Element*>(node);
                if (element->shadowRoot || element->IsHTML("slot"))
                    return false;
                const MarkedLink* begin = m_links->Data();
                const MarkedLink* end = begin + m_links->Count();
                const MarkedLink* first = std::lower_bound(
                    begin, end, node, [](const MarkedLink& link, const dom::Node* parent) { return link.parent < parent; });
                // Marked below without a link: the list does not tell which child it is.
                if (first == end || first->parent != node)
                    return false;
                core::Array<uint32_t>& places = m_places;
                const uint64_t from = places.Count();
                for (const MarkedLink* link = first; link != end && link->parent == node; ++link)
                {
                    dom::Node* child = link->child;
                    if (child->restyleFlags == 0)
                        continue;
                    if ((child->restyleFlags & kRestyleInserted) != 0 || child->parent != node ||
                        (!dom::IsElement(child) && child->nodeType != dom::TextNodeType))
                    {
                        places.SetCount(from);
                        return false;
                    }
                    const uint32_t place = child->styledIndex;
                    if (place >= record.children.Count() || !record.children[place] ||
                        record.children[place]->kind != 0 || record.children[place]->node != child)
                    {
                        places.SetCount(from);
                        return false;
                    }
                    places.PushBack(place);
                }
                uint32_t* mine = places.Data() + from;
                std::sort(mine, places.Data() + places.Count());
                places.SetCount(static_cast<uint64_t>(std::unique(mine, places.Data() + places.Count()) - places.Data()));
                frame.placesBegin = static_cast<uint32_t>(from);
                frame.placesEnd = static_cast<uint32_t>(places.Count());
                frame.nextPlace = frame.placesBegin;
                return true;
            }

            uint32_t Place(uint64_t i) const noexcept { return m_places[i]; }

            // Counters of the kept children [from, to) of a record walked in place.
            void ReplayKept(StyledNode& record, uint64_t from, uint64_t to, uint32_t depth)
            {
                if (from >= to)
                    return;
                DeferredCounterStep step;
                step.kind = DeferredCounterStep::ReplayRange;
                step.level = static_cast<int32_t>(depth);
                step.record = &record;
                step.from = from;
                step.to = to;
                Schedule(step);
            }

            // Steps of one node up to its children. True when the node needs its children walked
            // (the frame is then filled); changed tells whether its style changed.
            bool EnterNode(StyledNode& record, bool full, dom::Node* node, const ComputedStyleRef* parentRef,
                           uint8_t mode, float rootFontSize, uint32_t depth, RestyleFrame& frame, bool& changed)
            {
                const ComputedStyle* parentStyle = parentRef != nullptr ? parentRef->Get() : nullptr;
                changed = false;
                const uint8_t marks = node->restyleFlags;
                if (full || (marks & kRestyleInserted) != 0)
                    mode = 2;
                const uint32_t ownBefore = record.ownGeneration;
                if (full || marks != 0 || mode != 0)
                {
                    if (RestyleLog* log = m_resolver.Log())
                    {
                        if (full)
                            log->shapeChanged = true;
                        else
                            log->Remember(record, marks);
                    }
                    record.generation = m_resolver.Generation();
                    record.ownGeneration = m_resolver.Generation();
                }
                if (!m_resolver.KeepFlags())
                {
                    node->restyleFlags = 0;
                    if (mode == 2)
                        node->selectorFlags = 0;
                }
                record.node = node;

                if (node->nodeType == dom::DocumentNodeType)
                {
                    if (record.style->display != kDisplayBlock)
                    {
                        if (record.style.SameRecord(ComputedStyleRef()))
                            record.style = DocumentNodeStyle();
                        else
                            record.style.Mutable().display = kDisplayBlock;
                    }
                    frame.record = &record;
                    frame.node = node;
                    frame.childMode = mode == 2 ? 2 : 0;
                    frame.rootFontSize = rootFontSize;
                    frame.depth = depth;
                    frame.full = full;
                    frame.previous = std::move(record.children);
                    record.children.Clear();
                    frame.ownChildren = &node->children;
                    frame.childCount = node->children.Count();
                    return true;
                }

                if (node->nodeType == dom::TextNodeType)
                {
                    if (mode == 0)
                        return false;
                    if (record.rare)
                    {
                        MoveRecordsInto(m_discarded, record.rare->firstLetterRecords);
                        record.rare->firstLetterStart = 0;
                        record.rare->firstLetterLength = 0;
                        record.DropEmptyRare();
                    }
                    // Text takes its parent's inherited projection, one shared record per parent style.
                    ComputedStyleRef fresh =
                        parentRef != nullptr ? m_resolver.TextStyleUnder(*parentRef) : ComputedStyleRef();
                    if (full)
                    {
                        record.style = std::move(fresh);
                        changed = true;
                        return false;
                    }
                    if (!fresh.SameRecord(record.style) && !(*fresh == *record.style))
                    {
                        record.style = std::move(fresh);
                        changed = true;
                    }
                    return false;
                }

                dom::Element* element = static_cast<dom::Element*>(node);
                const bool restyled = mode != 0 || (marks & (kRestyleSelf | kRestyleSubtree)) != 0;
                uint8_t childMode = restyled && (mode == 2 || (marks & kRestyleSubtree) != 0) ? 2 : 0;
                // The restyle leaves this element's own counter work as it was, so what follows
                // still counts as before and the counter work held back stays held back.
                bool keepsCounting = false;
                if (restyled)
                {
                    // What this subtree counted may change: decided once the new style is known,
                    // the list-item direction meanwhile read from what the record remembers (the
                    // counters up to here are as they were).
                    const bool countedBefore = m_deferring && !full && record.usesCounters;
                    ComputedStyleRef styleBefore;
                    int8_t reversedKnown = -1;
                    if (countedBefore)
                    {
                        styleBefore = record.style;
                        if ((record.counterFacts & 3) != 0)
                            reversedKnown = (record.counterFacts & 3) == 2 ? 1 : 0;
                    }
                    m_resolver.CountRestyled();
                    ComputedStyle& target = m_resolver.NewStyleScratch();
                    VisitedLinkSource* visited = m_resolver.VisitedLinks();
                    const bool isVisited = visited != nullptr && visited->IsVisited(element);
                    MatchedStyleProbe probe;
                    probe.parent = parentRef;
                    // A list item's implicit increment follows the list's direction alone, so in a
                    // fresh subtree (where no counter work is held back) the direction joins the key
                    // and the completed style is remembered.
                    const bool byDirection = full && !m_deferring;
                    if (byDirection)
                        probe.extra = m_counters.IsReversed("list-item") ? 2 : 1;
                    // Only fresh records look styles up: an update compares each new style with the
                    // old one, which a remembered style would not spare.
                    ComputeElementStyle(m_resolver, element, parentStyle, rootFontSize, target,
                                        isVisited || !full ? nullptr : &probe);
                    if (probe.found != nullptr && full &&
                        (byDirection ? !ResetsReversedImplicitly(**probe.found) : !NeedsCounterCompletion(**probe.found)))
                    {
                        // Made for an earlier element with the same parent and declarations.
                        record.style = *probe.found;
                        changed = true;
                    }
                    else
                    {
                        if (probe.found != nullptr)
                            target = **probe.found;
                        if (isVisited)
                        {
                            css::MatchContext& context = css::CurrentMatchContext();
                            css::MatchContextGuard guard(context);
                            context.visitedSubject = element;
                            ComputedStyle& visitedStyle = m_resolver.VisitedStyleScratch();
                            ComputeElementStyle(m_resolver, element, parentStyle, rootFontSize, visitedStyle);
                            MergeVisitedColors(target, visitedStyle);
                        }
                        // Counter completion reads the element's place among the counters, so a style
                        // that needs more of it than the list's direction is remembered as it was before.
                        const bool keepBefore =
                            NeedsCounterCompletion(target) && !(byDirection && !ResetsReversedImplicitly(target));
                        ComputedStyleRef before;
                        if (probe.cacheable && keepBefore)
                            before = target;
                        if (target.display != 0)
                            ResolveReversedStarts(m_resolver, target, element, parentStyle, rootFontSize, m_counters,
                                                  m_deferring ? reversedKnown : -1);
                        if (full)
                        {
                            record.style = m_resolver.ShareStyle(std::move(target));
                            changed = true;
                        }
                        else
                        {
                            // An unchanged style keeps its record, so boxes kept from the last layout stay valid.
                            ShareUnchangedCustomProperties(target, *record.style);
                            if (!(target == *record.style))
                            {
                                const bool containerBefore = IsSizeContainer(*record.style);
                                record.style = m_resolver.ShareStyle(std::move(target));
                                changed = true;
                                if (containerBefore)
                                    childMode = 2;
                            }
                        }
                        if (probe.cacheable)
                            m_resolver.RememberMatchedStyle(probe.key, *parentRef, std::move(probe.declarations),
                                                            keepBefore ? before : record.style);
                    }
                    if (changed)
                    {
                        if (parentStyle == nullptr ||
                            (m_resolver.IsQuirks() && element == m_resolver.BodyElement()) ||
                            (!full && IsSizeContainer(*record.style)))
                            childMode = 2;
                        else if (childMode != 2)
                            childMode = 1;
                    }
                    if (countedBefore && m_deferring)
                    {
                        keepsCounting = CountsAsBefore(*styleBefore, *record.style, record, element);
                        if (!keepsCounting)
                            EndDeferral();
                    }
                }
                else if (parentStyle == nullptr)
                    m_resolver.SetRootContext(RootLengthContext(m_resolver, record.style));

                if (element == m_resolver.BodyElement())
                    m_resolver.SetBodyColour(record.style->color);

                if (record.style->display == 0)
                {
                    MoveOwnedRecordsInto(m_discarded, record);
                    if (record.rare)
                        record.DropEmptyRare();
                    record.usesCounters = 0;
                    return false;
                }

                m_resolver.PushAncestor(element, record.style.Get());
                frame.pushedAncestor = true;
                if (m_deferring && restyled && !keepsCounting &&
                    (HasCounterProperties(*record.style) || record.style->displayListItem))
                    EndDeferral();
                if (restyled)
                {
                    if (!m_deferring)
                        record.counterFacts = static_cast<uint8_t>(
                            (record.style->displayListItem ? (m_counters.IsReversed("list-item") ? 2 : 1) : 0) |
                            (GivesItemValue(*record.style, element) ? 4 : 0));
                    else if (!keepsCounting)
                        record.counterFacts = 0;
                }
                // Counters: a barrier for containment, then this element's counter properties.
                if ((record.style->contain & 8) != 0 || record.style->containerType != 0)
                {
                    CounterStep(DeferredCounterStep::BarrierPush, static_cast<int32_t>(depth));
                    frame.barrier = true;
                }
                CounterStep(DeferredCounterStep::Apply, static_cast<int32_t>(depth), &record, nullptr, element);
                if (parentStyle == nullptr)
                    rootFontSize = record.style->fontSize;
                frame.record = &record;
                frame.node = node;
                frame.childMode = childMode;
                frame.rootFontSize = rootFontSize;
                frame.depth = depth;
                frame.full = full;
                frame.changed = changed;
                frame.restyled = restyled;
                if (!restyled && childMode == 0 && FindMarkedChildren(record, node, marks, frame))
                {
                    // The generated records stay first (marker, ::before) and last (::after).
                    frame.inPlace = true;
                    // Walked in place: the record's style and children stay, only some below change.
                    record.ownGeneration = ownBefore;
                    StyledNode* marker = nullptr;
                    StyledNode* before = nullptr;
                    const uint64_t count = record.children.Count();
                    for (uint64_t i = 0; i < count && i < 2; ++i)
                    {
                        StyledNode* generated = record.children[i].Get();
                        if (generated->kind == 4 && marker == nullptr)
                            marker = generated;
                        else if (generated->kind == 1 && generated->position == 0 && before == nullptr)
                            before = generated;
                    }
                    if (count != 0)
                    {
                        StyledNode* last = record.children[count - 1].Get();
                        if (last->kind == 1 && last->position != 0)
                            frame.keptAfter = last;
                    }
                    const int32_t level = static_cast<int32_t>(depth);
                    if (marker != nullptr)
                        CounterStep(DeferredCounterStep::KeptMarker, level, marker, &record);
                    if (before != nullptr)
                        CounterStep(DeferredCounterStep::KeptPseudo, level + 1, before, nullptr, element);
                    m_resolver.Filter().Push(element);
                    frame.pushedFilter = true;
                    return true;
                }
                frame.previous = std::move(record.children);
                record.children.Clear();
                // The generated records come first (marker, ::before) and last (::after).
                for (core::Ptr<StyledNode>& previous : frame.previous)
                {
                    if (!previous)
                        continue;
                    if (previous->kind == 4 && !frame.previousMarker)
                        frame.previousMarker = std::move(previous);
                    else if (previous->kind == 1 && previous->position == 0 && !frame.previousBefore)
                        frame.previousBefore = std::move(previous);
                    else if (previous->kind == 1 && previous->position != 0 && !frame.previousAfter)
                        frame.previousAfter = std::move(previous);
                }
                const int32_t level = static_cast<int32_t>(depth);
                if (restyled)
                {
                    if (record.style->displayListItem)
                        AttachMarker(m_resolver, record, element, rootFontSize, m_counters, level,
                                     keepsCounting && frame.previousMarker ? KeptMarkerText(*frame.previousMarker)
                                                                           : nullptr);
                    AttachBeforeAfter(m_resolver, record, element, 1, rootFontSize, m_counters, level);
                }
                else
                {
                    if (frame.previousMarker)
                    {
                        CounterStep(DeferredCounterStep::KeptMarker, level, frame.previousMarker.Get(), &record);
                        record.children.PushBack(std::move(frame.previousMarker));
                    }
                    if (frame.previousBefore)
                    {
                        CounterStep(DeferredCounterStep::KeptPseudo, level + 1, frame.previousBefore.Get(), nullptr,
                                    element);
                        record.children.PushBack(std::move(frame.previousBefore));
                    }
                }
                if ((marks & (kRestyleChildList | kRestyleDescendant)) != 0 || childMode != 0)
                {
                    m_resolver.Filter().Push(element);
                    frame.pushedFilter = true;
                }
                frame.TakeFlatTreeChildren(node);
                // One block for the child records (the marker and ::before are in already; an
                // ::after may still come), instead of one for each doubling.
                record.children.Reserve(record.children.Count() + frame.childCount);
                return true;
            }

            // The end of a node whose children were walked.
            void LeaveNode(RestyleFrame& frame)
            {
                // A child's record left over counted: what follows counts differently now.
                if (m_deferring)
                    for (const core::Ptr<StyledNode>& left : frame.previous)
                        if (left && left->kind == 0 && left->usesCounters)
                        {
                            EndDeferral();
                            break;
                        }
                if (dom::IsElement(frame.node))
                {
                    dom::Element* element = static_cast<dom::Element*>(frame.node);
                    const int32_t level = static_cast<int32_t>(frame.depth);
                    if (frame.restyled)
                        AttachBeforeAfter(m_resolver, *frame.record, element, 2, frame.rootFontSize, m_counters, level);
                    else if (frame.previousAfter)
                    {
                        CounterStep(DeferredCounterStep::KeptPseudo, level + 1, frame.previousAfter.Get(), nullptr,
                                    element);
                        frame.record->children.PushBack(std::move(frame.previousAfter));
                    }
                    else if (frame.keptAfter != nullptr)
                        CounterStep(DeferredCounterStep::KeptPseudo, level + 1, frame.keptAfter, nullptr, element);
                    if (frame.restyled)
                        AttachPseudoElements(frame);
                    CounterStep(DeferredCounterStep::Leave, level);
                    if (frame.barrier)
                        CounterStep(DeferredCounterStep::BarrierPop, level);
                }
                if (frame.inPlace)
                    m_places.SetCount(frame.placesBegin);
                if (frame.pushedFilter)
                    m_resolver.Filter().Pop();
                if (frame.pushedAncestor)
                {
                    core::Array<AncestorEntry>& stack = m_resolver.AncestorStack();
                    stack.DestroyRange(stack.Count() - 1, stack.Count());
                    stack.SetCount(stack.Count() - 1);
                }
                if (!frame.inPlace || frame.recount)
                {
                    uint8_t uses = HasCounterProperties(frame.record->style) ? 1 : 0;
                    for (const core::Ptr<StyledNode>& child : frame.record->children)
                        uses = uses || child->usesCounters;
                    frame.record->usesCounters = uses;
                }
                MoveRecordsInto(m_discarded, frame.previous);
                for (core::Ptr<StyledNode>* leftover : {&frame.previousMarker, &frame.previousBefore, &frame.previousAfter})
                    if (*leftover)
                        m_discarded.PushBack(std::move(*leftover));
            }

            // Counters of a subtree kept as it was.
            void ReplayCounters(StyledNode& record, uint32_t depth)
            {
                CounterStep(DeferredCounterStep::Replay, static_cast<int32_t>(depth), &record);
            }

            // The pseudo-element records an element's restyle replaces: first line and letter,
            // placeholder, cue, backdrop and selection.
            void AttachPseudoElements(RestyleFrame& frame)
            {
                StyledNode& record = *frame.record;
                dom::Element* element = static_cast<dom::Element*>(frame.node);
                if (record.rare)
                {
                    StyledNodeRare& rare = *record.rare;
                    for (core::Ptr<StyledNode>* single : rare.Singles())
                        if (*single)
                            m_discarded.PushBack(std::move(*single));
                    record.DropEmptyRare();
                }
                record.firstLineDeclaresColour = 0;
                record.selectionColour = 0;
                AttachFirstLineAndLetter(m_resolver, record, element, frame.rootFontSize);
                AttachPlaceholder(m_resolver, record, element, frame.rootFontSize);
                const auto makeRecord = [&](ComputedStyle&& style) {
                    core::Ptr<StyledNode> box = StyledNode::Create(element);
                    box->kind = 1;
                    box->style = m_resolver.ShareStyle(std::move(style));
                    return box;
                };
                if (element->IsHTML("video"))
                    record.MutableRare().cue = makeRecord(ComputePseudoStyleAlways(m_resolver, element, record.style, 8, frame.rootFontSize));
                bool inTopLayer = false;
                if (const dom::Document* document = m_resolver.CurrentDocument())
                    for (const dom::Element* entry : document->topLayer)
                        inTopLayer = inTopLayer || entry == element;
                if (inTopLayer)
                    record.MutableRare().backdrop =
                        makeRecord(ComputePseudoStyleAlways(m_resolver, element, record.style, 11, frame.rootFontSize));
                if (element->IsHTML("input") || element->IsHTML("textarea"))
                {
                    ComputedStyle selection;
                    bool declaresColour = false;
                    if (ComputePseudoStyle(m_resolver, element, record.style, 7, frame.rootFontSize, selection,
                                           &declaresColour))
                    {
                        record.MutableRare().selection = makeRecord(std::move(selection));
                        record.selectionColour = declaresColour ? 1 : 0;
                    }
                }
            }

            // The previous record of a child: searched forward from the last one found, then from the start.
            core::Ptr<StyledNode> TakePrevious(RestyleFrame& frame, const dom::Node* child)
            {
                const uint64_t count = frame.previous.Count();
                for (uint64_t pass = 0; pass < 2; ++pass)
                {
                    const uint64_t begin = pass == 0 ? frame.searchFrom : 0;
                    const uint64_t end = pass == 0 ? count : frame.searchFrom;
                    for (uint64_t i = begin; i < end; ++i)
                    {
                        core::Ptr<StyledNode>& candidate = frame.previous[i];
                        if (candidate && candidate->kind == 0 && candidate->node == child)
                        {
                            // Records passed over (children removed or moved) may have counted.
                            if (m_deferring && (pass != 0 || SkippedRecordCounted(frame, begin, i)))
                                EndDeferral();
                            frame.searchFrom = i + 1;
                            return std::move(candidate);
                        }
                    }
                }
                return core::Ptr<StyledNode>();
            }

            static bool SkippedRecordCounted(const RestyleFrame& frame, uint64_t begin, uint64_t end) noexcept
            {
                for (uint64_t i = begin; i < end; ++i)
                    if (frame.previous[i] && frame.previous[i]->kind == 0 && frame.previous[i]->usesCounters)
                        return true;
                return false;
            }

            void FreeDiscarded() noexcept
            {
                if (!m_discarded.IsEmpty())
                    NoteShapeChange();
                // Records let go of during the walk are freed here, each without recursion.
                m_discarded.Clear();
            }

            static bool GivesItemValue(const ComputedStyle& style, const dom::Element* element) noexcept
            {
                int32_t value = 0;
                return style.displayListItem && element->localName.View().Equals("li") && ParseListItemValue(element, value);
            }

            // Whether an element restyled while counter work is held back counts as its old record did:
            // the same counter properties, list-item role and marker type, no reversed reset, no value
            // attribute then or now, the same containment barrier, and no kept ::before or ::after that
            // counted (the new ones read the counters themselves, which ends the deferral).
            static bool CountsAsBefore(const ComputedStyle& before, const ComputedStyle& after, const StyledNode& record,
                                       const dom::Element* element) noexcept
            {
                if (before.display == 0 || after.display != before.display || !(after.counterReset == before.counterReset) ||
                    !(after.counterIncrement == before.counterIncrement) || !(after.counterSet == before.counterSet) ||
                    after.displayListItem != before.displayListItem || after.listStyleType != before.listStyleType ||
                    !(after.listStyleTypeString.View() == before.listStyleTypeString.View()) ||
                    (after.contain & 8) != (before.contain & 8) || after.containerType != before.containerType)
                    return false;
                for (const CounterEntry& reset : after.counterReset)
                    if (reset.reversed)
                        return false;
                if ((record.counterFacts & 4) != 0 || GivesItemValue(after, element))
                    return false;
                if (after.displayListItem && (record.counterFacts & 3) == 0)
                    return false;
                for (const core::Ptr<StyledNode>& child : record.children)
                    if (child && child->kind == 1 && child->usesCounters)
                        return false;
                return true;
            }

            // The text of a kept marker that is not a content list (empty when it has none).
            static const core::String* KeptMarkerText(const StyledNode& marker)
            {
                static const core::String kNone;
                if (marker.style->contentKind == 1)
                    return nullptr;
                if (!marker.children.IsEmpty() && marker.children[marker.children.Count() - 1]->kind == 2)
                    return &marker.children[marker.children.Count() - 1]->Rare().generatedText;
                return &kNone;
            }

            static bool HasCounterProperties(const ComputedStyle& style) noexcept
            {
                return !style.counterReset.IsEmpty() || !style.counterIncrement.IsEmpty() ||
                       !style.counterSet.IsEmpty();
            }

        private:
            void NoteShapeChange() noexcept
            {
                if (RestyleLog* log = m_resolver.Log())
                    log->shapeChanged = true;
            }

            // Runs one counter step now, or lists it while deferring.
            void CounterStep(DeferredCounterStep::Kind kind, int32_t level, StyledNode* record = nullptr,
                             StyledNode* owner = nullptr, const dom::Element* element = nullptr)
            {
                DeferredCounterStep step;
                step.kind = kind;
                step.level = level;
                step.record = record;
                step.owner = owner;
                step.element = element;
                Schedule(step);
            }

            void Schedule(const DeferredCounterStep& step)
            {
                if (m_deferring)
                    m_deferred.PushBack(step);
                else
                    RunCounterStep(step);
            }

            void RunCounterStep(const DeferredCounterStep& step)
            {
                switch (step.kind)
                {
                case DeferredCounterStep::Apply:
                    ApplyCounterProperties(step.record->style, step.element, m_counters, step.level);
                    break;
                case DeferredCounterStep::Replay:
                    UpdateCounters(m_resolver, *step.record, m_counters, step.level);
                    break;
                case DeferredCounterStep::KeptMarker:
                    if (UpdateMarkerText(*step.record, step.owner->style, m_counters, step.level))
                    {
                        NoteShapeChange();
                        step.record->generation = m_resolver.Generation();
                        step.record->ownGeneration = m_resolver.Generation();
                        step.owner->generation = m_resolver.Generation();
                    }
                    break;
                case DeferredCounterStep::KeptPseudo:
                    if (UpdatePseudoCounters(*step.record, step.element, m_counters, step.level))
                    {
                        NoteShapeChange();
                        step.record->generation = m_resolver.Generation();
                        step.record->ownGeneration = m_resolver.Generation();
                    }
                    break;
                case DeferredCounterStep::Leave:
                    m_counters.LeaveScope(step.level);
                    break;
                case DeferredCounterStep::BarrierPush:
                    m_counters.barriers.PushBack(step.level);
                    break;
                case DeferredCounterStep::BarrierPop:
                    m_counters.barriers.SetCount(m_counters.barriers.Count() - 1);
                    break;
                case DeferredCounterStep::ReplayRange:
                    for (uint64_t i = step.from; i < step.to; ++i)
                    {
                        StyledNode* kept = step.record->children[i].Get();
                        if (kept != nullptr && kept->kind == 0 && kept->usesCounters)
                            UpdateCounters(m_resolver, *kept, m_counters, step.level);
                    }
                    break;
                }
            }

            static void CatchUpThunk(void* walk)
            {
                DocumentWalk& self = *static_cast<DocumentWalk*>(walk);
                self.m_deferring = false;
                for (const DeferredCounterStep& step : self.m_deferred)
                    self.RunCounterStep(step);
                self.m_deferred.Clear();
            }

            StyleResolver& m_resolver;
            core::Array<core::Ptr<StyledNode>> m_discarded;
            CounterState m_counters;
            bool m_deferring = false;
            core::Array<DeferredCounterStep> m_deferred;
            const core::Array<MarkedLink>* m_links = nullptr;
            core::Array<uint32_t> m_places;
        };
    }

    StyledNode::~StyledNode()
    {
        DestroyChildren();
    }

    namespace detail
    {
        const StyledNodeRare g_noRareParts;
    }

    void StyledNode::DropEmptyRare() noexcept
    {
        const StyledNodeRare& parts = *rare;
        if (!parts.generatedText.IsEmpty() || !parts.imageURL.IsEmpty() || !parts.firstLetterRecords.IsEmpty())
            return;
        for (const core::Ptr<StyledNode>* single : parts.Singles())
            if (*single)
                return;
        rare.Reset();
    }

    core::Ptr<StyledNode> StyledNode::Create(dom::Node* node)
    {
        core::Ptr<StyledNode> record = core::MakePtr<StyledNode>();
        record->node = node;
        return record;
    }

    void StyledNode::DestroyChildren() noexcept
    {
        core::Array<core::Ptr<StyledNode>> pending;
        MoveOwnedRecordsInto(pending, *this);
        while (!pending.IsEmpty())
        {
            core::Ptr<StyledNode> last = std::move(pending[pending.Count() - 1]);
            pending.SetCount(pending.Count() - 1);
            // Its records join the list before it goes, so its destructor has nothing left to free.
            MoveOwnedRecordsInto(pending, *last);
        }
    }

    void MergeVisitedColors(ComputedStyle& style, const ComputedStyle& visited)
    {
        if (style.color.a != 0)
            style.color = Rgba{visited.color.r, visited.color.g, visited.color.b, style.color.a};
        if (!style.backgroundColorIsCurrentColor && !visited.backgroundColorIsCurrentColor &&
            style.backgroundColorText.IsEmpty() && visited.backgroundColorText.IsEmpty() &&
            style.backgroundColor.a != 0)
            style.backgroundColor = Rgba{visited.backgroundColor.r, visited.backgroundColor.g,
                                         visited.backgroundColor.b, style.backgroundColor.a};
        MergeOneColour(style.borderTopColor, visited.borderTopColor);
        MergeOneColour(style.borderRightColor, visited.borderRightColor);
        MergeOneColour(style.borderBottomColor, visited.borderBottomColor);
        MergeOneColour(style.borderLeftColor, visited.borderLeftColor);
        MergeOneColour(style.outlineColor, visited.outlineColor);
        MergeOneColour(style.textDecorationColor, visited.textDecorationColor);
    }

    bool StyleDocument(StyleResolver& resolver, StyledNode& node, bool full, dom::Node* domNode,
                       const ComputedStyleRef* parentStyle, uint8_t mode, float rootFontSize, uint32_t depth)
    {
        DocumentWalk walk(resolver);
        if (!full)
            walk.DeferCounters();
        core::Array<MarkedLink> links;
        if (!full && resolver.MarkedNodes() != nullptr && !resolver.KeepFlags() &&
            domNode->nodeType == dom::DocumentNodeType)
        {
            links = LinkMarkedNodes(*resolver.MarkedNodes());
            walk.UseMarkedLinks(&links);
        }
        core::Array<RestyleFrame> stack;
        RestyleFrame first;
        bool changed = false;
        if (!walk.EnterNode(node, full, domNode, parentStyle, mode, rootFontSize, depth, first, changed))
        {
            walk.FreeDiscarded();
            return changed;
        }
        stack.PushBack(std::move(first));
        bool rootChanged = false;
        while (!stack.IsEmpty())
        {
            RestyleFrame& frame = stack[stack.Count() - 1];
            if (frame.inPlace)
            {
                if (frame.nextPlace < frame.placesEnd)
                {
                    const uint32_t place = walk.Place(frame.nextPlace++);
                    walk.ReplayKept(*frame.record, frame.replayFrom, place, frame.depth + 1);
                    frame.replayFrom = place + 1;
                    StyledNode* childRecord = frame.record->children[place].Get();
                    dom::Node* child = childRecord->node;
                    const uint8_t usedBefore = childRecord->usesCounters;
                    RestyleFrame childFrame;
                    bool childChanged = false;
                    if (walk.EnterNode(*childRecord, false, child, &frame.record->style, 0, frame.rootFontSize,
                                       frame.depth + 1, childFrame, childChanged))
                    {
                        childFrame.inParent = true;
                        childFrame.usedCountersBefore = usedBefore;
                        stack.PushBack(std::move(childFrame));
                        continue;
                    }
                    if (child == resolver.BodyElement())
                        resolver.SetBodyColour(childRecord->style->color);
                    if (childRecord->usesCounters != usedBefore)
                        frame.recount = true;
                    if (childRecord->generation == resolver.Generation())
                        frame.record->generation = resolver.Generation();
                    continue;
                }
                walk.ReplayKept(*frame.record, frame.replayFrom, frame.record->children.Count(), frame.depth + 1);
                frame.replayFrom = static_cast<uint32_t>(frame.record->children.Count());
            }
            else if (frame.nextChild < frame.childCount)
            {
                dom::Node* child = frame.ChildAt(frame.nextChild++);
                // Leaf siblings (texts, empty elements) come one after another: the next one's node
                // is brought in while this one is styled.
                if (frame.nextChild < frame.childCount)
                    __builtin_prefetch(frame.ChildAt(frame.nextChild));
                const bool isElement = dom::IsElement(child);
                const bool isTextUnderElement =
                    child->nodeType == dom::TextNodeType && frame.node->nodeType != dom::DocumentNodeType;
                if (!isElement && !isTextUnderElement)
                    continue;
                core::Ptr<StyledNode> record;
                if (!frame.full && (child->restyleFlags & kRestyleInserted) == 0)
                    record = walk.TakePrevious(frame, child);
                bool childFull = false;
                if (!record)
                {
                    record = StyledNode::Create(child);
                    childFull = true;
                }
                else if (frame.childMode == 0 && child->restyleFlags == 0)
                {
                    // Unchanged: the record stays as it was; its counters still count.
                    if (record->usesCounters)
                        walk.ReplayCounters(*record, frame.depth + 1);
                    if (record->generation == resolver.Generation())
                        frame.record->generation = resolver.Generation();
                    child->styledIndex = static_cast<uint32_t>(frame.record->children.Count());
                    frame.record->children.PushBack(std::move(record));
                    continue;
                }
                const ComputedStyleRef* childParentStyle =
                    frame.node->nodeType == dom::DocumentNodeType ? nullptr : &frame.record->style;
                RestyleFrame childFrame;
                bool childChanged = false;
                StyledNode* childRecord = record.Get();
                if (walk.EnterNode(*childRecord, childFull, child, childParentStyle, frame.childMode,
                                   frame.rootFontSize, frame.depth + 1, childFrame, childChanged))
                {
                    childFrame.owned = std::move(record);
                    stack.PushBack(std::move(childFrame));
                    continue;
                }
                if (child == resolver.BodyElement())
                    resolver.SetBodyColour(childRecord->style->color);
                if (childRecord->generation == resolver.Generation())
                    frame.record->generation = resolver.Generation();
                child->styledIndex = static_cast<uint32_t>(frame.record->children.Count());
                frame.record->children.PushBack(std::move(record));
                continue;
            }
            // All children done: finish this node and hand it to its parent.
            walk.LeaveNode(frame);
            const bool frameChanged = frame.changed;
            const bool inParent = frame.inParent;
            const uint8_t usedBefore = frame.usedCountersBefore;
            core::Ptr<StyledNode> owned = std::move(frame.owned);
            StyledNode* finished = frame.record;
            dom::Node* finishedNode = frame.node;
            stack.DestroyRange(stack.Count() - 1, stack.Count());
            stack.SetCount(stack.Count() - 1);
            if (stack.IsEmpty())
            {
                rootChanged = frameChanged;
                break;
            }
            RestyleFrame& parent = stack[stack.Count() - 1];
            if (finishedNode == resolver.BodyElement())
                resolver.SetBodyColour(finished->style->color);
            if (finished->generation == resolver.Generation())
                parent.record->generation = resolver.Generation();
            if (inParent)
            {
                if (finished->usesCounters != usedBefore)
                    parent.recount = true;
                continue;
            }
            finishedNode->styledIndex = static_cast<uint32_t>(parent.record->children.Count());
            parent.record->children.PushBack(std::move(owned));
        }
        walk.FreeDiscarded();
        return rootChanged;
    }

    core::Ptr<StyledNode> StyleResolver::RestyleDocument(dom::Document* document)
    {
        m_runInterrupted = true;
        BeginRun();
        BeginDocument(document);
        FullRestyleScope full(*this);
        core::Ptr<StyledNode> root = StyledNode::Create(document);
        {
            // The tree holds still for the pass.
            css::HasResultsScope hasResults;
            StyleDocument(*this, *root, true, document, nullptr, 2, 16, 0);
        }
        ForgetSharedStyles();
        ReleaseScratchStyles();
        m_runInterrupted = false;
        return root;
    }

    core::Ptr<StyledNode> StyleResolver::UpdateDocument(core::Ptr<StyledNode> previous, dom::Document* document,
                                                        const core::Array<dom::Node*>* marked)
    {
        // A run that an exception left may have cleared marks it never acted on: start afresh.
        if (!previous || m_runInterrupted || previous->node != document)
            return RestyleDocument(document);
        m_runInterrupted = true;
        BeginRun();
        BeginDocument(document);
        m_markedNodes = marked;
        {
            css::HasResultsScope hasResults;
            StyleDocument(*this, *previous, false, document, nullptr, 0, 16, 0);
        }
        m_markedNodes = nullptr;
        ForgetSharedStyles();
        ReleaseScratchStyles();
        m_runInterrupted = false;
        return previous;
    }
}
