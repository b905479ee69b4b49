// Declaration blocks of the object model: the stored form of a parsed list and
// its text, with shorthands expanded and rebuilt, importance kept, and the
// text read back giving the same list.

#include "browser/css/DeclarationList.h"
#include "browser/css/TokenSerialize.h"

#include "core/Format.h"

#include <gtest/gtest.h>

#include <string>

namespace declaration_list_tests
{
using namespace browser::css;

namespace
{
    // Gives the list as the maker stores it, before any normalising: shorthands are still whole
    // and repeated names are all present. Tests that need the merged form pass the result to
    // NormalizeDeclarationList.
    core::Array<Declaration> ParsedBlock(core::StringView text)
    {
        core::Array<Declaration> list;
        // The maker is tied to the list and fills it while the reader runs, so the list is
        // complete once ReadDeclarations returns.
        DeclarationMaker maker(list);
        syntax::ReadDeclarations(Tokenize(text), &maker);
        return list;
    }

    std::string BlockText(const core::Array<Declaration>& list)
    {
        core::String text = SerializeDeclarationBlock(list);
        return std::string(text.Data(), text.Length());
    }

    // "name=value!" per stored declaration ("!" when important), joined by "; ".
    std::string StoredForm(const core::Array<Declaration>& list)
    {
        // Shows what the written text hides. After "margin: 3px" the list holds four longhands,
        // which appear here one by one, while BlockText joins them into the shorthand again.
        std::string text;
        for (const Declaration& declaration : list)
        {
            if (!text.empty())
                text += "; ";
            core::String value = SerializeComponentValues(declaration.value);
            text += std::string(declaration.name.Data(), declaration.name.Length()) + "=" +
                    std::string(value.Data(), value.Length()) + (declaration.important ? "!" : "");
        }
        return text;
    }
}

TEST(DeclarationList, StoredFormAndText)
{
    // Setting a name again removes its earlier entry and appends the new one. That is why "margin:
    // 1px; margin-top: 2px" lists margin-top last. A normal declaration does not replace an
    // important one, so "margin-top: 2px !important; margin: 1px" keeps the important value and
    // takes only the other three sides from the shorthand.
    const struct
    {
        const char* block;
        // A shorthand containing var() cannot be split before substitution and is stored whole. It
        // removes earlier normal longhands that it covers, so "margin-top: 1px; margin: var(--x)"
        // leaves one entry, while an important margin-top stays beside it. A later "margin: 3px"
        // removes both the whole shorthand and the longhand.
        const char* stored;
        // Longhands are joined only where one shorthand can express them all. Sides of 2px, 1px,
        // 1px and 1px give "margin: 2px 1px 1px", the left side being left out because it equals
        // the right. With one side important, the four are written separately. In the border row a
        // blue left side rules out "border", so the text falls back to border-width, border-style
        // and border-color, plus the border-image that the shorthand had reset.
        const char* text;
    } cases[] = {
        {"margin: 1px; margin-top: 2px", "margin-right=1px; margin-bottom=1px; margin-left=1px; margin-top=2px",
         "margin: 2px 1px 1px;"},
        {"margin-top: 2px !important; margin: 1px",
         "margin-top=2px!; margin-right=1px; margin-bottom=1px; margin-left=1px",
         "margin-top: 2px !important; margin-right: 1px; margin-bottom: 1px; margin-left: 1px;"},
        {"margin: var(--x); margin-top: 1px", "margin=var(--x); margin-top=1px", "margin: var(--x); margin-top: 1px;"},
        {"margin: var(--x); margin-top: 1px; margin: 3px",
         "margin-top=3px; margin-right=3px; margin-bottom=3px; margin-left=3px", "margin: 3px;"},
        {"margin-top: 1px; margin: var(--x)", "margin=var(--x)", "margin: var(--x);"},
        {"margin-top: 1px !important; margin: var(--x)", "margin-top=1px!; margin=var(--x)",
         "margin-top: 1px !important; margin: var(--x);"},
        {"--Brand: URL(x.png) Red", "--Brand=url(x.png) Red", "--Brand: url(x.png) Red;"},
        // Braces hug their contents like the other brackets.
        {"--x: {a}", "--x={a}", "--x: {a};"},
        {"--x: { a b } [ c ] f( d )", "--x={a b} [c] f(d)", "--x: {a b} [c] f(d);"},
        {"color: RED; width: 0", "color=red; width=0", "color: red; width: 0;"},
        {"background-image: url(a.png)", "background-image=url(\"a.png\")", "background-image: url(\"a.png\");"},
        {"color: red; color: blue", "color=blue", "color: blue;"},
        {"color: red !important; color: blue", "color=red!", "color: red !important;"},
        {"margin: inherit", "margin-top=inherit; margin-right=inherit; margin-bottom=inherit; margin-left=inherit",
         "margin: inherit;"},
        {"margin-left: INITIAL", "margin-left=initial", "margin-left: initial;"},
        {"border-width: calc(1px + 2px)",
         "border-top-width=calc(3px); border-right-width=calc(3px); border-bottom-width=calc(3px); "
         "border-left-width=calc(3px)",
         "border-width: calc(3px);"},
        {"grid-template-areas: \"a\" b", "grid-template-areas=\"a\" b", "grid-template-areas: \"a\" b;"},
        {"font: 12px serif; display: BLOCK", "font=12px serif; display=BLOCK", "font: 12px serif; display: BLOCK;"},
        {"transform: ROTATE(0)", "transform=ROTATE(0deg)", "transform: ROTATE(0deg);"},
        {"border: 1px solid red; border-left-color: blue",
         "border-top-width=1px; border-right-width=1px; border-bottom-width=1px; border-left-width=1px; "
         "border-top-style=solid; border-right-style=solid; border-bottom-style=solid; border-left-style=solid; "
         "border-top-color=red; border-right-color=red; border-bottom-color=red; border-image-source=none; "
         "border-image-slice=100%; border-image-width=1; border-image-outset=0; border-image-repeat=stretch; "
         "border-left-color=blue",
         "border-width: 1px; border-style: solid; border-color: red red red blue; border-image: none;"},
        {"", "", ""},
    };
    for (const auto& c : cases)
    {
        // The same two steps as for any block: parse, then merge and normalise. The last row
        // checks that an empty block gives an empty list and empty text.
        const core::Array<Declaration> stored = NormalizeDeclarationList(ParsedBlock(c.block));
        EXPECT_EQ(StoredForm(stored), c.stored) << c.block;
        const std::string text = BlockText(stored);
        // The text is made from the stored list and not from the source, so a failure here with a
        // correct stored form points to the serialiser.
        EXPECT_EQ(text, c.text) << c.block;
        // The text read back stores the same values and writes the same text.
        const core::Array<Declaration> again = NormalizeDeclarationList(ParsedBlock(core::StringView(text.c_str())));
        EXPECT_EQ(BlockText(again), text) << c.block;
    }
}

// All steps work on the same list, each starting from the result of the one before, so they cannot
// be reordered without changing the expected strings.
TEST(DeclarationList, SetDeclaration)
{
    core::Array<Declaration> list = NormalizeDeclarationList(ParsedBlock("color: red; width: 1px !important"));
    core::Array<Declaration> one = ParsedBlock("color: blue");
    // The old color is removed and the new one appended, which puts it behind width. The move
    // empties one[0], so one is filled again before each further call.
    SetDeclaration(list, std::move(one[0]));
    EXPECT_EQ(StoredForm(list), "width=1px!; color=blue");
    one = ParsedBlock("width: 2px");
    // A normal width does not replace the important one; the list keeps both its values and its
    // order.
    SetDeclaration(list, std::move(one[0]));
    EXPECT_EQ(StoredForm(list), "width=1px!; color=blue");
    one = ParsedBlock("width: 3px !important");
    // An important value does replace an important one, and like any replacement it goes to the
    // end.
    SetDeclaration(list, std::move(one[0]));
    EXPECT_EQ(StoredForm(list), "color=blue; width=3px!");
    one = ParsedBlock("height: 3px");
    // A name that is not in the list yet is simply appended.
    SetDeclaration(list, std::move(one[0]));
    EXPECT_EQ(StoredForm(list), "color=blue; width=3px!; height=3px");
}

// Exercises the step for a single declaration on its own, without the merging and expanding that
// NormalizeDeclarationList does for a whole list.
TEST(DeclarationList, NormalizeDeclarationLeavesOthersAlone)
{
    // Recognised values take their standard form: a ratio of 2 becomes 2 / 1, and a rotation about
    // the axis 0 0 1 is the plain angle. Custom properties and values with var() keep their tokens
    // as written. So does "span auto", because auto cannot be used as a grid line name and the
    // value is therefore not valid.
    const struct
    {
        const char* block;
        const char* stored;
    } cases[] = {
        {"--x: RED", "--x=RED"},
        {"width: 0PX", "width=0PX"},
        {"aspect-ratio: 2", "aspect-ratio=2 / 1"},
        {"box-shadow: RED 1PX 0", "box-shadow=red 1px 0px"},
        {"margin-top: var(--a)", "margin-top=var(--a)"},
        {"rotate: 0 0 1 45deg", "rotate=45deg"},
        {"grid-row-start: span auto", "grid-row-start=span auto"},
    };
    for (const auto& c : cases)
    {
        core::Array<Declaration> list = ParsedBlock(c.block);
        // Guards the access to list[0] below. An ASSERT ends the whole test, so the rows after a
        // failing one are not run.
        ASSERT_EQ(list.Count(), 1u) << c.block;
        // Changes the declaration in place, so the list itself is what gets compared afterwards.
        NormalizeDeclaration(list[0]);
        EXPECT_EQ(StoredForm(list), c.stored) << c.block;
    }
}

TEST(DeclarationList, LongBlocksKeepOrderAndLastValues)
{
    // 100,000 declarations over 50,000 names: the last value of each name, in the order last set.
    core::Array<Declaration> parsed;
    // Each name occurs twice: x-0 is made at i = 0 with the value a and again at i = 50000 with
    // the value b.
    for (int32_t i = 0; i < 100000; ++i)
    {
        Declaration declaration;
        core::Format(declaration.name, "x-{0}", i % 50000);
        // The token is built directly, without going through the tokenizer. The names are no known
        // properties, so there is nothing to expand and only the merging of repeated names is at
        // work.
        declaration.value.PushBack(Token(TokenKind::Ident, i < 50000 ? "a" : "b"));
        parsed.PushBack(std::move(declaration));
    }
    // The second half replaces the first name by name and in the same order, so x-0 is first again
    // and x-49999 last, all with b. Searching the whole list for each declaration would take up to
    // 100,000 times 50,000 steps, which would show as a very slow run.
    const core::Array<Declaration> stored = NormalizeDeclarationList(parsed);
    // An ASSERT, because the next checks read index 49999.
    ASSERT_EQ(stored.Count(), 50000u);
    EXPECT_TRUE(stored[0].name == core::StringView("x-0"));
    EXPECT_TRUE(stored[49999].name == core::StringView("x-49999"));
    EXPECT_TRUE(stored[49999].value[0].value == core::StringView("b"));
    const core::String text = SerializeDeclarationBlock(stored);
    // Compares only the start of a very long text; "x-0: b; x-1: b" is exactly 14 characters.
    EXPECT_TRUE(core::StringView(text.Data(), text.Data() + 14) == core::StringView("x-0: b; x-1: b"));
}

TEST(DeclarationList, ShorthandsKeptWholeDoNotPileUp)
{
    // 40,000 declarations alternating a shorthand kept whole (var()) with one
    // that expands: each expansion looks only at the live whole shorthands.
    const core::Array<Declaration> pair = ParsedBlock("margin: var(--x); padding: 2px; padding: 1px");
    core::Array<Declaration> parsed;
    // Each round adds two declarations, which makes the 40,000.
    for (int32_t i = 0; i < 20000; ++i)
    {
        parsed.PushBack(pair[0]);
        // pair holds three unmerged declarations: the margin at 0 and the two paddings at 1 and 2.
        // Even rounds take 2px and odd rounds 1px. The last round is 19999, which is odd, so 1px
        // is the value that remains.
        parsed.PushBack(pair[1 + i % 2]);
    }
    // Each margin replaces the one before it, so no more than one whole shorthand is live at any
    // time, however many were added. The last margin comes before the last padding, which gives
    // the expected order.
    const core::Array<Declaration> stored = NormalizeDeclarationList(parsed);
    EXPECT_EQ(StoredForm(stored), "margin=var(--x); padding-top=1px; padding-right=1px; padding-bottom=1px; "
                                  "padding-left=1px");
}

namespace
{
    // The block must repeat the string in the test table character for character, since it is
    // found by comparing text. The reason is printed when a listed block turns out to pass.
    struct RoundTripFailure
    {
        const char* block;
        const char* reason;
    };

