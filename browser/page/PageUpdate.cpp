// The page update pipeline: refresh what the change bits say changed, restyle with a kept or new
// style resolver, reuse or rebuild the box tree, lay it out, and paint the display list.

#include "browser/Page.h"

#include "browser/style/CascadeLayers.h"
#include "browser/layout/QueryContainerBoxes.h"
#include "browser/input/InputController.h"
#include "browser/page/PageScrollSource.h"
#include "browser/page/PageSources.h"
#include "browser/ScriptRunner.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/forms/ControlKinds.h"
#include "browser/forms/ControlTheme.h"
#include "browser/graphics/PictureDecoder.h"
#include "browser/layout/BoxTree.h"
#include "browser/layout/LayoutEntry.h"
#include "browser/paint/PaintPhase.h"
#include "browser/style/ElementStyle.h"
#include "browser/style/FeatureSupport.h"
#include "browser/style/RestyleLog.h"
#include "browser/style/StyledNode.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/MemoryAccount.h"
#include "core/Platform.h"

namespace browser
{
    namespace
    {
        // Whether every replaced box of the tree shows a picture of the page's picture table (an
        // img element's or a generated image): the tree's currency then depends on the table's
        // answers alone, and not on canvases, media, frames, objects, SVG roots or form controls.
        bool NamesOnlyTablePictures(const layout::LayoutBox& root)
        {
            return layout::EveryBoxOfTree(root, [](const layout::LayoutBox& box) {
                // Boxes that are not replaced cannot spoil the answer. A replaced box without a
                // styled node does, because nothing then shows where its content comes from.
                if (!box.isReplaced)
                    return true;
                const style::StyledNode* node = box.styledNode;
                return node != nullptr &&
                       (node->kind == 3 || (node->kind == 0 && node->node != nullptr && dom::IsElement(node->node) &&
                                            static_cast<const dom::Element*>(node->node)->IsHTML("img")));
            });
        }

        // The per-frame check of a kept box tree: its verdict stands while neither the tree nor
        // the picture table's answers changed, for a tree that depends on nothing else.
        bool IsKeptTreeCurrent(PageImages& pictures, const layout::LayoutBox& tree, layout::ControlSource* controls)
        {
            // The tree is recognised by its address, and a new tree could be allocated at the
            // address of an old one. LayOutDocumentNow therefore clears currentTree whenever it
            // replaces the box tree.
            if (pictures.currentTree == &tree && pictures.currentTreeChangeCount == pictures.changeCount)
                return true;
            // The old verdict is dropped before the check, so a negative answer leaves none
            // behind.
            pictures.currentTree = nullptr;
            const uint64_t before = pictures.changeCount;
            if (!layout::IsTreeCurrent(tree, &pictures, controls))
                return false;
            // The check may itself change the picture table. The count is then higher than before,
            // the verdict is not recorded, and the next frame checks again.
            if (pictures.changeCount == before && NamesOnlyTablePictures(tree))
            {
                pictures.currentTree = &tree;
                pictures.currentTreeChangeCount = before;
            }
            return true;
        }

        // The two setups name the same sheets, theme, scopes, layers and visited matching, and
        // differ at most in the viewport size.
        bool SetupsDifferOnlyInViewport(const style::ResolverSetup& last, const style::ResolverSetup& next)
        {
            // Giving the old setup the new viewport size leaves the comparison to everything else.
            // Going from 800 by 600 to 1024 by 600 with the same sheets is true, and so are two
            // equal setups.
            style::ResolverSetup resized = last;
            resized.viewportWidth = next.viewportWidth;
            resized.viewportHeight = next.viewportHeight;
            return resized == next;
        }

        // A plain length, not auto, a keyword, a percentage or an expression.
        bool IsAbsoluteFrameLength(const style::TaggedLP& length) noexcept
        {
            return length.kind == 0 && !length.value.IsPercentage();
        }

        // Border styles none (0) and hidden (1) draw no border.
        float FrameDrawnBorderWidth(uint8_t borderStyle, float width) noexcept
        {
            return borderStyle > 1 ? width : 0;
        }

        // Every media condition of the cascade entry matches the environment.
        bool CascadeEntryApplies(const PageCascadeSheet& entry, const css::MediaEnvironment& environment)
        {
            // The conditions are joined by "and", the first being the sheet's own media text from
            // RefreshStyleSheets. An entry with no conditions applies.
            for (const css::MediaQueryList& condition : entry.conditions)
                if (!condition.Matches(&environment))
                    return false;
            return true;
        }

        // Visits a sheet's rules in order, entering media rules that match the environment and
        // supports rules whose condition holds; no other grouping rule is entered. The walk keeps
        // its own stack, so nesting depth costs no thread stack.
        template <typename SupportsTest, typename Visit>
        void WalkApplyingRules(const css::StyleSheet& sheet, const css::MediaEnvironment& environment,
                               SupportsTest&& supports, Visit&& visit)
        {
            // One open rule list. The next index is the first rule not yet visited, so the walk
            // resumes behind a grouping rule once its children are done.
            struct Level
            {
                const css::RuleRefList* rules;
                uint64_t next;
            };
            core::Array<Level> stack;
            stack.PushBack(Level{&sheet.rules, 0});
            while (!stack.IsEmpty())
            {
                Level& level = stack[stack.Count() - 1];
                if (level.next == level.rules->Count())
                {
                    stack.Resize(stack.Count() - 1);
                    continue;
                }
                // The index is advanced before a child level is pushed. The push may move the
                // stack's storage, after which the level reference must not be used.
                const css::Rule& rule = *(*level.rules)[level.next++];
                if (rule.type == css::RuleType::Media)
                {
                    if (rule.At().media.Matches(&environment))
                        stack.PushBack(Level{&rule.childRules, 0});
                }
                else if (rule.type == css::RuleType::Supports)
                {
                    if (supports(rule.At().supports))
                        stack.PushBack(Level{&rule.childRules, 0});
                }
                else
                    visit(rule);
            }
        }

        // The key under which font-face records are matched again: the family and the base.
        core::String FontFaceMatchKey(const fonts::FaceDescriptors& face, core::StringView base)
        {
            // The key merely narrows the search: faces with equal keys can still differ in other
            // descriptors, so CollectFontFaces compares those in full.
            core::String key = face.family;
            key.Append(core::String("\n"));
            key.Append(core::String(base));
            return key;
        }

        // True when the element lies in the document (through shadow roots to their hosts).
        bool ElementBelongsToDocument(const dom::Node* node, const dom::Document* document) noexcept
        {
            while (node != nullptr)
            {
                if (node == document)
                    return true;
                // A parentless fragment is either a shadow root, whose host continues the climb,
                // or a detached fragment, whose null host ends the loop with false.
                if (node->parent == nullptr && node->nodeType == dom::FragmentNodeType)
                {
                    node = static_cast<const dom::DocumentFragment*>(node)->host;
                    continue;
                }
                node = node->parent;
            }
            return false;
        }
    }

    // Runs one full pass in a fixed order: sources are refreshed, child frames matched and
    // started, object and sheet events fired, the page laid out, and then the child frames
    // updated. The load event is tried last, when this page and its frames have been through the
    // pass.
    void Page::Update()
    {
        // Without a script runner no event loop delivers the top page's decoded pictures: the
        // update of the top page does.
        if (scriptRunner == nullptr && IsTopPage() && pictureDecoder != nullptr)
            pictureDecoder->DeliverResults();
        if (!document)
            return;
        RefreshDocument();
        MatchChildFrames();
        // Frames wait for a start-up held by the parser's scripts, as their events do.
        if (!InDeferredStartUp())
            StartFrameLoads();
        FireObjectEvents();
        FireSheetEvents();
        LayOutDocument();
        UpdateChildFrames(true);
        // A focused element that the changes since hid, disabled or made inert lets the focus go.
        FixUpFocus();
        if (loadEventPending)
            TryFireLoad();
    }

