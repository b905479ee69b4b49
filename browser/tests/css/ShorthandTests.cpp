// The shorthand table: lookups, expansion into normalised longhands and the
// text rebuilt from them, with every shorthand's grammar as a table of round
// trips (expand, rebuild, expand the rebuilt text again: same longhands).

#include "browser/css/Shorthands.h"
#include "browser/css/TokenSerialize.h"

#include <gtest/gtest.h>

#include <string>

namespace shorthand_tests
{
using namespace browser::css;

namespace
{
    // All whitespace tokens are dropped, including those inside functions, so the values under
    // test hold only significant tokens. Index arithmetic on these vectors relies on that. The
    // range-for keeps the temporary token array alive for the loop, which makes moving out of its
    // elements valid.
    TokenVector ShorthandValue(const char* text)
    {
        TokenVector value;
        for (Token& token : Tokenize(text))
            if (token.kind != TokenKind::Whitespace)
                value.PushBack(std::move(token));
        return value;
    }

    // The length is passed explicitly, so the copy does not depend on a terminating zero.
    std::string ShorthandText(const TokenVector& tokens)
    {
        core::String text = SerializeComponentValues(tokens);
        return std::string(text.Data(), text.Length());
    }

    // The flag is stored as the number 1 or 0, and the tests compare it as a number. The name is
    // taken exactly as given, which matters because shorthand lookup is case-sensitive.
    Declaration MakeShorthandDeclaration(const char* name, const char* value, bool important = false)
    {
        Declaration declaration;
        declaration.name = name;
        declaration.value = ShorthandValue(value);
        declaration.important = important ? 1 : 0;
        return declaration;
    }

    // The longhand values joined by " | ", or "<refused>".
    std::string Expanded(const char* name, const char* value, core::Array<Declaration>* keep = nullptr)
    {
        // A refused expansion must leave the output untouched. The second marker text makes a
        // refusal that already appended some longhands differ from "<refused>", so a table row
        // expecting a clean refusal fails on it.
        core::Array<Declaration> out;
        if (!ExpandShorthand(MakeShorthandDeclaration(name, value), out))
            return out.IsEmpty() ? "<refused>" : "<refused, but appended>";
        std::string text;
        for (const Declaration& declaration : out)
        {
            if (!text.empty())
                text += " | ";
            text += ShorthandText(declaration.value);
        }
        // The move comes last because the loop above still reads out. When the expansion is
        // refused, the function has already returned and keep is left as the caller passed it.
        if (keep != nullptr)
            *keep = std::move(out);
        return text;
    }

    // One marker stands for every reason a shorthand cannot be rebuilt: an unknown name, a missing
    // longhand, or values the shorthand has no syntax for. The important flag is discarded here,
    // so tests that care about it call GetShorthandValue themselves.
    std::string Rebuilt(const char* name, const core::Array<Declaration>& declarations)
    {
        core::String text;
        bool important = false;
        if (!GetShorthandValue(name, declarations, text, important))
            return "<none>";
        return std::string(text.Data(), text.Length());
    }

    // Longhand declarations from "name: value" pairs.
    core::Array<Declaration> Longhands(std::initializer_list<std::pair<const char*, const char*>> pairs)
    {
        // The pairs keep their order, which is significant when a name occurs twice, since the
        // first declaration wins.
        core::Array<Declaration> list;
        for (const auto& pair : pairs)
            list.PushBack(MakeShorthandDeclaration(pair.first, pair.second));
        return list;
    }

    // The longhands field is the joined text from Expanded, in the order the shorthand table lists
    // them. For a "<refused>" row nothing is rebuilt, so its last field is not read and stays
    // empty.
    struct RoundTrip
    {
        const char* shorthand;
        const char* value;
        const char* longhands;
        const char* rebuilt;
    };

