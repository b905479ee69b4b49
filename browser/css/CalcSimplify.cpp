/*
 * Rewrites calc() expression trees in place into a simpler equal form and measures relative length
 * units in px. SimplifyCalc starts a recursion that handles children before their parent, so the
 * rules for sums, products, negations, inverses and functions meet operands already folded as far
 * as they go. Leaf values are first brought to one unit per category, which lets the parents
 * compare units as plain text. ResolveRelativeUnit supplies relative sizes to both the tree walk
 * and ConvertToPixels, and bumps per-thread counters that tell style code whether a result
 * depended on the viewport or a container.
 */
#include "browser/css/CalcUnits.h"

#include "browser/css/CalcEvaluate.h"
#include "browser/css/CalcParse.h"
#include "browser/css/CssText.h"

#include <cmath>

namespace browser::css
{
    const char* const kFontRelativeUnits[12] = {"em", "rem", "ex", "rex", "ch", "rch",
                                                "ic", "ric", "cap", "rcap", "lh", "rlh"};

    // The inline units share axis 0 with width and the block units axis 1 with height: no writing
    // mode is passed in, so the mapping is fixed here.
    const ViewportUnitRow kViewportUnits[30] = {
        {"vw", 0, 0},    {"vh", 1, 0},    {"vi", 0, 0},    {"vb", 1, 0},      {"vmin", 2, 0},    {"vmax", 3, 0},
        {"svw", 0, 0},   {"svh", 1, 0},   {"svi", 0, 0},   {"svb", 1, 0},     {"svmin", 2, 0},   {"svmax", 3, 0},
        {"lvw", 0, 0},   {"lvh", 1, 0},   {"lvi", 0, 0},   {"lvb", 1, 0},     {"lvmin", 2, 0},   {"lvmax", 3, 0},
        {"dvw", 0, 0},   {"dvh", 1, 0},   {"dvi", 0, 0},   {"dvb", 1, 0},     {"dvmin", 2, 0},   {"dvmax", 3, 0},
        {"cqw", 0, 1},   {"cqh", 1, 1},   {"cqi", 0, 1},   {"cqb", 1, 1},     {"cqmin", 2, 1},   {"cqmax", 3, 1},
    };

    namespace
    {
        // One record per thread, so counting needs no lock and a before-and-after comparison is
        // not disturbed by work on other threads.
        thread_local UnitUses tlsUnitUses;

        // Plain numbers count as canonical too. A value still in em, because no bases were given,
        // does not, and so keeps the product or function around it from folding.
        bool CalcHasCanonicalUnit(const CalcExpression& node) noexcept
        {
            if (node.kind != CalcExpression::Kind::Value)
                return false;
            if (node.unit.IsEmpty())
                return true;
            for (int i = 0; i < 6; ++i)
                if (node.unit.View().Equals(kCanonicalCalcUnits[i]))
                    return true;
            return false;
        }

        bool CalcIsValue(const CalcExpression& node) noexcept { return node.kind == CalcExpression::Kind::Value; }

        void CalcCanonicalise(CalcExpression& node, const RelativeLengthBases* bases)
        {
            // A percentage stays as it is, because the length it refers to is not known here.
            if (node.unit.IsEmpty() || node.unit.View().Equals("%"))
                return;
            if (const CalcUnitRow* row = FindCalcUnit(node.unit))
            {
                node.value = node.value * row->factor;
                node.unit = kCanonicalCalcUnits[row->category];
                return;
            }
            double factor;
            // With an em of 16px, 2em becomes 32px. Without bases it stays 2em, and as the null
            // test comes first the unit counters are not touched either.
            if (bases != nullptr && ResolveRelativeUnit(node.unit, *bases, factor))
            {
                node.value = node.value * factor;
                node.unit = "px";
            }
        }

        // Replaces every child of the same kind by its children, one level.
        void CalcFlatten(CalcExpression& node)
        {
            // One level is enough: the children were simplified earlier, so a nested sum has
            // already absorbed the sums inside it, and a nested product likewise.
            bool any = false;
            for (const CalcExpression& child : node.children)
                any = any || child.kind == node.kind;
            if (!any)
                return;
            core::Array<CalcExpression> flat;
            for (CalcExpression& child : node.children)
            {
                if (child.kind == node.kind)
                    for (CalcExpression& grandchild : child.children)
                        flat.PushBack(static_cast<CalcExpression&&>(grandchild));
                else
                    flat.PushBack(static_cast<CalcExpression&&>(child));
            }
            node.children = NodeList<CalcExpression>(static_cast<core::Array<CalcExpression>&&>(flat));
        }