    // Reads the flags by which StyleDocument decides whether it has work. The source change bits,
    // which RefreshDocument consumes, are not part of the answer.
    bool Page::HasPendingStyleChanges() const noexcept
    {
        return document && (!styledTree || restyleAllPending || restyleTracker.fullRestyle != 0 ||
                            restyleTracker.changed != 0);
    }

    // With a script runner these bodies run on its deep stack: style and layout recurse with the
    // tree, and a script may call them with little stack left.
    void Page::RefreshDocument()
    {
        Page* page = this;
        if (scriptRunner == nullptr)
            RefreshDocumentNow();
        else
            scriptRunner->MakeDeepStack([page]() { page->RefreshDocumentNow(); });
    }

    void Page::LayOutDocument()
    {
        Page* page = this;
        if (scriptRunner == nullptr)
            LayOutDocumentNow();
        else
            scriptRunner->MakeDeepStack([page]() { page->LayOutDocumentNow(); });
    }

    paint::DisplayList Page::Paint()
    {
        paint::DisplayList list;
        if (scriptRunner == nullptr)
        {
            PaintNow(list);
            return list;
        }
        Page* page = this;
        // The deep-stack call must have finished before Paint returns, because the lambda writes
        // through the address of a local list.
        paint::DisplayList* out = &list;
        scriptRunner->MakeDeepStack([page, out]() { page->PaintNow(*out); });
        return list;
    }

    // Brings sheets, objects and pictures up to date for the styling and layout that follow. Each
    // step runs when its change bit is set; objects and pictures are also refreshed on every call
    // while the document is not tracked.
    void Page::RefreshDocumentNow()
    {
        // The laid-out tree is parked for LayOutDocumentNow to reuse, and boxTree stays empty
        // until then. A second refresh before the layout finds boxTree empty and so leaves the
        // parked tree alone.
        if (boxTree)
            previousBoxTree = static_cast<core::Ptr<layout::LayoutBox>&&>(boxTree);
        const uint8_t pending = PendingChanges();
        if ((pending & kSourceBaseUrl) != 0)
            UpdateBaseURL();
        if ((pending & kSourceStyles) != 0)
            RefreshStyleSheets();
        // The bits are read again here instead of using the value from above, because the base URL
        // and sheet steps may have changed them.
        if (!document || !TracksDocument() || (PendingChanges() & kSourceObjects) != 0)
            RefreshObjects();
        if (!document || !TracksDocument() || (PendingChanges() & kSourcePictures) != 0)
            RefreshPictures();
        else
        {
            // Pictures also depend on the size and density they are chosen for, and a resize sets
            // no change bit. The values are therefore compared with those of the last choice.
            const core::Vector2<float> size = FrameContentSize();
            float width = 0;
            float height = 0;
            float density = 1;
            PictureEnvironment(size.x, size.y, width, height, density);
            if (width != pictureWidth || height != pictureHeight || density != pictureDensity)
                RefreshPictures();
        }
    }

    // Rebuilds the document's, the shadow trees' and the adopted sheet lists by a walk over the
    // document, then the flat cascade list and the font faces from them. The steps must keep this
    // order, as each reads what the one before has filled.
    void Page::RefreshStyleSheets()
    {
        // The bit is cleared before the walk, so a change raised while sheets are being collected
        // stays pending for the next refresh.
        if (TracksDocument())
            sourceTracker.pending = static_cast<uint8_t>(sourceTracker.pending & ~kSourceStyles);
        // These three values are what StyleIsStale compares to decide whether another refresh is
        // due.
        lastStyledDocument = document.Get();
        lastStyledVersion = document ? document->mutationCount : 0;
        lastStyledGeneration = styleGeneration;
        // The number is part of the resolver setup, so the layout resolver no longer matches and
        // is replaced at its next use. The query resolver is dropped at once.
        ++sheetGeneration;
        querySlot.resolver.Reset();
        // The old references keep the sheets alive while the new lists are built, and
        // StyleSheetsChanged gets them together with the document.
        core::Array<PageLoadedSheetRef> oldSheets = static_cast<core::Array<PageLoadedSheetRef>&&>(documentSheets);
        documentSheets = core::Array<PageLoadedSheetRef>();
        for (PageLoadedSheetRef& sheet : scopedSheets)
            oldSheets.PushBack(static_cast<PageLoadedSheetRef&&>(sheet));
        scopedSheets.Clear();
        adoptedSheets.Clear();
        walkedShadowRoots.Clear();
        // The earlier failed and preload links are set aside for the duration of the walk and
        // cleared right after it, while the walk starts with empty new lists.
        previousFailedLinks = static_cast<core::Array<PageFailedLink>&&>(failedLinks);
        failedLinks = core::Array<PageFailedLink>();
        previousPreloadLinks = static_cast<core::Array<PageFailedLink>&&>(preloadLinks);
        preloadLinks = core::Array<PageFailedLink>();
        importedSheetCount = 0;
        if (document)
        {
            currentScope = nullptr;
            StyleSheetsChanged(document.Get(), oldSheets);
            currentScope = nullptr;
            CollectAdoptedSheets(document.Get(), nullptr);
        }
        previousFailedLinks.Clear();
        previousPreloadLinks.Clear();
        ClearSheetEntries(oldSheets);
        cascadeList.Clear();
        auto collect = [&](PageLoadedSheet& sheet, dom::Node* scope, dom::Node* owner) {
            core::Array<css::MediaQueryList> conditions;
            // The sheet's own media text becomes the first condition. It is parsed here but
            // matched later against a given viewport, so the cascade list itself survives a
            // resize.
            conditions.PushBack(css::MediaQueryList::Parse(sheet.media.View()));
            CollectCascadeSheets(sheet, conditions, core::StringView(), scope, owner);
        };
        for (PageLoadedSheetRef& sheet : documentSheets)
            collect(*sheet, sheet->scope, sheet->owner);
        for (PageLoadedSheetRef& sheet : scopedSheets)
            collect(*sheet, sheet->scope, sheet->owner);
        // The scope comes from the adoption and not from the sheet, because one sheet may be
        // adopted in several places.
        for (SheetOwner& adopted : adoptedSheets)
            collect(*adopted.sheet, adopted.scope, nullptr);
        CollectFontFaces();
    }

    void Page::CollectAdoptedSheets(dom::Node* node, dom::Node* scope)
    {
        // Adopted sheets come from script; without a script runner there are none.
        if (scriptRunner == nullptr)
            return;
        core::Array<PageLoadedSheetRef> sheets;
        scriptRunner->AdoptedStyleSheets(node, sheets);
        // A null scope stands for the document itself. StyleSheetChanged relies on this to tell
        // the document's adoptions from those of shadow roots.
        for (PageLoadedSheetRef& sheet : sheets)
            adoptedSheets.PushBack(SheetOwner{static_cast<PageLoadedSheetRef&&>(sheet), scope});
    }

    // A tracked document answers by its change bit. An untracked one has none, so any counted
    // mutation since the last refresh makes its sheets stale.
    bool Page::StyleIsStale() const noexcept
    {
        if (styleGeneration != lastStyledGeneration)
            return true;
        if (document.Get() != lastStyledDocument)
            return true;
        if (TracksDocument())
            return (sourceTracker.pending & kSourceStyles) != 0;
        return document && document->mutationCount != lastStyledVersion;
    }

