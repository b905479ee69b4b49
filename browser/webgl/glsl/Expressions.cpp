// Expressions and their type rules: comma, assignment, ?:, binary and
// unary operators, indexing, selection and swizzles, length(), literals and
// names, with the nesting and complexity limits.

#include "browser/webgl/glsl/Folding.h"
#include "browser/webgl/glsl/Operators.h"
#include "browser/webgl/glsl/Parser.h"

#include "core/Format.h"
#include "core/NumberText.h"

namespace browser::webgl::glsl
{
    namespace
    {
        // Parses GLSL expressions by recursive descent and builds typed nodes, folding constants
        // while it goes. Control runs from ParseExpression through assignment, ?:, binary, unary
        // and postfix levels down to ParsePrimary, which re-enters at the top for parentheses. The
        // Parse methods consume tokens, while the Make methods check operand types, set the result
        // type and carry constant words upwards. Writes pass CheckLValue first and NoteWrite
        // afterwards, which records output use in the shared shader object. CheckComplexity
        // measures finished trees against this height limit, and essl1 selects the stricter rules.
        constexpr uint32_t MaxHeight = 256;

        // One row of the binary operator table. ParseBinary compares precedence with the level it
        // was called for and version with the shader's version, so a row decides both how tightly
        // an operator binds and from which language version it exists.
        struct BinaryEntry
        {
            const char* text;
            Operator op;
            // A larger number binds tighter. The lowest row is 1, so that ParseBinary(0) accepts
            // the whole table.
            int32_t precedence;
            // The lowest shader version that has the operator. With 300 here, a shader of version
            // 100 gets the reserved-operator error or sees the expression end.
            uint32_t version;
        };

        // Comma, assignment and ?: are absent because other methods parse them. Rows of equal
        // precedence group from the left, so + and - must share a number: with different ones, a -
        // b + c would be grouped as a - (b + c) or keep its meaning depending on which was larger.
        const BinaryEntry BinaryOperators[] = {
            {"||", Operator::LogicalOr, 1, 100},
            {"^^", Operator::LogicalXor, 2, 100},
            {"&&", Operator::LogicalAnd, 3, 100},
            {"|", Operator::BitOr, 4, 300},
            {"^", Operator::BitXor, 5, 300},
            {"&", Operator::BitAnd, 6, 300},
            {"==", Operator::Equal, 7, 100},
            {"!=", Operator::NotEqual, 7, 100},
            {"<", Operator::Less, 8, 100},
            {">", Operator::Greater, 8, 100},
            {"<=", Operator::LessEqual, 8, 100},
            {">=", Operator::GreaterEqual, 8, 100},
            {"<<", Operator::ShiftLeft, 9, 300},
            {">>", Operator::ShiftRight, 9, 300},
            {"+", Operator::Add, 10, 100},
            {"-", Operator::Subtract, 10, 100},
            {"*", Operator::Multiply, 11, 100},
            {"/", Operator::Divide, 11, 100},
            {"%", Operator::Modulo, 11, 300},
        };

        // Compares whole tokens, so "<" does not match "<<" and the order of rows has no effect.
        // The pointer leads into a constant table and stays valid. Null means the token is no
        // binary operator, which ends the loop in ParseBinary.
        const BinaryEntry* FindBinary(core::StringView text) noexcept
        {
            for (const BinaryEntry& entry : BinaryOperators)
                if (text == core::StringView(entry.text))
                    return &entry;
            return nullptr;
        }

        // Looks at the basic type alone, so integer vectors and arrays pass too. Callers that need
        // to refuse arrays or matrices test for them separately.
        bool IsInteger(BasicType basic) noexcept { return basic == BasicType::Int || basic == BasicType::Uint; }
        bool IsBoolScalar(const Type& type) noexcept { return type.basic == BasicType::Bool && type.IsScalar(); }
        // Vectors and matrices pass, arrays do not, even when their elements are numbers.
        bool IsNumeric(const Type& type) noexcept { return IsNumericType(type.basic) && !type.IsArray(); }

        // Takes the type by value, so clearing the precision leaves the operand's own type as it
        // was. Operator results use this to avoid inheriting one operand's precision.
        Type Bare(Type type) noexcept
        {
            type.precision = Precision::None;
            return type;
        }

        // The variable an l-value or selection chain is rooted at, or null.
        const Expression* RootOf(const Expression* expression) noexcept
        {
            // Follows operand 0, which is the base in these three kinds; an index expression sits
            // in operand 1 and is not visited. The node reached need not be a variable: for f().x
            // it is the call, so callers test its kind before reading variable.
            while (expression->kind == ExpressionKind::FieldSelect || expression->kind == ExpressionKind::Index ||
                   expression->kind == ExpressionKind::Swizzle)
                expression = expression->operands[0];
            return expression;
        }

        // The words of a constant slice [start, start + count) of a value.
        void CopyWords(const core::Array<uint32_t>& from, uint64_t start, uint64_t count, core::Array<uint32_t>& to)
        {
            // Positions past the end of the source yield 0, so the destination grows by exactly
            // count words even if the source is shorter. The words are appended, hence callers
            // pass an empty array.
            for (uint64_t i = 0; i < count; ++i)
                to.PushBack(start + i < from.Count() ? from[start + i] : 0);
        }

        // Tells a number that failed for its size from one that failed for its characters, which
        // picks the error text in ParseNumber. With hexadecimal set, the letters a to f and the x
        // of the prefix are accepted as well.
        bool AllDecimal(core::StringView text, bool hexadecimal) noexcept
        {
            for (uint64_t i = 0; i < text.Length(); ++i)
            {
                const char c = text[i];
                if (c >= '0' && c <= '9')
                    continue;
                if (hexadecimal && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == 'x' || c == 'X'))
                    continue;
                return false;
            }
            return true;
        }

