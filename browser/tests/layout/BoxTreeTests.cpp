// Box tree construction from styled documents: box kinds, anonymous blocks and table parts,
// inline splitting, display: contents, list markers, details, span attributes, replaced content
// with intrinsic sizes, first-letter boxes, and reuse of unchanged boxes between builds.

#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/html/HtmlTreeBuilder.h"
#include "browser/layout/BoxTree.h"
#include "browser/style/DocumentRestyle.h"
#include "browser/style/StyleResolver.h"
#include "browser/style/StyledNode.h"
#include "browser/svg/RenderTree.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace box_tree_tests
{
using browser::dom::Document;
using browser::dom::Element;
using browser::layout::BoxKind;
using browser::layout::LayoutBox;
using browser::layout::PictureHandle;
using browser::style::StyledNode;
using browser::style::StyleResolver;

namespace
{
    // Pictures by element id or url; a picture is the address of its size entry.
    class TestImages final : public browser::layout::ImageSource
    {
    public:
        // The address of a map entry serves as the picture handle. std::map never moves its
        // entries, so a handle stored in a box stays valid while other pictures are added, until
        // that entry is erased.
        struct Size
        {
            uint32_t width;
            uint32_t height;
        };
        std::map<std::string, Size> byId;
        std::map<std::string, Size> byUrl;
        std::map<std::string, float> density;
        // Not owned: whoever fills this map releases the pictures, after the box tree built with
        // them is gone.
        std::map<std::string, browser::svg::Picture*> svg;
        // Ids of elements that count as known even though no picture is listed for them, such as
        // an object whose nested document has loaded.
        std::vector<std::string> known;

        // An element without an id has a null Begin(), which std::string must not be given, so it
        // is looked up under the empty string instead.
        PictureHandle PictureOf(const Element& element) override
        {
            auto found = byId.find(std::string(element.Id().Begin() ? element.Id().Begin() : "", element.Id().Length()));
            return found == byId.end() ? nullptr : &found->second;
        }
        // A density divides the picture's size: a 400x200 picture at density 2 lays out as
        // 200x100. Elements that are not listed keep the picture's own size.
        float DensityOf(const Element& element) override
        {
            auto found = density.find(IdOf(element));
            return found == density.end() ? 1.0f : found->second;
        }
        // The cast is unchecked, so this may only be asked about styled nodes whose DOM node is an
        // element.
        const browser::svg::Picture* SVGPictureOf(const StyledNode& node) override
        {
            auto found = svg.find(IdOf(*static_cast<const Element*>(node.node)));
            return found == svg.end() ? nullptr : found->second;
        }
        bool IsKnown(const Element& element) override
        {
            for (const std::string& id : known)
                if (id == IdOf(element))
                    return true;
            return false;
        }
        // The lookup uses the exact text of the url, so a test must list a picture under the same
        // spelling as its style sheet. A null answer means the picture is not there (yet).
        PictureHandle PictureForUrl(core::StringView url) override
        {
            auto found = byUrl.find(std::string(url.Begin(), url.Length()));
            return found == byUrl.end() ? nullptr : &found->second;
        }
        // The handle must be one this source returned and must not be null, since it is cast back
        // to its Size entry and read.
        void PictureSize(PictureHandle picture, uint32_t& width, uint32_t& height) override
        {
            width = static_cast<const Size*>(picture)->width;
            height = static_cast<const Size*>(picture)->height;
        }

        static std::string IdOf(const Element& element)
        {
            const core::StringView id = element.Id();
            return id.Begin() == nullptr ? std::string() : std::string(id.Begin(), id.Length());
        }
    };

    // A parsed, styled document with its box tree.
    struct Styled
    {
        // Members are built in this order and destroyed in reverse. The resolver is handed the
        // address of the sheet, and the styled tree is computed from the document, so both come
        // first and outlive what depends on them.
        core::Ptr<Document> document;
        browser::css::StyleSheet sheet;
        StyleResolver resolver;
        core::Ptr<StyledNode> root;

        Styled(const char* html, const char* css)
            : document(browser::HtmlTreeBuilder::ParseDocument(html, false)),
              sheet(browser::css::StyleSheet::Parse(css))
        {
            resolver.AddSheet(nullptr, &sheet, "", nullptr);
            root = resolver.RestyleDocument(document.Get());
        }

        // With the defaults this builds from nothing. To reuse boxes, pass the earlier tree, which
        // is given up to the build, together with the resolver generation that tree was built
        // from. No control source is passed; tests that need one call BuildBoxTree themselves.
        core::Ptr<LayoutBox> Build(browser::layout::ImageSource* images = nullptr,
                                   core::Ptr<LayoutBox> previous = nullptr, uint32_t generation = 0)
        {
            return browser::layout::BuildBoxTree(root.Get(), images, nullptr, std::move(previous), generation);
        }

        Element* Get(const char* id) { return document->GetElementById(id); }
    };

    // One box as "kind:name", children in brackets, an outside marker in braces. Names: the
    // element's local name, "~" for anonymous boxes, "::" for pseudo-elements and markers. Text
    // boxes show only their quoted text, whitespace-only text as "_".
    std::string Dump(const LayoutBox* box)
    {
        // Text is handled first and returns at once, so a text box shows neither its kind nor an
        // anonymous mark. Dump calls itself once per box level and suits only small trees.
        if (box->kind == BoxKind::Text)
            return box->IsCollapsibleWhitespaceText() ? "_" : "'" + std::string(box->Text().Begin(), box->Text().Length()) + "'";
        // The kind is printed as the number of its BoxKind enumerator, so reordering that enum
        // changes the expected strings in these tests.
        std::string out = std::to_string(static_cast<int>(box->kind)) + ":";
        // The anonymous flag is tested before the styled node, so an anonymous box prints "~" even
        // if it carries a styled node. A box that matches none of the branches prints its kind
        // with an empty name.
        if (box->anonymous)
            out += "~";
        else if (box->styledNode != nullptr && box->styledNode->kind != 0)
            out += "::";
        else if (box->Node() != nullptr && box->Node()->nodeType == browser::dom::ElementNodeType)
        {
            const core::StringView name = static_cast<const Element*>(box->Node())->localName.View();
            out += std::string(name.Begin(), name.Length());
        }
        // An outside marker hangs off the box in its own field and is not among the children. An
        // inside marker is an ordinary first child and is printed by the loop below.
        if (box->marker != nullptr)
            out += "{" + Dump(box->marker) + "}";
        if (!box->children.IsEmpty())
        {
            out += "[";
            bool first = true;
            for (const LayoutBox* child : box->children)
            {
                // Empty child slots are skipped before the separator is written, so they leave no
                // stray space in the dump.
                if (child == nullptr)
                    continue;
                out += first ? "" : " ";
                first = false;
                out += Dump(child);
            }
            out += "]";
        }
        return out;
    }

    // The dump of the box made for the element with the id (the first one).
    std::string DumpOf(LayoutBox* root, Element* element)
    {
        // An element split around a block has several boxes; this shows only the first part, so
        // the split cases put the id on the parent to see all of them.
        LayoutBox* box = root->FindBoxForNode(element);
        return box == nullptr ? "(none)" : Dump(box);
    }

    // Hiding head keeps its elements out of the box tree. Tests that pass their own sheet instead
    // of this one have to hide head themselves when its boxes would matter.
    constexpr const char* kBareSheet = "head { display: none } html, body { margin: 0 }";
}

TEST(BoxTree, BoxKindsAnonymousBlocksAndSplitting)
{
    // The numbers seen in the dumps: 0 block container, 1 anonymous block around inline content, 2
    // inline, 3 atomic inline, 5 line break, 6 table, 7 inline table, 9 row, 10 cell, 11 column
    // group, 12 column. So "0:div[6:~[9:div[10:~['r']]]]" is a div holding an anonymous table, the
    // row that was written, and an anonymous cell around its text.
    const struct
    {
        const char* body;
        const char* css;
        const char* expected; // the dump of the element with id x
    } cases[] = {
        // Text beside a block sits in an anonymous block; whitespace between blocks is dropped.
        {"<div id=x>text<p>p</p> <p>q</p></div>", "", "0:div[1:~['text'] 0:p['p'] 0:p['q']]"},
        // Only inline content keeps its whitespace text.
        {"<div id=x><b>a</b> <i>b</i></div>", "", "0:div[2:b['a'] _ 2:i['b']]"},
        // A span containing a div splits into three boxes in its parent.
        {"<div id=x><span>a<div>d</div>b</span></div>", "", "0:div[1:~[2:span['a']] 0:div['d'] 1:~[2:span['b']]]"},
        // br is a line break, but nothing inside a flex container.
        {"<div id=x>a<br>b</div>", "", "0:div['a' 5:br 'b']"},
        {"<div id=x style='display:flex'>a<br><span>b</span></div>", "", "0:div[1:~['a'] 0:span['b']]"},
        // display: contents puts the children in the parent; a select or img with it generates nothing.
        {"<div id=x><div style='display:contents'><p>a</p></div></div>", "", "0:div[0:p['a']]"},
        {"<div id=x><select style='display:contents'><option>o</select><img style='display:contents'>t</div>",
         "", "0:div['t']"},
        // Atomic inlines and floats.
        {"<div id=x><span style='display:inline-block'>a</span><span style='float:left'>f</span></div>", "",
         "0:div[3:span['a'] 0:span['f']]"},
        // A float next to a block travels in an anonymous block with the inline content.
        {"<div id=x><span style='float:left'>f</span>t<p>p</p></div>", "", "0:div[1:~[0:span['f'] 't'] 0:p['p']]"},
        // Every text run of a flex container becomes one anonymous block.
        {"<div id=x style='display:grid'> a <b>b</b> </div>", "", "0:div[1:~[' a '] 0:b['b']]"},
        // A tr in a div gets an anonymous table, inside a span an inline table; a td in a table gets a row.
        {"<div id=x><div style='display:table-row'>r</div></div>", "", "0:div[6:~[9:div[10:~['r']]]]"},
        {"<div id=x><span><span style='display:table-cell'>c</span></span></div>", "",
         "0:div[2:span[7:~[9:~[10:span['c']]]]]"},
        {"<div id=x style='display:table'><div style='display:table-cell'>c</div></div>", "",
         "6:div[9:~[10:div['c']]]"},
        // Whitespace behind an in-flow block goes as it is built, behind any other box only with
        // the rest of the container's children in view.
        {"<div id=x><p>p</p> <b>b</b> <p>q</p> </div>", "", "0:div[0:p['p'] 1:~[2:b['b'] _] 0:p['q']]"},
        {"<div id=x><p style='position:absolute'>p</p> <b>b</b></div>", "", "0:div[0:p['p'] _ 2:b['b']]"},
        {"<div id=x><p style='float:left'>p</p> <p>q</p> </div>", "", "0:div[1:~[0:p['p'] _] 0:p['q']]"},
        {"<div id=x><span>a<div>d</div> <i>b</i></span></div>", "",
         "0:div[1:~[2:span['a']] 0:div['d'] 1:~[2:span[_ 2:i['b']]]]"},
        {"<div id=x style='display:flex'><p>p</p> <b>b</b> </div>", "", "0:div[0:p['p'] 0:b['b']]"},
        {"<div id=x><p>p</p> <div style='display:table-row'>r</div> <div style='display:table-row'>s</div></div>", "",
         "0:div[0:p['p'] 6:~[9:div[10:~['r']] 9:div[10:~['s']]]]"},
        {"<div id=x><div style='display:contents'><p>p</p></div> <b>b</b></div>", "", "0:div[0:p['p'] 1:~[2:b['b']]]"},
        // Column groups keep only columns; columns keep nothing.
        {"<div id=x style='display:table'><div style='display:table-column-group'>t<div "
         "style='display:table-column'>c</div></div></div>",
         "", "6:div[11:div[12:div]]"},
    };
    for (const auto& c : cases)
    {
        std::string html = std::string("<!DOCTYPE html><body>") + c.body;
        // The case's own css follows the bare sheet, so on equal specificity it wins.
        Styled styled(html.c_str(), (std::string(kBareSheet) + c.css).c_str());
        core::Ptr<LayoutBox> root = styled.Build();
        // A missing tree ends the whole test, because DumpOf follows the root. A wrong dump is
        // only recorded, so the remaining cases still run, each named by its markup.
        ASSERT_TRUE(root) << c.body;
        EXPECT_EQ(DumpOf(root.Get(), styled.Get("x")), c.expected) << c.body;
    }
}

TEST(BoxTree, SplitPartsCarryFragmentFlagsAndPrecedingPart)
{
    Styled styled("<!DOCTYPE html><body><div id=x><span id=s>a<div id=d>d</div>b</span></div>", kBareSheet);
    core::Ptr<LayoutBox> root = styled.Build();
    LayoutBox* div = root->FindBoxForNode(styled.Get("x"));
    ASSERT_EQ(div->children.Count(), 3u);
    // The div has three children: an anonymous block with the first part of the span, the inner
    // div, and an anonymous block with the last part. The span's parts are therefore one level
    // further down than the inner div.
    LayoutBox* first = div->children[0]->children[0];
    LayoutBox* block = div->children[1];
    LayoutBox* last = div->children[2]->children[0];
    // Only the first part has the inline's start edge and only the last part its end edge. Setting
    // both flags on both parts would mark each of them as a complete inline.
    EXPECT_EQ(first->startsInline, 1);
    EXPECT_EQ(first->endsInline, 0);
    EXPECT_EQ(last->startsInline, 0);
    EXPECT_EQ(last->endsInline, 1);
    // The block was lifted out of the span and is now a sibling of its parts, so this pointer is
    // what still ties it to the inline it came from. It names the part just before the block.
    EXPECT_EQ(block->enclosingInline, first);
}

TEST(BoxTree, RootBoxes)
{
    {
        // The root element is blockified, so its box is the tree; when it generates several boxes
        // they are wrapped in a block container for the root.
        Styled styled("<!DOCTYPE html><body>x<p>p</p>", "html, body { display: contents } head { display: none }");
        // With html and body both display: contents, the text and the paragraph are left without a
        // common parent box. The build returns a single box, so it makes one for html, and the
        // text gets an anonymous block beside the paragraph.
        core::Ptr<LayoutBox> root = styled.Build();
        ASSERT_TRUE(root);
        EXPECT_EQ(Dump(root.Get()), "0:html[1:~['x'] 0:p['p']]");
        EXPECT_EQ(root->Node(), styled.document->DocumentElement());
    }
    {
        Styled styled("<!DOCTYPE html><body>x", "html { display: none }");
        // A root element that generates no box gives a null tree, which callers must expect. A
        // null styled root gives the same below.
        EXPECT_FALSE(styled.Build());
    }
    EXPECT_FALSE(browser::layout::BuildBoxTree(nullptr, nullptr, nullptr, nullptr, 0));
}

TEST(BoxTree, ListMarkersDetailsAndFieldsets)
{
    // An outside marker appears in braces as an atomic inline (3), an inside one as a leading
    // inline child (2). A fieldset gets no marker even as a list item. A closed details keeps only
    // its first summary: the loose text, the second summary and the paragraph make no boxes.
    const struct
    {
        const char* body;
        const char* expected;
    } cases[] = {
        {"<ul><li id=x>a</li></ul>", "0:li{3:::['\xE2\x80\xA2 ']}['a']"},
        {"<ul><li id=x style='list-style-position:inside'>a</li></ul>", "0:li[2:::['\xE2\x80\xA2 '] 'a']"},
        {"<fieldset id=x style='display:list-item'>a</fieldset>", "0:fieldset['a']"},
        {"<details id=x>t<summary>s</summary><summary>z</summary><p>p</p></details>", "0:details[0:summary[2:::['\xE2\x96\xB8 '] 's']]"},
        // An inline list item split around a block loses its marker with the unsplit box.
        {"<div id=x><span style='display:inline list-item'>a<div>d</div></span></div>",
         "0:div[1:~[2:span['a']] 0:div['d'] 1:~[2:span]]"},
    };
    for (const auto& c : cases)
    {
        std::string html = std::string("<!DOCTYPE html><body>") + c.body;
        Styled styled(html.c_str(), kBareSheet);
        core::Ptr<LayoutBox> root = styled.Build();
        ASSERT_TRUE(root) << c.body;
        EXPECT_EQ(DumpOf(root.Get(), styled.Get("x")), c.expected) << c.body;
    }
    Styled open("<!DOCTYPE html><body><details id=x open>t<summary>s</summary><p>p</p></details>", kBareSheet);
    core::Ptr<LayoutBox> root = open.Build();
    // Once open, the details has a box for the summary, one for the paragraph and an anonymous
    // block for the loose text "t", which needs one because it stands beside blocks.
    EXPECT_EQ(root->FindBoxForNode(open.Get("x"))->children.Count(), 3u);
}

TEST(BoxTree, SpanAttributes)
{
    // Leading digits count and what follows them is ignored, so "12abc" gives 12. Zero, an empty
    // value, blanks alone and a leading plus sign all give 1. A value above the maximum is cut to
    // it: 5000 with maximum 1000 gives 1000, and a number too long for 32 bits still gives the
    // maximum 9 instead of wrapping round.
    const struct
    {
        const char* value;
        uint32_t maximum;
        uint32_t expected;
    } cases[] = {
        {"0", 65534, 1},   {"5000", 1000, 1000}, {" 3 ", 65534, 3}, {"+2", 65534, 1}, {"\v7\r", 100, 7},
        {"\f7", 100, 1},   {"", 100, 1},         {"  ", 100, 1},    {"12abc", 100, 12}, {"99999999999999999999", 9, 9},
    };
    // The element belongs to no document; the reader needs only its attributes. It is read once
    // before any attribute is set, to show that a missing attribute gives 1.
    Element element("td", browser::dom::HTMLNamespace);
    EXPECT_EQ(browser::layout::ReadSpanAttribute(element, "rowspan", 10), 1u);
    for (const auto& c : cases)
    {
        element.SetAttribute("rowspan", c.value);
        EXPECT_EQ(browser::layout::ReadSpanAttribute(element, "rowspan", c.maximum), c.expected) << c.value;
    }

    Styled styled("<!DOCTYPE html><body><table><colgroup span=3><col id=c span=2></colgroup>"
                  "<tr><td id=x rowspan=2 colspan=4>a</td></tr></table>",
                  kBareSheet);
    core::Ptr<LayoutBox> root = styled.Build();
    LayoutBox* cell = root->FindBoxForNode(styled.Get("x"));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->kind, BoxKind::TableCell);
    EXPECT_EQ(cell->rowSpan, 2u);
    EXPECT_EQ(cell->columnSpan, 4u);
    LayoutBox* column = root->FindBoxForNode(styled.Get("c"));
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->columnSpan, 2u);
    // The col's parent is the box of its colgroup, which keeps the span of 3 from its own
    // attribute although it also has a col child with a span of 2.
    EXPECT_EQ(column->parent->columnSpan, 3u);
}