    // The top page uses its viewport. A frame asks its parent for the frame element's style, which
    // may refresh the parent's sheets and, through the parent's own size, go on up the chain of
    // frames.
    core::Vector2<float> Page::FrameContentSize()
    {
        if (IsTopPage() || frameElement == nullptr)
            return {viewportWidth, viewportHeight};
        // The frame element's used size comes from its computed style in the parent.
        const style::ComputedStyle frameStyle = parent->ComputedStyleOf(frameElement, 0);
        // Sizes such as auto or a percentage need layout to resolve, so the viewport the page
        // already has is used instead.
        if (!IsAbsoluteFrameLength(frameStyle.width) || !IsAbsoluteFrameLength(frameStyle.height))
            return {viewportWidth, viewportHeight};
        float width = frameStyle.width.value.value;
        float height = frameStyle.height.value.value;
        // Here the width and height include padding and border, which are taken off to reach the
        // content. A width of 300 with 10 of padding and a solid border of 2 on each side leaves
        // 300 - 20 - 4 = 276.
        if (frameStyle.boxSizing == 1 && !frameStyle.paddingLeft.IsPercentage() &&
            !frameStyle.paddingRight.IsPercentage() && !frameStyle.paddingTop.IsPercentage() &&
            !frameStyle.paddingBottom.IsPercentage())
        {
            width -= frameStyle.paddingLeft.value + frameStyle.paddingRight.value;
            height -= frameStyle.paddingTop.value + frameStyle.paddingBottom.value;
            width -= FrameDrawnBorderWidth(frameStyle.borderLeftStyle, frameStyle.borderLeftWidth) +
                     FrameDrawnBorderWidth(frameStyle.borderRightStyle, frameStyle.borderRightWidth);
            height -= FrameDrawnBorderWidth(frameStyle.borderTopStyle, frameStyle.borderTopWidth) +
                      FrameDrawnBorderWidth(frameStyle.borderBottomStyle, frameStyle.borderBottomWidth);
        }
        // Padding and border may exceed the stated size: a width of 10 with 20 of padding on each
        // side gives -30, which becomes 0.
        return {width > 0 ? width : 0, height > 0 ? height : 0};
    }

    // Builds the key under which a resolver is kept. StyleResolverFor and UpdatedStyleResolver
    // make a new resolver when any compared field differs, so an input that can change needs a
    // field here or a generation number that rises with it.
    PageResolverSetup Page::MakeResolverSetup(float width, float height, bool visitedLinksAnswered) const
    {
        PageResolverSetup setup;
        setup.document = document.Get();
        setup.sheetGeneration = sheetGeneration;
        setup.styleGeneration = styleGeneration;
        setup.viewportWidth = width;
        setup.viewportHeight = height;
        setup.devicePixelRatio = DevicePixelRatio();
        setup.themeSheet = &ControlTheme().StyleSheet();
        setup.measurer = activeMeasurer;
        setup.visited = visitedLinksAnswered;
        return setup;
    }

    // Fills a new resolver: theme and user sheets, viewport, layer names, the matching cascade
    // entries and finally the registered properties. Media conditions are settled here for one
    // viewport size, so another size needs another setup.
    void Page::SetUpResolver(style::StyleResolver& resolver, float width, float height)
    {
        resolver.SetThemeSheet(&ControlTheme().StyleSheet());
        for (const css::StyleSheet* sheet : userSheets)
            resolver.AddSheet(nullptr, sheet, core::StringView(), nullptr);
        const float ratio = DevicePixelRatio();
        resolver.SetViewport(width, height, ratio);
        css::MediaEnvironment environment;
        environment.width = width;
        environment.height = height;
        environment.devicePixelRatio = ratio;
        // CSS ranks cascade layers by where a name first appears, so the names are gathered over
        // all sheets in order before any entry is added under its layer.
        core::Array<core::String> layerOrder;
        auto addLayers = [&](const PageLoadedSheet& sheet) {
            // A sheet whose media does not match contributes no names, so it cannot influence the
            // layer order.
            if (css::MediaQueryList::Parse(sheet.media.View()).Matches(&environment))
                CollectLayerNames(&sheet, sheet.sheet.rules, core::StringView(), environment, resolver, layerOrder);
        };
        for (const PageLoadedSheetRef& sheet : documentSheets)
            addLayers(*sheet);
        for (const PageLoadedSheetRef& sheet : scopedSheets)
            addLayers(*sheet);
        // A sheet adopted more than once gives its layer names at its first adoption only.
        core::HashSet<const PageLoadedSheet*> adoptedSeen;
        for (const SheetOwner& adopted : adoptedSheets)
        {
            if (adoptedSeen.Contains(adopted.sheet.Get()))
                continue;
            adoptedSeen.Insert(adopted.sheet.Get());
            addLayers(*adopted.sheet);
        }
        resolver.SetLayerNames(static_cast<core::Array<core::String>&&>(layerOrder));
        for (const CascadeSheet& entry : cascadeList)
        {
            // An entry is added only when all its conditions hold. The order of cascadeList is
            // kept, as later sheets win over earlier ones among otherwise equal declarations.
            bool matches = true;
            for (const css::MediaQueryList& condition : entry.conditions)
                matches = matches && condition.Matches(&environment);
            if (matches)
                resolver.AddSheet(static_cast<const dom::ShadowRoot*>(entry.scope), entry.sheet, entry.layerName,
                                  entry.owner);
        }
        // This comes last because UpdatePropertySet reads the viewport back from the resolver and
        // evaluates supports conditions with it.
        resolver.SetRegistry(UpdatePropertySet(resolver));
    }

    // Builds the set of registered custom properties and keeps the previous object when the
    // contents are equal, so the reference the resolvers get changes only with the registrations.
    const css::PropertyRegistryRef& Page::UpdatePropertySet(const style::StyleResolver& resolver)
    {
        css::MediaEnvironment environment;
        environment.width = resolver.ViewportWidth();
        environment.height = resolver.ViewportHeight();
        environment.devicePixelRatio = resolver.PixelRatio();
        css::PropertyRegistryRef fresh = core::MakeRCPtr<css::PropertyRegistry>();
        // Maps each property name to its index in the new list, so a repeated name is found
        // without a search.
        core::HashMap<core::String, uint64_t> positions;
        // A later registration of a name replaces the earlier one in its place.
        auto merge = [&](css::PropertyRegistration&& registration) {
            if (uint64_t* position = positions.Find(registration.name.View()))
            {
                // With --a, --b and again --a registered, the list ends as the second --a followed
                // by --b: the position stays and the content is replaced.
                fresh->registrations[*position] = static_cast<css::PropertyRegistration&&>(registration);
                return;
            }
            // The current count is the index the new registration is about to get, and its name
            // must be read before the move on the next line.
            positions.Insert(registration.name, fresh->registrations.Count());
            fresh->registrations.PushBack(static_cast<css::PropertyRegistration&&>(registration));
        };
        auto supports = [&](const css::SupportsCondition& condition) {
            return style::EvaluateSupports(resolver, condition);
        };
        for (const CascadeSheet& entry : cascadeList)
        {
            // Entries that belong to a shadow tree are passed over, so registrations come from
            // sheets of the document scope.
            if (entry.scope != nullptr || entry.sheet == nullptr || !CascadeEntryApplies(entry, environment))
                continue;
            WalkApplyingRules(*entry.sheet, environment, supports, [&](const css::Rule& rule) {
                css::PropertyRegistration registration;
                if (rule.IsAtRuleNamed("property") && css::MakePropertyRegistration(rule, registration))
                    merge(static_cast<css::PropertyRegistration&&>(registration));
            });
        }
        // Script registrations are merged after the rules and so win over a rule of the same name.
        // They are copied, because the page needs them again at the next call.
        for (const css::PropertyRegistration& registration : scriptProperties)
            merge(css::PropertyRegistration(registration));
        // Having no registrations is represented by a null reference, not by an empty set.
        if (fresh->registrations.IsEmpty())
        {
            propertySet.Release();
            return propertySet;
        }
        // The index is rebuilt once the list is final, before the set can be compared or handed
        // out.
        fresh->RebuildIndex();
        if (!css::PropertyRegistry::Equals(propertySet.Get(), fresh.Get()))
            propertySet = static_cast<css::PropertyRegistryRef&&>(fresh);
        return propertySet;
    }