    // The entries come from the included file, with the macro defined just for that include. At
    // least one entry has to remain, as standard C++ does not allow an array of unknown size to be
    // initialised from empty braces.
    const RoundTripFailure kRoundTripFailures[] = {
#define DECLARATION_BLOCK_ROUND_TRIPS
#include "RoundTripExpectedFailures.inc"
#undef DECLARATION_BLOCK_ROUND_TRIPS
    };

    const char* RoundTripFailureReason(const char* block)
    {
        // One side is made a std::string so that the characters are compared; == on two char
        // pointers would compare addresses.
        for (const RoundTripFailure& failure : kRoundTripFailures)
            if (std::string(failure.block) == block)
                return failure.reason;
        // Null means that the block is not listed, and the caller uses the pointer directly as its
        // condition.
        return nullptr;
    }
}

namespace
{
    // Stores each block, writes it and reads the text again: the same stored list
    // and the same text, unless the expected-failures file lists the block.
    template <size_t N>
    void CheckBlockRoundTrips(const char* const (&blocks)[N])
    {
        // The array is taken by reference so that its size is deduced, and a table can grow
        // without a count to keep up to date.
        for (const char* block : blocks)
        {
            const core::Array<Declaration> stored = NormalizeDeclarationList(ParsedBlock(block));
            const std::string text = BlockText(stored);
            // Goes through exactly the same steps as the first reading, so any difference comes
            // from the text in between.
            const core::Array<Declaration> again =
                NormalizeDeclarationList(ParsedBlock(core::StringView(text.c_str())));
            // Both forms are compared, because equal text does not prove equal lists: the stored
            // form also shows the order of the longhands and which are important. Nothing is
            // checked against a fixed result here; the exact stored values are covered by the
            // table in StoredFormAndText.
            const bool same = StoredForm(again) == StoredForm(stored) && BlockText(again) == text;
            // A listed block has to fail, and once it passes its entry must be taken out. EXPECT
            // is used and not ASSERT, so one bad block does not hide the results of those after
            // it.
            if (const char* reason = RoundTripFailureReason(block))
                EXPECT_FALSE(same) << "listed as failing, but passes: " << block << " (" << reason << ")";
            else
                EXPECT_TRUE(same) << block << "\n  stored: " << StoredForm(stored) << "\n  text:   " << text
                                  << "\n  again:  " << StoredForm(again) << "\n  text:   " << BlockText(again);
        }
    }
}

// Every shorthand of the table and every value kind: a block stored, written
// and read again gives the same stored list and the same text.
TEST(DeclarationList, RoundTrips)
{
    // Many of these leave parts out, and the text has to restore them on the second reading.
    // "border: none" gives only a style, so width and color take their initial values.
    // "border-image: 10 / / 5" has an empty width between the slashes, and a writer that dropped
    // one slash would turn the outset into a width. Blocks with two declarations check that
    // overrides and importance come through as well.
    const char* const blocks[] = {
        "border: 1px solid red",
        "border: none",
        "border: thick double rgb(1 2 3)",
        "background: url(a.png) no-repeat center / cover fixed",
        "background: url(a.png) left 10px top 20px / 50% auto repeat-x local content-box padding-box, #fff",
        "background: border-area",
        "background: text",
        "background: red",
        "grid: auto-flow 100px / 1fr 1fr",
        "grid: 100px / auto-flow dense",
        "grid: [x] \"a a\" 40px [y] \"b b\" / 1fr 1fr",
        "grid: none",
        "border-block: 2px dotted",
        "border-inline: red",
        "border-image: url(a.png) 30 round",
        "border-image: 10% fill / 2px / 3px stretch repeat",
        "border-image: 10 / / 5",
        "margin: 1px 2px 3px",
        "padding: 0 auto",
        "inset: auto 0",
        "border-width: thin 2px",
        "border-style: solid dashed none dotted",
        "border-color: red blue",
        "border-radius: 1px 2px / 3px",
        "border-radius: 10px 0",
        "grid-area: a / b",
        "grid-area: 1 / 2 / span 3 / 4",
        "text-decoration: underline overline wavy red 2px",
        "grid-template: 100px 1fr / auto 1fr",
        "grid-template: none",
        "flex: none",
        "flex: 2 1 10px",
        "border-top: 1px solid",
        "border-right: dashed",
        "border-bottom: red",
        "border-left: thin red",
        "border-block-start: solid",
        "border-block-end: 3px",
        "border-inline-start: blue dotted",
        "border-inline-end: thick",
        "outline: auto",
        "outline: 2px solid blue",
        "list-style: none",
        "list-style: url(a.png) inside square",
        "background-position: left top, 10px 20px",
        "grid-row: 2 / span foo",
        "grid-column: foo",
        "gap: 10px 20%",
        "container: card / inline-size",
        "flex-flow: column wrap",
        "place-content: center space-between",
        "place-items: baseline",
        "place-self: auto center",
        "overflow: hidden auto",
        "margin-block: 1px 2px",
        "margin-inline: auto",
        "padding-block: 0",
        "padding-inline: 1px 2px",
        "inset-block: 0 auto",
        "inset-inline: 10%",
        "border-block-width: thin 3px",
        "border-block-style: solid",
        "border-block-color: red blue",
        "border-inline-width: 1px",
        "border-inline-style: dotted dashed",
        "border-inline-color: currentcolor",
        "margin: 1px; margin-top: 2px",
        "margin-top: 2px !important; margin: 1px",
        "margin: var(--x); margin-top: 1px",
        "color: RGB(255 0 0); width: 0",
        "transform: rotate(0) translate(0, 50%) scale(50%, 2)",
        "translate: 10px 0 5px",
        "rotate: 0 -1 0 45deg",
        "scale: 200% 100%",
        "transform-origin: left top 10px",
        "perspective-origin: bottom 10px right",
        "aspect-ratio: 16/9 auto",
        "box-shadow: red 2px 0 inset, 1px 1px blue",
        "background-size: 0, cover",
        "background-repeat: repeat no-repeat",
        "background-clip: text border-area",
        "text-decoration-line: blink underline",
        "border-image-slice: fill 10% 10%",
        "border-image-repeat: round round",
        "justify-items: left legacy",
        "grid-template-areas: \"a  b\" \"c...d\"",
        "grid-auto-flow: dense column",
        "grid-template-columns: [a] [b] repeat(2, [c] 1fr) [d]",
        "--x: RED",
    };
    CheckBlockRoundTrips(blocks);
}

// The longhands of the style builder's grammars, property by property: each
// value stored, written and read again gives the same list and text.
TEST(DeclarationList, LonghandRoundTripsOfSizesTextAndLists)
{
    // One longhand per string, so no shorthand has to be rebuilt and a failure points at the value
    // itself. "calc(100% - 10px)" mixes a percentage with a length and cannot be reduced to one
    // number, so it has to be written as a calculation again. "aspect-ratio: 2" is stored as 2 / 1
    // and must read back as the same ratio.
    const char* const blocks[] = {
        "width: 10px", "width: 50%", "width: calc(100% - 10px)", "width: auto", "width: fit-content",
        "width: fit-content(20px)", "width: min-content", "height: max-content", "height: -webkit-fill-available",
        "min-width: auto", "min-height: 0", "max-width: none", "max-height: 10em",
        "aspect-ratio: 1 / 2", "aspect-ratio: 2", "aspect-ratio: auto 3/2",
        "justify-content: space-between", "align-items: safe center", "align-self: unsafe end",
        "justify-self: first baseline", "align-content: last baseline", "justify-items: legacy center",
        "justify-content: normal", "align-items: stretch",
        "text-decoration-line: underline line-through", "text-decoration-line: none",
        "text-decoration-style: wavy", "text-decoration-color: #0f0", "text-decoration-thickness: from-font",
        "text-decoration-thickness: 10%", "text-underline-offset: 2px", "text-underline-position: under left",
        "text-decoration-skip-spaces: start end", "text-decoration-inset: 1px 2px", "box-decoration-break: clone",
        "list-style-type: \"-\"", "list-style-type: lower-roman", "list-style-type: none",
        "list-style-image: url(\"a.png\")", "list-style-image: none", "list-style-position: inside",
        "vertical-align: -2px", "vertical-align: text-top", "vertical-align: 10%",
        "text-indent: 2em hanging each-line", "text-indent: 5%", "tab-size: 4", "tab-size: 10px",
        "letter-spacing: normal", "word-spacing: 0.5em", "text-transform: uppercase", "text-align: -webkit-center",
        "text-align: start", "text-align-last: justify", "white-space: pre-wrap", "direction: rtl",
        "unicode-bidi: isolate-override", "text-overflow: ellipsis", "text-overflow: \"..\" clip",
    };
    CheckBlockRoundTrips(blocks);
}

TEST(DeclarationList, LonghandRoundTripsOfPositionsImagesAndEffects)
{
    // Many of these are comma-separated lists, where the commas between layers must stay apart
    // from those inside a gradient or colour function. In "red, 30%, blue" the percentage stands
    // alone as a hint between two colours, and "red 0 10px" gives one colour two positions;
    // neither may turn into the other when written.
    const char* const blocks[] = {
        "object-position: right 10px bottom 5%", "object-position: center", "object-position: 10px 20px",
        "background-position-x: right 10px", "background-position-y: center, 20%",
        "background-image: linear-gradient(to right, red 10%, blue)",
        "background-image: linear-gradient(45deg, red, 30%, blue)",
        "background-image: radial-gradient(circle closest-side at 10px 20px, red, blue)",
        "background-image: radial-gradient(10px 20% at left, red 0 10px, blue)",
        "background-image: conic-gradient(from 90deg at 25% 75%, red, blue 50%)",
        "background-image: repeating-linear-gradient(45deg, red 0 10px, blue 10px 20px)",
        "background-image: -webkit-linear-gradient(top, red, blue)",
        "background-image: url(a.png), none", "background-size: 10px auto", "background-size: contain",
        "background-attachment: scroll, fixed", "background-origin: border-box", "background-clip: padding-box",
        "background-blend-mode: multiply, screen", "background-color: currentcolor",
        "background-color: rgb(1 2 3 / 50%)", "background-color: transparent", "background-repeat: space round",
        "border-top-left-radius: 10px 20%", "border-bottom-right-radius: 5px", "border-top-right-radius: 0",
        "box-shadow: none", "box-shadow: 0 0 0 1px rgba(0, 0, 0, 0.5)", "box-shadow: inset 2px 2px 4px 1px red",
        "text-shadow: 1px 1px 2px black, 0 0 1em blue", "text-shadow: none",
        "filter: blur(2px) brightness(50%) drop-shadow(1px 1px red) url(#f)", "filter: none",
        "filter: hue-rotate(90deg) grayscale(1) opacity(0.3) invert()",
        "opacity: 50%", "opacity: 0.5", "mix-blend-mode: color-dodge", "isolation: isolate",
        "object-fit: cover", "clip: rect(1px, 2px, 3px, 4px)", "clip: auto",
    };
    CheckBlockRoundTrips(blocks);
}

TEST(DeclarationList, LonghandRoundTripsOfBoxesFontsBordersAndCounters)
{
    // The spacing and grouping of words carry meaning in several of these. In "counter-reset: a b
    // 2" the number belongs to b alone. "Arial Black" is one family name made of two identifiers,
    // while the comma begins the next family. The font entries are stored whole, as the font row
    // in StoredFormAndText shows, so for them the slash between size and line height has to
    // survive within one value.
    const char* const blocks[] = {
        "display: inline flex", "display: list-item", "display: flow-root", "display: -webkit-box",
        "display: contents", "display: none", "display: inline-block", "display: block ruby",
        "overflow-x: clip", "overflow-y: scroll", "flex-direction: row-reverse", "flex-wrap: wrap-reverse",
        "flex-grow: 1.5", "flex-shrink: 0", "flex-basis: content", "flex-basis: 10%", "order: -1",
        "position: sticky", "float: inline-start", "clear: both", "box-sizing: border-box",
        "visibility: collapse", "z-index: auto", "z-index: 10",
        "-webkit-box-orient: vertical", "-webkit-box-direction: reverse", "-webkit-box-align: center",
        "-webkit-box-pack: justify", "-webkit-box-flex: 1", "-webkit-box-ordinal-group: 2",
        "-webkit-line-clamp: 3", "-webkit-line-clamp: none",
        "font-family: \"Times New Roman\", serif", "font-family: Arial Black, sans-serif",
        "font-size: larger", "font-size: 12pt", "font-size: medium", "font-size: 120%",
        "font-weight: bolder", "font-weight: 650", "font-weight: bold", "font-style: oblique 10deg",
        "font-style: italic", "font-variant: small-caps", "line-height: 1.5", "line-height: normal",
        "line-height: 20px", "font: italic bold 12px/30px Georgia, serif", "font: 16px sans-serif",
        "border-top-width: medium", "border-left-style: inset", "border-right-color: transparent",
        "border-bottom-width: calc(1px + 0.5em)", "outline-offset: -2px", "outline-style: auto",
        "outline-color: currentcolor", "outline-width: thick",
        "border-image-source: url(b.png)", "border-image-source: none", "border-image-slice: 30 fill",
        "border-image-width: 10px auto 1", "border-image-outset: 1 2px", "border-image-repeat: space",
        "counter-reset: a b 2", "counter-increment: item -1", "counter-set: none",
        "counter-reset: reversed(list) 5", "content: counter(a) \". \"",
        "content: counters(a, \".\", upper-roman) \" \" attr(title)", "content: open-quote \"x\" close-quote",
        "content: none", "content: normal", "content: url(a.png)", "quotes: \"<\" \">\"", "quotes: auto",
        "appearance: none", "appearance: auto", "appearance: menulist-button",
        "cursor: url(a.cur) 2 3, pointer", "pointer-events: none", "touch-action: pan-x pan-y",
        "contain: layout paint", "container-type: inline-size", "container-name: a b", "scrollbar-width: thin",
        "scrollbar-color: red blue", "accent-color: auto", "caret-color: red", "border-spacing: 2px 4px",
        "caption-side: bottom", "empty-cells: hide", "table-layout: fixed", "border-collapse: collapse",
        "fill: url(#g) red", "stroke-dasharray: 1 2", "stroke-width: 2", "stop-color: currentcolor",
    };
    CheckBlockRoundTrips(blocks);
}

TEST(DeclarationList, LonghandRoundTripsOfGridTracksLinesAndAlignment)
{
    // Line names in one pair of brackets belong to the same grid line, so [b c] must come back as
    // one group. Names inside repeat() have to stay inside it. "right safe" puts the overflow
    // keyword after the position, the reverse of the standard's order; whatever is stored for it
    // must still be stable.
    const char* const blocks[] = {
        "grid-template-columns: repeat(auto-fill, minmax(100px, 1fr))",
        "grid-template-columns: [a] 1fr [b c] fit-content(100px)", "grid-template-columns: none",
        "grid-template-rows: subgrid [a] repeat(auto-fill, [b])", "grid-template-rows: masonry",
        "grid-template-rows: repeat(2, [x] 10px) minmax(min-content, max-content)",
        "grid-auto-rows: minmax(10px, auto) 20px", "grid-auto-columns: 1fr",
        "grid-template-areas: \"a b\" \"a b\"", "grid-template-areas: none", "grid-auto-flow: column",
        "grid-auto-flow: dense", "grid-row-start: span 2 a", "grid-row-end: -1", "grid-column-start: auto",
        "grid-column-end: x 3", "align-self: anchor-center", "justify-content: right safe",
    };
    CheckBlockRoundTrips(blocks);
}

// Values that a shorthand writes back in a shorter form, colours kept as
// written, and keywords that expand to every initial value.
TEST(DeclarationList, RoundTripsOfDefaultsAndColoursKeptAsWritten)
{
    // The written text may be shorter than the source, but it must expand to the same longhands.
    // "border: medium none currentcolor" spells out the initial values. For background, a single
    // box sets both origin and clip, while of two boxes the first is the origin and the second the
    // clip, so dropping one would change the list. Keywords such as inherit and unset apply to
    // every longhand of the shorthand at once.
    const char* const blocks[] = {
        "text-decoration: none", "text-decoration: solid", "outline: none", "outline: medium none currentcolor",
        "border: medium none currentcolor", "background: none", "background: padding-box border-box",
        "background: border-box", "background: content-box padding-box", "flex: auto", "flex: 0", "flex: initial",
        "flex: 1 1 0%", "list-style: none none", "list-style: outside", "grid-area: auto", "border-image: none",
        "border-radius: 0", "gap: normal", "place-self: auto", "container: none", "flex-flow: row nowrap",
        "color: rgb(from red r g b)", "color: RGB(From RED r g b)", "color: rgb(calc(10 + 5) 0 0)",
        "color: #FFF", "color: hsl(120deg 100% 50%)", "color: currentColor", "color: Canvas",
        "background-color: rgba(0, 0, 0, 0)", "box-shadow: 1px 1px #ABC", "margin: inherit",
        "border: initial", "background: unset", "grid: revert", "font-size: revert-layer",
    };
    CheckBlockRoundTrips(blocks);
}

TEST(DeclarationList, LonghandRoundTripsOfSidesAndTransformGroup)
{
    // The block with three border widths lacks the left side, so it cannot be written as
    // border-width and must come back as three declarations. "calc(2px * 3)" has operands that can
    // be worked out while storing, as in the border-width row of StoredFormAndText, so its text
    // may differ from the source and only has to stay the same from then on.
    const char* const blocks[] = {
        "top: 0", "right: auto", "bottom: -5%", "left: calc(10px + 1em)", "padding-top: 0", "padding-right: 5%",
        "padding-bottom: 1EM", "padding-left: calc(2px * 3)", "row-gap: normal", "column-gap: 10px",
        "border-top-style: solid", "border-right-style: hidden", "border-bottom-style: ridge",
        "border-top-color: #ABCDEF", "border-bottom-color: rgb(1 2 3 / 0.5)", "border-left-width: thin",
        "border-right-width: 0", "border-top-width: 2px; border-right-width: 2px; border-bottom-width: 2px",
        "perspective: none", "perspective: 100px", "transform-box: view-box", "transform-style: preserve-3d",
        "backface-visibility: hidden", "overlay: auto", "overlay: none",
    };
    CheckBlockRoundTrips(blocks);
}
}
