// The inline SVG picture cache over a styled document whose styles the page knows.

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/style/StyleResolver.h"
#include "browser/style/StyledNode.h"
#include "browser/svg/PictureCache.h"
#include "browser/svg/StyledSVGSource.h"
#include "browser/xml/XmlParser.h"

#include <gtest/gtest.h>

#include <string>

namespace picture_cache_tests
{
using namespace browser::svg;

namespace
{
    // A parsed and styled page with its own cache. The members build on one another in this order:
    // the document is styled, the styled tree feeds the source, and Get passes that source to the
    // cache.
    struct InlineSvg
    {
        core::Ptr<browser::dom::Document> document;
        browser::style::StyleResolver resolver;
        core::Ptr<browser::style::StyledNode> styled;
        core::Ptr<browser::style::StyledSVGSource> source;
        PictureCache cache;

        // known: whether the page's index holds the styles (LookupStyle answers).
        explicit InlineSvg(const std::string& body, bool known = true)
        {
            const std::string text = "<svg xmlns='http://www.w3.org/2000/svg' id='root'>" + body + "</svg>";
            document = browser::xml::ParseDocument(text.data(), text.size(), "image/svg+xml", nullptr, nullptr);
            styled = resolver.RestyleDocument(document.Get());
            source = core::Ptr<browser::style::StyledSVGSource>(
                new browser::style::StyledSVGSource(styled.Get(), nullptr, {100, 100}));
            // Without this index the source cannot answer for the styles, and the key then cannot
            // describe the subtree completely.
            if (known)
                browser::style::StyledSVGSource::IndexStyledTree(styled.Get(), source->ExtraIndex());
        }

        browser::dom::Element* Root() const { return document->DocumentElement(); }
        browser::dom::Element* ById(const char* id) const { return document->GetElementById(id); }
        PictureRef Get() { return cache.Get(Root(), *source, nullptr, nullptr); }
    };
}

TEST(SvgPictureCache, HitsOnAnEqualSubtreeAndBuildsOnAChange)
{
    InlineSvg page("<rect id='r' width='4' height='4' fill='red'/><text id='t'>a</text>");
    PictureRef first = page.Get();
    PictureRef second = page.Get();
    // Equal pointers show that the stored picture itself is shared. As first keeps its reference,
    // the address cannot be reused by a later build, which also makes the inequality below
    // meaningful.
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_EQ(page.cache.Hits(), 1u);
    EXPECT_EQ(page.cache.Builds(), 1u);

    // Text is not part of the key.
    page.ById("t")->RemoveChild(page.ById("t")->FirstChild());
    EXPECT_EQ(page.Get().Get(), first.Get());

    // An attribute is part of the key, so the new width causes a second build. The entry for width
    // 4 stays in the cache beside it.
    page.ById("r")->SetAttribute("width", "5");
    PictureRef changed = page.Get();
    EXPECT_NE(changed.Get(), first.Get());
    EXPECT_EQ(page.cache.Builds(), 2u);
    EXPECT_EQ(page.cache.EntryCount(), 2u);
}

TEST(SvgPictureCache, BuildsThatDependOnMoreThanTheKeyAreNotStored)
{
    // A reference by href or url() brings in something the key of the subtree does not settle.
    // Storing such a picture could return a stale one later, so both calls build and the cache
    // stays empty.
    const char* bodies[] = {
        "<rect id='r' width='4' height='4'/><use href='#r'/>",
        "<rect width='4' height='4' fill='url(#g)'/>",
        "<image width='4' height='4' href='x.png'/>",
    };
    for (const char* body : bodies)
    {
        InlineSvg page(body);
        page.Get();
        page.Get();
        EXPECT_EQ(page.cache.Builds(), 2u) << body;
        EXPECT_EQ(page.cache.EntryCount(), 0u) << body;
    }
    // Styles the page does not know yet are marked "-" in the key; the build then falls back.
    InlineSvg unknown("<rect width='4' height='4'/>", false);
    PictureRef picture = unknown.Get();
    EXPECT_EQ(picture->root.children.Count(), 1u);
    EXPECT_EQ(unknown.cache.EntryCount(), 0u);
}

TEST(SvgPictureCache, LongKeysAreReturnedButNotStored)
{
    // Attributes count towards the key even when they do not affect painting, so this one makes
    // the key longer than the cache accepts. The picture is still built and returned.
    InlineSvg page("<rect width='4' height='4' data-long='" + std::string(300000, 'x') + "'/>");
    PictureRef picture = page.Get();
    EXPECT_EQ(picture->root.children.Count(), 1u);
    EXPECT_EQ(page.cache.EntryCount(), 0u);
}

TEST(SvgPictureCache, EvictsTheLeastRecentlyUsed)
{
    InlineSvg page("<rect width='4' height='4'/>");
    for (int i = 0; i < 256; ++i)
    {
        // The attribute changes only the key, not the drawing, so the loop fills the cache with
        // 256 distinct entries, its full capacity.
        page.Root()->SetAttribute("data-n", std::to_string(i).c_str());
        page.Get();
    }
    EXPECT_EQ(page.cache.EntryCount(), 256u);
    page.Root()->SetAttribute("data-n", "0");
    page.Get();  // a hit: entry 0 is now the most recent
    page.Root()->SetAttribute("data-n", "new");
    // Entry 0 was just used, so this insertion pushes out entry 1, the oldest one left.
    page.Get();
    EXPECT_EQ(page.cache.EntryCount(), 256u);
    // The count is taken after the insertion: asking for 0 must leave it unchanged, while asking
    // for 1 must add exactly one build. Entry 0 is checked first because rebuilding 1 evicts
    // another entry.
    const uint32_t builds = page.cache.Builds();
    page.Root()->SetAttribute("data-n", "0");
    page.Get();
    EXPECT_EQ(page.cache.Builds(), builds);
    page.Root()->SetAttribute("data-n", "1");
    page.Get();
    EXPECT_EQ(page.cache.Builds(), builds + 1);
}
}