    // Rebuilds the list of font faces in cascade order and carries unchanged entries over with
    // their id and load state, so a sheet refresh does not load the same face again.
    void Page::CollectFontFaces()
    {
        core::Array<FontFaceEntry> old = static_cast<core::Array<FontFaceEntry>&&>(fontFaces);
        fontFaces = core::Array<FontFaceEntry>();
        // Each key holds a list of positions, because several rules commonly share family and
        // base, such as the regular and bold faces of one family.
        core::HashMap<core::String, core::Array<uint64_t>> oldByKey;
        for (uint64_t i = 0; i < old.Count(); ++i)
        {
            const core::String key = FontFaceMatchKey(old[i].descriptors, old[i].baseURL);
            if (core::Array<uint64_t>* slots = oldByKey.Find(key.View()))
                slots->PushBack(i);
            else
                oldByKey.Insert(key, core::Array<uint64_t>{i});
        }
        // An old entry may be handed out once. Two identical rules thus need two old entries, and
        // the second otherwise gets a new one.
        core::Array<bool> taken;
        taken.Resize(old.Count());
        const core::Vector2<float> size = FrameContentSize();
        css::MediaEnvironment environment;
        PictureEnvironment(size.x, size.y, environment.width, environment.height, environment.devicePixelRatio);
        // Supports conditions are tested with a resolver of their own, made only when one is met.
        core::Ptr<style::StyleResolver> supportsResolver;
        auto supports = [&](const css::SupportsCondition& condition) {
            if (!supportsResolver)
                supportsResolver = core::MakePtr<style::StyleResolver>();
            return style::EvaluateSupports(*supportsResolver, condition);
        };
        for (const CascadeSheet& entry : cascadeList)
        {
            if (entry.scope != nullptr || entry.sheet == nullptr || !CascadeEntryApplies(entry, environment))
                continue;
            // Relative sources resolve against the sheet's location, so equal rules in sheets at
            // different locations are different faces.
            const core::StringView base = entry.sheet->location.View();
            WalkApplyingRules(*entry.sheet, environment, supports, [&](const css::Rule& rule) {
                if (!rule.IsAtRuleNamed("font-face"))
                    return;
                fonts::FaceDescriptors face;
                // A rule that yields no usable descriptors adds no face, and the walk goes on with
                // the next rule.
                if (!face.FromFontFaceRule(rule.declarations))
                    return;
                if (core::Array<uint64_t>* slots = oldByKey.Find(FontFaceMatchKey(face, base).View()))
                {
                    for (uint64_t slot : *slots)
                    {
                        // The taken test must stand first: the descriptors of a taken entry have
                        // been moved away and can no longer be compared.
                        if (taken[slot] || !(old[slot].descriptors == face))
                            continue;
                        taken[slot] = true;
                        fontFaces.PushBack(static_cast<FontFaceEntry&&>(old[slot]));
                        return;
                    }
                }
                FontFaceEntry& made = fontFaces.PushBack(FontFaceEntry());
                // A new face gets a number of its own and is not confused with an entry of the old
                // list.
                made.id = nextFaceId++;
                made.descriptors = static_cast<fonts::FaceDescriptors&&>(face);
                made.baseURL = core::String(base);
            });
        }
        // A loaded face that left the list takes its typefaces out of the page's measurer.
        for (uint64_t i = 0; i < old.Count(); ++i)
            if (!taken[i] && old[i].state == 2)
            {
                // One call is enough however many loaded faces have gone, hence the break.
                LoadFontFaces();
                break;
            }
    }

    // Returns the resolver that styles the page for layout, kept as long as its setup stays equal.
    // The flag tells StyleDocument whether the resolver is new, so that it compares sheet setups
    // only then.
    style::StyleResolver* Page::StyleResolverFor(bool& setupChanged)
    {
        const PageResolverSetup setup = MakeResolverSetup(viewportWidth, viewportHeight,
                                                          TopPage()->visitedLinks != nullptr);
        if (layoutSlot.resolver && layoutSlot.setup == setup)
        {
            setupChanged = false;
            return layoutSlot.resolver.Get();
        }
        setupChanged = true;
        // The old resolver is replaced before the font metrics and link history it points to, so
        // it does not outlive them.
        layoutSlot.resolver = core::MakePtr<style::StyleResolver>();
        SetUpResolver(*layoutSlot.resolver, viewportWidth, viewportHeight);
        layoutSlot.fontMetrics = MakeMeasuredXHeight(activeMeasurer);
        layoutSlot.resolver->SetFontMetricsSource(layoutSlot.fontMetrics.Get());
        layoutSlot.linkHistory.Reset();
        // Visited links are matched for layout when the top page has a record of them.
        // UpdatedStyleResolver asks for a setup without them, so style queries from script do not
        // reveal which links were visited.
        if (setup.visited)
        {
            layoutSlot.linkHistory = core::MakePtr<LinkHistory>(this);
            layoutSlot.resolver->SetVisitedLinkSource(layoutSlot.linkHistory.Get());
        }
        layoutSlot.setup = setup;
        return layoutSlot.resolver.Get();
    }

    // Serves style queries from a slot of its own, using the frame's content size and no visited
    // links. A query between two layouts therefore leaves the layout resolver as it is.
    style::StyleResolver* Page::UpdatedStyleResolver()
    {
        // Called from script's style queries: the resolver and its caches are the page's memory,
        // never charged to the script's limit.
        const core::MemoryAccountScope engineMemory(nullptr);
        if (StyleIsStale())
            RefreshStyleSheets();
        // The setup is made after the refresh above, which raises the sheet generation that goes
        // into it.
        const core::Vector2<float> size = FrameContentSize();
        const PageResolverSetup setup = MakeResolverSetup(size.x, size.y, false);
        if (!querySlot.resolver || !(querySlot.setup == setup))
        {
            querySlot.resolver = core::MakePtr<style::StyleResolver>();
            SetUpResolver(*querySlot.resolver, size.x, size.y);
            querySlot.fontMetrics = MakeMeasuredXHeight(activeMeasurer);
            querySlot.resolver->SetFontMetricsSource(querySlot.fontMetrics.Get());
            querySlot.setup = setup;
        }
        // Set on every call, kept resolver or not, because a layout may have changed the container
        // sizes since the last query.
        querySlot.resolver->SetContainerSizes(&containerSizes, containerSizes.generation);
        return querySlot.resolver.Get();
    }

    // Computes the style afresh instead of reading the styled tree, so it also works before the
    // first layout. A null element or one outside the document gets a default style. Pseudo kind 0
    // means the element itself.
    style::ComputedStyle Page::ComputedStyleOf(dom::Element* element, int32_t pseudoKind)
    {
        if (element == nullptr || !document || !ElementBelongsToDocument(element, document.Get()))
            return style::ComputedStyle();
        style::StyleResolver* resolver = UpdatedStyleResolver();
        if (pseudoKind != 0)
            return resolver->ComputePseudoStyle(document.Get(), element, static_cast<uint8_t>(pseudoKind));
        return resolver->ComputeStyle(document.Get(), element, nullptr);
    }

    // Lists the sheets of one shadow root. The pointers are borrowed from scopedSheets and must
    // not be kept past the next RefreshStyleSheets, which may release the sheets.
    core::Array<Page::LoadedSheet*> Page::StyleSheetsOf(const dom::Node* shadowRoot)
    {
        if (StyleIsStale())
            RefreshStyleSheets();
        core::Array<LoadedSheet*> sheets;
        for (PageLoadedSheetRef& sheet : scopedSheets)
            if (sheet->scope == shadowRoot)
                sheets.PushBack(sheet.Get());
        return sheets;
    }

