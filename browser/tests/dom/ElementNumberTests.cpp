/*
 * Checks how an element's attribute text is read as a float, and when the caller's default comes
 * back instead. Leading ASCII whitespace is skipped and the longest numeric prefix counts; no such
 * prefix, or an overflow, gives the default.
 */
#include "browser/dom/Element.h"
#include "browser/dom/Names.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace element_number_tests
{
using namespace browser::dom;

TEST(ElementFloatAttribute, ValuesParseAsHtmlFloatsOrGiveTheDefault)
{
    const struct
    {
        std::string value;
        double result;
    } cases[] = {
        {"", -7},
        {"   ", -7},
        {"  1.5e3xyz", 1500},
        {"+3", 3},
        {"+-3", -7},
        {"-+3", -7},
        {"e5", -7},
        {"Infinity", -7},
        {"NaN", -7},
        {"1e", 1},
        {"1e+", 1},
        {"1e+2", 100},
        {"1E2", 100},
        {"2.5e-1", 0.25},
        {".5", 0.5},
        {"-.5", -0.5},
        {"1.", 1},
        {"5px", 5},
        {"0x10", 0},
        {"3 4", 3},
        {"1e999", -7},
        {"\x0B" "1", -7},
        {"\xC2\xA0" "1", -7},
        {"\t\n\f\r 2", 2},
        {std::string(1200, '0') + "42", 42},
    };
    for (const auto& c : cases)
    {
        Element meter("meter", HTMLNamespace);
        meter.SetAttribute("max", core::StringView::FromPointerAndLength(c.value.data(), c.value.size()));
        // Exact comparison works because each expected value, such as 0.25, is exact in binary.
        EXPECT_EQ(meter.FloatAttribute("max", -7), c.result) << c.value;
    }

    Element meter("meter", HTMLNamespace);
    EXPECT_EQ(meter.FloatAttribute("max", 9), 9);
    meter.SetAttribute("MAX", "4");
    // SetAttribute keeps the name's case here, so "MAX" does not answer for "max".
    EXPECT_EQ(meter.FloatAttribute("max", 9), 9);
    meter.SetAttribute("max", "-0");
    // Zero equals negative zero, so only the sign bit shows the minus was kept.
    EXPECT_TRUE(std::signbit(meter.FloatAttribute("max", 9)));
}
}