TEST(BoxTree, ReplacedContentAndIntrinsicSizes)
{
    // This picture has neither a size nor a viewBox, so its svg falls back to 300x150 without a
    // ratio. The test holds a reference to each of the three pictures and gives it back at the
    // end.
    browser::svg::Picture* plain = browser::svg::NewPicture();
    browser::svg::Picture* viewBoxOnly = browser::svg::NewPicture();
    viewBoxOnly->hasViewBox = 1;
    viewBoxOnly->viewBox.width = 200;
    viewBoxOnly->viewBox.height = 100;
    browser::svg::Picture* widthAndViewBox = browser::svg::NewPicture();
    widthAndViewBox->hasViewBox = 1;
    widthAndViewBox->viewBox.width = 200;
    widthAndViewBox->viewBox.height = 100;
    widthAndViewBox->widthGiven = 1;
    widthAndViewBox->width = 100;

    TestImages images;
    images.byId["img"] = {400, 200};
    images.density["img"] = 2;
    images.svg["s1"] = plain;
    images.svg["s2"] = viewBoxOnly;
    images.svg["s3"] = widthAndViewBox;
    images.known.push_back("obj");

    Styled styled("<!DOCTYPE html><body><img id=img><canvas id=c0 width=0></canvas><canvas id=c1></canvas>"
                  "<video id=v></video><object id=obj></object><input id=in type=image>"
                  "<svg id=s1></svg><svg id=s2><svg id=inner></svg></svg><svg id=s3></svg>"
                  "<img id=fl style='float:left'><span id=f2 style='display:flex'><img id=item></span>",
                  kBareSheet);
    core::Ptr<LayoutBox> root = styled.Build(&images);
    // An svg with only a 200x100 viewBox has no size but a ratio, recorded reduced as 2 to 1. With
    // a width of 100 given as well, the height follows from the ratio: 100 * 100 / 200 = 50. The
    // canvas with width 0 keeps the default height of 150 but has no ratio, since a zero side
    // cannot form one.
    const struct
    {
        const char* id;
        bool replaced;
        float width;
        float height;
        bool hasSize;
        bool hasRatio;
        BoxKind kind;
    } cases[] = {
        {"img", true, 200, 100, true, true, BoxKind::Inline},
        {"c0", true, 0, 150, true, false, BoxKind::Inline},
        {"c1", true, 300, 150, true, true, BoxKind::Inline},
        {"v", true, 300, 150, true, false, BoxKind::Inline},
        {"obj", true, 300, 150, true, false, BoxKind::Inline},
        {"s1", true, 300, 150, true, false, BoxKind::Inline},
        {"s2", true, 2, 1, false, true, BoxKind::Inline},
        {"s3", true, 100, 50, true, true, BoxKind::Inline},
        {"fl", true, 0, 0, true, true, BoxKind::BlockContainer},
        {"item", true, 0, 0, true, true, BoxKind::BlockContainer},
    };
    for (const auto& c : cases)
    {
        LayoutBox* box = root->FindBoxForNode(styled.Get(c.id));
        ASSERT_NE(box, nullptr) << c.id;
        // The floated image and the image in the flex container are blockified, so they are block
        // containers, while the other replaced elements stay inline.
        EXPECT_EQ(box->kind, c.kind) << c.id;
        EXPECT_EQ(box->isReplaced != 0, c.replaced) << c.id;
        // Replaced elements are leaves: whatever the element contains makes no boxes. This is also
        // why the inner svg has no box further down.
        EXPECT_TRUE(box->children.IsEmpty()) << c.id;
        // These two rows check only the kind and the replaced flag; their size and ratio columns
        // are not compared.
        if (std::string(c.id) == "fl" || std::string(c.id) == "item")
            continue;
        EXPECT_EQ(box->replaced.intrinsicWidth, c.width) << c.id;
        EXPECT_EQ(box->replaced.intrinsicHeight, c.height) << c.id;
        EXPECT_EQ(box->replaced.hasIntrinsicSize != 0, c.hasSize) << c.id;
        EXPECT_EQ(box->replaced.hasIntrinsicRatio != 0, c.hasRatio) << c.id;
    }
    // An image input without a picture and an svg inside an svg are not replaced.
    const StyledNode* input = nullptr;
    // IsReplacedElement takes a styled node, so the input's is searched for from the styled root
    // with an explicit stack. The kind check keeps out pseudo-elements, which can share the DOM
    // node of their element.
    std::vector<const StyledNode*> pending{styled.root.Get()};
    while (!pending.empty())
    {
        const StyledNode* node = pending.back();
        pending.pop_back();
        if (node->node == styled.Get("in") && node->kind == 0)
            input = node;
        for (const core::Ptr<StyledNode>& child : node->children)
            pending.push_back(child.Get());
    }
    ASSERT_NE(input, nullptr);
    EXPECT_FALSE(browser::layout::IsReplacedElement(*input, &images));
    EXPECT_EQ(root->FindBoxForNode(styled.Get("inner")), nullptr);

    // Records compare field by field; NaN never equals.
    browser::layout::ReplacedContent a;
    browser::layout::ReplacedContent b;
    EXPECT_TRUE(a == b);
    // Both records hold the same NaN, so a bytewise comparison would call them equal. Comparing
    // the fields as floats must not.
    a.intrinsicWidth = b.intrinsicWidth = __builtin_nanf("");
    EXPECT_FALSE(a == b);

    // The box tree goes before the pictures are released, so that no box is left pointing to a
    // freed picture.
    root.Reset();
    plain->Release();
    viewBoxOnly->Release();
    widthAndViewBox->Release();
}