    // Records an edit of a sheet's rules so that the next style pass can restyle what the rules
    // touch instead of the whole document. versionBefore is the sheet's version before the edit.
    void Page::StyleSheetChanged(LoadedSheet& changed, const core::Array<const css::Rule*>& rules, uint8_t kind,
                                 uint64_t versionBefore)
    {
        // Both signals are raised before the early returns below, so every edit makes the
        // resolvers stale, even one in a shadow tree or in a sheet that is not adopted.
        ++styleGeneration;
        sourceTracker.pending = static_cast<uint8_t>(sourceTracker.pending | kSourceStyles);
        // Scope and owner are read from the outermost sheet, so the climb goes from an imported
        // sheet through its importers.
        const LoadedSheet* top = &changed;
        while (top->parent != nullptr)
            top = top->parent;
        // Sheets of shadow trees are handled by comparing scopes; a sheet that script constructed
        // (it has no owner and is on no list of the document) counts only when adopted by the
        // document itself.
        if (top->scope != nullptr)
            return;
        if (top->owner == nullptr)
        {
            bool adoptedByDocument = false;
            for (const SheetOwner& owner : adoptedSheets)
                adoptedByDocument = adoptedByDocument || (owner.sheet.Get() == top && owner.scope == nullptr);
            if (!adoptedByDocument)
                return;
        }
        restyleTracker.NoteRulesChanged(changed.sheet, rules, kind != 0);
        const uint64_t versionNow = changed.sheet.version;
        // Keeps one unbroken run of versions per sheet. Edits 4 to 5 and 5 to 6 give the run 4 to
        // 6. A report starting at 7 shows that a step was missed, so the entry is removed, and
        // RestyleChangedSheetsOnly then rejects the sheet and a full restyle follows.
        PageSheetChange* entry = sheetChanges.Find(&changed.sheet);
        if (entry == nullptr)
            sheetChanges.Insert(&changed.sheet, PageSheetChange{versionBefore, versionNow});
        else if (entry->lastVersion == versionBefore)
            entry->lastVersion = versionNow;
        else
            sheetChanges.Remove(&changed.sheet);
    }

    // Forgets everything the incremental passes build on and detaches the tracker from the
    // document. The next StyleDocument does a full restyle and attaches the tracker again.
    void Page::ResetStyleState()
    {
        if (TracksDocument())
            document->styleTracker = nullptr;
        // The leaving-element note is cleared only when this page made it, as the document may
        // carry another context's note.
        if (document && document->elementLeavingContext == this)
        {
            document->elementLeaving = nullptr;
            document->elementLeavingContext = nullptr;
        }
        sourceTracker.pending = kSourceAll;
        restyleAllPending = true;
        // With no last setup the next pass must describe the resolver anew, and with no snapshot
        // there is nothing for it to be compared with.
        lastSheetSetup.Reset();
        lastSheetSnapshot.Reset();
        sheetChanges.Clear();
        lastPassSheets.Clear();
        restyleTracker.RestyleAll();
        containerSizes.sizes.Clear();
        containerSizes.queried.Clear();
        // Resolvers receive this number together with the sizes, so raising it tells them that the
        // sizes they knew are gone.
        ++containerSizes.generation;
    }

    // Releases both resolvers before the metrics and link history they point to. Clearing the last
    // styled document makes StyleIsStale answer true as soon as there is a document.
    void Page::DropStyleResolvers()
    {
        querySlot.resolver.Reset();
        layoutSlot.resolver.Reset();
        querySlot.fontMetrics.Reset();
        layoutSlot.fontMetrics.Reset();
        layoutSlot.linkHistory.Reset();
        lastStyledDocument = nullptr;
        lastStyledVersion = 0;
        lastStyledGeneration = 0;
        querySlot.setup = PageResolverSetup();
        layoutSlot.setup = PageResolverSetup();
    }

    // Brings the styled tree up to date in one of three ways: a full restyle, an update of the
    // marked nodes, or nothing when no mark is set. It also decides whether the existing boxes may
    // stay and records the sheets the next pass is compared with.
    void Page::StyleDocument(style::StyleResolver& resolver, bool setupChanged)
    {
        resolver.SetContainerSizes(&containerSizes, containerSizes.generation);
        // Rule edits since the last pass mark what they may match now, once for all of them.
        restyleTracker.ApplyPendingRuleChanges();
        // The setup is described only for a new resolver or when none is on record. A kept
        // resolver has the same sheets by definition.
        core::Ptr<style::ResolverSetup> newSetup;
        bool sameSheets = true;
        if (setupChanged || !lastSheetSetup)
        {
            newSetup = core::MakePtr<style::ResolverSetup>(resolver.DescribeSetup());
            sameSheets = lastSheetSetup && *lastSheetSetup == *newSetup;
        }
        bool full = !styledTree || restyleAllPending || restyleTracker.fullRestyle != 0;
        if (!full && !sameSheets)
        {
            if (SetupsDifferOnlyInViewport(*lastSheetSetup, *newSetup) &&
                resolver.MediaUnchangedFor(lastSheetSetup->viewportWidth, lastSheetSetup->viewportHeight,
                                           lastSheetSetup->pixelRatio))
            {
                // A resize that changes no media answer concerns only the styles that use the
                // viewport size, so their nodes are marked and the rest keep their style.
                restyleTracker.RestyleDependents(styledTree.Get(), style::kUsesViewportSize);
            }
            else
                full = !RestyleChangedSheetsOnly(resolver);
            // The marking steps above may themselves have decided that a full restyle is needed,
            // so the flag is asked again.
            full = full || restyleTracker.fullRestyle != 0;
        }
        if (full)
        {
            styledTree = resolver.RestyleDocument(document.Get());
            styledGeneration = resolver.Generation();
            // A full restyle replaces the styled nodes, so the boxes made from the old ones must
            // be rebuilt.
            boxTreeStale = true;
        }
        else if (restyleTracker.changed != 0)
        {
            // The log holds the replaced styles until the boxes no longer point at them.
            style::RestyleLog log;
            const style::StyledNode* const rootBefore = styledTree.Get();
            const uint32_t generationBefore = styledTree->generation;
            // The log is of use only if the present layout could be kept. LayOutDocumentNow sets
            // paintSwapTree for this pass alone, and just when viewport and measurer are those of
            // the last build.
            const bool mayKeepLayout = !boxTreeStale && paintSwapTree != nullptr;
            resolver.SetRestyleLog(mayKeepLayout ? &log : nullptr);
            try
            {
                styledTree = resolver.UpdateDocument(static_cast<core::Ptr<style::StyledNode>&&>(styledTree),
                                                     document.Get(), restyleTracker.MarkedNodes());
            }
            catch (...)
            {
                // The resolver holds a pointer to a log on this stack frame, so it must be taken
                // back on the exception path too.
                resolver.SetRestyleLog(nullptr);
                throw;
            }
            resolver.SetRestyleLog(nullptr);
            styledGeneration = resolver.Generation();
            // A root with an older generation shows that the update replaced no style in the tree,
            // and the boxes stay valid without a swap.
            if (styledTree->generation == styledGeneration)
            {
                // A swap that could not finish leaves the tree to be built again, as any other change.
                bool kept = false;
                try
                {
                    kept = mayKeepLayout && SwapPaintOnlyRestyle(log);
                    // The picture table is told that the same root now has a new generation, so
                    // that what it keeps for that root stays in use.
                    if (kept && styledTree.Get() == rootBefore)
                        pictures.StylePicturesKept(rootBefore, generationBefore);
                }
                catch (...)
                {
                    // An exception may come with only part of the styles swapped, so the tree is
                    // marked for rebuilding before it goes on.
                    boxTreeStale = true;
                    throw;
                }
                boxTreeStale = boxTreeStale || !kept;
            }
        }
        // After a full restyle LayOutDocumentNow discards the old boxes instead of offering them
        // for reuse.
        boxReuseOff = full;
        restyleReport = resolver.RestyledCount();
        // The resolver may find during a pass that the next one has to be full; that wish is
        // carried over here.
        restyleAllPending = resolver.FullRestyleRequested();
        if (newSetup)
        {
            lastSheetSetup = static_cast<core::Ptr<style::ResolverSetup>&&>(newSetup);
            // The recorded edits are cleared along with the new snapshot, because their version
            // runs have to start at the versions it holds. The references in lastPassSheets keep
            // those sheets alive for the next comparison.
            lastSheetSnapshot = core::MakePtr<style::SheetSetup>(DescribeSheetSetup(resolver, ThemeSheetKey()));
            sheetChanges.Clear();
            lastPassSheets.Clear();
            for (const PageLoadedSheetRef& sheet : documentSheets)
                lastPassSheets.PushBack(sheet);
            for (const PageLoadedSheetRef& sheet : scopedSheets)
                lastPassSheets.PushBack(sheet);
            for (const SheetOwner& owner : adoptedSheets)
                lastPassSheets.PushBack(owner.sheet);
        }
        // The tracker gets pointers into the sheets themselves. KeepTrackedSheets runs first so
        // that the page holds references to them for as long as the tracker may look.
        core::Array<const css::SheetIndex*> indexes;
        for (const css::StyleSheet* inUse : resolver.SheetsInUse())
            indexes.PushBack(&inUse->index.dependencies);
        KeepTrackedSheets();
        restyleTracker.StylePassDone(document.Get(), indexes);
        if (!TracksDocument())
        {
            // Changes made before the tracker was attached left no bits, so everything is marked
            // once and the next refresh looks at all sources.
            sourceTracker.pending = kSourceAll;
            document->styleTracker = &sourceTracker;
        }
    }