        // Merges Value children of equal unit with combine; keeps the rest in order.
        template <typename Combine>
        void CalcMergeValues(CalcExpression& node, bool mergePercentages, Combine combine)
        {
            // The first value of a unit keeps its place and takes in the later ones. With
            // addition, 1px + 2em + 3px becomes 4px + 2em.
            core::Array<CalcExpression> kept;
            for (CalcExpression& child : node.children)
            {
                if (CalcIsValue(child) && (mergePercentages || !child.unit.View().Equals("%")))
                {
                    bool merged = false;
                    for (CalcExpression& k : kept)
                    {
                        if (CalcIsValue(k) && k.unit.Equals(child.unit))
                        {
                            k.value = combine(k.value, child.value);
                            merged = true;
                            break;
                        }
                    }
                    if (merged)
                        continue;
                }
                kept.PushBack(static_cast<CalcExpression&&>(child));
            }
            node.children = NodeList<CalcExpression>(static_cast<core::Array<CalcExpression>&&>(kept));
        }

        // Tries the cheap rewrites first: merge plain numbers, push a lone number into its only
        // partner, unwrap a single factor. What is left is folded into one value only if each
        // factor is known and the result has a unit that can be written.
        void CalcSimplifyProduct(CalcExpression& node)
        {
            CalcFlatten(node);
            // Multiply every unitless number into the first one.
            core::Array<CalcExpression> kept;
            // An index into kept, not into node.children; -1 until a number turns up. In 2 * 1em *
            // 3 the 2 lands in kept[0] and the 3 is multiplied into it, leaving 6 and 1em, which
            // the two-factor case below turns into 6em.
            int64_t firstNumber = -1;
            for (CalcExpression& child : node.children)
            {
                if (CalcIsValue(child) && child.unit.IsEmpty())
                {
                    if (firstNumber >= 0)
                    {
                        kept[static_cast<uint64_t>(firstNumber)].value *= child.value;
                        continue;
                    }
                    firstNumber = static_cast<int64_t>(kept.Count());
                }
                kept.PushBack(static_cast<CalcExpression&&>(child));
            }
            node.children = NodeList<CalcExpression>(static_cast<core::Array<CalcExpression>&&>(kept));
            if (node.children.Count() == 2 && firstNumber >= 0)
            {
                const double factor = node.children[static_cast<uint64_t>(firstNumber)].value;
                // The partner cannot be a plain number itself, since all of those were merged into
                // firstNumber above.
                const uint64_t other = firstNumber == 0 ? 1 : 0;
                CalcExpression& target = node.children[other];
                if (CalcIsValue(target))
                {
                    target.value *= factor;
                    // target refers into node.children, so it is scaled before it replaces the
                    // node and not touched afterwards.
                    node.ReplaceWithChild(other);
                    return;
                }
                if (target.kind == CalcExpression::Kind::Sum)
                {
                    // Distributes the number over the sum: 2 * (10px + 5%) becomes 20px + 10%. A
                    // single term that is not a value blocks this, as it would need a product of
                    // its own.
                    bool allValues = true;
                    for (const CalcExpression& c : target.children)
                        allValues = allValues && CalcIsValue(c);
                    if (allValues)
                    {
                        for (CalcExpression& c : target.children)
                            c.value *= factor;
                        node.ReplaceWithChild(other);
                        return;
                    }
                }
            }
            if (node.children.Count() == 1)
            {
                node.ReplaceWithChild(0);
                return;
            }
            // Fold when every factor is a canonical value (or the inverse of one), or a percentage.
            double product = 1;
            for (const CalcExpression& child : node.children)
            {
                if (child.kind == CalcExpression::Kind::Invert && child.children.Count() == 1 &&
                    CalcHasCanonicalUnit(child.children[0]))
                    product /= child.children[0].value;
                else if (CalcHasCanonicalUnit(child) || (CalcIsValue(child) && child.unit.View().Equals("%")))
                    product *= child.value;
                else
                    return;
            }
            // The magnitude alone does not tell the unit: 10px times the inverse of 2px is 5 with
            // the lengths cancelled. The type is computed from the factors, so this has to come
            // before node is overwritten; if there is none, the product stays a tree.
            CalcType type;
            if (!node.ComputeType(type))
                return;
            // Indexed by the numeric value of CalcCategory, so the order must follow that enum.
            // The nullptr slot must not reach MakeValue, and the two categories without a single
            // unit return before the lookup.
            static const char* const unitsByCategory[] = {"", "px", "%", nullptr, "deg", "s", "hz", "dppx", "fr"};
            const CalcCategory category = type.Category();
            if (category == CalcCategory::LengthPercentage || category == CalcCategory::Other)
                return;
            node = CalcExpression::MakeValue(product, unitsByCategory[static_cast<int>(category)]);
        }