TEST(BoxTree, BackgroundPicturesAndGeneratedImages)
{
    TestImages images;
    images.byUrl["a.png"] = {10, 20};
    images.byUrl["m.png"] = {7, 7};
    Styled styled("<!DOCTYPE html><body><div id=x>t</div><p id=y>p</p>",
                  "head { display: none } #x { background-image: url(a.png), url(none.png); "
                  "border-image-source: url(m.png) } #y::before { content: url(a.png) } #y::after { content: "
                  "url(missing.png) }");
    core::Ptr<LayoutBox> root = styled.Build(&images);
    LayoutBox* div = root->FindBoxForNode(styled.Get("x"));
    // There is one entry per background layer, in the order of the style. A layer whose picture is
    // missing keeps its place as null, so indexes still match the layers.
    ASSERT_EQ(div->backgroundPictures.Count(), 2u);
    EXPECT_EQ(div->backgroundPictures[0], &images.byUrl["a.png"]);
    EXPECT_EQ(div->backgroundPictures[1], nullptr);
    EXPECT_EQ(div->borderImagePicture, &images.byUrl["m.png"]);
    // The ::before box contains a box for its generated image. The ::after box is made too, but
    // stays empty because its picture is not available.
    EXPECT_EQ(DumpOf(root.Get(), styled.Get("y")), "0:p[2:::[2:::] 'p' 2:::]");
    // The path runs from the paragraph to its ::before box and on to the image inside, which has
    // the 10x20 size of a.png.
    const LayoutBox* generated = root->FindBoxForNode(styled.Get("y"))->children[0]->children[0];
    EXPECT_EQ(generated->replaced.intrinsicWidth, 10);
    EXPECT_EQ(generated->replaced.intrinsicHeight, 20);
}