        bool IsDecimalDigit(char c) noexcept { return c >= '0' && c <= '9'; }
    }

    // Walks the tree with its own stack instead of recursion, so a tall tree costs heap and not
    // call stack. The answer is cautious: a call counts as a side effect whatever the function
    // does. MakeLength uses it to decide whether the array expression may be dropped.
    bool Expression::HasSideEffects() const
    {
        core::Array<const Expression*> work;
        work.PushBack(this);
        while (!work.IsEmpty())
        {
            const Expression* node = work[work.Count() - 1];
            work.RemoveAt(work.Count() - 1);
            if (node->kind == ExpressionKind::Assign || node->kind == ExpressionKind::Call)
                return true;
            // The comparison relies on the enumerator order: the increment and decrement
            // operators, prefix and postfix, must be numbered from PreIncrement upwards, and the
            // pure unary operators below it. MakeUnary depends on the same split.
            if (node->kind == ExpressionKind::Unary && node->op >= static_cast<uint16_t>(Operator::PreIncrement))
                return true;
            for (const Expression* operand : node->operands)
                work.PushBack(operand);
        }
        return false;
    }

    // Stores in each node its height, which is 1 for a leaf and one more than the tallest operand
    // otherwise. A height of 0 means not yet measured. The walk visits operands before their
    // parent on an explicit stack, and subtrees measured by an earlier call are not entered again,
    // so repeated calls on a growing tree stay cheap.
    void CheckComplexity(Expression* root)
    {
        if (root->height != 0)
            return;
        struct Item
        {
            Expression* node;
            // False until the operands have been pushed. The second time the item is on top, they
            // have been measured and the node's own height can be computed.
            bool expanded;
        };
        core::Array<Item> work;
        work.PushBack(Item{root, false});
        while (!work.IsEmpty())
        {
            const uint64_t top = work.Count() - 1;
            Expression* node = work[top].node;
            // A node can already be measured when it surfaces, for instance if it was pushed twice
            // as a shared operand.
            if (node->height != 0)
            {
                work.RemoveAt(top);
                continue;
            }
            if (!work[top].expanded)
            {
                // The flag is set before the pushes, and through the index rather than a held
                // reference, because PushBack may move the array's storage.
                work[top].expanded = true;
                for (Expression* operand : node->operands)
                    if (operand->height == 0)
                        work.PushBack(Item{operand, false});
                continue;
            }
            uint32_t highest = 0;
            for (const Expression* operand : node->operands)
                if (operand->height > highest)
                    highest = operand->height;
            // Leaves are exempt. For a + b + c the heights are 1 for the names, 2 for a + b and 3
            // for the whole, so a left-leaning chain of 256 names still passes and one of 257
            // throws.
            if (!node->operands.IsEmpty() && highest + 1 > MaxHeight)
                ThrowParseError(node->line, "the expression is too complex");
            node->height = highest + 1;
            work.RemoveAt(top);
        }
    }

    // Builds comma chains from the left: a, b, c becomes (a, b), c. Callers pass allowComma as
    // false where a comma separates items instead of joining them; the comma is then left as the
    // current token.
    Expression* Parser::ParseExpression(bool allowComma)
    {
        Expression* left = ParseAssignmentExpression();
        if (!allowComma || !Is(0, ","))
            return left;
        while (Is(0, ","))
        {
            const int32_t line = Line();
            Advance();
            Expression* right = ParseAssignmentExpression();
            // ContainsArray also looks inside structures, so a structure with an array member is
            // refused on either side as well.
            if (left->type.ContainsArray() || right->type.ContainsArray())
                ThrowParseError(line, "the comma operator cannot be used on arrays, or structures holding them, in WebGL");
            if ((left->type.basic == BasicType::Void && !left->type.IsArray()) ||
                (right->type.basic == BasicType::Void && !right->type.IsArray()))
                ThrowParseError(line, "the comma operator cannot be used on voids in WebGL");
            Expression* node = NewExpression(ExpressionKind::Binary, line);
            node->op = static_cast<uint16_t>(Operator::Comma);
            node->operands.PushBack(left);
            node->operands.PushBack(right);
            // The comma yields its right operand, so type and value both come from there. The left
            // one is kept in the tree for its effects.
            node->type = right->type;
            // Folded under GLSL ES 1.00 alone. In later versions (1, 2) is not a constant
            // expression, so the node stays non-constant and cannot serve where a constant is
            // required.
            if (essl1 && left->constant && right->constant)
            {
                node->constant = 1;
                node->value = right->value;
            }
            left = node;
        }
        // A comma chain is measured like any other tree, so that no later walk meets an unbounded height.
        CheckComplexity(left);
        return left;
    }

    // The entry point for nested expressions: parentheses, index brackets, the right side of an
    // assignment and the last part of ?: pass through here. The guard therefore limits recursion
    // depth, while the check afterwards limits the height of trees that loops build without
    // recursing.
    Expression* Parser::ParseAssignmentExpression()
    {
        DepthGuard nested(*this, Line());
        Expression* expression = ParseAssignment();
        CheckComplexity(expression);
        return expression;
    }

    // Returns 0 both for a token that is no assignment operator and for one the shader's version
    // lacks; ParseAssignment tells these apart to raise the reserved error. This needs the
    // enumerators in the table to be non-zero.
    uint16_t Parser::AssignmentOperator(core::StringView text) const noexcept
    {
        static const struct
        {
            const char* text;
            Operator op;
            // True if the operator exists in both language versions, false if GLSL ES 1.00
            // reserves it.
            bool both;
        } Table[] = {
            {"=", Operator::Assign, true},
            {"+=", Operator::AddAssign, true},
            {"-=", Operator::SubtractAssign, true},
            {"*=", Operator::MultiplyAssign, true},
            {"/=", Operator::DivideAssign, true},
            {"%=", Operator::ModuloAssign, false},
            {"&=", Operator::BitAndAssign, false},
            {"|=", Operator::BitOrAssign, false},
            {"^=", Operator::BitXorAssign, false},
            {"<<=", Operator::ShiftLeftAssign, false},
            {">>=", Operator::ShiftRightAssign, false},
        };
        for (const auto& entry : Table)
            if (text == core::StringView(entry.text))
                return (entry.both || !essl1) ? static_cast<uint16_t>(entry.op) : 0;
        return 0;
    }

    Expression* Parser::ParseAssignment()
    {
        // The left side is parsed as a full conditional expression, since it is not known to be a
        // target until the operator is seen. Something like a + b = c gets this far and is then
        // refused by CheckLValue.
        Expression* left = ParseConditional();
        const Token& token = Current();
        if (token.kind != TokenKind::Punctuator)
            return left;
        const core::StringView text = token.text.View();
        const uint16_t op = AssignmentOperator(text);
        if (op == 0)
        {
            if (essl1 && (text == "%=" || text == "&=" || text == "|=" || text == "^=" || text == "<<=" || text == ">>="))
                ThrowNameError(token.line, "'{0}' is reserved in GLSL ES 1.00", text);
            return left;
        }
        const int32_t line = token.line;
        Advance();
        // Recursing here groups from the right: a = b = c assigns b first and then gives a the
        // value of that assignment.
        Expression* right = ParseAssignmentExpression();
        CheckLValue(left, line);
        if (op == static_cast<uint16_t>(Operator::Assign))
        {
            // The types must match exactly, as the language has no implicit conversion: a float
            // variable cannot take the int literal 1.
            if (!SameType(left->type, right->type))
                ThrowTypeError(line, "cannot assign a {0} to a {1}", right->type, left->type);
            if (essl1 && left->type.ContainsArray())
                ThrowParseError(line, "arrays, and structures holding them, cannot be assigned in GLSL ES 1.00");
            if (left->type.ContainsSampler())
                ThrowParseError(line, "samplers cannot be assigned");
        }
        else
        {
            // Turns a compound operator into its plain binary one, AddAssign into Add for example,
            // by a fixed distance for the group up to ModuloAssign and another for the bit and
            // shift group. The numbering of Operator is therefore part of this line: inserting or
            // moving an enumerator means adjusting both distances.
            const uint16_t binary = op <= static_cast<uint16_t>(Operator::ModuloAssign) ? op - 29 : op - 20;
            Type result;
            // The binary result must also fit back into the target. A vec3 *= float gives a vec3
            // and passes, while a float *= vec3 also gives a vec3 and is refused.
            if (!BinaryResultType(binary, left->type, right->type, result) || !SameType(result, left->type))
                ThrowTypeError(line, "cannot apply the operator to a {0} and a {1}", left->type, right->type);
        }
        Expression* node = NewExpression(ExpressionKind::Assign, line);
        node->op = op;
        node->operands.PushBack(left);
        node->operands.PushBack(right);
        node->type = left->type;
        // Comes after CheckLValue, so the target is known to be a writable variable or a part of
        // one.
        NoteWrite(left, line);
        return node;
    }

    Expression* Parser::ParseConditional()
    {
        // Level 0 takes in every binary operator, so the condition of a || b ? c : d is the whole
        // a || b.
        Expression* condition = ParseBinary(0);
        if (!Is(0, "?"))
            return condition;
        const int32_t line = Line();
        Advance();
        if (!IsBoolScalar(condition->type))
            ThrowParseError(line, "the condition of ?: must be a boolean");
        // A comma is allowed between ? and : because the colon closes the part, but not after the
        // colon, where it belongs to the enclosing expression. The recursion in the third part
        // makes a ? b : c ? d : e group as a ? b : (c ? d : e).
        Expression* second = ParseExpression(true);
        Expect(":");
        Expression* third = ParseAssignmentExpression();
        if (!SameType(second->type, third->type))
            ThrowTypeError(line, "the two sides of ?: are of different types, {0} and {1}", second->type, third->type);
        if (second->type.ContainsArray())
            ThrowParseError(line, "?: cannot choose between arrays, or structures holding them, in WebGL");
        if (second->type.basic == BasicType::Void)
            ThrowParseError(line, "?: cannot choose between voids");
        Expression* node = NewExpression(ExpressionKind::Conditional, line);
        node->operands.PushBack(condition);
        node->operands.PushBack(second);
        node->operands.PushBack(third);
        node->type = second->type;
        // Both branches must be constant, even though one value is taken. The test for an empty
        // value protects the read of the first word, as a node may be marked constant without
        // carrying words.
        if (condition->constant && second->constant && third->constant && !condition->value.IsEmpty())
        {
            node->constant = 1;
            node->value = condition->value[0] != 0 ? second->value : third->value;
        }
        return node;
    }

    // Precedence climbing: reads one operand, then absorbs operators that bind tighter than
    // minimumPrecedence. In a - b * c the call for - uses level 10, reads b, sees * at 11 and
    // returns b * c as the right side. In a * b + c the inner call at level 11 stops at +, so a *
    // b is built first. The level rises with each nested call, which bounds this recursion by the
    // number of levels.
    Expression* Parser::ParseBinary(int32_t minimumPrecedence)
    {
        Expression* left = ParseUnary();
        for (;;)
        {
            const Token& token = Current();
            if (token.kind != TokenKind::Punctuator)
                return left;
            const core::StringView text = token.text.View();
            const BinaryEntry* entry = FindBinary(text);
            // An operator newer than the shader's version is treated like an unknown token, except
            // that GLSL ES 1.00 names the reserved ones explicitly for a clearer message.
            if (entry == nullptr || version < entry->version)
            {
                if (essl1 && (text == "%" || text == "&" || text == "|" || text == "^" || text == "<<" || text == ">>"))
                    ThrowNameError(token.line, "'{0}' is reserved in GLSL ES 1.00", text);
                return left;
            }
            // Stopping on equality as well makes operators group from the left: in a - b - c the
            // inner call returns b at the second minus, giving (a - b) - c.
            if (entry->precedence <= minimumPrecedence)
                return left;
            const int32_t line = token.line;
            Advance();
            Expression* right = ParseBinary(entry->precedence);
            left = MakeBinary(static_cast<uint16_t>(entry->op), left, right, line);
        }
    }

    // Checks types before creating the node, so FoldBinary sees just operand pairs that
    // BinaryResultType accepted. Folding needs both sides constant; otherwise the node keeps its
    // operands for run time.
    Expression* Parser::MakeBinary(uint16_t op, Expression* left, Expression* right, int32_t line)
    {
        Type result;
        if (!BinaryResultType(op, left->type, right->type, result))
            ThrowTypeError(line, "cannot apply the operator to a {0} and a {1}", left->type, right->type);
        Expression* node = NewExpression(ExpressionKind::Binary, line);
        node->op = op;
        node->operands.PushBack(left);
        node->operands.PushBack(right);
        node->type = result;
        if (left->constant && right->constant)
            FoldBinary(node);
        return node;
    }

    // The single type table for binary operators, shared by MakeBinary and by compound assignment.
    // On false the contents of result must not be used. Results carry no precision.
    bool Parser::BinaryResultType(uint16_t code, const Type& l, const Type& r, Type& result) const noexcept
    {
        const Operator op = static_cast<Operator>(code);
        const Type boolean = Type::Scalar(BasicType::Bool);
        const bool leftVoid = l.basic == BasicType::Void;
        const bool rightVoid = r.basic == BasicType::Void;
        if (l.IsArray() || r.IsArray() || leftVoid || rightVoid)
        {
            // Whole arrays support equality alone, and just from GLSL ES 3.00 on. Both sides must
            // have the same type and hold no sampler; void fails here whatever the operator.
            if ((op == Operator::Equal || op == Operator::NotEqual) && !essl1 && SameType(l, r) && !leftVoid && !l.ContainsSampler())
            {
                result = boolean;
                return true;
            }
            return false;
        }
        // Shapes are given as columns and rows: a scalar is 1 by 1, a vector is one column with
        // several rows, a matrix has more than one column.
        const bool lScalar = l.columns == 1 && l.rows == 1;
        const bool rScalar = r.columns == 1 && r.rows == 1;
        const bool lMatrix = l.columns > 1;
        const bool rMatrix = r.columns > 1;
        switch (op)
        {
        case Operator::Add:
        case Operator::Subtract:
        case Operator::Multiply:
        case Operator::Divide:
            if (!IsNumericType(l.basic) || l.basic != r.basic)
                return false;
            // Selects linear algebra products: at least one matrix and no scalar. A scalar times a
            // matrix, or vector times vector, falls through to the componentwise rules below.
            if (op == Operator::Multiply && (lMatrix || (rMatrix && !lScalar)) && !rScalar)
            {
                // Vector times matrix treats the vector as a row. A vec3 times a matrix of 2
                // columns and 3 rows gives a vec2, one component for each column.
                if (!lMatrix)
                {
                    if (l.rows != r.rows)
                        return false;
                    result = Type::Vector(BasicType::Float, r.columns);
                    return true;
                }
                // Matrix times vector: 2 columns by 3 rows times a vec2 gives a vec3, one
                // component for each row.
                if (!rMatrix)
                {
                    if (l.columns != r.rows)
                        return false;
                    result = Type::Vector(BasicType::Float, l.rows);
                    return true;
                }
                // Matrix times matrix needs the left columns to equal the right rows. With 2
                // columns by 3 rows on the left and 4 columns by 2 rows on the right, the result
                // has 4 columns and 3 rows.
                if (l.columns != r.rows)
                    return false;
                result = Type::Matrix(r.columns, l.rows);
                return true;
            }
            // Componentwise: a scalar is spread over the other side, whose shape wins, and
            // otherwise the shapes must agree. So float + vec3 is a vec3, while vec2 + vec3 is
            // refused.
            if (lScalar)
                result = Bare(r);
            else if (rScalar || (l.columns == r.columns && l.rows == r.rows))
                result = Bare(l);
            else
                return false;
            return true;
        case Operator::Modulo:
        case Operator::BitAnd:
        case Operator::BitOr:
        case Operator::BitXor:
            if (!IsInteger(l.basic) || l.basic != r.basic || lMatrix || rMatrix)
                return false;
            if (lScalar)
                result = Bare(r);
            else if (rScalar || l.rows == r.rows)
                result = Bare(l);
            else
                return false;
            return true;
        case Operator::ShiftLeft:
        case Operator::ShiftRight:
            if (!IsInteger(l.basic) || !IsInteger(r.basic) || lMatrix || rMatrix)
                return false;
            // The left side sets the shape. An ivec3 may be shifted by one scalar or by three
            // components, but a scalar cannot be shifted by a vector. Unlike the other integer
            // operators, int and uint may be mixed here.
            if (!rScalar && (lScalar || l.rows != r.rows))
                return false;
            result = Bare(l);
            return true;
        case Operator::Less:
        case Operator::Greater:
        case Operator::LessEqual:
        case Operator::GreaterEqual:
            // Ordering works on scalars; vectors are refused even when both sides have the same
            // type.
            if (!IsNumericType(l.basic) || l.basic != r.basic || !lScalar || !rScalar)
                return false;
            result = boolean;
            return true;
        case Operator::Equal:
        case Operator::NotEqual:
            // Arrays were handled above, so ContainsArray concerns structures with an array
            // member, which GLSL ES 1.00 does not compare.
            if (!SameType(l, r) || l.ContainsSampler() || (essl1 && l.basic == BasicType::Struct && l.ContainsArray()))
                return false;
            result = boolean;
            return true;
        case Operator::LogicalAnd:
        case Operator::LogicalOr:
        case Operator::LogicalXor:
            if (!IsBoolScalar(l) || !IsBoolScalar(r))
                return false;
            result = boolean;
            return true;
        default:
            return false;
        }
    }

    Expression* Parser::ParseUnary()
    {
        const Token& token = Current();
        if (token.kind == TokenKind::Punctuator)
        {
            const core::StringView text = token.text.View();
            Operator op;
            if (text == "-")
                op = Operator::Negate;
            else if (text == "+")
                op = Operator::Plus;
            else if (text == "!")
                op = Operator::Not;
            else if (text == "~")
                op = Operator::BitNot;
            else if (text == "++")
                op = Operator::PreIncrement;
            else if (text == "--")
                op = Operator::PreDecrement;
            else
                return ParsePostfix();
            const int32_t line = token.line;
            if (op == Operator::BitNot && essl1)
                ThrowParseError(line, "'~' is reserved in GLSL ES 1.00");
            // The operator was read before this step and the operand is parsed recursively, so
            // prefixes apply from the inside out: -!x first builds !x and then rejects the minus
            // on a bool.
            Advance();
            // Every prefix level costs one level of nesting: a long chain of them cannot exhaust the stack.
            DepthGuard nested(*this, line);
            Expression* operand = ParseUnary();
            return MakeUnary(static_cast<uint16_t>(op), operand, line);
        }
        return ParsePostfix();
    }

    // Serves prefix and postfix operators alike; the operator code in the node tells ++x from x++.
    // Types are checked per operator before the node is made.
    Expression* Parser::MakeUnary(uint16_t code, Expression* operand, int32_t line)
    {
        const Operator op = static_cast<Operator>(code);
        const Type& type = operand->type;
        switch (op)
        {
        case Operator::Negate:
        case Operator::Plus:
            if (!IsNumeric(type))
                ThrowTypeError(line, "cannot apply the operator to a {0}", type);
            break;
        case Operator::Not:
            if (!IsBoolScalar(type))
                ThrowTypeError(line, "cannot apply ! to a {0}", type);
            break;
        case Operator::BitNot:
            if (!IsInteger(type.basic) || type.IsArray())
                ThrowTypeError(line, "cannot apply ~ to a {0}", type);
            break;
        // What remains are the increments and decrements. They write their operand, so it has to
        // be an l-value, and the write is recorded as for an assignment.
        default:
            if (!IsNumeric(type))
                ThrowTypeError(line, "cannot increment or decrement a {0}", type);
            CheckLValue(operand, line);
            NoteWrite(operand, line);
            break;
        }
        Expression* node = NewExpression(ExpressionKind::Unary, line);
        node->op = code;
        node->operands.PushBack(operand);
        node->type = Bare(type);
        // Increments stay unfolded, as they change a variable rather than just compute a value.
        if (operand->constant && code < static_cast<uint16_t>(Operator::PreIncrement))
            FoldUnary(node);
        return node;
    }

    // Wraps the primary expression in one more node for each suffix, so a[1].xy becomes a swizzle
    // of an index of a. The loop does not recurse, which is why the height of a long chain is
    // checked later by CheckComplexity.
    Expression* Parser::ParsePostfix()
    {
        Expression* expression = ParsePrimary();
        for (;;)
        {
            if (Is(0, "["))
            {
                const int32_t line = Line();
                Advance();
                Expression* index = ParseExpression(true);
                Expect("]");
                expression = MakeIndex(expression, index, line);
                continue;
            }
            if (Is(0, "."))
            {
                const int32_t line = Line();
                Advance();
                const Token& name = Current();
                if (name.kind != TokenKind::Identifier)
                    ThrowParseError(name.line, "syntax error after '.'");
                // The opening parenthesis has to follow, so that a structure member called length
                // can still be selected. In GLSL ES 1.00 there is no such method and the name goes
                // to MakeSelection.
                if (!essl1 && name.text.View() == "length" && Is(1, "("))
                {
                    Advance();
                    Advance();
                    Expect(")");
                    expression = MakeLength(expression, line);
                    continue;
                }
                Advance();
                expression = MakeSelection(expression, name.text.View(), line);
                continue;
            }
            if (Is(0, "++") || Is(0, "--"))
            {
                const int32_t line = Line();
                const Operator op = Is(0, "++") ? Operator::PostIncrement : Operator::PostDecrement;
                Advance();
                expression = MakeUnary(static_cast<uint16_t>(op), expression, line);
                continue;
            }
            break;
        }
        const Type& type = expression->type;
        // Tested after the whole chain is read, because selecting a member changes the type to the
        // member's own. What is still of block type at this point is the bare instance name or an
        // indexed element of it, and neither can be used as a value.
        if (type.basic == BasicType::Struct && type.structure != nullptr && type.structure->forBlock)
        {
            const Expression* base = expression;
            while (base->kind == ExpressionKind::Index)
                base = base->operands[0];
            if (base->kind == ExpressionKind::VariableRef && base->variable->block != nullptr)
                ThrowParseError(Line(), "a uniform block is not a value, only its members are");
        }
        return expression;
    }

    // The size is known from the type, so the result is an int constant and the array expression
    // is normally dropped from the tree.
    Expression* Parser::MakeLength(Expression* base, int32_t line)
    {
        if (!base->type.IsArray())
            ThrowParseError(line, "length() can only be applied to arrays");
        Expression* length = NewExpression(ExpressionKind::Constant, line);
        length->type = Type::Scalar(BasicType::Int);
        length->constant = 1;
        length->value.PushBack(static_cast<uint32_t>(base->type.arraySize));
        if (!base->HasSideEffects())
            return length;
        // An array expression that calls a function or writes something must still run. It becomes
        // the left side of a comma whose right side is the length, and this node is not marked
        // constant.
        Expression* comma = NewExpression(ExpressionKind::Binary, line);
        comma->op = static_cast<uint16_t>(Operator::Comma);
        comma->operands.PushBack(base);
        comma->operands.PushBack(length);
        comma->type = length->type;
        return comma;
    }

    // Decides the element type and the bound from the base, checks a constant index at once and
    // applies the WebGL limits to an index that is not constant. Indexing an array gives an
    // element, a vector gives a scalar and a matrix gives a column.
    Expression* Parser::MakeIndex(Expression* base, Expression* index, int32_t line)
    {
        const Type& indexType = index->type;
        // A uint index is accepted outside GLSL ES 1.00 only.
        if (!indexType.IsScalar() || !(indexType.basic == BasicType::Int || (indexType.basic == BasicType::Uint && !essl1)))
            ThrowParseError(line, "an index must be an integer");
        const Type& baseType = base->type;
        Type result;
        int64_t bound;
        // Arrays are tested first, since an array of vectors also has the rows of its element type
        // and would otherwise be indexed by component.
        if (baseType.IsArray())
        {
            result = baseType.Element();
            bound = baseType.arraySize;
        }
        else if (baseType.basic != BasicType::Struct && !IsSamplerType(baseType.basic) && baseType.basic != BasicType::Void &&
                 baseType.columns == 1 && baseType.rows > 1)
        {
            result = Type::Scalar(baseType.basic);
            bound = baseType.rows;
        }
        else if (baseType.columns > 1 && baseType.basic == BasicType::Float)
        {
            result = Type::Vector(BasicType::Float, baseType.rows);
            bound = baseType.columns;
        }
        else
        {
            ThrowTypeError(line, "a {0} cannot be indexed", baseType);
        }
        // An element keeps the precision of what it was taken from.
        result.precision = baseType.precision;
        // Stays -1 when the index is not constant; the checks on position further down rely on
        // that.
        int64_t position = -1;
        if (index->constant && !index->value.IsEmpty())
        {
            const uint32_t word = index->value[0];
            // The word is read with the sign of its type: 0xFFFFFFFF is 4294967295 as a uint and
            // -1 as an int. The 64-bit position holds both without wrapping, and the range test
            // rejects either.
            position = indexType.basic == BasicType::Uint ? int64_t(word) : int64_t(static_cast<int32_t>(word));
            if (position < 0 || position >= bound)
                ThrowParseError(line, "index out of range");
        }
        else if (baseType.IsArray())
        {
            if (essl1)
            {
                if (!IsConstantIndexExpression(index))
                {
                    const Expression* root = RootOf(base);
                    // The one exemption is a uniform array in a vertex shader, which may take an
                    // arbitrary integer index as long as it holds no samplers. RootOf finds the
                    // variable also when the array is a member of a uniform structure.
                    const bool uniformArray = !options->fragment && root->kind == ExpressionKind::VariableRef &&
                                              root->variable->storage == Storage::Uniform && !baseType.ContainsSampler();
                    if (!uniformArray)
                        ThrowParseError(line, "an array can only be indexed with a constant-index-expression in WebGL 1.0's shaders");
                }
            }
            else if (baseType.ContainsSampler() && !IsConstantIndexExpression(index))
            {
                ThrowParseError(line, "samplers can only be indexed with constant expressions");
            }
        }
        if (position > 0 && base->kind == ExpressionKind::VariableRef && base->variable->builtin == BuiltinVariable::FragData &&
            !ExtensionEnabled("GL_EXT_draw_buffers"))
            ThrowParseError(line, "gl_FragData can only be indexed with 0 without GL_EXT_draw_buffers");
        Expression* node = NewExpression(ExpressionKind::Index, line);
        node->operands.PushBack(base);
        node->operands.PushBack(index);
        node->type = result;
        // An element of a constant is constant too, provided the index is known. Elements lie one
        // after another, so in an array of vec3 element 2 starts at word 6, and in a mat2 column 1
        // takes words 2 and 3.
        if (base->constant && position >= 0)
        {
            const uint64_t words = result.ComponentCount();
            core::Array<uint32_t> value;
            CopyWords(base->value, uint64_t(position) * words, words, value);
            node->value = std::move(value);
            node->constant = 1;
        }
        return node;
    }

    // Accepts expressions made of constants, loop indices and operators on them, such as i + 1
    // inside a loop over i. Variables outside loopIndices, assignments and calls make it fail.
    bool Parser::IsConstantIndexExpression(const Expression* expression) const
    {
        return EveryNonConstantNode(expression, [this](const Expression* node) {
            switch (node->kind)
            {
            case ExpressionKind::VariableRef:
                if (!loopIndices.Contains(node->variable))
                    return false;
                break;
            case ExpressionKind::Assign:
            case ExpressionKind::Call:
                return false;
            case ExpressionKind::Unary:
                // Refuses unary operators numbered from BitNot upwards, which includes the
                // increments, so this too depends on the enumerator order.
                if (node->op >= static_cast<uint16_t>(Operator::BitNot))
                    return false;
                break;
            case ExpressionKind::Constant:
                return false;
            default:
                break;
            }
            return true;
        });
    }

    // Handles the name after a dot: a member of a structure or a swizzle of a vector. Arrays,
    // matrices, scalars and samplers end in the error at the bottom.
    Expression* Parser::MakeSelection(Expression* base, core::StringView name, int32_t line)
    {
        const Type& baseType = base->type;
        if (baseType.basic == BasicType::Struct && !baseType.IsArray() && baseType.structure != nullptr)
        {
            const StructType* structure = baseType.structure;
            const int64_t found = FindMember(structure, name);
            if (found >= 0)
            {
                const uint64_t i = uint64_t(found);
                const StructMember& member = structure->members[i];
                Expression* node = NewExpression(ExpressionKind::FieldSelect, line);
                node->operands.PushBack(base);
                node->member = static_cast<uint32_t>(i);
                node->type = member.type;
                if (base->constant)
                {
                    // A constant structure stores its members' words in declaration order. For
                    // members vec2, float and vec3, the third begins at word 2 + 1 = 3 and takes 3
                    // words.
                    uint64_t offset = 0;
                    for (uint64_t k = 0; k < i; ++k)
                        offset += structure->members[k].type.ComponentCount();
                    core::Array<uint32_t> value;
                    CopyWords(base->value, offset, member.type.ComponentCount(), value);
                    node->value = std::move(value);
                    node->constant = 1;
                }
                return node;
            }
            ThrowParseError(line, core::FormatToString("'{0}' is no member of {1}", name, baseType.Name()));
        }
        if (baseType.IsVector() && baseType.basic != BasicType::Struct && !IsSamplerType(baseType.basic))
        {
            // The letters of one swizzle must come from a single set: "xy" and "rg" are valid,
            // "xg" is not.
            static const char* const Sets[] = {"xyzw", "rgba", "stpq"};
            bool valid = name.Length() >= 1 && name.Length() <= 4;
            uint8_t components[4] = {0, 0, 0, 0};
            if (valid)
            {
                // From here on the flag means that a matching set was found, no longer that the
                // length is in range.
                valid = false;
                for (const char* set : Sets)
                {
                    bool all = true;
                    for (uint64_t i = 0; all && i < name.Length(); ++i)
                    {
                        const char* found = nullptr;
                        for (const char* p = set; *p != 0; ++p)
                            if (*p == name[i])
                                found = p;
                        // The position in the set is the component number and must lie within the
                        // vector: "z" is component 2 and is refused on a vec2. For a vec3, "bgr"
                        // gives 2, 1, 0.
                        if (found == nullptr || uint32_t(found - set) >= baseType.rows)
                            all = false;
                        else
                            components[i] = static_cast<uint8_t>(found - set);
                    }
                    if (all)
                    {
                        valid = true;
                        break;
                    }
                }
            }
            if (!valid)
                ThrowNameError(line, "invalid swizzle '{0}'", name);
            Expression* node = NewExpression(ExpressionKind::Swizzle, line);
            node->operands.PushBack(base);
            node->swizzleLength = static_cast<uint8_t>(name.Length());
            for (uint32_t i = 0; i < 4; ++i)
                node->swizzle[i] = components[i];
            // One letter gives a scalar and not a vector of length 1. The length comes from the
            // name, so a vec2 can yield a vec4 through "xyxy".
            node->type = name.Length() == 1 ? Type::Scalar(baseType.basic) : Type::Vector(baseType.basic, node->swizzleLength);
            node->type.precision = baseType.precision;
            if (base->constant)
            {
                for (uint32_t i = 0; i < node->swizzleLength; ++i)
                    node->value.PushBack(components[i] < base->value.Count() ? base->value[components[i]] : 0);
                node->constant = 1;
            }
            return node;
        }
        ThrowParseError(line, core::FormatToString("cannot select '{0}' of a {1}", name, baseType.Name()));
    }

    // Returns the member's position in declaration order, or -1 if there is none. The index for
    // large structures is keyed by the structure's address, so the members must not change once it
    // has been built.
    int64_t Parser::FindMember(const StructType* structure, core::StringView name)
    {
        const core::Array<StructMember>& members = structure->members;
        // Small structures are searched directly; large ones get an index once.
        if (members.Count() <= 16)
        {
            for (uint64_t i = 0; i < members.Count(); ++i)
                if (members[i].name.View() == name)
                    return int64_t(i);
            return -1;
        }
        core::Ptr<core::HashMap<core::String, uint32_t>>* index = memberIndexes.Find(structure);
        if (index == nullptr)
        {
            core::Ptr<core::HashMap<core::String, uint32_t>> fresh = core::MakePtr<core::HashMap<core::String, uint32_t>>();
            for (uint64_t i = 0; i < members.Count(); ++i)
                fresh->TryInsert(members[i].name, static_cast<uint32_t>(i));
            // The map owns the index, and the pointer to its slot is used just below, before
            // another insertion could move it.
            index = &memberIndexes.Insert(structure, std::move(fresh))->value;
        }
        const uint32_t* found = (*index)->Find(name);
        return found != nullptr ? int64_t(*found) : -1;
    }

    // Walks from the outermost selection to the root and throws unless a writable variable is
    // found there. It reports through exceptions alone, so a normal return means the target is
    // valid.
    void CheckLValue(const Expression* expression, int32_t line)
    {
        const Expression* node = expression;
        while (node->kind == ExpressionKind::FieldSelect || node->kind == ExpressionKind::Index ||
               node->kind == ExpressionKind::Swizzle)
        {
            // Checked at each level of the chain, so v.xx = a is refused, and so is v.xx.x = b.
            // Reading a repeated component remains allowed.
            if (node->kind == ExpressionKind::Swizzle)
                for (uint32_t i = 0; i < node->swizzleLength; ++i)
                    for (uint32_t j = i + 1; j < node->swizzleLength; ++j)
                        if (node->swizzle[i] == node->swizzle[j])
                            ThrowParseError(line, "a swizzle written to cannot repeat a component");
            node = node->operands[0];
        }
        if (node->kind != ExpressionKind::VariableRef)
            ThrowParseError(line, "the left side of an assignment must be an l-value");
        const Variable* variable = node->variable;
        const Storage storage = variable->storage;
        // Constants, uniforms, shader inputs and const parameters cannot be written. A built-in
        // variable can be written just when it is stored as an output of the vertex or fragment
        // stage.
        const bool readOnly = storage == Storage::Const || storage == Storage::Uniform || storage == Storage::VertexInput ||
                              storage == Storage::FragmentInput || storage == Storage::ConstIn ||
                              (variable->builtin != BuiltinVariable::None && storage != Storage::VertexOutput &&
                                  storage != Storage::FragmentOutput);
        if (readOnly)
            ThrowParseError(line, core::FormatToString("'{0}' cannot be written", variable->name));
    }

    // Records effects of a write that the l-value test does not cover. The root variable counts,
    // so writing gl_FragData[0] or one component of gl_FragColor marks the output like a write to
    // the whole.
    void Parser::NoteWrite(const Expression* expression, int32_t line)
    {
        const Expression* root = RootOf(expression);
        if (root->kind != ExpressionKind::VariableRef)
            return;
        const Variable* variable = root->variable;
        // WebGL 1.0 loops must have a predictable count, and constant-index-expressions trust the
        // index to stay in its range; a write in the body would break both.
        if (loopIndices.Contains(const_cast<Variable*>(variable)))
            ThrowParseError(line, "the loop index cannot be changed in the loop's body");
        if (variable->builtin == BuiltinVariable::FragColor)
            shader->writesFragColor = 1;
        else if (variable->builtin == BuiltinVariable::FragData)
            shader->writesFragData = 1;
        else if (variable->builtin == BuiltinVariable::FragDepth)
            shader->usesFragDepth = 1;
    }

    // Reads the innermost unit: number, parenthesis, bool literal, constructor, call or variable.
    // The order of the tests matters, because the bool literals and type names have to be
    // recognized before the reserved-word test can reject them.
    Expression* Parser::ParsePrimary()
    {
        const Token& token = Current();
        const int32_t line = token.line;
        if (token.kind == TokenKind::Number)
        {
            Advance();
            return ParseNumber(token);
        }
        if (Is(0, "("))
        {
            Advance();
            Expression* inner = ParseExpression(true);
            Expect(")");
            // Parentheses leave no node of their own; the grouping is already expressed by the
            // shape of the tree.
            return inner;
        }
        if (token.kind == TokenKind::End)
            ThrowParseError(line, "unexpected end of the shader");
        if (token.kind == TokenKind::Punctuator)
            ThrowNameError(line, "syntax error: unexpected '{0}'", token.text);
        const core::StringView text = token.text.View();
        if (text == "true" || text == "false")
        {
            Advance();
            Expression* node = NewExpression(ExpressionKind::Constant, line);
            node->type = Type::Scalar(BasicType::Bool);
            node->constant = 1;
            node->value.PushBack(text == "true" ? 1 : 0);
            return node;
        }
        // A type name can start an expression only as a constructor, so it must be followed by an
        // opening parenthesis. The word struct is kept out, as no type can be defined here.
        if (text != "struct" && IsTypeName(0))
        {
            const Type type = ParseType(Precision::None);
            if (Is(0, "("))
                return ParseConstructor(type, line);
            ThrowParseError(Line(), "syntax error: a type where a value was expected");
        }
        if (IsKeyword(text) || IsReservedWord(text))
            ThrowNameError(line, "syntax error: '{0}' is a reserved word", text);
        // Decided by the parenthesis before the symbol lookup, so resolving the function's name is
        // left to ParseCall.
        if (Is(1, "("))
        {
            Advance();
            return ParseCall(text, line);
        }
        const Symbol* symbol = FindSymbol(text);
        if (symbol == nullptr)
            ThrowNameError(line, "'{0}' is not declared", text);
        if (symbol->kind != SymbolKind::Variable)
            ThrowNameError(line, "'{0}' is not a variable", text);
        Advance();
        Variable* variable = symbol->variable;
        Expression* node = NewExpression(ExpressionKind::VariableRef, line);
        node->variable = variable;
        node->type = variable->type;
        // A variable with a known value hands a copy to the node, so that folding, array indices
        // and selections can treat the name like a literal.
        if (variable->hasValue)
        {
            node->constant = 1;
            node->value = variable->value;
        }
        // Under GLSL ES 1.00 a mere mention counts as use, including a read, whereas NoteWrite
        // sets the same flag for writes in either version.
        if (essl1 && variable->builtin == BuiltinVariable::FragDepth)
            shader->usesFragDepth = 1;
        return node;
    }

    // Turns a number token into a constant node with one 32-bit word. The form is settled first:
    // hexadecimal by its prefix, floating by a dot or exponent, otherwise integer.
    Expression* Parser::ParseNumber(const Token& token)
    {
        const core::StringView text = token.text.View();
        const int32_t line = token.line;
        const uint64_t length = text.Length();
        const bool hexadecimal = length >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
        bool floating = false;
        // Hexadecimal is excluded because e is a digit there: 0x1e is 30 and not a number with an
        // exponent.
        if (!hexadecimal)
            for (uint64_t i = 0; i < length; ++i)
                if (text[i] == '.' || text[i] == 'e' || text[i] == 'E')
                    floating = true;
        Expression* node = NewExpression(ExpressionKind::Constant, line);
        node->constant = 1;
        if (floating)
        {
            auto invalid = [&] {
                ThrowNameError(line, "invalid floating point constant '{0}'", text);
            };
            uint64_t end = length;
            // The suffix is cut off before the digits are checked. It is looked for in floating
            // numbers alone, so 1.0f is accepted outside GLSL ES 1.00, but 1f takes the integer
            // path and fails on the f.
            if (end > 0 && (text[end - 1] == 'f' || text[end - 1] == 'F'))
            {
                if (essl1)
                    invalid();
                --end;
            }
            uint64_t i = 0;
            uint32_t digits = 0;
            bool dot = false;
            for (; i < end; ++i)
            {
                const char c = text[i];
                if (IsDecimalDigit(c))
                    ++digits;
                else if (c == '.' && !dot)
                    dot = true;
                else if (c == 'e' || c == 'E')
                    break;
                else
                    invalid();
            }
            // Digits are counted on both sides of the dot, so "1." and ".5" pass and a lone dot
            // with an exponent does not.
            if (digits == 0)
                invalid();
            if (i < end)
            {
                ++i;
                if (i < end && (text[i] == '+' || text[i] == '-'))
                    ++i;
                // An exponent needs at least one digit: "1e" and "1e+" are both invalid.
                if (i >= end)
                    invalid();
                for (; i < end; ++i)
                    if (!IsDecimalDigit(text[i]))
                        invalid();
            }
            const double value = core::ParseDouble(core::StringView(text.Begin(), text.Begin() + end));
            node->type = Type::Scalar(BasicType::Float);
            // The value is stored as the bits of a 32-bit float, since constant words have one
            // common integer representation: 1.0 becomes 0x3F800000.
            node->value.PushBack(__builtin_bit_cast(uint32_t, static_cast<float>(value)));
            return node;
        }
        uint64_t end = length;
        bool isUint = false;
        if (end > 0 && (text[end - 1] == 'u' || text[end - 1] == 'U'))
        {
            if (essl1)
                ThrowNameError(line, "invalid integer constant '{0}'", text);
            isUint = true;
            --end;
        }
        const core::StringView body(text.Begin(), text.Begin() + end);
        uint32_t base = 10;
        uint64_t start = 0;
        if (end >= 3 && hexadecimal)
        {
            base = 16;
            start = 2;
        }
        else if (end >= 2 && body[0] == '0')
        {
            base = 8;
            start = 1;
        }
        uint64_t value = 0;
        bool ok = end > 0;
        for (uint64_t i = start; ok && i < end; ++i)
        {
            const char c = body[i];
            uint32_t digit = 99;
            if (IsDecimalDigit(c))
                digit = uint32_t(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = uint32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = uint32_t(c - 'A' + 10);
            if (digit >= base)
                ok = false;
            else
            {
                // The value was at most 0xFFFFFFFF before this step, and 16 times that plus 15
                // fits in 64 bits. The limit is therefore tested before the product could wrap.
                value = value * base + digit;
                if (value > 0xFFFFFFFFu)
                    ok = false;
            }
        }
        if (!ok)
        {
            if (AllDecimal(body, hexadecimal))
                ThrowNameError(line, "integer constant '{0}' too large", text);
            ThrowNameError(line, "invalid integer constant '{0}'", text);
        }
        // An unsuffixed decimal has to fit a signed int here, so 2147483648 is refused.
        // Hexadecimal and octal may use the full 32 bits: 0xFFFFFFFF is accepted and reads as -1
        // when typed int.
        if (!essl1 && !isUint && base == 10 && value >= 0x80000000u)
            ThrowNameError(line, "integer constant '{0}' too large", text);
        node->type = Type::Scalar(isUint ? BasicType::Uint : BasicType::Int);
        node->value.PushBack(static_cast<uint32_t>(value));
        return node;
    }
}