        void CalcSimplifyNode(CalcExpression& node, const RelativeLengthBases* bases, uint32_t depth)
        {
            // Parsed trees are at most a few hundred levels deep; hand-built ones are not walked deeper.
            if (depth > 4 * kMaxNestingDepth)
                return;
            if (node.kind == CalcExpression::Kind::Value)
            {
                CalcCanonicalise(node, bases);
                return;
            }
            for (CalcExpression& child : node.children)
                CalcSimplifyNode(child, bases, depth + 1);
            switch (node.kind)
            {
            case CalcExpression::Kind::Sum:
                CalcFlatten(node);
                // Percentages may be merged here because addition holds whatever they refer to:
                // 10% + 5% is 15% of any base.
                CalcMergeValues(node, true, [](double a, double b) { return a + b; });
                if (node.children.Count() == 1)
                    node.ReplaceWithChild(0);
                return;
            case CalcExpression::Kind::Product:
                CalcSimplifyProduct(node);
                return;
            case CalcExpression::Kind::Negate:
            {
                // A hand-built node with another number of operands is left as it stands.
                if (node.children.Count() != 1)
                    return;
                CalcExpression& child = node.children[0];
                if (CalcIsValue(child))
                {
                    child.value = -child.value;
                    node.ReplaceWithChild(0);
                }
                else if (child.kind == CalcExpression::Kind::Negate && child.children.Count() == 1)
                {
                    // The grandchild is moved out first because it lives inside node; assigning it
                    // straight to node could destroy the source during the assignment.
                    CalcExpression inner = static_cast<CalcExpression&&>(child.children[0]);
                    node = static_cast<CalcExpression&&>(inner);
                }
                else if (child.kind == CalcExpression::Kind::Sum)
                {
                    // Turns -(10px + 5%) into -10px + -5%. The result is a plain sum, which an
                    // enclosing sum can then flatten and merge with its own terms.
                    bool allValues = true;
                    for (const CalcExpression& c : child.children)
                        allValues = allValues && CalcIsValue(c);
                    if (allValues)
                    {
                        for (CalcExpression& c : child.children)
                            c.value = -c.value;
                        node.ReplaceWithChild(0);
                    }
                }
                return;
            }
            case CalcExpression::Kind::Invert:
            {
                if (node.children.Count() != 1)
                    return;
                CalcExpression& child = node.children[0];
                // Limited to plain numbers, since a value cannot carry a unit such as 1/px. The
                // inverse of a length stays a node, for the enclosing product to divide by. The
                // inverse of zero becomes an infinity under IEEE arithmetic, not an error.
                if (CalcIsValue(child) && child.unit.IsEmpty())
                {
                    child.value = 1 / child.value;
                    node.ReplaceWithChild(0);
                }
                else if (child.kind == CalcExpression::Kind::Invert && child.children.Count() == 1)
                {
                    CalcExpression inner = static_cast<CalcExpression&&>(child.children[0]);
                    node = static_cast<CalcExpression&&>(inner);
                }
                return;
            }
            case CalcExpression::Kind::Function:
            {
                const bool isMin = node.name.View().Equals("min");
                if (isMin || node.name.View().Equals("max"))
                {
                    // Percentages are kept apart: they may refer to a negative size, which would
                    // reverse their order, so min(10%, 20%) is not known to be 10%. Other equal
                    // units do merge, and min(10px, 5%, 4px) becomes min(4px, 5%).
                    if (isMin)
                        CalcMergeValues(node, false, [](double a, double b) { return CalcMin(a, b); });
                    else
                        CalcMergeValues(node, false, [](double a, double b) { return CalcMax(a, b); });
                    if (node.children.Count() == 1)
                        node.ReplaceWithChild(0);
                    return;
                }
                // One argument that is not a canonical value, such as an unresolved em or a nested
                // expression, leaves the whole function unfolded.
                for (const CalcExpression& child : node.children)
                    if (!CalcHasCanonicalUnit(child))
                        return;
                // Up to three arguments fit on the stack; a longer list goes to many, which must
                // outlive the use of the arguments pointer.
                double values[3];
                core::Array<double> many;
                double* arguments = values;
                if (node.children.Count() > 3)
                {
                    many.Resize(node.children.Count());
                    arguments = many.Data();
                }
                for (uint64_t i = 0; i < node.children.Count(); ++i)
                    arguments[i] = node.children[i].value;
                const bool trig = node.name.View().Equals("sin") || node.name.View().Equals("cos") ||
                                  node.name.View().Equals("tan");
                // By now an angle has lost its unit and is a bare number of degrees, so the
                // evaluator needs this flag to tell sin(90deg) from sin(90).
                const bool angle = trig && !node.children.IsEmpty() && node.children[0].IsAngle();
                const double result = EvaluateMathFunction(node.name, node.roundingStrategy, arguments,
                                                           node.children.Count(), angle);
                // Worked out before node is overwritten, because the view passed in points at the
                // unit of the first child.
                const core::String unit(MathFunctionResultUnit(
                    node.name, node.children.IsEmpty() ? core::StringView() : node.children[0].unit.View()));
                node = CalcExpression::MakeValue(result, unit);
                return;
            }
            default:
                return;
            }
        }
    }