TEST(BoxTree, FirstLetterBoxes)
{
    Styled styled("<!DOCTYPE html><body><p id=x>\"Hello</p>",
                  "head { display: none } p::first-letter { color: red }");
    core::Ptr<LayoutBox> root = styled.Build();
    // Punctuation before the first letter belongs to it, so the quote and the H share the
    // pseudo-element's box and the rest of the word remains a separate text box.
    EXPECT_EQ(DumpOf(root.Get(), styled.Get("x")), "0:p[2:::['\"H'] 'ello']");
}

TEST(BoxTree, UnchangedBoxesAreReused)
{
    TestImages images;
    Styled styled("<!DOCTYPE html><body><div id=a><p id=p1>x</p></div><div id=b><p id=p2>y</p></div>"
                  "<div id=c><span id=s>a<div>d</div>b</span></div><div id=bg>z</div>",
                  ".wide { width: 10px } head { display: none } #bg { background-image: url(late.png) }");
    core::Ptr<LayoutBox> first = styled.Build(&images);
    // These pointers are kept only to compare addresses. The second build takes over the first
    // tree, after which a box that was not reused may be gone, so they must not be followed.
    LayoutBox* aBefore = first->FindBoxForNode(styled.Get("a"));
    LayoutBox* bBefore = first->FindBoxForNode(styled.Get("b"));
    LayoutBox* bgBefore = first->FindBoxForNode(styled.Get("bg"));
    LayoutBox* spanBefore = first->FindBoxForNode(styled.Get("s"));
    // Read before the restyle below: it tells the second build which styles the first tree was
    // made from. Read afterwards, it would no longer describe that tree.
    const uint32_t generation = styled.resolver.Generation();

    Element* b = styled.Get("b");
    b->SetAttribute("class", "wide");
    b->restyleFlags |= browser::style::kRestyleSubtree;
    // The ancestors are flagged so that the update finds its way down to b. The element c is a
    // sibling of b and has the same ancestors, so it needs no walk of its own.
    for (browser::dom::Node* node = b->parent; node != nullptr; node = node->parent)
        node->restyleFlags |= browser::style::kRestyleDescendant;
    // Restyling c itself rebuilds its box, so its children are taken one by one.
    Element* c = styled.Get("c");
    c->SetAttribute("class", "wide");
    c->restyleFlags |= browser::style::kRestyleSelf;
    LayoutBox* cBefore = first->FindBoxForNode(c);
    styled.root = styled.resolver.UpdateDocument(std::move(styled.root), styled.document.Get());
    // The picture arrives after the restyle and leaves the style of #bg untouched, so only a check
    // of the picture itself can show that the old box is out of date.
    images.byUrl["late.png"] = {1, 1};

    // The reuse context exists only during a build. It must be null before and after, or a later
    // build could pick up the state of a finished one.
    EXPECT_EQ(browser::layout::CurrentBoxReuseContext(), nullptr);
    core::Ptr<LayoutBox> second = styled.Build(&images, std::move(first), generation);
    EXPECT_EQ(browser::layout::CurrentBoxReuseContext(), nullptr);
    EXPECT_EQ(second->FindBoxForNode(styled.Get("a")), aBefore);
    EXPECT_NE(second->FindBoxForNode(styled.Get("b")), bBefore);
    EXPECT_EQ(second->FindBoxForNode(styled.Get("b"))->style->width.kind, 0);
    // A background picture that arrived since, and a split inline, are built anew.
    EXPECT_NE(second->FindBoxForNode(styled.Get("bg")), bgBefore);
    EXPECT_NE(second->FindBoxForNode(c), cBefore);
    EXPECT_NE(second->FindBoxForNode(styled.Get("s")), spanBefore);
    EXPECT_EQ(DumpOf(second.Get(), styled.Get("c")), "0:div[1:~[2:span['a']] 0:div['d'] 1:~[2:span['b']]]");
    // The tree is compared with what the sources answer now. Erasing the picture makes its url
    // give null where the box recorded a handle, and that alone makes the tree out of date.
    EXPECT_TRUE(browser::layout::IsTreeCurrent(*second, &images, nullptr));
    images.byUrl.erase("late.png");
    EXPECT_FALSE(browser::layout::IsTreeCurrent(*second, &images, nullptr));
}