    // Remembers the document's counters for which the boxes are right. SwapPaintOnlyRestyle
    // subtracts them to see what has happened since.
    void Page::NoteBoxTreeCurrent() noexcept
    {
        builtMutationCount = document ? document->mutationCount : 0;
        builtHoverCount = document ? document->hoverCount : 0;
        builtClassMutationCount = document ? document->classMutationCount : 0;
    }

    // Tries to put changed styles into the existing boxes without a new layout. False means that
    // the boxes must be rebuilt, and the caller then marks them stale.
    bool Page::SwapPaintOnlyRestyle(const style::RestyleLog& log)
    {
        // Hover, active and class changes reach layout through styles alone; any other change
        // since the tree was built (an attribute, text, a node, focus) may be read by layout itself.
        const dom::Document& current = *document;
        // With 3 mutations since the build, of which 2 are hover and 1 is a class change, 3 equals
        // 2 + 1 and the swap goes on. One text edit more makes it 4 against 3, and the tree is
        // rebuilt.
        if (current.mutationCount - builtMutationCount !=
            (current.hoverCount - builtHoverCount) + (current.classMutationCount - builtClassMutationCount))
            return false;
        core::Array<style::PaintOnlyChange> changes;
        if (!style::PaintOnlyChanges(*styledTree, log, styledGeneration, changes))
            return false;
        core::Array<layout::StyleSwap> swaps;
        for (const style::PaintOnlyChange& change : changes)
        {
            // Controls draw from the view's own records of their style.
            const dom::Node* node = change.record->node;
            if (dom::IsElement(node) && forms::GetControlKind(static_cast<const dom::Element*>(node)) !=
                                            forms::ControlKind::None)
                return false;
            swaps.PushBack(layout::StyleSwap{change.record, change.before, change.after});
        }
        // An empty list is a success as well: no box needs a new style, and the rest of the
        // bookkeeping still runs.
        if (!swaps.IsEmpty() && !layout::SwapPaintOnlyStyles(*paintSwapTree, swaps))
            return false;
        ++paintOnlyRestyles;
        NoteBoxTreeCurrent();
        // Nothing moved, but what is painted changed (the swap forgot the changed boxes' ink). The
        // hit regions of a paint that was current stay so: a paint-only change moves none of the
        // geometry, visibility, pointer-events or radii they are made from.
        for (Page* page = this; page != nullptr; page = page->parent)
        {
            // Compared before the layout generation is raised. Hit regions at 7 with layout at 7
            // both become 8, while regions at 5 stay at 5 and remain out of date.
            const bool hitRegionsCurrent = page->hitRegionsGeneration == page->layoutGeneration;
            ++page->layoutGeneration;
            if (hitRegionsCurrent)
                page->hitRegionsGeneration = page->layoutGeneration;
        }
        return true;
    }

    // Collects every sheet reachable from the page's lists, each once, and holds references to
    // them until the next pass replaces the list.
    void Page::KeepTrackedSheets()
    {
        // The resolver's sheets are the page's records and their imports (the built-in sheets live
        // for the program): all of them, walked without recursion.
        core::Array<PageLoadedSheetRef> kept;
        core::HashSet<const PageLoadedSheet*> seen;
        const auto keep = [&kept, &seen](const PageLoadedSheetRef& sheet) {
            // A null reference is skipped, and so is a sheet seen before. This also ends the walk
            // when sheets import each other in a circle.
            if (sheet && seen.TryInsert(sheet.Get()) != seen.end())
                kept.PushBack(sheet);
        };
        for (const PageLoadedSheetRef& sheet : documentSheets)
            keep(sheet);
        for (const PageLoadedSheetRef& sheet : scopedSheets)
            keep(sheet);
        for (const SheetOwner& owner : adoptedSheets)
            keep(owner.sheet);
        // The list serves as its own queue: imports are appended while the loop runs, and the
        // count is read anew on each turn.
        for (uint64_t i = 0; i < kept.Count(); ++i)
        {
            // A copy of the reference is needed, because appending imports may move the list's
            // storage.
            const PageLoadedSheetRef sheet = kept[i];
            for (const PageLoadedSheetRef& imported : sheet->imports)
                keep(imported);
        }
        // The old list is released only now, so a sheet found in both lists is referenced
        // throughout.
        trackedSheets = static_cast<core::Array<PageLoadedSheetRef>&&>(kept);
    }