    UnitUses& ThreadUnitUses() noexcept { return tlsUnitUses; }
    int32_t ViewportUnitUses() noexcept { return tlsUnitUses.viewport; }
    int32_t ContainerUnitUses() noexcept { return tlsUnitUses.container; }

    // Font-relative names are tried first and do not touch the counters; viewport and container
    // names count once per successful call. On false, factor is left unset, so callers must test
    // the result before reading it.
    bool ResolveRelativeUnit(core::StringView unit, const RelativeLengthBases& bases, double& factor) noexcept
    {
        for (int i = 0; i < 12; ++i)
        {
            if (EqualsIgnoringAsciiCase(unit, kFontRelativeUnits[i]))
            {
                factor = bases.font[i];
                return true;
            }
        }
        for (const ViewportUnitRow& row : kViewportUnits)
        {
            if (!EqualsIgnoringAsciiCase(unit, row.name))
                continue;
            double width = bases.viewportWidth;
            double height = bases.viewportHeight;
            if (row.container)
            {
                ++tlsUnitUses.container;
                // A container of size 0 is a real one and gives 0; only a negative size falls
                // back. If either side is missing the use counts as a viewport use as well, so a
                // cqw with a known width but no height bumps both counters.
                bool fellBack = false;
                if (bases.containerWidth >= 0)
                    width = bases.containerWidth;
                else
                    fellBack = true;
                if (bases.containerHeight >= 0)
                    height = bases.containerHeight;
                else
                    fellBack = true;
                if (fellBack)
                    ++tlsUnitUses.viewport;
            }
            else
                ++tlsUnitUses.viewport;
            // On a viewport of 800 by 600, vw gives 8px per unit, vh and vmin give 6px and vmax
            // gives 8px.
            double size = width;
            if (row.axis == 1)
                size = height;
            else if (row.axis == 2)
                size = width < height ? width : height;
            else if (row.axis == 3)
                size = width > height ? width : height;
            factor = size / 100;
            return true;
        }
        return false;
    }

    bool ConvertToPixels(double value, core::StringView unit, const RelativeLengthBases& bases, double& px) noexcept
    {
        // Absolute units are settled without looking at bases. Category 0 is length, so a unit
        // that is known but measures something else, such as deg, fails here and is not tried as a
        // relative one.
        if (const CalcUnitRow* row = FindCalcUnit(unit))
        {
            if (row->category != 0)
                return false;
            px = value * row->factor;
            return true;
        }
        double factor;
        if (!ResolveRelativeUnit(unit, bases, factor))
            return false;
        px = value * factor;
        return true;
    }

    bool ConvertDimension(double value, core::StringView unit, const UnitBases& bases, double& px) noexcept
    {
        return ConvertToPixels(value, unit, bases, px);
    }

    // Inverse trigonometric functions give degrees, the canonical angle unit, and the second group
    // gives plain numbers. The rest keep the unit of their first argument, so hypot(3px, 4px) is
    // in px; that view is the caller's own and lives no longer than its text.
    core::StringView MathFunctionResultUnit(core::StringView name, core::StringView firstUnit) noexcept
    {
        if (name.Equals("asin") || name.Equals("acos") || name.Equals("atan") || name.Equals("atan2"))
            return "deg";
        if (name.Equals("sin") || name.Equals("cos") || name.Equals("tan") || name.Equals("pow") ||
            name.Equals("log") || name.Equals("exp") || name.Equals("sign") || name.Equals("sqrt"))
            return core::StringView();
        return firstUnit;
    }

    void SimplifyCalc(CalcExpression& root, const RelativeLengthBases* bases) { CalcSimplifyNode(root, bases, 0); }
}