namespace
{
    // A form control source answering for inputs whose id starts with "c", with the width it is told.
    class TestControls final : public browser::layout::ControlSource
    {
    public:
        float width = 33;
        bool IntrinsicSize(const StyledNode& node, browser::layout::ReplacedContent& record) override
        {
            // This check comes first because the cast below is valid only for element nodes. The
            // length is tested before the first character is read, since an element may have no
            // id.
            if (!MayAnswerFor(node))
                return false;
            const core::StringView id = static_cast<const Element*>(node.node)->Id();
            if (id.Length() == 0 || id.Begin()[0] != 'c')
                return false;
            record.intrinsicWidth = width;
            record.intrinsicHeight = 10;
            record.hasIntrinsicSize = 1;
            record.isFormControl = 1;
            return true;
        }
        // This is wider than IntrinsicSize: it accepts an HTML input with any id, while
        // IntrinsicSize then refuses those not starting with "c". The image input "ii" is such a
        // case and is left to its picture. The tests run from left to right, so the cast is
        // reached only for a real element.
        bool MayAnswerFor(const StyledNode& node) override
        {
            return node.kind == 0 && node.node != nullptr && browser::dom::IsElement(node.node) &&
                   static_cast<const Element*>(node.node)->IsHTML("input");
        }
    };

