#pragma once

// Math expressions back to CSS text, and math functions inside token arrays
// turned into ordinary numeric tokens (or a percentage token that carries its
// px offset and the expression for exact evaluation later). Numbers keep six
// significant digits. Failures are false results; only core::OutOfMemory is
// raised.

#include "browser/css/CalcUnits.h"
#include "browser/css/Token.h"

namespace browser::css
{
    core::String SerializeCalc(const CalcExpression& root);
    void SerializeMathFunction(core::String& out, const CalcExpression& node);
    void SerializeCalcArgument(core::String& out, const CalcExpression& node);
    void SerializeCalcNode(core::String& out, const CalcExpression& node);
    void SerializeCalcValue(core::String& out, double value, core::StringView unit);
    void SerializeCalcNumber(core::String& out, double value);

    // A token made by math evaluation: a Number, Percentage ("%") or Dimension.
    Token MakeNumericToken(double value, core::StringView unit);

    // The math function at the position as one token; bases resolve relative
    // units (none: they stay, and a result still holding them fails).
    bool ParseCalcToken(const TokenVector& tokens, uint64_t& position, const RelativeLengthBases* bases, Token& out);
    // The same with bases, by the name the property code uses.
    bool EvaluateMathFunction(const TokenVector& tokens, uint64_t& position, const UnitBases& bases, Token& out);

    // Every math function that parses is replaced by the tokens of its simplified text.
    void SimplifyMathFunctions(TokenVector& tokens);
}
