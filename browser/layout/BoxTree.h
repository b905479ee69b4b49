#pragma once

// Box tree construction: turns a document's styled nodes into layout boxes.
// Picks each node's box kind from its display, makes the anonymous boxes box
// generation requires (anonymous blocks, table wrappers, rows and cells),
// splits inline boxes around block-level children, attaches list markers,
// reads the table span attributes and resolves replaced content, background
// and border-image pictures through the page's image source.
//
// Construction is incremental: BuildBoxTree takes the previous tree, and an
// element whose styled node was not restyled since, and whose old box still
// has the same kind and pictures, gets its old box back with its subtree.
// What is not reused is deleted before BuildBoxTree returns.
//
// Only core::OutOfMemory (or what a page-supplied source raises) leaves a
// build; the boxes made so far and the previous tree are then deleted and the
// thread's previous reuse context is put back. Nesting deeper than
// kMaxBoxTreeDepth builds no boxes for the deeper content, so the thread's
// stack is never exhausted.

#include "browser/layout/LayoutBox.h"
#include "core/Array.h"
#include "core/HashMap.h"
#include "core/Pointer.h"
#include "core/String.h"

#include <cstdint>

namespace browser::dom
{
    class Element;
}

namespace browser::layout
{
    // Nesting depth of styled nodes below which boxes are built.
    inline constexpr uint32_t kMaxBoxTreeDepth = 1500;

    // The page's pictures, as layout sees them. Every answer may be null or false.
    class ImageSource
    {
    public:
        virtual ~ImageSource() = default;
        // The decoded picture of an img, input or object element.
        virtual PictureHandle PictureOf(const dom::Element& element) = 0;
        // Device pixels per CSS pixel of that picture (1 when unknown).
        virtual float DensityOf(const dom::Element& element) = 0;
        // The picture of an outermost svg element.
        virtual const svg::Picture* SVGPictureOf(const style::StyledNode& node) = 0;
        // The element hosts a nested document.
        virtual bool IsKnown(const dom::Element& element) = 0;
        // The picture a CSS url() names, once it is loaded.
        virtual PictureHandle PictureForUrl(core::StringView url) = 0;
        // A picture's size in pixels.
        virtual void PictureSize(PictureHandle picture, uint32_t& width, uint32_t& height) = 0;
        // The SVG document a picture that PictureForUrl gave was drawn from, or null for a raster
        // picture: its own width, height and viewBox size the image, not the pixels drawn.
        virtual const svg::Picture* SVGPictureForPicture(PictureHandle) { return nullptr; }
    };

    // The page's form controls.
    class ControlSource
    {
    public:
        virtual ~ControlSource() = default;
        // Fills the record of a form control's styled node and answers true; false for anything else.
        virtual bool IntrinsicSize(const style::StyledNode& node, ReplacedContent& record) = 0;
        // Whether IntrinsicSize could answer true for the node in any state of its attributes: by
        // the kind of element alone, the same for every source. The builder reuses the boxes of
        // other nodes without asking again.
        virtual bool MayAnswerFor(const style::StyledNode&) { return true; }
    };

    using BoxArray = core::Array<LayoutBox*>;

    // Replaced content.
    bool IsReplacedElement(const style::StyledNode& node, ImageSource* images);
    // Whether IsReplacedElement could answer true for the node with some source and attributes.
    bool MayBeReplacedElement(const style::StyledNode& node) noexcept;
    ReplacedContent ReplacedContentOf(const style::StyledNode& node, ImageSource* images);
    // The record of an image that the content property (or a list-style image) generates.
    ReplacedContent GeneratedImageContent(PictureHandle picture, ImageSource& images);
    core::Ptr<LayoutBox> MakeReplacedBox(const style::StyledNode& node, ImageSource* images,
                                         const ReplacedContent& record, bool blockify);

    // Construction. The previous tree is always consumed.
    core::Ptr<LayoutBox> BuildBoxTree(const style::StyledNode* root, ImageSource* images, ControlSource* controls,
                                      core::Ptr<LayoutBox> previous, uint32_t generation);
    // Appends the boxes one styled node generates to out (owned by the caller).
    void BuildBoxes(const style::StyledNode& node, ImageSource* images, ControlSource* controls, BoxArray& out,
                    bool blockify, uint32_t depth = 0);
    BoxKind BoxKindFor(const style::ComputedStyle& style, bool blockify) noexcept;
    BoxKind ButtonBoxKindFor(const style::ComputedStyle& style, bool blockify) noexcept;
    // Adopts children with the fix-ups of the parent's kind; what is left in the array (null or
    // dropped boxes) belongs to the caller.
    void AddChildren(LayoutBox& parent, BoxArray& children);
    uint32_t ReadSpanAttribute(const dom::Element& element, core::StringView name, uint32_t maximum) noexcept;
    core::Array<PictureHandle> ResolveBackgroundPictures(const style::StyledNode& node, ImageSource* images);