    // A document whose #outer subtree keeps its style while #side is restyled: #outer's boxes are
    // reused unless something inside it changed without a restyle.
    struct KeptSubtree
    {
        Styled styled;
        // The resolver generation that the latest tree was built from; zero until the first
        // Rebuild.
        uint32_t generation = 0;

        KeptSubtree()
            : styled("<!DOCTYPE html><body><div id=side>s</div><div id=outer><div><p>t <img id=im> "
                     "<input id=ii type=image> <object id=ob></object> <span id=bgs>x</span> <input id=c1></p>"
                     "</div><div><div id=pse>p</div></div></div>",
                     "head { display: none } .wide { width: 10px } #bgs { background-image: url(late.png) } "
                     "#pse::before { content: url(pic.png) }")
        {
        }

        // Restyles #side only, then builds over the previous tree.
        core::Ptr<LayoutBox> Rebuild(core::Ptr<LayoutBox> previous, browser::layout::ImageSource* images,
                                     browser::layout::ControlSource* controls)
        {
            Element* side = styled.Get("side");
            // The class is toggled, so each call really changes the style of #side. Setting "wide"
            // every time would change nothing from the second call on.
            side->SetAttribute("class", side->GetAttribute("class").Length() == 0 ? "wide" : "");
            side->restyleFlags |= browser::style::kRestyleSubtree;
            for (browser::dom::Node* node = side->parent; node != nullptr; node = node->parent)
                node->restyleFlags |= browser::style::kRestyleDescendant;
            styled.root = styled.resolver.UpdateDocument(std::move(styled.root), styled.document.Get());
            // The build needs the generation of the previous tree, so it is saved before the field
            // takes the new one. Passing the new value would describe the old tree as made from
            // the new styles.
            const uint32_t before = generation;
            generation = styled.resolver.Generation();
            return browser::layout::BuildBoxTree(styled.root.Get(), images, controls, std::move(previous), before);
        }
    };
}