    uint64_t Page::ThemeSheetKey() const
    {
        // The sheet's address serves as its identity, so another theme sheet object gives another
        // key.
        return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&ControlTheme().StyleSheet()));
    }

    // Tries to limit a change of sheets to the scopes and rules concerned. False asks the caller
    // for a full restyle, as happens without a snapshot or when the difference is not one the
    // comparison can account for.
    bool Page::RestyleChangedSheetsOnly(const style::StyleResolver& resolver)
    {
        if (!lastSheetSnapshot)
            return false;
        const style::SheetSetup now = DescribeSheetSetup(resolver, ThemeSheetKey());
        // A version change counts only when every rule change between the two versions was reported.
        const SheetChangePredicate accepts = [this](const css::StyleSheet* sheet, uint64_t from, uint64_t to) {
            // The recorded run must match both ends. A run of 4 to 6 accepts a sheet that went
            // from version 4 to 6, but not one that went from 3 to 6.
            const PageSheetChange* change = sheetChanges.Find(sheet);
            return change != nullptr && change->firstVersion == from && change->lastVersion == to;
        };
        core::Array<uint64_t> changedScopes;
        core::Array<const css::StyleSheet*> changedSheets;
        if (!CompareSheetSetups(*lastSheetSnapshot, now, lastPassSheets, accepts, changedScopes, changedSheets))
            return false;
        for (uint64_t scope : changedScopes)
            for (const auto& walked : walkedShadowRoots)
            {
                // A scope is known only as a number here. It is compared with the roots of the
                // last walk and not turned back into a pointer, so only a root on that list is
                // used.
                if (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(walked.key)) != scope)
                    continue;
                auto* root = const_cast<dom::Node*>(walked.key);
                restyleTracker.changed = 1;
                if (restyleTracker.fullRestyle == 0)
                {
                    // The host lies outside the shadow tree, yet :host rules in the tree's sheets
                    // can style it, so it is marked in addition to the scope.
                    if (dom::Element* host = static_cast<dom::DocumentFragment*>(root)->host)
                        style::RestyleTracker::MarkForRestyle(host, 1);
                    restyleTracker.RestyleTreeScope(root);
                }
                break;
            }
        if (!changedSheets.IsEmpty())
            restyleTracker.SheetsChanged(changedSheets);
        // Marking may have ended in a request for a full restyle, and partial marks are then not
        // enough.
        return restyleTracker.fullRestyle == 0;
    }

    // Compares the sizes of query containers after a layout with those the styles were computed
    // from. Elements whose queries may now answer differently are marked, and true asks for
    // another round of styling and layout.
    bool Page::ContainerSizesChanged()
    {
        QueryContainerSizeMap collected;
        if (boxTree)
            CollectQueryContainerBoxes(boxTree.Get(), collected);
        // The styled tree is searched as well as the boxes, so that a container without a box can
        // be entered, with valid set to 0.
        if (styledTree)
            CollectQueryContainerElements(styledTree.Get(), collected);
        bool changed = false;
        core::HashMap<const dom::Element*, style::ContainerSize> sizes;
        for (const auto& item : collected)
        {
            style::ContainerSize size;
            size.valid = item.value.hasBox ? 1 : 0;
            size.inlineSize = item.value.width;
            size.blockSize = item.value.height;
            const style::ContainerSize* before = containerSizes.sizes.Find(item.key);
            // Exact comparison on purpose: a NaN counts as a change.
            const bool differs = before == nullptr || before->valid != size.valid ||
                                 !(before->inlineSize == size.inlineSize) || !(before->blockSize == size.blockSize);
            // A new size matters only for a container that some query has asked about. The others
            // are just recorded, which spares a needless round.
            if (differs && containerSizes.queried.Contains(item.key))
            {
                changed = true;
                if (restyleTracker.fullRestyle == 0)
                    style::RestyleTracker::MarkForRestyle(const_cast<dom::Element*>(item.key), 2);
                restyleTracker.changed = 1;
            }
            sizes.Insert(item.key, size);
        }
        core::Array<const dom::Element*> gone;
        // Containers that no longer exist are gathered first and removed afterwards, because
        // removing entries during the walk would disturb it.
        for (const auto& queried : containerSizes.queried)
            if (!sizes.Contains(queried.key))
                gone.PushBack(queried.key);
        for (const dom::Element* element : gone)
            containerSizes.queried.Remove(element);
        containerSizes.sizes = static_cast<core::HashMap<const dom::Element*, style::ContainerSize>&&>(sizes);
        // The generation rises only for a change that matters, so that the resolvers need not give
        // up their container answers after every layout.
        if (changed)
            ++containerSizes.generation;
        return changed;
    }

    // Styles the document and then either keeps the existing boxes or rebuilds and lays them out,
    // repeating while container sizes change the styles. It ends with the document's size and the
    // scroll position adjusted to it.
    void Page::LayOutDocumentNow()
    {
        // Declared before the candidate tree and so destroyed after it: boxes laid out with the
        // old measurer are gone before the measurer is.
        core::Ptr<layout::TextMeasurer> retired = static_cast<core::Ptr<layout::TextMeasurer>&&>(retiredMeasurer);
        // The tree is in previousBoxTree when a refresh came before, and still in boxTree when
        // layout is run on its own.
        core::Ptr<layout::LayoutBox> candidate = boxTree ? static_cast<core::Ptr<layout::LayoutBox>&&>(boxTree)
                                                         : static_cast<core::Ptr<layout::LayoutBox>&&>(previousBoxTree);
        previousBoxTree.Reset();
        if (!document)
        {
            candidate.Reset();
            styledTree.Reset();
            documentSize[0] = documentSize[1] = documentSize[2] = 0;
            stickyContent = false;
            RaiseLayoutGeneration();
            return;
        }
        bool setupChanged = false;
        style::StyleResolver* resolver = StyleResolverFor(setupChanged);
        // Only a tree laid out for this viewport and measurer can keep its layout.
        paintSwapTree = candidate && viewportWidth == builtViewportWidth && viewportHeight == builtViewportHeight &&
                                activeMeasurer == builtMeasurer
                            ? candidate.Get()
                            : nullptr;
        try
        {
            StyleDocument(*resolver, setupChanged);
        }
        catch (...)
        {
            // The swap tree is a borrowed pointer to the candidate, valid for this one style pass.
            // It is cleared on both ways out.
            paintSwapTree = nullptr;
            throw;
        }
        paintSwapTree = nullptr;
        // A face that loaded at once (data: or a blocking fetch) measures this layout already.
        if (StartUsedFontFaces())
        {
            // New faces may replace the active measurer, which is part of the resolver setup, so
            // the resolver is asked for again. The swap tree is null by now, so any style changed
            // in this second pass leads to rebuilt boxes.
            LoadFontFaces();
            resolver = StyleResolverFor(setupChanged);
            StyleDocument(*resolver, setupChanged);
        }
        pictures.FetchStylePictures(styledTree.Get(), loader);
        pictures.SetUpSVGStyles(styledTree.Get(), this, core::Vector2<float>{viewportWidth, viewportHeight});
        // Form controls are sized and drawn by the page's control view with its theme and fonts.
        controlView.theme = &ControlTheme();
        controlView.fontCache = activeMeasurer;
        // The layout check: a fresh tree laid out with the caches off replaces one that differs.
        const auto adoptCheckedLayout = [this]() {
            // Returns true only when the tree was replaced, which tells the caller to redo what it
            // derived from the old one.
            if (!layoutCheck || !boxTree)
                return false;
            core::String message;
            core::Ptr<layout::LayoutBox> fresh = layout::CheckLayout(styledTree.Get(), &pictures, &controlView, *boxTree,
                                                                     viewportWidth, viewportHeight, activeMeasurer,
                                                                     scrollX, scrollY, message);
            if (!fresh)
                return false;
            CORE_LOG_WARNING(core::FormatToString("{0}: layout: {1}", url.View(), message.View()));
            // The verdict may name the tree about to be freed, so it is cleared before the
            // replacement.
            pictures.currentTree = nullptr;
            boxTree = static_cast<core::Ptr<layout::LayoutBox>&&>(fresh);
            boxScrollRanges.Clear();
            return true;
        };
        // The boxes are kept without a new layout when styles, viewport, measurer and replaced
        // contents are all those of the last build. The layout generation is then not raised here,
        // and the document size stays as computed before.
        if (candidate && !boxTreeStale && viewportWidth == builtViewportWidth && viewportHeight == builtViewportHeight &&
            activeMeasurer == builtMeasurer && IsKeptTreeCurrent(pictures, *candidate, &controlView))
        {
            boxTree = static_cast<core::Ptr<layout::LayoutBox>&&>(candidate);
            pictures.LayoutDone();
            NoteBoxTreeCurrent();
            if (adoptCheckedLayout())
            {
                pictures.LayoutDone();
                stickyContent = boxTree->HasStickyBox();
                ComputeDocumentSize();
                MoveScrollPosition(core::Vector2<float>{scrollX, scrollY});
                KeepFragmentInView();
            }
            return;
        }
        // With another measurer text has other widths, and after a full restyle the old styled
        // nodes are gone. In both cases no old box is offered for reuse.
        if (boxReuseOff || activeMeasurer != builtMeasurer)
            candidate.Reset();
        // Cleared before the build, so that a document that yields no boxes ends up with size zero
        // and no sticky content.
        documentSize[0] = documentSize[1] = documentSize[2] = 0;
        stickyContent = false;
        boxScrollRanges.Clear();
        RaiseLayoutGeneration();
        pictures.currentTree = nullptr;
        // The old tree is offered together with the style generation it was built from. That
        // number is updated only after the call, since the builder needs the earlier one.
        boxTree = layout::BuildBoxTree(styledTree.Get(), &pictures, &controlView,
                                       static_cast<core::Ptr<layout::LayoutBox>&&>(candidate), builtGeneration);
        pictures.LayoutDone();
        builtGeneration = styledGeneration;
        boxTreeStale = false;
        builtViewportWidth = viewportWidth;
        builtViewportHeight = viewportHeight;
        builtMeasurer = activeMeasurer;
        if (!boxTree)
            return;
        // The sticky walk's scroll ranges are the page's own: the laid-out tree keeps them.
        BoxScrolls scrolls(this);
        layout::LayOut(boxTree.Get(), viewportWidth, viewportHeight, activeMeasurer, scrollX, scrollY, &scrolls);
        // Container sizes are known only after a layout, so a change calls for styling and layout
        // once more. The bound ends the loop where container and contents keep changing each
        // other; on reaching it, the sizes are not compared again.
        for (uint32_t round = 0; round < kMaxContainerRounds && ContainerSizesChanged(); ++round)
        {
            // The resolver is the one from above, now with new container sizes, so the sheet setup
            // need not be described again.
            StyleDocument(*resolver, false);
            pictures.FetchStylePictures(styledTree.Get(), loader);
            pictures.SetUpSVGStyles(styledTree.Get(), this, core::Vector2<float>{viewportWidth, viewportHeight});
            core::Ptr<layout::LayoutBox> reusable;
            // The tree just laid out is the candidate for the next one, unless the last style pass
            // was a full restyle.
            if (!boxReuseOff)
                reusable = static_cast<core::Ptr<layout::LayoutBox>&&>(boxTree);
            boxTree.Reset();
            pictures.currentTree = nullptr;
            boxTree = layout::BuildBoxTree(styledTree.Get(), &pictures, &controlView,
                                           static_cast<core::Ptr<layout::LayoutBox>&&>(reusable), builtGeneration);
            pictures.LayoutDone();
            builtGeneration = styledGeneration;
            if (!boxTree)
                return;
            boxScrollRanges.Clear();
            layout::LayOut(boxTree.Get(), viewportWidth, viewportHeight, activeMeasurer, scrollX, scrollY, &scrolls);
        }
        if (adoptCheckedLayout())
            pictures.LayoutDone();
        // Noted only for the final tree, so later paint-only swaps count from the document state
        // it shows.
        NoteBoxTreeCurrent();
        stickyContent = boxTree->HasStickyBox();
        ComputeDocumentSize();
        // The kept position, clamped to the new size; a followed fragment's target where its
        // scroll put it.
        MoveScrollPosition(core::Vector2<float>{scrollX, scrollY});
        KeepFragmentInView();
    }

    // Fills three values: the bottom margin edge of the root box, and the scrollable width and
    // height, which are at least those of the viewport. A root 450 high in a viewport of 600 with
    // no overflow gives 450 and a scrollable height of 600.
    void Page::ComputeDocumentSize()
    {
        const layout::LayoutBox& root = *boxTree;
        const layout::LayoutRect margin = root.MarginBox();
        const float right = margin.x + margin.width;
        const float bottom = margin.y + margin.height;
        documentSize[0] = bottom;
        float scrollRight = core::MaxFloat(viewportWidth, right);
        float scrollBottom = core::MaxFloat(viewportHeight, bottom);
        float originX = 0;
        float originY = 0;
        // When the root has a parent box, overflow is measured from the outer corner of its
        // margin, found by taking padding, border and margin off the content position.
        if (root.parent != nullptr)
        {
            originX = root.content.x - root.padding.left - root.border.left - root.margin.left;
            originY = root.content.y - root.padding.top - root.border.top - root.margin.top;
        }
        // The two edges are passed in and widened where descendants reach further, so they must
        // hold the starting values before this call.
        root.ExtendScrollableOverflow(originX, originY, scrollRight, scrollBottom);
        documentSize[1] = scrollRight;
        documentSize[2] = scrollBottom;
    }

    // Paints the laid-out boxes into the list and keeps a copy for hit testing. Without boxes it
    // fills the viewport with the root element's background at most.
    void Page::PaintNow(paint::DisplayList& list)
    {
        // Reset on every paint, so that a paint without culling does not keep the rectangle of an
        // earlier culled one.
        lastPaintedArea = PaintedArea();
        const paint::PaintRect viewport{0, 0, viewportWidth, viewportHeight};
        if (boxTree)
        {
            paint::PaintContext context;
            context.list = &list;
            context.viewportWidth = viewportWidth;
            context.viewportHeight = viewportHeight;
            context.scrollX = scrollX;
            context.scrollY = scrollY;
            context.measurer = activeMeasurer;
            context.canvasOnWhite = parent == nullptr ? 1 : 0;
            FramePainter frames(this);
            context.frames = &frames;
            BoxScrolls scrolls(this);
            context.scrolls = &scrolls;
            MediaCues cues;
            context.cues = &cues;
            context.pictures = &pictures;
            context.controls = &controlView;
            // Caret, hover and active state are taken over at paint time, so a repaint shows their
            // current values without a new layout.
            controlView.caretVisible = caretVisible;
            controlView.hovered = document ? document->hoveredElement : nullptr;
            controlView.active = document ? document->activeElement : nullptr;
            if (paintCullMargin > 0)
            {
                // Zero means that no stamp has been drawn yet. A stamp in place is kept, so later
                // paints can share it.
                if (geometryStamp == 0)
                    geometryStamp = paint::NewInkStamp();
                context.inkStamp = geometryStamp;
                // The painted area is the visible part widened by the margin on each side.
                // Scrolled to 1000 with a viewport height of 600 and a margin of 200, it starts at
                // 800 and is 1000 high, down to 1800.
                context.cullRect = {scrollX - paintCullMargin, scrollY - paintCullMargin,
                                    viewportWidth + 2 * paintCullMargin, viewportHeight + 2 * paintCullMargin};
                lastPaintedArea.whole = false;
                lastPaintedArea.rect = context.cullRect;
            }
            {
                // The block ends the paint pass before the popup and the validation message are
                // added to the list.
                paint::PaintPass pass;
                paint::PaintDocument(context, *boxTree);
            }
            // The open select list and the validation bubble lie over the top page's content.
            if (parent == nullptr && inputController)
            {
                inputController->PaintSelectPopup(list);
                inputController->PaintValidationMessage(list);
            }
            // Each hit region once, fixed ones still fixed: the input controller walks these, and
            // nothing reads the kept list's paint items.
            lastDisplayList = list.HitTestCopy();
            // Both numbers record which layout this paint shows. SwapPaintOnlyRestyle raises the
            // second along with the layout when nothing has moved, but leaves the first behind.
            paintedGeneration = layoutGeneration;
            hitRegionsGeneration = layoutGeneration;
            return;
        }
        if (!styledTree || !document)
            return;
        const dom::Element* root = document->DocumentElement();
        for (const core::Ptr<style::StyledNode>& child : styledTree->children)
        {
            // Only the document element's styled node gives the background; other children of the
            // styled tree are passed over, and without a document element nothing is filled.
            if (child->node != root || root == nullptr)
                continue;
            const style::Rgba colour = child->style->backgroundColor;
            // A fully transparent background adds no item to the list.
            if (colour.a != 0)
                list.FillRect(viewport, colour.Packed());
            break;
        }
    }
}