    void CheckRoundTrips(const RoundTrip* cases, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
        {
            const RoundTrip& c = cases[i];
            core::Array<Declaration> longhands;
            const std::string expanded = Expanded(c.shorthand, c.value, &longhands);
            EXPECT_EQ(expanded, c.longhands) << c.shorthand << ": " << c.value;
            // Nothing can be rebuilt from a refused value, so the row ends here once the refusal
            // itself has been compared.
            if (expanded == "<refused>")
                continue;
            const std::string rebuilt = Rebuilt(c.shorthand, longhands);
            EXPECT_EQ(rebuilt, c.rebuilt) << c.shorthand << ": " << c.value;
            if (rebuilt != "<none>")
            {
                // The longhands are compared, not the texts, because rebuilding may shorten or
                // reorder. For example, margin "1px 2px 1px 2px" is rebuilt as "1px 2px", and
                // expanding that must give the same four sides again.
                EXPECT_EQ(Expanded(c.shorthand, rebuilt.c_str()), expanded)
                    << c.shorthand << ": " << c.value << " rebuilt as " << rebuilt;
            }
        }
    }
}

TEST(ShorthandTable, OrderAndLookups)
{
    const core::Array<ShorthandInfo>& table = ShorthandTable();
    // The count is asserted before any indexing, since the checks below read entries up to index
    // 48. Adding or removing a shorthand means updating this number, and the last entry if it
    // moves.
    ASSERT_EQ(table.Count(), 49u);
    const char* const head[] = {"border", "background", "grid", "border-block", "border-inline", "border-image"};
    for (uint64_t i = 0; i < 6; ++i)
        EXPECT_TRUE(table[i].name == core::StringView(head[i])) << i;
    EXPECT_TRUE(table[48].name == core::StringView("border-inline-color"));
    // The table runs from the shorthand with the most longhands to the one with the fewest, and
    // equal counts may stand next to each other. Code that walks it from the front therefore meets
    // "border" before "border-width", and that before "border-top".
    for (uint64_t i = 1; i < table.Count(); ++i)
        EXPECT_GE(table[i - 1].longhands.Count(), table[i].longhands.Count()) << i;

    // The result follows table order, so the widest shorthand comes first: "border", then
    // "border-width" with four longhands, then "border-top" with three. A longhand that belongs to
    // no shorthand, such as "width", gives an empty array.
    core::Array<core::StringView> containing = ShorthandsContaining("border-top-width");
    ASSERT_EQ(containing.Count(), 3u);
    EXPECT_TRUE(containing[0] == core::StringView("border"));
    EXPECT_TRUE(containing[1] == core::StringView("border-width"));
    EXPECT_TRUE(containing[2] == core::StringView("border-top"));
    containing = ShorthandsContaining("top");
    ASSERT_EQ(containing.Count(), 1u);
    EXPECT_TRUE(containing[0] == core::StringView("inset"));
    EXPECT_TRUE(ShorthandsContaining("width").IsEmpty());

    // An absent name gives a null pointer, and the lookup does not fold case, so "Margin" is as
    // unknown as "font". Callers have to lower the name beforehand and check the result.
    EXPECT_EQ(FindShorthand("font"), nullptr);
    EXPECT_EQ(FindShorthand("Margin"), nullptr);
    ASSERT_NE(FindShorthand("grid-area"), nullptr);
    EXPECT_EQ(FindShorthand("grid-area")->longhands.Count(), 4u);

    // Only the forms that cover both ends of an axis count as logical; "border-block-start" covers
    // one end and does not. The last rows guard against matching by prefix or suffix:
    // "margin-blocks", "x-block" and "border-" each resemble a real name without being one.
    const struct
    {
        const char* name;
        bool logical;
    } logical[] = {
        {"margin-block", true},        {"inset-inline", true}, {"border-inline-color", true}, {"border-block", true},
        {"border-block-start", false}, {"margin", false},      {"gap", false},                {"margin-blocks", false},
        {"x-block", false},            {"border-", false},
    };
    for (const auto& c : logical)
        EXPECT_EQ(IsLogicalShorthand(c.name), c.logical) << c.name;
}

TEST(ShorthandTable, ExpansionOfKeywordsAndSubstitutions)
{
    core::Array<Declaration> out;
    // A CSS-wide keyword is matched without regard to case and goes to every longhand in lower
    // case, along with the important flag.
    ASSERT_TRUE(ExpandShorthand(MakeShorthandDeclaration("margin", "INHERIT", true), out));
    ASSERT_EQ(out.Count(), 4u);
    const char* const sides[] = {"margin-top", "margin-right", "margin-bottom", "margin-left"};
    for (uint64_t i = 0; i < 4; ++i)
    {
        EXPECT_TRUE(out[i].name == core::StringView(sides[i]));
        EXPECT_EQ(ShorthandText(out[i].value), "inherit");
        EXPECT_EQ(out[i].important, 1);
    }
    // A substitution function leaves the value unknown until it is resolved, so expansion has to
    // refuse it, even when var() sits inside calc(). An empty value is refused in the same way.
    const char* const unexpanded[] = {"var(--x)", "calc(var(--x) + 1px)", "env(safe-area-inset-top)", ""};
    for (const char* value : unexpanded)
    {
        // The array still holds longhands from the margin expansion above, so it is emptied first;
        // otherwise the emptiness check below would say nothing about this value.
        out.Clear();
        EXPECT_FALSE(ExpandShorthand(MakeShorthandDeclaration("margin", value), out)) << value;
        EXPECT_TRUE(out.IsEmpty()) << value;
    }
    EXPECT_FALSE(ExpandShorthand(MakeShorthandDeclaration("font", "12px serif"), out));
    // Produced longhands are normalised by their kind, url tokens quoted.
    EXPECT_EQ(Expanded("list-style", "url(a.png) INSIDE"), "inside | url(\"a.png\") | disc");
    // The unitless zero gains its px and the keyword is lowered before the two values are mirrored
    // to the opposite sides.
    EXPECT_EQ(Expanded("margin", "0 AUTO"), "0px | auto | 0px | auto");
}

TEST(ShorthandTable, RebuildingNeedsWholeAgreeingLonghands)
{
    const auto sides = [](const char* top, const char* right, const char* bottom, const char* left) {
        return Longhands({{"margin-top", top}, {"margin-right", right}, {"margin-bottom", bottom}, {"margin-left", left}});
    };
    // Four equal CSS-wide keywords collapse into one, compared without regard to case. A keyword
    // on some sides only cannot be written in a shorthand, since such a keyword must be the entire
    // value, so the mixed rows below give nothing.
    EXPECT_EQ(Rebuilt("margin", sides("initial", "initial", "initial", "INITIAL")), "initial");
    EXPECT_EQ(Rebuilt("margin", sides("initial", "initial", "initial", "1px")), "<none>");
    EXPECT_EQ(Rebuilt("margin", sides("inherit", "initial", "inherit", "inherit")), "<none>");
    EXPECT_EQ(Rebuilt("margin", sides("var(--a)", "1px", "1px", "1px")), "<none>");
    // The bottom side is missing here, and a shorthand that set it would say more than the
    // declarations do.
    EXPECT_EQ(Rebuilt("margin", Longhands({{"margin-top", "1px"}, {"margin-right", "1px"}, {"margin-left", "1px"}})),
              "<none>");
    EXPECT_EQ(Rebuilt("font", sides("1px", "1px", "1px", "1px")), "<none>");

    core::Array<Declaration> list = sides("1px", "2px", "1px", "2px");
    core::String text;
    // The flag starts out as the opposite of the expected result, so the check proves that the
    // call writes it. The same trick is used with false before the all-important case.
    bool important = true;
    ASSERT_TRUE(GetShorthandValue("margin", list, text, important));
    EXPECT_FALSE(important);
    // One important side among three normal ones makes the longhands disagree, and the shorthand
    // has only a single flag for all of them.
    list[1].important = 1;
    important = false;
    EXPECT_FALSE(GetShorthandValue("margin", list, text, important));
    for (Declaration& declaration : list)
        declaration.important = 1;
    ASSERT_TRUE(GetShorthandValue("margin", list, text, important));
    EXPECT_TRUE(important);
    // The first declaration of a name is the one read.
    list.PushBack(MakeShorthandDeclaration("margin-top", "9px", true));
    ASSERT_TRUE(GetShorthandValue("margin", list, text, important));
    EXPECT_EQ(std::string(text.Data(), text.Length()), "1px 2px");
}

// The rows list start before end for a single axis, and row-start, column-start, row-end,
// column-end for grid-area. A missing end copies its start if that is a lone name and becomes auto
// otherwise: "foo" gives "foo | foo", but "2" gives "2 | auto".
TEST(ShorthandTable, GridPlacement)
{
    // That copying rule limits what may be shortened. "1 / 1" must keep both parts, as "1" alone
    // would expand to "1 | auto". Numbers move ahead of names ("foo 2" gives "2 foo"), and a span
    // of 1 loses its number only when a name remains: "span 1 foo" gives "span foo", while "span
    // 1" stays.
    const RoundTrip cases[] = {
        {"grid-row", "2 / 4", "2 | 4", "2 / 4"},
        {"grid-row", "2", "2 | auto", "2"},
        {"grid-row", "foo", "foo | foo", "foo"},
        {"grid-row", "auto", "auto | auto", "auto"},
        {"grid-row", "1 / 1", "1 | 1", "1 / 1"},
        {"grid-column", "foo 2 / SPAN Bar", "2 foo | span Bar", "2 foo / span Bar"},
        {"grid-column", "foo span 3", "span 3 foo | auto", "span 3 foo"},
        {"grid-column", "span 1 foo", "span foo | auto", "span foo"},
        {"grid-column", "span 1", "span 1 | auto", "span 1"},
        {"grid-column", "span", "span | span", "span"},
        {"grid-area", "a", "a | a | a | a", "a"},
        {"grid-area", "1 / 2", "1 | 2 | auto | auto", "1 / 2"},
        {"grid-area", "a / b", "a | b | a | b", "a / b"},
        {"grid-area", "1", "1 | auto | auto | auto", "1"},
        {"grid-area", "a / b / c", "a | b | c | b", "a / b / c"},
        {"grid-area", "1 / 2 / 3 / 4", "1 | 2 | 3 | 4", "1 / 2 / 3 / 4"},
        {"grid-row", "calc(1 + 1) x", "calc(1 + 1) x | auto", "calc(1 + 1) x"},
        {"grid-row", "1 / 2 / 3", "<refused>", ""},
        {"grid-area", "1 / 2 / 3 / 4 / 5", "<refused>", ""},
        {"grid-row", "1 /", "<refused>", ""},
        {"grid-row", "span auto", "<refused>", ""},
        {"grid-row", "span span 2", "<refused>", ""},
        {"grid-row", "2 3", "<refused>", ""},
        {"grid-row", "a b", "<refused>", ""},
        {"grid-row", "2px", "<refused>", ""},
    };
    CheckRoundTrips(cases, std::size(cases));
    // The third value equals what would be copied from the first, yet it must be written, because
    // the fourth differs from its default "b" and can only follow a third.
    EXPECT_EQ(Rebuilt("grid-area", Longhands({{"grid-row-start", "a"},
                                              {"grid-column-start", "b"},
                                              {"grid-row-end", "a"},
                                              {"grid-column-end", "c"}})),
              "a / b / a / c");
}

// grid-template lists rows, columns, areas. The grid shorthand adds auto-rows, auto-columns and
// auto-flow, and resets whichever of the six its value does not mention.
TEST(ShorthandTable, GridTemplateAndGrid)
{
    // Each area string brings one row, with auto as its size if none follows: "[x] "a a" 40px [y]
    // "b b"" yields rows "[x] 40px [y] auto", and rebuilding leaves that auto out again.
    // Neighbouring line-name blocks merge and empty ones vanish. In grid, the side of the slash
    // holding auto-flow chooses the axis: on the left, "100px" becomes auto-rows with row flow; on
    // the right, the sizes become auto-columns with column flow.
    const RoundTrip cases[] = {
        {"grid-template", "none", "none | none | none", "none"},
        {"grid-template", "100px 1fr / auto 1fr", "100px 1fr | auto 1fr | none", "100px 1fr / auto 1fr"},
        {"grid-template", "[x] \"a a\" 40px [y] \"b b\" / 1fr 1fr", "[x] 40px [y] auto | 1fr 1fr | \"a a\" \"b b\"",
         "[x] \"a a\" 40px [y] \"b b\" / 1fr 1fr"},
        {"grid-template", "\"a\" \"b\"", "auto auto | none | \"a\" \"b\"", "\"a\" \"b\""},
        {"grid-template", "[a] [b] 1fr [] [c] / REPEAT(2, 1FR)", "[a b] 1fr [c] | repeat(2, 1fr) | none",
         "[a b] 1fr [c] / repeat(2, 1fr)"},
        {"grid-template", "minmax(0, 1FR) / subgrid [A]", "minmax(0px, 1fr) | subgrid [A] | none",
         "minmax(0px, 1fr) / subgrid [A]"},
        {"grid-template", "1fr", "<refused>", ""},
        {"grid-template", "1fr / 1fr / 1fr", "<refused>", ""},
        {"grid-template", "\"a\" foo", "foo | none | \"a\"", "\"a\" foo"},
        {"grid-template", "/ 1fr", "<refused>", ""},
        {"grid", "auto-flow 100px / 1fr 1fr", "none | 1fr 1fr | none | 100px | auto | row",
         "auto-flow 100px / 1fr 1fr"},
        {"grid", "100px / auto-flow dense", "100px | none | none | auto | auto | column dense",
         "100px / auto-flow dense"},
        {"grid", "dense auto-flow / 1fr", "none | 1fr | none | auto | auto | dense", "auto-flow dense / 1fr"},
        {"grid", "1fr / auto-flow 2fr 3fr", "1fr | none | none | auto | 2fr 3fr | column",
         "1fr / auto-flow 2fr 3fr"},
        {"grid", "1fr / 1fr", "1fr | 1fr | none | auto | auto | row", "1fr / 1fr"},
        {"grid", "\"a\" 10px", "10px | none | \"a\" | auto | auto | row", "\"a\" 10px"},
        {"grid", "auto-flow /", "<refused>", ""},
        {"grid", "1fr", "<refused>", ""},
    };
    CheckRoundTrips(cases, std::size(cases));

    const auto templateOf = [](const char* rows, const char* columns, const char* areas) {
        return Longhands(
            {{"grid-template-rows", rows}, {"grid-template-columns", columns}, {"grid-template-areas", areas}});
    };
    EXPECT_EQ(Rebuilt("grid-template", templateOf("repeat(2, 1fr)", "none", "\"a\" \"b\"")), "<none>");
    EXPECT_EQ(Rebuilt("grid-template", templateOf("auto", "none", "\"a\" \"b\"")), "<none>");
    EXPECT_EQ(Rebuilt("grid-template", templateOf("none", "1fr", "\"a\"")), "<none>");
    EXPECT_EQ(Rebuilt("grid-template", templateOf("subgrid", "none", "\"a\"")), "<none>");
    EXPECT_EQ(Rebuilt("grid-template", templateOf("none", "none", "none")), "none");

    const auto gridOf = [](const char* autoRows, const char* flow) {
        return Longhands({{"grid-template-rows", "none"},
                          {"grid-template-columns", "1fr"},
                          {"grid-template-areas", "none"},
                          {"grid-auto-rows", autoRows},
                          {"grid-auto-columns", "auto"},
                          {"grid-auto-flow", flow}});
    };
    EXPECT_EQ(Rebuilt("grid", gridOf("10px", "column")), "<none>");
    EXPECT_EQ(Rebuilt("grid", gridOf("10px", "row")), "auto-flow 10px / 1fr");
    EXPECT_EQ(Rebuilt("grid", gridOf("auto", "sideways")), "<none>");
}

// Four-sided values run top, right, bottom, left, and an omitted one comes from the opposite side:
// "1px 2px 3px" takes its left from the right, 2px. Rebuilding picks the shortest text that
// expands to the same four, so "1px 1px 1px 1px" becomes "1px". Pairs copy the first value to the
// second.
TEST(ShorthandTable, SidesPairsAndAlignment)
{
    // place-content is the exception to copying: a lone baseline gives start as the second value,
    // whereas place-items repeats baseline. In border-radius, the values before the slash are
    // horizontal and those after it vertical, each filled up to four on its own. So "1px 2px /
    // 3px" gives the corners 1px 3px, 2px 3px, 1px 3px and 2px 3px.
    const RoundTrip cases[] = {
        {"margin", "1px 2px 3px", "1px | 2px | 3px | 2px", "1px 2px 3px"},
        {"margin", "1px 2px 1px 2px", "1px | 2px | 1px | 2px", "1px 2px"},
        {"margin", "1px 1px 1px 1px", "1px | 1px | 1px | 1px", "1px"},
        {"margin", "1px 2px 3px 4px", "1px | 2px | 3px | 4px", "1px 2px 3px 4px"},
        {"padding", "calc(1px + 2px) 3px", "calc(1px + 2px) | 3px | calc(1px + 2px) | 3px", "calc(1px + 2px) 3px"},
        {"margin", "foo bar", "foo | bar | foo | bar", "foo bar"},
        {"inset", "0", "0px | 0px | 0px | 0px", "0px"},
        {"border-color", "RED blue", "red | blue | red | blue", "red blue"},
        {"margin", "1px 2px 3px 4px 5px", "<refused>", ""},
        {"gap", "10px", "10px | 10px", "10px"},
        {"gap", "1px 2px 3px", "<refused>", ""},
        {"overflow", "hidden auto", "hidden | auto", "hidden auto"},
        {"margin-inline", "1px AUTO", "1px | auto", "1px auto"},
        {"border-block-width", "thin 3px", "thin | 3px", "thin 3px"},
        {"border-block-width", "red", "<refused>", ""},
        {"border-inline-style", "solid dotted dashed", "<refused>", ""},
        {"border-inline-style", "solid", "solid | solid", "solid"},
        {"border-block-color", "red #00f", "red | rgb(0, 0, 255)", "red rgb(0, 0, 255)"},
        {"place-content", "baseline", "baseline | start", "baseline start"},
        {"place-content", "last baseline", "last baseline | start", "last baseline start"},
        {"place-content", "center space-between", "center | space-between", "center space-between"},
        {"place-items", "baseline", "baseline | baseline", "baseline"},
        {"place-items", "first baseline", "baseline | baseline", "baseline"},
        {"place-self", "auto center", "auto | center", "auto center"},
        {"place-self", "nonsense", "<refused>", ""},
        {"border-radius", "10px", "10px | 10px | 10px | 10px", "10px"},
        {"border-radius", "1px 2px / 3px", "1px 3px | 2px 3px | 1px 3px | 2px 3px", "1px 2px / 3px"},
        {"border-radius", "1px / 2px / 3px", "<refused>", ""},
        {"border-radius", "1px /", "<refused>", ""},
    };
    CheckRoundTrips(cases, std::size(cases));
    // A corner has at most a horizontal and a vertical radius, so one with three values cannot be
    // split across the slash and the rebuild gives up.
    EXPECT_EQ(Rebuilt("border-radius", Longhands({{"border-top-left-radius", "1px 2px 3px"},
                                                  {"border-top-right-radius", "1px"},
                                                  {"border-bottom-right-radius", "1px"},
                                                  {"border-bottom-left-radius", "1px"}})),
              "<none>");
}

TEST(ShorthandTable, BorderOutlineAndTextDecoration)
{
    // The border shorthand also resets the five border-image longhands, which come last in its
    // expansion. They are shared by all three expected strings.
    const char* const initialImage = " | none | 100% | 1 | 0 | stretch";
    // The order is four widths, four styles, four colours, then the five image values, 17 in
    // total. The indices used further down depend on it.
    const std::string border = std::string("1px | 1px | 1px | 1px | solid | solid | solid | solid | red | red | red | red") +
                               initialImage;
    const std::string reordered =
        std::string("thin | thin | thin | thin | solid | solid | solid | solid | red | red | red | red") + initialImage;
    const std::string none = std::string("medium | medium | medium | medium | none | none | none | none | ") +
                             "currentcolor | currentcolor | currentcolor | currentcolor" + initialImage;
    // The parts may come in any order, each at most once, and missing ones take their initial
    // value. Rebuilding writes a fixed order and leaves out initial values, so "red solid thin"
    // returns as "thin solid red". If everything is initial, "none" is written, since the text
    // cannot be empty. The c_str() pointers stay valid because the strings above outlive the
    // table.
    const RoundTrip cases[] = {
        {"border", "1px solid red", border.c_str(), "1px solid red"},
        {"border", "red solid thin", reordered.c_str(), "thin solid red"},
        {"border", "none", none.c_str(), "none"},
        {"border", "1px 2px", "<refused>", ""},
        {"border-top", "solid", "medium | solid | currentcolor", "solid"},
        {"border-inline-end", "2px dotted", "2px | dotted | currentcolor", "2px dotted"},
        {"border-block", "2px dotted", "2px | dotted | currentcolor | 2px | dotted | currentcolor", "2px dotted"},
        {"outline", "auto", "currentcolor | auto | medium", "auto"},
        {"outline", "thick blue dashed", "blue | dashed | thick", "blue dashed thick"},
        {"outline", "auto auto", "<refused>", ""},
        {"text-decoration", "underline red", "underline | auto | solid | red", "underline red"},
        {"text-decoration", "underline overline", "underline overline | auto | solid | currentcolor",
         "underline overline"},
        {"text-decoration", "wavy", "none | auto | wavy | currentcolor", "wavy"},
        {"text-decoration", "from-font", "none | from-font | solid | currentcolor", "from-font"},
        {"text-decoration", "10%", "none | 10% | solid | currentcolor", "10%"},
        {"text-decoration", "2px 3px", "<refused>", ""},
    };
    CheckRoundTrips(cases, std::size(cases));

    core::Array<Declaration> list;
    ASSERT_TRUE(ExpandShorthand(MakeShorthandDeclaration("border", "1px solid red"), list));
    // Index 3 is the last of the four widths. The border shorthand has a single width for all
    // sides, so one side that differs rules it out.
    list[3].value = ShorthandValue("2px");
    EXPECT_EQ(Rebuilt("border", list), "<none>");
    list[3].value = ShorthandValue("1px");
    // The width is put back first, so that only this change can cause the refusal. Index 13 is the
    // image slice, whose initial value is 100%. Border has no syntax for image values, so it can
    // only be rebuilt while all five are initial.
    list[13].value = ShorthandValue("50%");
    EXPECT_EQ(Rebuilt("border", list), "<none>");
    list.Clear();
    ASSERT_TRUE(ExpandShorthand(MakeShorthandDeclaration("border-block", "2px dotted"), list));
    // Index 5 is the colour of the second side, after width, style and colour of the first. It now
    // differs from currentcolor at index 2, and border-block cannot give its two sides different
    // colours.
    list[5].value = ShorthandValue("red");
    EXPECT_EQ(Rebuilt("border-block", list), "<none>");
    EXPECT_EQ(Rebuilt("outline", Longhands({{"outline-color", "currentcolor"},
                                            {"outline-style", "none"},
                                            {"outline-width", "medium"}})),
              "none");
}

// The longhands are source, slice, width, outset and repeat. Slashes separate slice, width and
// outset, so a later part forces the earlier ones to be present.
TEST(ShorthandTable, BorderImage)
{
    // "10 / / 5" leaves the width empty but keeps both slashes, or 5 would be read as the width.
    // For the same reason "100% / 2" writes the slice although it is initial. Repeat keywords have
    // to stand together, which refuses "round 30 space", and a slash with nothing after it is
    // refused too.
    const RoundTrip cases[] = {
        {"border-image", "url(a.png) 30 round", "url(\"a.png\") | 30 | 1 | 0 | round", "url(\"a.png\") 30 round"},
        {"border-image", "10% fill / 2px / 3px stretch repeat", "none | 10% fill | 2px | 3px | stretch repeat",
         "10% fill / 2px / 3px stretch repeat"},
        {"border-image", "10 / / 5", "none | 10 | 1 | 5 | stretch", "10 / / 5"},
        {"border-image", "10 / auto", "none | 10 | auto | 0 | stretch", "10 / auto"},
        {"border-image", "none", "none | 100% | 1 | 0 | stretch", "none"},
        {"border-image", "100% / 2", "none | 100% | 2 | 0 | stretch", "100% / 2"},
        {"border-image", "round url(a.png)", "url(\"a.png\") | 100% | 1 | 0 | round", "url(\"a.png\") round"},
        {"border-image", "linear-gradient(red, blue) 1 2 3 4", "linear-gradient(red, blue) | 1 2 3 4 | 1 | 0 | stretch",
         "linear-gradient(red, blue) 1 2 3 4"},
        {"border-image", "10 /", "<refused>", ""},
        {"border-image", "10 / 2 /", "<refused>", ""},
        {"border-image", "url(a.png) url(b.png)", "<refused>", ""},
        {"border-image", "round 30 space", "<refused>", ""},
        {"border-image", "30 40 / 2 30", "none | 30 40 | 2 30 | 0 | stretch", "30 40 / 2 30"},
        {"border-image", "30 / 2 / x", "<refused>", ""},
    };
    CheckRoundTrips(cases, std::size(cases));
}

// Flex lists grow, shrink, basis; list-style lists position, image, type; container lists name,
// then type.
TEST(ShorthandTable, FlexListStyleAndContainer)
{
    // In flex, "none" is the special 0 0 auto only when it stands alone; in "none 1" it is taken
    // as the basis. An omitted basis becomes 0%, not auto, and calc() is sorted by its type:
    // calc(1 + 1) is a grow factor, calc(1px + 1px) a basis. In list-style, "none" fills whichever
    // of image and type is still open, or both, so it is refused once both are taken.
    const RoundTrip cases[] = {
        {"flex", "none", "0 | 0 | auto", "0 0 auto"},
        {"flex", "AUTO", "1 | 1 | auto", "1 1 auto"},
        {"flex", "2", "2 | 1 | 0%", "2 1 0%"},
        {"flex", "10px 2", "2 | 1 | 10px", "2 1 10px"},
        {"flex", "1 2 3", "1 | 2 | 3", "1 2 3"},
        {"flex", "none 1", "1 | 1 | none", "1 1 none"},
        {"flex", "calc(1 + 1) 3", "calc(1 + 1) | 3 | 0%", "calc(1 + 1) 3 0%"},
        {"flex", "calc(1px + 1px)", "1 | 1 | calc(1px + 1px)", "1 1 calc(1px + 1px)"},
        {"flex", "10px 20px", "<refused>", ""},
        {"flex-flow", "wrap column", "column | wrap", "column wrap"},
        {"flex-flow", "row nowrap", "row | nowrap", "row"},
        {"flex-flow", "column", "column | nowrap", "column"},
        {"flex-flow", "row row", "<refused>", ""},
        {"list-style", "none", "outside | none | none", "none"},
        {"list-style", "none none", "outside | none | none", "none"},
        {"list-style", "none none none", "<refused>", ""},
        {"list-style", "url(a.png) none", "outside | url(\"a.png\") | none", "url(\"a.png\") none"},
        {"list-style", "url(a.png) square none", "<refused>", ""},
        {"list-style", "square none", "outside | none | square", "square"},
        {"list-style", "inside \"x\"", "inside | none | \"x\"", "inside \"x\""},
        {"list-style", "symbols(cyclic \"*\")", "outside | none | symbols(cyclic \"*\")", "symbols(cyclic \"*\")"},
        {"list-style", "outside", "outside | none | disc", "outside"},
        {"list-style", "10px", "<refused>", ""},
        {"container", "card / inline-size", "card | inline-size", "card / inline-size"},
        {"container", "card", "card | normal", "card"},
        {"container", "/ size", "<refused>", ""},
        {"container", "card /", "<refused>", ""},
        {"container", "a / b / c", "<refused>", ""},
    };
    CheckRoundTrips(cases, std::size(cases));
}

// Each layer supplies one entry to every list, and the longhands run image, x, y, size, repeat,
// attachment, origin, clip, colour. The colour is no list: it belongs to the last layer, so "red,
// url(a.png)" is refused.
TEST(ShorthandTable, Backgrounds)
{
    // One box keyword sets origin and clip together, two set them in that order, and "text" or
    // "border-area" alone only name the clip; border-area then brings border-box as its origin. A
    // single position such as "center" fills both axes, and a single size gets auto as its second
    // value. Position keywords are assigned by axis, so "bottom 10px right" puts right in x and
    // "bottom 10px" in y.
    const RoundTrip cases[] = {
        {"background", "red", "none | 0% | 0% | auto | repeat | scroll | padding-box | border-box | red", "red"},
        {"background", "url(a.png) no-repeat center / cover fixed",
         "url(\"a.png\") | center | center | cover | no-repeat | fixed | padding-box | border-box | transparent",
         "url(\"a.png\") center center / cover no-repeat fixed"},
        {"background", "url(a.png), url(b.png) red",
         "url(\"a.png\"), url(\"b.png\") | 0%, 0% | 0%, 0% | auto, auto | repeat, repeat | scroll, scroll | "
         "padding-box, padding-box | border-box, border-box | red",
         "url(\"a.png\"), url(\"b.png\") red"},
        {"background", "content-box",
         "none | 0% | 0% | auto | repeat | scroll | content-box | content-box | transparent", "content-box"},
        {"background", "padding-box border-box",
         "none | 0% | 0% | auto | repeat | scroll | padding-box | border-box | transparent", "none"},
        {"background", "border-box padding-box",
         "none | 0% | 0% | auto | repeat | scroll | border-box | padding-box | transparent",
         "border-box padding-box"},
        {"background", "border-area",
         "none | 0% | 0% | auto | repeat | scroll | border-box | border-area | transparent", "border-area"},
        {"background", "text", "none | 0% | 0% | auto | repeat | scroll | padding-box | text | transparent", "text"},
        {"background", "content-box text",
         "none | 0% | 0% | auto | repeat | scroll | content-box | text | transparent", "content-box text"},
        {"background", "repeat-x", "none | 0% | 0% | auto | repeat-x | scroll | padding-box | border-box | transparent",
         "repeat-x"},
        {"background", "space round",
         "none | 0% | 0% | auto | space round | scroll | padding-box | border-box | transparent", "space round"},
        {"background", "left 10px top 20px / 50% auto",
         "none | left 10px | top 20px | 50% auto | repeat | scroll | padding-box | border-box | transparent",
         "left 10px top 20px / 50% auto"},
        {"background", "0 0 / 0",
         "none | 0px | 0px | 0px auto | repeat | scroll | padding-box | border-box | transparent",
         "0px 0px / 0px auto"},
        {"background", "red, url(a.png)", "<refused>", ""},
        {"background", "url(a.png) ,", "<refused>", ""},
        {"background", "center /", "<refused>", ""},
        {"background", "border-area border-area", "<refused>", ""},
        {"background", "content-box padding-box border-area", "<refused>", ""},
        {"background", "url(a.png) url(b.png)", "<refused>", ""},
        {"background-position", "left top, 10px 20px", "left, 10px | top, 20px", "left top, 10px 20px"},
        {"background-position", "bottom 10px right", "right | bottom 10px", "right bottom 10px"},
        {"background-position", "1px 2px 3px", "<refused>", ""},
        {"background-position", "top,", "<refused>", ""},
    };
    CheckRoundTrips(cases, std::size(cases));

    // The lists describe two layers in which everything is initial. The colour has one value,
    // however many layers there are.
    const auto allInitial = [](const char* image, const char* size) {
        return Longhands({{"background-image", image},
                          {"background-position-x", "0%, 0%"},
                          {"background-position-y", "0%, 0%"},
                          {"background-size", size},
                          {"background-repeat", "repeat, repeat"},
                          {"background-attachment", "scroll, scroll"},
                          {"background-origin", "padding-box, padding-box"},
                          {"background-clip", "border-box, border-box"},
                          {"background-color", "transparent"}});
    };
    // The number of layers is kept even though each one is initial, so the text needs one "none"
    // per layer; a single one would expand to lists of length one.
    EXPECT_EQ(Rebuilt("background", allInitial("none, none", "auto, auto")), "none, none");
    // One size against two images leaves the second layer without an entry, and lists of unequal
    // length are not repeated to fit. The position check below fails for the same reason.
    EXPECT_EQ(Rebuilt("background", allInitial("none, none", "auto")), "<none>");
    EXPECT_EQ(Rebuilt("background-position",
                      Longhands({{"background-position-x", "1px, 2px"}, {"background-position-y", "3px"}})),
              "<none>");
}

TEST(ShorthandTable, DeeplyNestedTrackListsAreCopiedBeyondABound)
{
    // repeat(1, repeat(1, ... 1FR ...)) 5000 deep: the outer levels are lower-cased,
    // the inner ones kept as written, and no stack is used per level.
    std::string text;
    // Every level adds three tokens once whitespace is dropped: the function, the number 1 and the
    // comma. The 5000 levels thus take up indices 0 to 14999, and 1FR lands at index 15000.
    for (int i = 0; i < 5000; ++i)
        text += "REPEAT(1, ";
    text += "1FR";
    for (int i = 0; i < 5000; ++i)
        text += ")";
    const TokenVector value = ShorthandValue(text.c_str());
    TokenVector out;
    NormalizeTrackList(value, 0, value.Count(), out);
    // Nothing may be lost past the bound. The input has 15000 opening tokens, one dimension and
    // 5000 closing brackets, 20001 in all, and the output must match.
    ASSERT_EQ(out.Count(), value.Count());
    EXPECT_TRUE(out[0].value == core::StringView("repeat"));
    // The unit is still in upper case at the innermost level, while the outermost function name
    // was lowered. Together the two checks show that normalising stops somewhere in between and
    // copies the rest.
    EXPECT_TRUE(out[15000].value == core::StringView("FR"));
}

// The shorthands that share a parser with another, each with its own table:
// every side, pair and logical form, with the value counts each accepts.
TEST(ShorthandTable, EverySideAndPairForm)
{
    // Forms with two sides refuse a third value, and four-sided ones refuse a fifth. "1px 1px 2px"
    // keeps three values because bottom differs from top. In place-items, a value may have two
    // words, so "center safe end" splits into "center" and "safe end". For border-radius "1px 2px
    // 3px 4px / 5px 6px", the vertical pair repeats as 5px, 6px, 5px, 6px over the four corners.
    const RoundTrip cases[] = {
        {"border-right", "thick double", "thick | double | currentcolor", "thick double"},
        {"border-bottom", "red 0", "0px | none | red", "0px red"},
        {"border-left", "inset", "medium | inset | currentcolor", "inset"},
        {"border-left", "1px 2px", "<refused>", ""},
        {"border-inline", "red", "medium | none | red | medium | none | red", "red"},
        {"border-inline", "1px solid red blue", "<refused>", ""},
        {"border-block-end", "3px", "3px | none | currentcolor", "3px"},
        {"border-inline-start", "blue dotted", "medium | dotted | blue", "dotted blue"},
        {"border-top", "currentcolor none medium", "medium | none | currentcolor", "none"},
        {"padding-block", "0", "0px | 0px", "0px"},
        {"padding-block", "1px 2px", "1px | 2px", "1px 2px"},
        {"padding-inline", "1px 2px", "1px | 2px", "1px 2px"},
        {"padding-inline", "5%", "5% | 5%", "5%"},
        {"inset-block", "0 auto", "0px | auto", "0px auto"},
        {"inset-inline", "10%", "10% | 10%", "10%"},
        {"inset-inline", "1px 2px 3px", "<refused>", ""},
        {"margin-block", "auto 1px", "auto | 1px", "auto 1px"},
        {"border-width", "thin 2px", "thin | 2px | thin | 2px", "thin 2px"},
        {"border-width", "1px 2px 3px 4px", "1px | 2px | 3px | 4px", "1px 2px 3px 4px"},
        {"border-width", "1px 1px 2px", "1px | 1px | 2px | 1px", "1px 1px 2px"},
        {"border-style", "solid dashed none dotted", "solid | dashed | none | dotted", "solid dashed none dotted"},
        {"border-style", "solid solid", "solid | solid | solid | solid", "solid"},
        {"border-color", "red blue green", "red | blue | green | blue", "red blue green"},
        {"border-color", "currentcolor", "currentcolor | currentcolor | currentcolor | currentcolor", "currentcolor"},
        {"border-inline-width", "1px", "1px | 1px", "1px"},
        {"border-inline-color", "currentcolor red", "currentcolor | red", "currentcolor red"},
        {"border-block-style", "groove ridge", "groove | ridge", "groove ridge"},
        {"border-block-color", "red blue green", "<refused>", ""},
        {"gap", "normal 20%", "normal | 20%", "normal 20%"},
        {"gap", "10px 10px", "10px | 10px", "10px"},
        {"overflow", "clip", "clip | clip", "clip"},
        {"overflow", "hidden hidden", "hidden | hidden", "hidden"},
        {"overflow", "auto scroll hidden", "<refused>", ""},
        {"place-content", "start end", "start | end", "start end"},
        {"place-content", "space-evenly", "space-evenly | space-evenly", "space-evenly"},
        {"place-items", "center safe end", "center | safe end", "center safe end"},
        {"place-items", "legacy", "<refused>", ""},
        {"place-self", "stretch", "stretch | stretch", "stretch"},
        {"padding", "1px 2px 3px 4px 5px", "<refused>", ""},
        {"inset", "auto", "auto | auto | auto | auto", "auto"},
        {"margin", "1px 2px 1px", "1px | 2px | 1px | 2px", "1px 2px"},
        {"border-radius", "1px 2px 3px 4px / 5px 6px", "1px 5px | 2px 6px | 3px 5px | 4px 6px", "1px 2px 3px 4px / 5px 6px"},
        {"border-radius", "50%", "50% | 50% | 50% | 50%", "50%"},
    };
    CheckRoundTrips(cases, std::size(cases));
}
}