TEST(BoxTree, ChangesWithoutRestyleInsideKeptSubtrees)
{
    // Each change reaches one box deep inside #outer, whose style stays: that box is rebuilt
    // (and with it #outer's), and the tree is current for the sources afterwards.
    struct Case
    {
        const char* what;
        const char* id;
        // The cases capture nothing, so plain function pointers are enough. Each one changes only
        // what a source answers and never touches the document or its style.
        void (*change)(TestImages&, TestControls&);
        // A box that hosts a nested document is never current: it is built anew every time.
        bool currentAfter = true;
    };
    const Case cases[] = {
        {"an img's picture arrives", "im", [](TestImages& i, TestControls&) { i.byId["im"] = {4, 3}; }},
        {"an image input's picture arrives", "ii", [](TestImages& i, TestControls&) { i.byId["ii"] = {4, 3}; }},
        {"an object's picture arrives", "ob", [](TestImages& i, TestControls&) { i.byId["ob"] = {4, 3}; }},
        {"an object's document becomes known", "ob", [](TestImages& i, TestControls&) { i.known.push_back("ob"); }, false},
        {"a background picture arrives", "bgs", [](TestImages& i, TestControls&) { i.byUrl["late.png"] = {1, 1}; }},
        {"a pseudo-element's picture arrives", "pse", [](TestImages& i, TestControls&) { i.byUrl["pic.png"] = {2, 2}; }},
        {"a control's size changes", "c1", [](TestImages&, TestControls& c) { c.width = 44; }},
    };
    for (const Case& test : cases)
    {
        // The document and both sources are new for each case, so a picture that arrived in one
        // case cannot hide a failure in the next.
        KeptSubtree doc;
        TestImages images;
        TestControls controls;
        core::Ptr<LayoutBox> tree = doc.Rebuild(nullptr, &images, &controls);
        // The boxes to compare are taken from a second build, which had a previous tree to reuse,
        // and not from the first one, which started from nothing.
        tree = doc.Rebuild(std::move(tree), &images, &controls);
        const LayoutBox* target = tree->FindBoxForNode(doc.styled.Get(test.id));
        const LayoutBox* outer = tree->FindBoxForNode(doc.styled.Get("outer"));
        ASSERT_NE(target, nullptr) << test.what;
        // A rebuild with no change inside #outer must return the very same boxes. Without this
        // step, the later checks for new boxes would also pass if nothing were ever reused.
        tree = doc.Rebuild(std::move(tree), &images, &controls);
        EXPECT_EQ(tree->FindBoxForNode(doc.styled.Get("outer")), outer) << test.what << ": nothing changed yet";
        EXPECT_EQ(tree->FindBoxForNode(doc.styled.Get(test.id)), target) << test.what << ": nothing changed yet";
        test.change(images, controls);
        // The change has to be visible in the old tree before any rebuild, since no restyle
        // announces it.
        EXPECT_FALSE(browser::layout::IsTreeCurrent(*tree, &images, &controls)) << test.what;
        tree = doc.Rebuild(std::move(tree), &images, &controls);
        EXPECT_NE(tree->FindBoxForNode(doc.styled.Get(test.id)), target) << test.what;
        // A new box deep inside also needs new ancestors up to #outer, because a reused box would
        // keep its old children.
        EXPECT_NE(tree->FindBoxForNode(doc.styled.Get("outer")), outer) << test.what;
        EXPECT_EQ(browser::layout::IsTreeCurrent(*tree, &images, &controls), test.currentAfter) << test.what;
    }

    // Built without a control source, then with one: the inputs deep inside #outer become
    // control boxes although nothing was restyled, and keep being checked once they are.
    KeptSubtree doc;
    TestImages images;
    TestControls controls;
    core::Ptr<LayoutBox> tree = doc.Rebuild(nullptr, &images, nullptr);
    tree = doc.Rebuild(std::move(tree), &images, nullptr);
    // Without a control source this input is an ordinary box. The next build passes one, so its
    // answer must be asked for even though the styles of #outer are unchanged.
    EXPECT_FALSE(tree->FindBoxForNode(doc.styled.Get("c1"))->isReplaced);
    tree = doc.Rebuild(std::move(tree), &images, &controls);
    EXPECT_TRUE(tree->FindBoxForNode(doc.styled.Get("c1"))->isReplaced);
    EXPECT_FLOAT_EQ(tree->FindBoxForNode(doc.styled.Get("c1"))->replaced.intrinsicWidth, 33);
    // This build gives the control box a chance to be reused before the width changes, so the last
    // check shows that a kept control box is still compared with its source.
    tree = doc.Rebuild(std::move(tree), &images, &controls);
    controls.width = 44;
    tree = doc.Rebuild(std::move(tree), &images, &controls);
    EXPECT_FLOAT_EQ(tree->FindBoxForNode(doc.styled.Get("c1"))->replaced.intrinsicWidth, 44);
}

TEST(BoxTree, DeepDocumentsDoNotExhaustTheStack)
{
    // The divs are never closed, so each one nests inside the one before, and any step that
    // recursed once per level would need some 20000 stack frames.
    std::string html = "<!DOCTYPE html><body>";
    for (int i = 0; i < 20000; ++i)
        html += "<div>";
    html += "x";
    Styled styled(html.c_str(), kBareSheet);
    core::Ptr<LayoutBox> root = styled.Build();
    ASSERT_TRUE(root);
    // The generation has not changed since the first build, so this exercises reuse at the same
    // depth. Only the presence of a tree is checked, because Dump itself recurses per level.
    core::Ptr<LayoutBox> again = styled.Build(nullptr, std::move(root), styled.resolver.Generation());
    EXPECT_TRUE(again);
}
}