    // Reuse between builds.
    // The boxes of a previous tree by the styled node they were made for: open addressing over a
    // power-of-two table at most half full (a node met twice maps to null: it was split into
    // parts). Filled as the build descends, with the children of the old boxes of the nodes it
    // rebuilds, so a build looks only at the boxes around what changed.
    struct BoxIndex
    {
        struct Slot
        {
            const style::StyledNode* node = nullptr;
            LayoutBox* box = nullptr;
        };

        core::Array<Slot> slots;
        uint64_t count = 0;

        // Adds the pair and answers true; for a node already held, maps it to null, sets earlier
        // to the box it held (null when none) and answers false.
        bool Insert(const style::StyledNode* node, LayoutBox* box, LayoutBox*& earlier);
        // The slot of the node, or null when it has none.
        Slot* Find(const style::StyledNode* node) noexcept;
    };

    struct BoxReuseContext
    {
        core::Ptr<LayoutBox> previous;
        uint32_t generation = 0;
        BoxIndex boxMap;
        // The build's number: a box's reuse verdict (LayoutBox::reuseVerdict) counts for the build
        // that wrote it only.
        uint32_t serial = 0;
        BoxReuseContext* saved = nullptr;
        // Where the last taken box stood: siblings are taken in order, so the next one's slot is
        // looked for from there first.
        const LayoutBox* lastParent = nullptr;
        uint64_t nextSlot = 0;
        // The previous tree was built with sources of the same kinds: a box without
        // currencyChecks in it needs no per-box check.
        uint8_t checksByMarks = 0;

        BoxReuseContext() = default;
        BoxReuseContext(const BoxReuseContext&) = delete;
        BoxReuseContext& operator=(const BoxReuseContext&) = delete;
        // Puts back the thread's previous context; deletes what is left of the previous tree.
        ~BoxReuseContext();
    };

    // The thread's current reuse context, or null.
    BoxReuseContext* CurrentBoxReuseContext() noexcept;
    // Indexes the children of the previous tree's box (through its anonymous boxes and the parts
    // of split nodes), once a build.
    void IndexChildrenOfPrevious(BoxReuseContext& context, LayoutBox* box);
    // The builder's code for the kinds of sources a tree is built with (LayoutBox::builtSources).
    uint8_t BoxSourcesCode(const ImageSource* images, const ControlSource* controls) noexcept;
    core::Ptr<LayoutBox> TakeReusableBox(const style::StyledNode& node, BoxKind kind, ImageSource* images,
                                         ControlSource* controls);
    bool IsBoxCurrent(const LayoutBox& box, ImageSource* images, ControlSource* controls);
    bool IsReplacedContentCurrent(const LayoutBox& box, ImageSource* images, ControlSource* controls);
    bool ArePseudoPicturesCurrent(const LayoutBox& box, ImageSource* images, ControlSource* controls);
    bool IsSubtreeReusable(const LayoutBox& box, ImageSource* images, ControlSource* controls);
    // The per-box checks over a whole tree, without memo; where the tree was built with sources of
    // the same kinds, only over the boxes its currencyChecks marks lead to.
    bool IsTreeCurrent(const LayoutBox& root, ImageSource* images, ControlSource* controls);

    // A replaced style of a styled node whose boxes keep their layout (a paint-only change).
    struct StyleSwap
    {
        const style::StyledNode* record = nullptr;
        const style::ComputedStyle* before = nullptr;
        const style::ComputedStyle* after = nullptr;
    };

    // Points every box, line fragment and cached parent style of the tree that was made for a
    // swapped record's style at its new style, and keeps the layout as it is. The boxes are found
    // near each record's box: within the nearest block above all of its boxes, whose lines hold its
    // fragments. True when all were found and changed; false, with nothing changed, where a box
    // cannot keep its layout or may be missed (no box, a replaced box, a form control, derived
    // first-line styles, a fragment of another style): the caller then lays out afresh.
    bool SwapPaintOnlyStyles(LayoutBox& root, const core::Array<StyleSwap>& swaps);

    // Whether test(box) holds for every box of the tree (children, then the marker), depth first
    // without recursion; stops at the first box that fails.
    template <typename Test>
    bool EveryBoxOfTree(const LayoutBox& root, Test&& test)
    {
        core::Array<const LayoutBox*> pending;
        pending.PushBack(&root);
        while (!pending.IsEmpty())
        {
            const LayoutBox* box = pending[pending.Count() - 1];
            pending.Resize(pending.Count() - 1);
            if (!test(*box))
                return false;
            for (uint64_t i = box->children.Count(); i-- > 0;)
                if (box->children[i] != nullptr)
                    pending.PushBack(box->children[i]);
            if (box->marker != nullptr)
                pending.PushBack(box->marker);
        }
        return true;
    }
}
