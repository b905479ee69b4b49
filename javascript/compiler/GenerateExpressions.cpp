// The bytecode generator's expressions: literals, operators, conditions,
// assignments, property access, optional chains and calls.

#include "javascript/compiler/BytecodeGeneratorState.h"

#include <cmath>
#include <string_view>

namespace javascript
{
    namespace
    {
        // Whether a number can travel as an instruction's signed 32-bit immediate. The range test
        // comes before the cast, which would be undefined for a value outside int32_t, and its
        // negated form also turns NaN away.
        bool IsInt32Number(double value, int32_t& out) noexcept
        {
            if (!(value >= -2147483648.0 && value <= 2147483647.0))
                return false;
            const auto integer = static_cast<int32_t>(value);
            // 3.5 becomes 3 and differs, so it is refused. -0 equals 0 after the cast, so its sign
            // is tested apart: an integer operand could not carry it, and `1 / -0` would change
            // its result.
            if (static_cast<double>(integer) != value || (value == 0 && std::signbit(value)))
                return false;
            out = integer;
            return true;
        }

        // A number literal, or `-` applied to one, whose value is a signed
        // 32-bit integer other than -0.
        bool IsInt32Literal(const Expression* expression, int32_t& out) noexcept
        {
            if (expression->type == NodeType::NumberLiteral)
                return IsInt32Number(static_cast<const NumberLiteral*>(expression)->value, out);
            if (expression->type == NodeType::UnaryExpression)
            {
                const auto* unary = static_cast<const UnaryExpression*>(expression);
                // The negated value is tested, not the literal: 2147483648 is out of range by
                // itself but fits as -2147483648, and `-0` is refused although 0 is accepted.
                if (unary->op == UnaryOperator::Minus && unary->argument->type == NodeType::NumberLiteral)
                    return IsInt32Number(-static_cast<const NumberLiteral*>(unary->argument)->value, out);
            }
            return false;
        }

        // Tells which operators have an instruction that takes its right operand as an immediate.
        // It must list the same operators as IntegerForm, which is called only after this has said
        // yes.
        bool HasIntegerForm(BinaryOperator op) noexcept
        {
            switch (op)
            {
            case BinaryOperator::Add:
            case BinaryOperator::Subtract:
            case BinaryOperator::Multiply:
            case BinaryOperator::Remainder:
            case BinaryOperator::ShiftLeft:
            case BinaryOperator::ShiftRight:
            case BinaryOperator::ShiftRightUnsigned:
            case BinaryOperator::BitwiseAnd:
            case BinaryOperator::BitwiseOr:
            case BinaryOperator::BitwiseXor:
                return true;
            default:
                return false;
            }
        }

        // The opcode for an operator that HasIntegerForm accepts. The default stands for
        // BitwiseXor, so an operator added there but not here would be compiled as an exclusive or
        // without any error.
        Opcode IntegerForm(BinaryOperator op) noexcept
        {
            switch (op)
            {
            case BinaryOperator::Add: return Opcode::ADD_INTEGER;
            case BinaryOperator::Subtract: return Opcode::SUBTRACT_INTEGER;
            case BinaryOperator::Multiply: return Opcode::MULTIPLY_INTEGER;
            case BinaryOperator::Remainder: return Opcode::REMAINDER_INTEGER;
            case BinaryOperator::ShiftLeft: return Opcode::SHIFT_LEFT_INTEGER;
            case BinaryOperator::ShiftRight: return Opcode::SHIFT_RIGHT_INTEGER;
            case BinaryOperator::ShiftRightUnsigned: return Opcode::SHIFT_RIGHT_UNSIGNED_INTEGER;
            case BinaryOperator::BitwiseAnd: return Opcode::BIT_AND_INTEGER;
            case BinaryOperator::BitwiseOr: return Opcode::BIT_OR_INTEGER;
            default: return Opcode::BIT_XOR_INTEGER;
            }
        }

        // Computes the opcode by offset instead of a table. This needs the opcodes from ADD on to
        // stand in the same order as the BinaryOperator values, which must count from 0; a change
        // of order in one enum must be made in the other as well.
        Opcode BinaryOpcode(BinaryOperator op) noexcept
        {
            return static_cast<Opcode>(static_cast<uint32_t>(Opcode::ADD) + static_cast<uint32_t>(op));
        }

        bool IsPattern(const Expression* expression) noexcept
        {
            return expression->type == NodeType::ArrayPattern || expression->type == NodeType::ObjectPattern;
        }

        // These two kinds are the links of a chain such as `a.b().c`. CompileChain unrolls them in
        // a loop, and the callers use this test to decide whether an inner expression carries the
        // chain on.
        bool IsCallOrMember(const Expression* expression) noexcept
        {
            return expression->type == NodeType::CallExpression || expression->type == NodeType::MemberExpression;
        }

        std::string_view NameView(const core::String& text) noexcept
        {
            return std::string_view(text.Data(), text.Length());
        }

        // A spread argument's length is known only when the code runs, so a call with one passes
        // its arguments in an array rather than in a counted run of registers.
        bool HasSpread(const core::Array<Expression*>& arguments) noexcept
        {
            for (const Expression* argument : arguments)
            {
                if (argument->type == NodeType::SpreadElement)
                    return true;
            }
            return false;
        }

        // The compare-jump pair of a comparison: the form taken on true and
        // the one taken on false; `!=` and `!==` swap the pair of `==`/`===`.
        bool ComparisonJumps(BinaryOperator op, bool integer, Opcode& onTrue, Opcode& onFalse) noexcept
        {
            // A false result means that the operator has no compare-jump of the wanted form; both
            // outputs are then untouched and the caller must use another path. With `integer` set,
            // the right operand is an immediate.
            switch (op)
            {
            case BinaryOperator::Less:
                onTrue = integer ? Opcode::JUMP_IF_LESS_INTEGER : Opcode::JUMP_IF_LESS;
                break;
            case BinaryOperator::LessEqual:
                onTrue = integer ? Opcode::JUMP_IF_LESS_EQUAL_INTEGER : Opcode::JUMP_IF_LESS_EQUAL;
                break;
            case BinaryOperator::Greater:
                onTrue = integer ? Opcode::JUMP_IF_GREATER_INTEGER : Opcode::JUMP_IF_GREATER;
                break;
            case BinaryOperator::GreaterEqual:
                onTrue = integer ? Opcode::JUMP_IF_GREATER_EQUAL_INTEGER : Opcode::JUMP_IF_GREATER_EQUAL;
                break;
            case BinaryOperator::Equal:
            case BinaryOperator::NotEqual:
                // `==` and `!=` have no immediate form, so a comparison such as `x == 1` goes on
                // to the register form.
                if (integer)
                    return false;
                onTrue = Opcode::JUMP_IF_EQUAL;
                break;
            case BinaryOperator::StrictEqual:
            case BinaryOperator::StrictNotEqual:
                onTrue = integer ? Opcode::JUMP_IF_STRICT_EQUAL_INTEGER : Opcode::JUMP_IF_STRICT_EQUAL;
                break;
            case BinaryOperator::In:
                if (integer)
                    return false;
                // Both opcodes are named here, so this pair does not rely on the numbering used
                // for the others below.
                onTrue = Opcode::JUMP_IF_IN;
                onFalse = Opcode::JUMP_IF_NOT_IN;
                return true;
            default:
                return false;
            }
            // Each on-false opcode must directly follow its on-true opcode in the enum. It is not
            // the same as the opposite comparison: with NaN both `a < b` and `a >= b` are false,
            // so a jump for "not less" cannot be written as a jump for "greater or equal".
            onFalse = static_cast<Opcode>(static_cast<uint32_t>(onTrue) + 1);
            if (op == BinaryOperator::NotEqual || op == BinaryOperator::StrictNotEqual)
            {
                // For `a !== b` the on-true jump is the on-false form of `===`, and the other way
                // round, so the unequal operators need no opcodes of their own.
                const Opcode swap = onTrue;
                onTrue = onFalse;
                onFalse = swap;
            }
            return true;
        }
    }

    // Finds a register that already holds the expression's value, so that reading it costs no
    // instruction. It gives -1 when there is none, including for a variable whose initialisation
    // is not certain at this point: that one must be read through LoadName.
    int32_t BytecodeGenerator::RegisterOf(const Expression* expression) const noexcept
    {
        if (expression->type == NodeType::Identifier)
        {
            const ResolvedName resolved = Resolve(static_cast<const Identifier*>(expression)->name.Get());
            if (resolved.place == NamePlace::Register && IsKnownInitialised(resolved.binding))
                return resolved.binding->registerIndex;
            return -1;
        }
        // `this` can be reused only after it has been loaded. A derived constructor's own register
        // for it goes before the function's, which can itself be -1 and then also means none.
        if (expression->type == NodeType::ThisExpression && m_thisLoaded)
            return m_derivedThisRegister >= 0 ? m_derivedThisRegister : m_code->thisRegister;
        return -1;
    }

    // Gives a register with the expression's value, compiling into a new temporary only when
    // RegisterOf finds none. The result may therefore be a variable's own register: the caller
    // must not write to it, and must pass it through Protect if code compiled before its use could
    // change the variable.
    uint32_t BytecodeGenerator::ValueInRegister(Expression* expression)
    {
        const int32_t existing = RegisterOf(expression);
        if (existing >= 0)
            return static_cast<uint32_t>(existing);
        const uint32_t t = Allocate();
        CompileExpression(expression, t);
        return t;
    }

    // Keeps an operand's value steady while later operands run. In `a + (a = 5)` the left operand
    // is the register of `a` itself, which the right side overwrites before the addition reads it,
    // so the old value is first moved to a temporary. The call must come before the later
    // expressions are compiled, or the copy would be taken too late.
    uint32_t BytecodeGenerator::Protect(uint32_t reg, uint32_t firstTemporary,
                                        std::initializer_list<const Expression*> later)
    {
        // firstTemporary is the next free register as it was before the operand was compiled. A
        // register at or above it is a temporary of this expression, which no variable write can
        // reach, so a second call on an already copied operand does nothing.
        if (reg >= firstTemporary)
            return reg;
        for (const Expression* expression : later)
        {
            // Entries may be null, as the callers pass a member's property even where the key is a
            // fixed name. One copy protects against all the later expressions, so the first that
            // may write ends the search.
            if (expression != nullptr && MayWriteRegister(expression, static_cast<int32_t>(reg)))
            {
                const uint32_t t = Allocate();
                Emit(Opcode::MOVE, {static_cast<int32_t>(t), static_cast<int32_t>(reg)});
                return t;
            }
        }
        return reg;
    }

    // Whether the value of an assignment may be compiled straight into the variable's own
    // register. That is wrong for code that writes its target and then evaluates more: `a = [a]`
    // would store the new array in `a` before reading the element, and `a = b || a` would put `b`
    // there before the right side reads `a`.
    bool BytecodeGenerator::CanTargetDirectly(const Expression* expression) const noexcept
    {
        switch (expression->type)
        {
        case NodeType::ArrayLiteral:
        case NodeType::ObjectLiteral:
        case NodeType::UpdateExpression:
        case NodeType::LogicalExpression:
            return false;
        case NodeType::ConditionalExpression:
        {
            const auto* conditional = static_cast<const ConditionalExpression*>(expression);
            // The test is not asked about, since it is compiled to jumps and never writes the
            // target; either arm may be the one that does.
            return CanTargetDirectly(conditional->consequent) && CanTargetDirectly(conditional->alternate);
        }
        case NodeType::SequenceExpression:
        {
            const auto* sequence = static_cast<const SequenceExpression*>(expression);
            // Only the last expression is given the target; the ones before it are compiled for
            // their effects.
            return sequence->expressions.IsEmpty() ||
                   CanTargetDirectly(sequence->expressions[sequence->expressions.Count() - 1]);
        }
        default:
            return true;
        }
    }

    // Whether storing to an assignment target, or evaluating the parts of it, may write the given
    // register. It works together with MayWriteRegister, which handles the expressions inside the
    // target, and like it must answer true when in doubt.
    bool BytecodeGenerator::TargetWritesRegister(const Expression* target, int32_t reg) const noexcept
    {
        switch (target->type)
        {
        case NodeType::Identifier:
        {
            if (reg < 0)
                return true;
            const ResolvedName resolved = Resolve(static_cast<const Identifier*>(target)->name.Get());
            // A name counts only if it lives in exactly this register. A name kept in an
            // environment or looked up at run time is stored elsewhere.
            return resolved.place == NamePlace::Register && resolved.binding->registerIndex == reg;
        }
        case NodeType::MemberExpression:
        {
            const auto* member = static_cast<const MemberExpression*>(target);
            // The store itself goes to an object, so only the object and key expressions matter,
            // as in `o[i = 1] = 2`.
            return MayWriteRegister(member->object, reg) ||
                   (member->property != nullptr && MayWriteRegister(member->property, reg));
        }
        case NodeType::ArrayPattern:
        case NodeType::ObjectPattern:
        {
            const core::Array<PatternElement>& elements =
                target->type == NodeType::ArrayPattern ? static_cast<const ArrayPattern*>(target)->elements
                                                       : static_cast<const ObjectPattern*>(target)->properties;
            for (const PatternElement& element : elements)
            {
                // All three can run code: a computed key, a default value as in `[x = (a = 1)] =
                // list`, and the nested target, which may be a pattern itself and so recurses.
                if ((element.computedKey != nullptr && MayWriteRegister(element.computedKey, reg)) ||
                    (element.defaultValue != nullptr && MayWriteRegister(element.defaultValue, reg)) ||
                    (element.target != nullptr && TargetWritesRegister(element.target, reg)))
                    return true;
            }
            const Expression* rest = target->type == NodeType::ArrayPattern
                                         ? static_cast<const ArrayPattern*>(target)->rest
                                         : static_cast<const ObjectPattern*>(target)->rest;
            return rest != nullptr && TargetWritesRegister(rest, reg);
        }
        default:
            return true;
        }
    }

    // Whether evaluating the expression may change the given register. The answer may err only
    // towards true: a needless true costs one MOVE, while a wrong false lets a later operand
    // change a value that was already read. A call counts through its callee and arguments alone;
    // the called function is taken not to write the caller's register.
    bool BytecodeGenerator::MayWriteRegister(const Expression* expression, int32_t reg) const noexcept
    {
        // Deep trees are answered conservatively instead of recursing further.
        if (m_stackBase - reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) > 384 * 1024)
            return true;
        // Null items are the holes of an array literal and write nothing.
        const auto any = [&](const core::Array<Expression*>& list) {
            for (const Expression* item : list)
            {
                if (item != nullptr && MayWriteRegister(item, reg))
                    return true;
            }
            return false;
        };
        switch (expression->type)
        {
        case NodeType::TaggedTemplateExpression:
        case NodeType::ArrayPattern:
        case NodeType::ObjectPattern:
        case NodeType::SuperExpression:
        case NodeType::PrivateName:
        case NodeType::ImportCall:
            // These kinds are answered without looking inside them, so where one can stand in an
            // ordinary place, the cases below test for it before they recurse.
            return true;
        case NodeType::UpdateExpression:
        {
            const Expression* target = static_cast<const UpdateExpression*>(expression)->argument;
            return TargetWritesRegister(target, reg);
        }
        case NodeType::AssignmentExpression:
        {
            const auto* assignment = static_cast<const AssignmentExpression*>(expression);
            return TargetWritesRegister(assignment->target, reg) || MayWriteRegister(assignment->value, reg);
        }
        case NodeType::TemplateLiteral:
            return any(static_cast<const TemplateLiteral*>(expression)->expressions);
        case NodeType::ArrayLiteral:
            return any(static_cast<const ArrayLiteral*>(expression)->elements);
        case NodeType::ObjectLiteral:
            for (const ObjectProperty& property : static_cast<const ObjectLiteral*>(expression)->properties)
            {
                if ((property.computedKey != nullptr && MayWriteRegister(property.computedKey, reg)) ||
                    (property.value != nullptr && MayWriteRegister(property.value, reg)))
                    return true;
            }
            return false;
        case NodeType::UnaryExpression:
            return MayWriteRegister(static_cast<const UnaryExpression*>(expression)->argument, reg);
        case NodeType::BinaryExpression:
        {
            const auto* binary = static_cast<const BinaryExpression*>(expression);
            // In `#x in o` the left side is a PrivateName, which would give true by the case
            // above; it is skipped because a bare name writes nothing. The object is still
            // examined.
            return (binary->left->type != NodeType::PrivateName && MayWriteRegister(binary->left, reg)) ||
                   MayWriteRegister(binary->right, reg);
        }
        case NodeType::LogicalExpression:
        {
            const auto* logical = static_cast<const LogicalExpression*>(expression);
            return MayWriteRegister(logical->left, reg) || MayWriteRegister(logical->right, reg);
        }
        case NodeType::ConditionalExpression:
        {
            const auto* conditional = static_cast<const ConditionalExpression*>(expression);
            return MayWriteRegister(conditional->test, reg) || MayWriteRegister(conditional->consequent, reg) ||
                   MayWriteRegister(conditional->alternate, reg);
        }
        case NodeType::CallExpression:
        {
            const auto* call = static_cast<const CallExpression*>(expression);
            // A `super` callee is skipped for the same reason, so `super(a, b)` is judged by its
            // arguments. The MemberExpression case below does likewise for `super.x`.
            return (call->callee->type != NodeType::SuperExpression && MayWriteRegister(call->callee, reg)) ||
                   any(call->arguments);
        }
        case NodeType::NewExpression:
        {
            const auto* call = static_cast<const NewExpression*>(expression);
            return MayWriteRegister(call->callee, reg) || any(call->arguments);
        }
        case NodeType::MemberExpression:
        {
            const auto* member = static_cast<const MemberExpression*>(expression);
            return (member->object->type != NodeType::SuperExpression && MayWriteRegister(member->object, reg)) ||
                   (member->property != nullptr && MayWriteRegister(member->property, reg));
        }
        case NodeType::SequenceExpression:
            return any(static_cast<const SequenceExpression*>(expression)->expressions);
        case NodeType::OptionalChain:
            return MayWriteRegister(static_cast<const OptionalChain*>(expression)->expression, reg);
        case NodeType::SpreadElement:
            return MayWriteRegister(static_cast<const SpreadElement*>(expression)->argument, reg);
        case NodeType::YieldExpression:
        {
            const Expression* argument = static_cast<const YieldExpression*>(expression)->argument;
            return argument != nullptr && MayWriteRegister(argument, reg);
        }
        case NodeType::AwaitExpression:
            return MayWriteRegister(static_cast<const AwaitExpression*>(expression)->argument, reg);
        default:
            // For a type without a case above, the answer rests on the order of the NodeType enum:
            // from ArrowParameters on it is true, before it false. A new expression type placed
            // before that point is taken to write nothing unless it also gets a case here.
            return static_cast<uint32_t>(expression->type) >= static_cast<uint32_t>(NodeType::ArrowParameters);
        }
    }

    // Compiles an expression whose value nobody reads. For assignments and updates the result
    // register -1 says so, which saves the copy of the result: `i++` on a variable in a register
    // becomes a single INCREMENT, with no old value kept.
    void BytecodeGenerator::CompileForEffect(Expression* expression)
    {
        if ((expression->type == NodeType::AssignmentExpression || expression->type == NodeType::UpdateExpression) &&
            !IsLeftToTreeWalk(expression))
        {
            if (expression->type == NodeType::AssignmentExpression)
                CompileAssignment(static_cast<AssignmentExpression*>(expression), -1);
            else
                CompileUpdate(static_cast<UpdateExpression*>(expression), -1);
            return;
        }
        // Anything else still needs a place for its value, so it gets a temporary that is released
        // at once, together with all those above it.
        const uint32_t t = Allocate();
        CompileExpression(expression, t);
        RestoreRegisters(t);
    }

    // Jumps to the label when the truth of the expression equals `sense` and falls through
    // otherwise. No boolean is stored for `&&`, `||`, `!` and comparisons: they become jumps
    // directly. The registers in use are the same after it as before.
    void BytecodeGenerator::CompileCondition(Expression* expression, bool sense, Label& label)
    {
        CheckStack();
        // A `!` costs no instruction here: it only turns the sense round, and a second one, as in
        // `!!a`, turns it back.
        while (expression->type == NodeType::UnaryExpression &&
               static_cast<UnaryExpression*>(expression)->op == UnaryOperator::Not)
        {
            expression = static_cast<UnaryExpression*>(expression)->argument;
            sense = !sense;
        }
        const uint32_t saved = NextRegister();
        if (expression->type == NodeType::LogicalExpression &&
            static_cast<LogicalExpression*>(expression)->op != LogicalOperator::Coalesce)
        {
            auto* logical = static_cast<LogicalExpression*>(expression);
            const bool isAnd = logical->op == LogicalOperator::And;
            // The operands of a left-nested chain of one operator, in
            // evaluation order; nesting adds nothing to their jumps, so a
            // long chain needs no recursion.
            core::Array<Expression*> operands;
            Expression* inner = logical;
            while (inner->type == NodeType::LogicalExpression &&
                   static_cast<LogicalExpression*>(inner)->op == logical->op)
            {
                // The right operands are met from the outside in, so the array runs backwards: `a
                // && b && c` gives c, b, a. The loops below count down from the end to compile `a`
                // first.
                operands.PushBack(static_cast<LogicalExpression*>(inner)->right);
                inner = static_cast<LogicalExpression*>(inner)->left;
            }
            operands.PushBack(inner);
            // This is the case where all the operands must agree before the jump is taken. For `a
            // && b && c` with sense true: `a` false goes to skip, `b` false goes to skip, and `c`
            // true goes to the label. `||` with sense false is its mirror image, where a true
            // operand skips.
            if (isAnd == sense)
            {
                // All but the last operand skip the jump when they decide.
                Label skip;
                for (uint64_t i = operands.Count(); i-- > 1;)
                    CompileCondition(operands[i], !sense, skip);
                CompileCondition(operands[0], sense, label);
                Bind(skip);
            }
            else
            {
                // Here one operand is enough to decide. For `a && b` with sense false, either of
                // them jumps to the label when it is false, and falling through both means that
                // the whole is true.
                for (uint64_t i = operands.Count(); i-- > 0;)
                    CompileCondition(operands[i], sense, label);
            }
            return;
        }
        // The private name in `#x in o` has no value that could sit in a register, so that test is
        // compiled as a value by CompileBinary and then tested for truth.
        if (expression->type == NodeType::BinaryExpression &&
            static_cast<BinaryExpression*>(expression)->left->type != NodeType::PrivateName)
        {
            auto* binary = static_cast<BinaryExpression*>(expression);
            Opcode onTrue{};
            Opcode onFalse{};
            int32_t immediate = 0;
            if (IsInt32Literal(binary->right, immediate) && ComparisonJumps(binary->op, true, onTrue, onFalse) &&
                binary->op != BinaryOperator::Equal && binary->op != BinaryOperator::NotEqual)
            {
                // With a literal on the right nothing can change the left operand before the
                // comparison, so it needs no Protect. `i < 10` with sense false becomes the
                // on-false integer jump with the register of `i` and the immediate 10.
                const uint32_t left = ValueInRegister(binary->left);
                SetPosition(binary);
                EmitCompareJump(sense ? onTrue : onFalse, static_cast<int32_t>(left), immediate, label);
                RestoreRegisters(saved);
                return;
            }
            if (ComparisonJumps(binary->op, false, onTrue, onFalse))
            {
                // Taken before the left operand, so that Protect can tell a variable's register
                // from a temporary. In `a < (a = 3)` the old `a` is copied before the right side
                // is compiled.
                const uint32_t first = NextRegister();
                uint32_t left = ValueInRegister(binary->left);
                left = Protect(left, first, {binary->right});
                const uint32_t right = ValueInRegister(binary->right);
                SetPosition(binary);
                EmitCompareJump(sense ? onTrue : onFalse, static_cast<int32_t>(left), static_cast<int32_t>(right),
                                label);
                RestoreRegisters(saved);
                return;
            }
        }
        // Everything else, including a binary operator that is no comparison such as `a & b`, is
        // computed as a value and tested for truth.
        const uint32_t value = ValueInRegister(expression);
        EmitConditionalJump(sense ? Opcode::JUMP_IF_TRUE : Opcode::JUMP_IF_FALSE, value, label);
        RestoreRegisters(saved);
    }

    // Emits the code that leaves the expression's value in register r. Every temporary taken on
    // the way lies at or above `saved` and is given back at the end, so r must already belong to
    // the caller. Since r may be a variable's own register, a case that writes it before it has
    // evaluated all its operands must be refused by CanTargetDirectly.
    void BytecodeGenerator::CompileExpression(Expression* expression, uint32_t r)
    {
        CheckStack();
        const auto reg = static_cast<int32_t>(r);
        // Tested before anything else, since such an expression must not be split into
        // instructions: one EVALUATE hands the whole node to the tree evaluator, which also
        // evaluates everything inside it.
        if (IsLeftToTreeWalk(expression))
        {
            SetPosition(expression);
            Emit(Opcode::EVALUATE, {reg, static_cast<int32_t>(m_code->AddNode(expression))});
            return;
        }
        const uint32_t saved = NextRegister();
        switch (expression->type)
        {
        case NodeType::NumberLiteral:
        {
            const double value = static_cast<NumberLiteral*>(expression)->value;
            int32_t integer = 0;
            // A whole number in the 32-bit range is held in the instruction itself; a fraction or
            // a larger number takes an entry in the constant table.
            if (IsInt32Number(value, integer))
                Emit(Opcode::LOAD_INTEGER, {reg, integer});
            else
                Emit(Opcode::LOAD_CONSTANT, {reg, static_cast<int32_t>(m_code->AddNumberConstant(value))});
            break;
        }
        case NodeType::BigIntLiteral:
            // AddConstant does not look for an equal entry, so two equal BigInt literals take an
            // entry each.
            Emit(Opcode::LOAD_CONSTANT,
                 {reg, static_cast<int32_t>(m_code->AddConstant(
                           Value(BigIntRef(static_cast<BigIntLiteral*>(expression)->value))))});
            break;
        case NodeType::StringLiteral:
            Emit(Opcode::LOAD_CONSTANT,
                 {reg, static_cast<int32_t>(
                           m_code->AddStringConstant(static_cast<StringLiteral*>(expression)->value.Get()))});
            break;
        case NodeType::BooleanLiteral:
            Emit(static_cast<BooleanLiteral*>(expression)->value ? Opcode::LOAD_TRUE : Opcode::LOAD_FALSE, {reg});
            break;
        case NodeType::NullLiteral:
            Emit(Opcode::LOAD_NULL, {reg});
            break;
        case NodeType::TemplateLiteral:
            CompileTemplate(static_cast<TemplateLiteral*>(expression), r);
            break;
        case NodeType::RegExpLiteral:
            SetPosition(expression);
            Emit(Opcode::REGEXP, {reg, static_cast<int32_t>(m_code->AddNode(expression))});
            break;
        case NodeType::Identifier:
        {
            auto* identifier = static_cast<Identifier*>(expression);
            SetPosition(expression);
            LoadName(identifier->name, Resolve(identifier->name.Get()), r);
            break;
        }
        case NodeType::ThisExpression:
        {
            // When `this` already sits in a register a MOVE is enough, or nothing at all if it is
            // the target. Otherwise LOAD_THIS fetches it at run time, and the position is set for
            // that instruction.
            const int32_t thisRegister = RegisterOf(expression);
            if (thisRegister >= 0)
            {
                if (thisRegister != reg)
                    Emit(Opcode::MOVE, {reg, thisRegister});
            }
            else
            {
                SetPosition(expression);
                Emit(Opcode::LOAD_THIS, {reg});
            }
            break;
        }
        case NodeType::ArrayLiteral:
        {
            auto* array = static_cast<ArrayLiteral*>(expression);
            // The array is in r before its elements are evaluated, and they are appended one at a
            // time in source order. This early write is the reason why CanTargetDirectly refuses
            // array literals.
            Emit(Opcode::NEW_ARRAY, {reg, static_cast<int32_t>(array->elements.Count())});
            for (Expression* element : array->elements)
            {
                // Each element's temporaries are released before the next, so the registers needed
                // do not grow with the length of the literal.
                const uint32_t before = NextRegister();
                // A null element is a hole, as in `[1, , 2]`. It has its own instruction because a
                // hole is not the same as a stored undefined.
                if (element == nullptr)
                    Emit(Opcode::ARRAY_HOLE, {reg});
                else if (element->type == NodeType::SpreadElement)
                {
                    const uint32_t value = ValueInRegister(static_cast<SpreadElement*>(element)->argument);
                    SetPosition(element);
                    Emit(Opcode::ARRAY_SPREAD, {reg, static_cast<int32_t>(value)});
                }
                else
                {
                    const uint32_t value = ValueInRegister(element);
                    Emit(Opcode::ARRAY_APPEND, {reg, static_cast<int32_t>(value)});
                }
                RestoreRegisters(before);
            }
            break;
        }
        case NodeType::ObjectLiteral:
            CompileObjectLiteral(static_cast<ObjectLiteral*>(expression), r);
            break;
        case NodeType::FunctionExpression:
            Emit(Opcode::MAKE_CLOSURE,
                 {reg, static_cast<int32_t>(m_code->AddNode(static_cast<FunctionExpression*>(expression)->function))});
            break;
        case NodeType::UnaryExpression:
            CompileUnary(static_cast<UnaryExpression*>(expression), r);
            break;
        case NodeType::UpdateExpression:
            CompileUpdate(static_cast<UpdateExpression*>(expression), reg);
            break;
        case NodeType::BinaryExpression:
            CompileBinary(static_cast<BinaryExpression*>(expression), r);
            break;
        case NodeType::LogicalExpression:
        {
            // Left-nested chains all write r: innermost operand first, then
            // each operator's jump and right operand.
            core::Array<LogicalExpression*> spine;
            // For `a && b || c` the spine holds the `||` first and then the `&&`, and the loop
            // stops at `a`. Walking it in a loop keeps a long chain from using a stack frame for
            // each operator.
            spine.PushBack(static_cast<LogicalExpression*>(expression));
            Expression* inner = spine[0]->left;
            while (inner->type == NodeType::LogicalExpression)
            {
                spine.PushBack(static_cast<LogicalExpression*>(inner));
                inner = static_cast<LogicalExpression*>(inner)->left;
            }
            CompileExpression(inner, r);
            for (uint64_t level = spine.Count(); level-- > 0;)
            {
                LogicalExpression* logical = spine[level];
                // Each operator gets a label of its own, bound before the next operator's jump,
                // because operators can be mixed. In `a && b || c` a false `a` skips `b` but must
                // still be tested by the `||`, which then goes on to `c`.
                Label end;
                const Opcode jump = logical->op == LogicalOperator::And  ? Opcode::JUMP_IF_FALSE
                                    : logical->op == LogicalOperator::Or ? Opcode::JUMP_IF_TRUE
                                                                         : Opcode::JUMP_IF_NOT_NULLISH;
                EmitConditionalJump(jump, r, end);
                CompileExpression(logical->right, r);
                Bind(end);
            }
            break;
        }
        case NodeType::ConditionalExpression:
        {
            auto* conditional = static_cast<ConditionalExpression*>(expression);
            Label otherwise;
            Label end;
            // The test jumps to the alternate when false and falls into the consequent when true.
            // Only one arm runs, so both may write r.
            CompileCondition(conditional->test, false, otherwise);
            CompileExpression(conditional->consequent, r);
            EmitJump(end);
            Bind(otherwise);
            CompileExpression(conditional->alternate, r);
            Bind(end);
            break;
        }
        case NodeType::AssignmentExpression:
            CompileAssignment(static_cast<AssignmentExpression*>(expression), reg);
            break;
        case NodeType::CallExpression:
            CompileCall(static_cast<CallExpression*>(expression), r, nullptr);
            break;
        case NodeType::NewExpression:
        {
            auto* call = static_cast<NewExpression*>(expression);
            const uint32_t first = NextRegister();
            uint32_t callee = ValueInRegister(call->callee);
            // `new` reads the callee after the arguments have run, so in `new C(C = null)` the old
            // constructor must be copied first. Once it is copied, the later rounds of the loop
            // leave it as it is.
            for (const Expression* argument : call->arguments)
                callee = Protect(callee, first, {argument});
            bool spread = false;
            const uint32_t arguments = CompileArguments(call->arguments, spread);
            SetPosition(expression);
            if (spread)
                Emit(Opcode::NEW_ARRAY_ARGUMENTS,
                     {reg, static_cast<int32_t>(callee), static_cast<int32_t>(arguments)});
            else
                Emit(Opcode::NEW, {reg, static_cast<int32_t>(callee), static_cast<int32_t>(arguments),
                                   static_cast<int32_t>(call->arguments.Count())});
            break;
        }
        case NodeType::MemberExpression:
            CompilePropertyRead(static_cast<MemberExpression*>(expression), r, nullptr, -1);
            break;
        case NodeType::SequenceExpression:
        {
            auto* sequence = static_cast<SequenceExpression*>(expression);
            const uint64_t count = sequence->expressions.Count();
            for (uint64_t i = 0; i + 1 < count; ++i)
                CompileForEffect(sequence->expressions[i]);
            // An empty sequence emits nothing and leaves r as it was.
            if (count != 0)
                CompileExpression(sequence->expressions[count - 1], r);
            break;
        }
        case NodeType::OptionalChain:
        {
            // One label serves the whole chain, so a `?.` at any depth leaves it completely: in
            // `a?.b.c` a null `a` skips the read of `c` too. All those jumps meet at the load of
            // undefined.
            Label nullish;
            Label end;
            CompileChainElement(static_cast<OptionalChain*>(expression)->expression, r, &nullish);
            EmitJump(end);
            Bind(nullish);
            Emit(Opcode::LOAD_UNDEFINED, {reg});
            Bind(end);
            break;
        }
        case NodeType::NewTargetExpression:
            Emit(Opcode::LOAD_NEW_TARGET, {reg});
            break;
        case NodeType::ClassExpression:
        {
            ClassNode* classNode = static_cast<ClassExpression*>(expression)->classNode;
            SetPosition(classNode);
            // The -1 says that there is no register with a name key. CompileObjectLiteral passes
            // one there for an anonymous class under a computed key.
            Emit(Opcode::CLASS, {reg, static_cast<int32_t>(m_code->AddNode(classNode)), -1});
            break;
        }
        case NodeType::YieldExpression:
        {
            Expression* argument = static_cast<YieldExpression*>(expression)->argument;
            uint32_t value = 0;
            if (argument != nullptr)
                value = ValueInRegister(argument);
            else
            {
                // A bare `yield` hands out undefined, which needs a register because YIELD takes
                // its operand from one.
                value = Allocate();
                Emit(Opcode::LOAD_UNDEFINED, {static_cast<int32_t>(value)});
            }
            SetPosition(expression);
            Emit(Opcode::YIELD, {reg, static_cast<int32_t>(value)});
            break;
        }
        case NodeType::AwaitExpression:
        {
            const uint32_t value = ValueInRegister(static_cast<AwaitExpression*>(expression)->argument);
            SetPosition(expression);
            Emit(Opcode::AWAIT, {reg, static_cast<int32_t>(value)});
            break;
        }
        default:
            Emit(Opcode::LOAD_UNDEFINED, {reg});
            break;
        }
        RestoreRegisters(saved);
    }

    // Puts the non-empty text pieces and the substitutions, as strings, into a run of neighbouring
    // registers and joins them with one CONCATENATE. The count made first must agree exactly with
    // what the second loop writes, since it sets the size of the run.
    void BytecodeGenerator::CompileTemplate(TemplateLiteral* literal, uint32_t r)
    {
        uint32_t parts = static_cast<uint32_t>(literal->expressions.Count());
        for (const StringRef& cooked : literal->cooked)
        {
            if (cooked && !cooked->IsEmpty())
                ++parts;
        }
        // Without substitutions the literal is one piece of text, which is loaded as a constant
        // even if it is empty.
        if (literal->expressions.IsEmpty() || parts == 0)
        {
            Emit(Opcode::LOAD_CONSTANT, {static_cast<int32_t>(r), static_cast<int32_t>(m_code->AddStringConstant(
                                                                      literal->cooked[0].Get()))});
            return;
        }
        // For `x${a}y` the parts are three: "x" goes to first, the string of `a` to first + 1 and
        // "y" to first + 2. For `${a}` both texts are empty and one part is left.
        const uint32_t first = Allocate(parts);
        uint32_t at = first;
        for (uint64_t i = 0; i < literal->cooked.Count(); ++i)
        {
            const StringRef& cooked = literal->cooked[i];
            if (cooked && !cooked->IsEmpty())
                Emit(Opcode::LOAD_CONSTANT,
                     {static_cast<int32_t>(at++), static_cast<int32_t>(m_code->AddStringConstant(cooked.Get()))});
            if (i < literal->expressions.Count())
            {
                Expression* substitution = literal->expressions[i];
                // Each value is turned into a string in its own register before the next
                // substitution is evaluated. The language asks for this order, which a program can
                // see when a toString method has effects.
                CompileExpression(substitution, at);
                SetPosition(substitution);
                Emit(Opcode::TO_STRING, {static_cast<int32_t>(at), static_cast<int32_t>(at)});
                ++at;
            }
        }
        // A single part has already been through TO_STRING, so it only needs to be moved.
        if (parts == 1)
            Emit(Opcode::MOVE, {static_cast<int32_t>(r), static_cast<int32_t>(first)});
        else
            Emit(Opcode::CONCATENATE,
                 {static_cast<int32_t>(r), static_cast<int32_t>(first), static_cast<int32_t>(parts)});
    }

    // Creates the object in r and then adds the properties in source order, each with its own
    // temporaries. As r is written first, CanTargetDirectly refuses object literals as well.
    void BytecodeGenerator::CompileObjectLiteral(ObjectLiteral* literal, uint32_t r)
    {
        const auto reg = static_cast<int32_t>(r);
        Emit(Opcode::NEW_OBJECT, {reg, static_cast<int32_t>(literal->properties.Count())});
        for (ObjectProperty& property : literal->properties)
        {
            const uint32_t saved = NextRegister();
            if (property.kind == PropertyKind::Spread)
            {
                const uint32_t value = ValueInRegister(property.value);
                SetPosition(property.value);
                Emit(Opcode::COPY_DATA_PROPERTIES, {reg, static_cast<int32_t>(value)});
                RestoreRegisters(saved);
                continue;
            }
            const bool accessor = property.kind == PropertyKind::Getter || property.kind == PropertyKind::Setter;
            // The register of the property key, or -1 for a property with a fixed name, which
            // DEFINE_PROPERTY takes as an index into the names instead.
            int32_t k = -1;
            if (property.computedKey != nullptr)
            {
                // The key gets a new temporary even when its value already sits in a variable's
                // register, because TO_PROPERTY_KEY writes its result over it. The conversion
                // comes before the value is evaluated, as the language orders the two.
                k = static_cast<int32_t>(Allocate());
                CompileExpression(property.computedKey, static_cast<uint32_t>(k));
                SetPosition(property.computedKey);
                Emit(Opcode::TO_PROPERTY_KEY, {k, k});
            }
            else if (accessor)
            {
                // The getter and setter instructions read their key from a register, so a fixed
                // name is first loaded as a string constant.
                k = static_cast<int32_t>(Allocate());
                Emit(Opcode::LOAD_CONSTANT, {k, static_cast<int32_t>(m_code->AddStringConstant(property.name.Get()))});
            }
            const auto v = static_cast<int32_t>(Allocate());
            Expression* value = property.value;
            // True where an anonymous function or class must take its name from a key that is
            // known only at run time, as in `{[k]: function () {}}`. Getters and setters are left
            // out; their key goes to the instruction that defines them.
            const bool computedPlain = property.computedKey != nullptr && !accessor;
            if (value->type == NodeType::FunctionExpression &&
                static_cast<FunctionExpression*>(value)->function->isMethod)
            {
                FunctionNode* function = static_cast<FunctionExpression*>(value)->function;
                // A method is also given the object being built, which a plain closure does not
                // receive.
                Emit(Opcode::MAKE_METHOD, {v, static_cast<int32_t>(m_code->AddNode(function)), reg});
                if (computedPlain && !function->name)
                    Emit(Opcode::SET_FUNCTION_NAME, {v, k});
            }
            else if (computedPlain && value->type == NodeType::FunctionExpression &&
                     !static_cast<FunctionExpression*>(value)->function->name)
            {
                Emit(Opcode::MAKE_CLOSURE,
                     {v, static_cast<int32_t>(m_code->AddNode(static_cast<FunctionExpression*>(value)->function))});
                // The name is set from k, which by now holds the converted key, so the key
                // expression is not evaluated a second time.
                Emit(Opcode::SET_FUNCTION_NAME, {v, k});
            }
            else if (computedPlain && value->type == NodeType::ClassExpression &&
                     !static_cast<ClassExpression*>(value)->classNode->name &&
                     (static_cast<ClassExpression*>(value)->classNode->constructor == nullptr ||
                      !static_cast<ClassExpression*>(value)->classNode->constructor->name))
            {
                // The key register is an operand of CLASS itself, so the name is at hand while the
                // class is being made and no separate naming step follows.
                ClassNode* classNode = static_cast<ClassExpression*>(value)->classNode;
                SetPosition(classNode);
                Emit(Opcode::CLASS, {v, static_cast<int32_t>(m_code->AddNode(classNode)), k});
            }
            else
                CompileExpression(value, static_cast<uint32_t>(v));
            SetPosition(value);
            // The order of these tests matters: an accessor has its key in k whether or not it is
            // computed, and setsPrototype is looked at only for a property without a computed key.
            if (property.kind == PropertyKind::Getter)
                Emit(Opcode::DEFINE_GETTER, {reg, k, v});
            else if (property.kind == PropertyKind::Setter)
                Emit(Opcode::DEFINE_SETTER, {reg, k, v});
            else if (property.computedKey != nullptr)
                Emit(Opcode::DEFINE_COMPUTED, {reg, k, v});
            else if (property.setsPrototype)
                Emit(Opcode::SET_PROTOTYPE, {reg, v});
            else
                Emit(Opcode::DEFINE_PROPERTY, {reg, static_cast<int32_t>(m_code->AddName(property.name.Get())), v,
                                               static_cast<int32_t>(m_propertyCacheCount++)});
            RestoreRegisters(saved);
        }
    }

    // Compiles a unary operator into r. A minus on a literal is worked out here, `void` and
    // `delete` have their own sequences, and the others evaluate the operand and apply one
    // instruction.
    void BytecodeGenerator::CompileUnary(UnaryExpression* unary, uint32_t r)
    {
        const auto reg = static_cast<int32_t>(r);
        switch (unary->op)
        {
        case UnaryOperator::Minus:
            if (unary->argument->type == NodeType::NumberLiteral)
            {
                // `-5` becomes one LOAD_INTEGER. `-0` is no immediate and goes to the constant
                // table, where AddNumberConstant keeps it apart from 0. A minus on anything else
                // falls through to NEGATE.
                const double value = -static_cast<NumberLiteral*>(unary->argument)->value;
                int32_t integer = 0;
                if (IsInt32Number(value, integer))
                    Emit(Opcode::LOAD_INTEGER, {reg, integer});
                else
                    Emit(Opcode::LOAD_CONSTANT, {reg, static_cast<int32_t>(m_code->AddNumberConstant(value))});
                return;
            }
            [[fallthrough]];
        case UnaryOperator::Plus:
        case UnaryOperator::Not:
        case UnaryOperator::BitwiseNot:
        {
            const uint32_t value = ValueInRegister(unary->argument);
            SetPosition(unary);
            const Opcode opcode = unary->op == UnaryOperator::Minus  ? Opcode::NEGATE
                                  : unary->op == UnaryOperator::Plus ? Opcode::PLUS
                                  : unary->op == UnaryOperator::Not  ? Opcode::NOT
                                                                     : Opcode::BIT_NOT;
            Emit(opcode, {reg, static_cast<int32_t>(value)});
            return;
        }
        case UnaryOperator::Void:
            CompileForEffect(unary->argument);
            Emit(Opcode::LOAD_UNDEFINED, {reg});
            return;
        case UnaryOperator::TypeOf:
        {
            uint32_t value = 0;
            // Only a name with no binding known here takes this path, since only such a name can
            // turn out not to exist. The other names are read in the usual way.
            if (unary->argument->type == NodeType::Identifier &&
                Resolve(static_cast<Identifier*>(unary->argument)->name.Get()).place == NamePlace::Dynamic)
            {
                // An undeclared name gives "undefined" instead of failing.
                value = Allocate();
                SetPosition(unary->argument);
                Emit(Opcode::GET_NAME_FOR_TYPEOF,
                     {static_cast<int32_t>(value),
                      static_cast<int32_t>(m_code->AddName(static_cast<Identifier*>(unary->argument)->name.Get())),
                      static_cast<int32_t>(m_code->AddNameCache())});
            }
            else
                value = ValueInRegister(unary->argument);
            Emit(Opcode::TYPEOF, {reg, static_cast<int32_t>(value)});
            return;
        }
        case UnaryOperator::Delete:
            CompileDelete(unary, r);
            return;
        }
    }

    // Compiles `delete` by the form of its operand: a super property, a member, a member at the
    // end of an optional chain, a name, or anything else. Only the member and name forms can
    // remove something.
    void BytecodeGenerator::CompileDelete(UnaryExpression* unary, uint32_t r)
    {
        const auto reg = static_cast<int32_t>(r);
        Expression* argument = unary->argument;
        // Shared by the plain and the optional form. The object is already in a register. The
        // position is set again after a computed key, because compiling the key may have moved it
        // away from the delete itself.
        const auto deleteMember = [&](MemberExpression* member, uint32_t object) {
            SetPosition(unary);
            if (member->property == nullptr)
                Emit(Opcode::DELETE_PROPERTY, {reg, static_cast<int32_t>(object),
                                               static_cast<int32_t>(m_code->AddName(member->name.Get()))});
            else
            {
                const uint32_t key = ValueInRegister(member->property);
                SetPosition(unary);
                Emit(Opcode::DELETE_ELEMENT, {reg, static_cast<int32_t>(object), static_cast<int32_t>(key)});
            }
        };
        if (argument->type == NodeType::MemberExpression &&
            static_cast<MemberExpression*>(argument)->object->type == NodeType::SuperExpression)
        {
            SetPosition(unary);
            Emit(Opcode::EVALUATE, {reg, static_cast<int32_t>(m_code->AddNode(unary))});
        }
        else if (argument->type == NodeType::MemberExpression && !IsLeftToTreeWalk(argument))
        {
            auto* member = static_cast<MemberExpression*>(argument);
            const uint32_t first = NextRegister();
            // In `delete o[o = k]` the key overwrites `o`, so the object is protected against it.
            // A fixed name has a null property, which Protect passes over.
            uint32_t object = ValueInRegister(member->object);
            object = Protect(object, first, {member->property});
            deleteMember(member, object);
        }
        else if (argument->type == NodeType::OptionalChain && !IsLeftToTreeWalk(argument) &&
                 static_cast<OptionalChain*>(argument)->expression->type == NodeType::MemberExpression)
        {
            auto* member = static_cast<MemberExpression*>(static_cast<OptionalChain*>(argument)->expression);
            Label nullish;
            Label end;
            // The object gets a register of its own because it has to be tested and then used. A
            // `?.` further in jumps to the same label from inside CompileChainElement; the test
            // below is for the last link, as in `delete a?.b`. A nullish object skips the key and
            // the deletion, and the result is true.
            const uint32_t object = Allocate();
            CompileChainElement(member->object, object, &nullish);
            if (member->optional)
                EmitConditionalJump(Opcode::JUMP_IF_NULLISH, object, nullish);
            deleteMember(member, object);
            EmitJump(end);
            Bind(nullish);
            Emit(Opcode::LOAD_TRUE, {reg});
            Bind(end);
        }
        else if (argument->type == NodeType::Identifier)
        {
            auto* identifier = static_cast<Identifier*>(argument);
            // A name bound to a register or an environment cannot be deleted, so the answer false
            // is known now. A name found only at run time may be a deletable property, so
            // DELETE_NAME decides there.
            if (Resolve(identifier->name.Get()).place != NamePlace::Dynamic)
                Emit(Opcode::LOAD_FALSE, {reg});
            else
            {
                SetPosition(unary);
                Emit(Opcode::DELETE_NAME, {reg, static_cast<int32_t>(m_code->AddName(identifier->name.Get()))});
            }
        }
        else
        {
            // The operand is no reference, as in `delete f()`: it is evaluated for its effects and
            // the answer is true.
            CompileForEffect(argument);
            Emit(Opcode::LOAD_TRUE, {reg});
        }
    }

    // One operator whose left operand's value sits in `left`.
    void BytecodeGenerator::EmitBinaryWithLeft(BinaryExpression* binary, uint32_t r, uint32_t left)
    {
        // The caller must already have protected `left` against the right operand, which is
        // compiled here. An immediate right operand takes no register: `x + 1` becomes ADD_INTEGER
        // with r, left and 1.
        int32_t immediate = 0;
        if (HasIntegerForm(binary->op) && IsInt32Literal(binary->right, immediate))
        {
            SetPosition(binary);
            Emit(IntegerForm(binary->op), {static_cast<int32_t>(r), static_cast<int32_t>(left), immediate});
            return;
        }
        const uint32_t right = ValueInRegister(binary->right);
        SetPosition(binary);
        Emit(BinaryOpcode(binary->op), {static_cast<int32_t>(r), static_cast<int32_t>(left), static_cast<int32_t>(right)});
    }

    // In `a + b + c + d` the spine is the whole, then `a + b + c`, then `a + b`, so depth is 2 and
    // two registers are reserved. `a + b` goes to base + 1, adding `c` gives base, and adding `d`
    // gives r. As r is written only by the last operator, `a = b + c + a` can be compiled straight
    // into the register of `a`.
    void BytecodeGenerator::CompileBinary(BinaryExpression* binary, uint32_t r)
    {
        // A left-nested chain is compiled from its innermost operator out,
        // with the registers the nested form would use: operator i of the
        // chain writes the register its parent reads as left operand.
        core::Array<BinaryExpression*> spine;
        spine.PushBack(binary);
        Expression* inner = binary->left;
        // An inner operator left to the tree evaluator ends the walk and becomes a plain left
        // operand.
        while (inner->type == NodeType::BinaryExpression && !IsLeftToTreeWalk(inner))
        {
            spine.PushBack(static_cast<BinaryExpression*>(inner));
            inner = static_cast<BinaryExpression*>(inner)->left;
        }
        const uint32_t base = NextRegister();
        const auto depth = static_cast<uint32_t>(spine.Count() - 1);
        Allocate(depth);
        const auto targetOf = [&](uint32_t level) { return level == 0 ? r : base + level - 1; };

        BinaryExpression* innermost = spine[depth];
        int32_t immediate = 0;
        if (innermost->left->type == NodeType::PrivateName)
        {
            // `#x in o`: the brand test, the name resolved first.
            const uint32_t key = PrivateKeyInRegister(static_cast<PrivateName*>(innermost->left)->name);
            const uint32_t object = ValueInRegister(innermost->right);
            SetPosition(innermost);
            Emit(Opcode::HAS_PRIVATE, {static_cast<int32_t>(targetOf(depth)), static_cast<int32_t>(key),
                                       static_cast<int32_t>(object)});
        }
        else if (HasIntegerForm(innermost->op) && IsInt32Literal(innermost->right, immediate))
        {
            // A literal on the right cannot write a variable, so the left operand may stay in the
            // variable's register.
            const uint32_t left = ValueInRegister(innermost->left);
            EmitBinaryWithLeft(innermost, targetOf(depth), left);
        }
        else
        {
            // Taken after the chain's registers are reserved, so that only the operand's own
            // temporaries count as such for Protect.
            const uint32_t first = NextRegister();
            uint32_t left = ValueInRegister(innermost->left);
            left = Protect(left, first, {innermost->right});
            EmitBinaryWithLeft(innermost, targetOf(depth), left);
        }
        for (uint32_t level = depth; level-- > 0;)
        {
            // Frees the inner operators' registers and their right operands' temporaries but keeps
            // base + level, which holds the left operand for this operator. Being a temporary, it
            // needs no Protect against the right operand.
            RestoreRegisters(base + level + 1);
            EmitBinaryWithLeft(spine[level], targetOf(level), base + level);
        }
        RestoreRegisters(base);
    }

    // Compiles `++` and `--`; r is the result register, or -1 if the result is not wanted. A
    // variable in a register is stepped in place, while other targets are read, converted, stepped
    // and stored back.
    void BytecodeGenerator::CompileUpdate(UpdateExpression* update, int32_t r)
    {
        const Opcode step = update->increment ? Opcode::INCREMENT : Opcode::DECREMENT;
        const Opcode postStep = update->increment ? Opcode::POST_INCREMENT : Opcode::POST_DECREMENT;
        Expression* target = update->argument;
        if (target->type == NodeType::Identifier)
        {
            auto* identifier = static_cast<Identifier*>(target);
            const ResolvedName resolved = Resolve(identifier->name.Get());
            const ScopeBinding* binding = resolved.binding;
            // The short form skips AssignName, so it is limited to bindings that may simply be
            // overwritten: not immutable, not one whose writes are ignored in sloppy code, and
            // known to be initialised.
            if (resolved.place == NamePlace::Register && !binding->isImmutable && !binding->sloppyWritesIgnored &&
                IsKnownInitialised(binding))
            {
                const int32_t own = binding->registerIndex;
                // With no result wanted, prefix and postfix are the same. A prefix result is the
                // new value, which is copied from the variable after the step.
                if (r < 0 || update->prefix)
                {
                    SetPosition(update);
                    Emit(step, {own, own});
                    if (r >= 0 && r != own)
                        Emit(Opcode::MOVE, {r, own});
                }
                else if (r != own)
                {
                    SetPosition(update);
                    Emit(postStep, {r, own});
                }
                else
                {
                    // The result register is the variable itself, and the old value has to win.
                    // With 5 in it, t takes 5, the variable becomes 6, and the MOVE puts 5 back.
                    const auto t = static_cast<int32_t>(Allocate());
                    SetPosition(update);
                    Emit(postStep, {t, own});
                    Emit(Opcode::MOVE, {r, t});
                }
                return;
            }
            int32_t reference = -1;
            if (resolved.place == NamePlace::Dynamic && m_record.insideWith)
            {
                // Inside `with`, the place the name stands for is settled before the value is
                // read, so that the later store goes there even if the code run in between changes
                // the object. In all other cases -1 is passed to AssignName.
                reference = static_cast<int32_t>(Allocate());
                Emit(Opcode::RESOLVE_NAME, {reference, static_cast<int32_t>(m_code->AddName(identifier->name.Get()))});
            }
            // The old and the new value are kept apart because a postfix result is the old one
            // after conversion: with the string "5" in `s`, `s++` gives the number 5 and stores 6.
            const uint32_t old = Allocate(2);
            const uint32_t updated = old + 1;
            SetPosition(target);
            LoadName(identifier->name, resolved, old);
            SetPosition(update);
            Emit(Opcode::TO_NUMERIC, {static_cast<int32_t>(old), static_cast<int32_t>(old)});
            Emit(step, {static_cast<int32_t>(updated), static_cast<int32_t>(old)});
            AssignName(identifier->name, resolved, updated, reference);
            if (r >= 0)
                Emit(Opcode::MOVE, {r, static_cast<int32_t>(update->prefix ? updated : old)});
            return;
        }
        if (target->type != NodeType::MemberExpression)
        {
            if (r >= 0)
            {
                SetPosition(update);
                Emit(Opcode::EVALUATE, {r, static_cast<int32_t>(m_code->AddNode(update))});
            }
            return;
        }
        auto* member = static_cast<MemberExpression*>(target);
        // The object is compiled into a temporary of its own, so a key expression that assigns to
        // the variable it came from cannot disturb it, and no Protect is needed.
        const uint32_t o = Allocate();
        CompileExpression(member->object, o);
        // Three registers in a row: the old value, the new value and the key. The key's is used
        // only for private and computed members.
        const uint32_t old = Allocate(3);
        const auto oldReg = static_cast<int32_t>(old);
        const int32_t updated = oldReg + 1;
        const int32_t k = oldReg + 2;
        if (member->isPrivate)
        {
            PrivateKeyInRegister(member->name, k);
            SetPosition(member);
            Emit(Opcode::GET_PRIVATE, {oldReg, static_cast<int32_t>(o), k});
        }
        else if (member->property == nullptr)
        {
            SetPosition(member);
            Emit(Opcode::GET_PROPERTY, {oldReg, static_cast<int32_t>(o),
                                        static_cast<int32_t>(m_code->AddName(member->name.Get())),
                                        static_cast<int32_t>(m_propertyCacheCount++)});
        }
        else
        {
            CompileExpression(member->property, static_cast<uint32_t>(k));
            SetPosition(member);
            // The key is settled once and both the read and the write use the result, so a key
            // object with a toString method is converted a single time in `o[k]++`.
            Emit(Opcode::SETTLE_KEY, {k, static_cast<int32_t>(o), k});
            Emit(Opcode::GET_ELEMENT, {oldReg, static_cast<int32_t>(o), k});
        }
        SetPosition(update);
        Emit(Opcode::TO_NUMERIC, {oldReg, oldReg});
        Emit(step, {updated, oldReg});
        // The write repeats the form of the read. For a fixed name it takes a new property cache
        // number, so the load and the store do not share a record.
        if (member->isPrivate)
            Emit(Opcode::SET_PRIVATE, {static_cast<int32_t>(o), k, updated});
        else if (member->property == nullptr)
            Emit(Opcode::SET_PROPERTY, {static_cast<int32_t>(o), static_cast<int32_t>(m_code->AddName(member->name.Get())),
                                        updated, static_cast<int32_t>(m_propertyCacheCount++)});
        else
            Emit(Opcode::SET_ELEMENT, {static_cast<int32_t>(o), k, updated});
        if (r >= 0)
            Emit(Opcode::MOVE, {r, update->prefix ? updated : oldReg});
    }

    // Compiles plain, compound (`+=`) and logical (`&&=`) assignments to a name or a member, and
    // plain ones to a pattern. The assigned value ends in r, or nowhere in particular when r is
    // -1. The target's object and key are evaluated before the value, as the source order asks.
    void BytecodeGenerator::CompileAssignment(AssignmentExpression* assignment, int32_t r)
    {
        Expression* target = assignment->target;
        Expression* value = assignment->value;
        if (assignment->kind == AssignmentKind::Plain && IsPattern(target))
        {
            const uint32_t v = ValueInRegister(value);
            SetPosition(assignment);
            CompileDestructuring(target, v, false);
            if (r >= 0 && r != static_cast<int32_t>(v))
                Emit(Opcode::MOVE, {r, static_cast<int32_t>(v)});
            return;
        }
        const Opcode logicalJump = assignment->logicalOp == LogicalOperator::And ? Opcode::JUMP_IF_FALSE
                                   : assignment->logicalOp == LogicalOperator::Or ? Opcode::JUMP_IF_TRUE
                                                                                  : Opcode::JUMP_IF_NOT_NULLISH;
        if (target->type == NodeType::Identifier)
        {
            auto* identifier = static_cast<Identifier*>(target);
            const ResolvedName resolved = Resolve(identifier->name.Get());
            const ScopeBinding* binding = resolved.binding;
            int32_t reference = -1;
            if (resolved.place == NamePlace::Dynamic && m_record.insideWith)
            {
                // As in CompileUpdate, the target inside `with` is settled first, here before the
                // right side runs, which may add or remove the property that the name stands for.
                reference = static_cast<int32_t>(Allocate());
                Emit(Opcode::RESOLVE_NAME, {reference, static_cast<int32_t>(m_code->AddName(identifier->name.Get()))});
            }
            // Whether the variable's register may be written directly. If any of these fails, the
            // store has to go through AssignName.
            const bool writableRegister = resolved.place == NamePlace::Register && !binding->isImmutable &&
                                          !binding->sloppyWritesIgnored && IsKnownInitialised(binding);
            uint32_t m = 0;
            if (assignment->kind == AssignmentKind::Plain)
            {
                // The value is produced in the variable itself and no store follows. Values that
                // write their target too early, as `a = [a]` would, go through a register found by
                // ValueInRegister and are then assigned.
                if (writableRegister && CanTargetDirectly(value))
                {
                    m = static_cast<uint32_t>(binding->registerIndex);
                    CompileExpression(value, m);
                }
                else
                {
                    m = ValueInRegister(value);
                    SetPosition(assignment);
                    AssignName(identifier->name, resolved, m, reference);
                }
            }
            else
            {
                // `a += b` can work in the variable's register as long as the right side leaves it
                // alone. `a += (a = 1)` needs the old `a` as its left operand, so there the old
                // value is first loaded into a temporary. Logical assignments use a temporary in
                // every case.
                if (writableRegister && assignment->kind == AssignmentKind::Compound &&
                    !MayWriteRegister(value, binding->registerIndex))
                    m = static_cast<uint32_t>(binding->registerIndex);
                else
                {
                    m = Allocate();
                    SetPosition(target);
                    LoadName(identifier->name, resolved, m);
                }
                // True when the operator's result is already in the variable, so that the
                // AssignName below is left out.
                const bool inPlace = resolved.place == NamePlace::Register &&
                                     static_cast<int32_t>(m) == binding->registerIndex;
                if (assignment->kind == AssignmentKind::Logical)
                {
                    Label end;
                    // When the old value decides, both the right side and the store are skipped,
                    // so nothing is written. In either case m holds the result: the old value
                    // after a jump, the new one otherwise.
                    EmitConditionalJump(logicalJump, m, end);
                    CompileExpression(value, m);
                    SetPosition(assignment);
                    AssignName(identifier->name, resolved, m, reference);
                    Bind(end);
                }
                else
                {
                    int32_t immediate = 0;
                    // `x += 1` becomes one ADD_INTEGER on m, with no register for the literal.
                    if (HasIntegerForm(assignment->binaryOp) && IsInt32Literal(value, immediate))
                    {
                        SetPosition(assignment);
                        Emit(IntegerForm(assignment->binaryOp),
                             {static_cast<int32_t>(m), static_cast<int32_t>(m), immediate});
                    }
                    else
                    {
                        const uint32_t operand = ValueInRegister(value);
                        SetPosition(assignment);
                        Emit(BinaryOpcode(assignment->binaryOp),
                             {static_cast<int32_t>(m), static_cast<int32_t>(m), static_cast<int32_t>(operand)});
                    }
                    if (!inPlace)
                        AssignName(identifier->name, resolved, m, reference);
                }
            }
            // m may be the variable's own register or the one where the value was found; a copy is
            // made only if the result is wanted elsewhere.
            if (r >= 0 && r != static_cast<int32_t>(m))
                Emit(Opcode::MOVE, {r, static_cast<int32_t>(m)});
            return;
        }
        if (target->type != NodeType::MemberExpression)
        {
            // Scope analysis left call targets to the tree evaluator; nothing
            // else reaches here after a successful parse.
            const uint32_t t = r >= 0 ? static_cast<uint32_t>(r) : Allocate();
            SetPosition(assignment);
            Emit(Opcode::EVALUATE, {static_cast<int32_t>(t), static_cast<int32_t>(m_code->AddNode(assignment))});
            return;
        }
        auto* member = static_cast<MemberExpression*>(target);
        // The object and key are used by the store after the value has run, so both must survive
        // it. In `o[i] = (i = 2)` the key's old `i` is copied before the value is compiled; the
        // object is protected against the key expression as well.
        const uint32_t first = NextRegister();
        uint32_t o = ValueInRegister(member->object);
        o = Protect(o, first, {member->property, value});
        int32_t k = -1;
        if (member->isPrivate)
            k = static_cast<int32_t>(PrivateKeyInRegister(member->name));
        else if (member->property != nullptr)
        {
            k = static_cast<int32_t>(ValueInRegister(member->property));
            k = static_cast<int32_t>(Protect(static_cast<uint32_t>(k), first, {value}));
        }
        const int32_t nameIndex =
            member->property == nullptr ? static_cast<int32_t>(m_code->AddName(member->name.Get())) : -1;
        // Emits the store for whichever form the target has. The cache number is taken when this
        // is called, so in `o.x += 1` the write gets a different one from the read. The position
        // is set anew, as compiling the value may have changed it.
        const auto store = [&](uint32_t from) {
            SetPosition(assignment);
            if (member->isPrivate)
                Emit(Opcode::SET_PRIVATE, {static_cast<int32_t>(o), k, static_cast<int32_t>(from)});
            else if (member->property == nullptr)
                Emit(Opcode::SET_PROPERTY, {static_cast<int32_t>(o), nameIndex, static_cast<int32_t>(from),
                                            static_cast<int32_t>(m_propertyCacheCount++)});
            else
                Emit(Opcode::SET_ELEMENT, {static_cast<int32_t>(o), k, static_cast<int32_t>(from)});
        };
        if (assignment->kind == AssignmentKind::Plain)
        {
            const uint32_t v = ValueInRegister(value);
            // The value stays in v after the store and is also the result of the whole expression.
            store(v);
            if (r >= 0 && r != static_cast<int32_t>(v))
                Emit(Opcode::MOVE, {r, static_cast<int32_t>(v)});
            return;
        }
        // Holds the property's current value, then the result of the operator, which is stored and
        // becomes the value of the expression.
        const uint32_t p = Allocate();
        if (member->isPrivate)
        {
            SetPosition(member);
            Emit(Opcode::GET_PRIVATE, {static_cast<int32_t>(p), static_cast<int32_t>(o), k});
        }
        else if (member->property == nullptr)
        {
            SetPosition(member);
            Emit(Opcode::GET_PROPERTY, {static_cast<int32_t>(p), static_cast<int32_t>(o), nameIndex,
                                        static_cast<int32_t>(m_propertyCacheCount++)});
        }
        else
        {
            // The settled key gets a new register, because k may still be the register of a
            // variable, which must not be overwritten by the converted key. From here on k names
            // the settled one, so the store uses the same key as the read.
            const auto q = static_cast<int32_t>(Allocate());
            SetPosition(member);
            Emit(Opcode::SETTLE_KEY, {q, static_cast<int32_t>(o), k});
            Emit(Opcode::GET_ELEMENT, {static_cast<int32_t>(p), static_cast<int32_t>(o), q});
            k = q;
        }
        Label end;
        if (assignment->kind == AssignmentKind::Logical)
        {
            // The jump goes past the store below, so a logical assignment that stops early never
            // writes the property and sets off no setter. p then still holds the old value as the
            // result.
            EmitConditionalJump(logicalJump, p, end);
            CompileExpression(value, p);
        }
        else
        {
            int32_t immediate = 0;
            if (HasIntegerForm(assignment->binaryOp) && IsInt32Literal(value, immediate))
                Emit(IntegerForm(assignment->binaryOp), {static_cast<int32_t>(p), static_cast<int32_t>(p), immediate});
            else
            {
                const uint32_t operand = ValueInRegister(value);
                SetPosition(assignment);
                Emit(BinaryOpcode(assignment->binaryOp),
                     {static_cast<int32_t>(p), static_cast<int32_t>(p), static_cast<int32_t>(operand)});
            }
        }
        store(p);
        // Bound after the store and before the copy to r, so that both ways deliver the result.
        // For a compound assignment nothing jumps here.
        Bind(end);
        if (r >= 0)
            Emit(Opcode::MOVE, {r, static_cast<int32_t>(p)});
    }

    // Compiles one inner part of an optional chain and hands the chain's label down, so that a
    // `?.` inside it can leave the whole chain. An expression that is neither a member nor a call
    // begins no link, so it goes to CompileExpression without the label.
    void BytecodeGenerator::CompileChainElement(Expression* expression, uint32_t r, Label* shortCircuit)
    {
        CheckStack();
        if (IsLeftToTreeWalk(expression))
        {
            SetPosition(expression);
            Emit(Opcode::EVALUATE, {static_cast<int32_t>(r), static_cast<int32_t>(m_code->AddNode(expression))});
        }
        else if (expression->type == NodeType::MemberExpression)
        {
            const uint32_t saved = NextRegister();
            CompilePropertyRead(static_cast<MemberExpression*>(expression), r, shortCircuit, -1);
            RestoreRegisters(saved);
        }
        else if (expression->type == NodeType::CallExpression)
        {
            const uint32_t saved = NextRegister();
            CompileCall(static_cast<CallExpression*>(expression), r, shortCircuit);
            RestoreRegisters(saved);
        }
        else
            CompileExpression(expression, r);
    }

    // Gives the register with the object that the innermost link reads. A member or call gets a
    // new temporary, which later code cannot overwrite; anything else may be a variable's register
    // and is protected against the expressions in `later`.
    uint32_t BytecodeGenerator::CompileChainObject(Expression* object, Label* shortCircuit,
                                                   std::initializer_list<const Expression*> later)
    {
        if (IsCallOrMember(object))
        {
            const uint32_t t = Allocate();
            CompileChainElement(object, t, shortCircuit);
            return t;
        }
        const uint32_t first = NextRegister();
        const uint32_t reg = ValueInRegister(object);
        return Protect(reg, first, later);
    }

    // One member access whose object's value sits in `object`.
    void BytecodeGenerator::EmitPropertyReadWithObject(MemberExpression* member, uint32_t r, uint32_t object,
                                                       Label* shortCircuit)
    {
        // The check comes before the key, so in `a?.[f()]` a nullish `a` means that `f` is not
        // called. The object must be in place already, and without a label no check is made.
        if (member->optional && shortCircuit != nullptr)
            EmitConditionalJump(Opcode::JUMP_IF_NULLISH, object, *shortCircuit);
        if (member->isPrivate)
        {
            const uint32_t key = PrivateKeyInRegister(member->name);
            SetPosition(member);
            Emit(Opcode::GET_PRIVATE, {static_cast<int32_t>(r), static_cast<int32_t>(object), static_cast<int32_t>(key)});
        }
        else if (member->property == nullptr)
        {
            SetPosition(member);
            Emit(Opcode::GET_PROPERTY, {static_cast<int32_t>(r), static_cast<int32_t>(object),
                                        static_cast<int32_t>(m_code->AddName(member->name.Get())),
                                        static_cast<int32_t>(m_propertyCacheCount++)});
        }
        else
        {
            const uint32_t key = ValueInRegister(member->property);
            SetPosition(member);
            Emit(Opcode::GET_ELEMENT,
                 {static_cast<int32_t>(r), static_cast<int32_t>(object), static_cast<int32_t>(key)});
        }
    }

    // Puts the key that a private name stands for into a register: the one given as `into`, or a
    // new temporary when that is negative. The private read, write and `in` instructions all take
    // their key from such a register.
    uint32_t BytecodeGenerator::PrivateKeyInRegister(const StringRef& name, int32_t into)
    {
        // The class's private names live in its environment; code the
        // generator cannot place it in (eval code, functions left to the
        // tree evaluator around it) finds them at run time.
        const uint32_t key = into >= 0 ? static_cast<uint32_t>(into) : Allocate();
        const ResolvedName resolved = Resolve(name.Get());
        const auto nameIndex = static_cast<int32_t>(m_code->AddName(name.Get()));
        // A name found in a scope is loaded by its depth and slot. Any other place is answered by
        // a lookup by name at run time.
        if (resolved.place == NamePlace::Scoped)
            Emit(Opcode::GET_SCOPED,
                 {static_cast<int32_t>(key), static_cast<int32_t>(resolved.depth), resolved.slot, nameIndex});
        else
            Emit(Opcode::RESOLVE_PRIVATE_NAME, {static_cast<int32_t>(key), nameIndex});
        return key;
    }

    void BytecodeGenerator::CompilePropertyRead(MemberExpression* member, uint32_t r, Label* shortCircuit,
                                                int32_t objectRegister)
    {
        // With an object register given, the object is left there as well as the property in r.
        // CompileCallLink needs both, since the object becomes `this` of the call. With -1 the
        // member is compiled as an ordinary chain and the object is not kept.
        if (objectRegister >= 0)
        {
            const auto object = static_cast<uint32_t>(objectRegister);
            CompileChainElement(member->object, object, shortCircuit);
            EmitPropertyReadWithObject(member, r, object, shortCircuit);
            return;
        }
        CompileChain(member, r, shortCircuit);
    }

    // Evaluates all the arguments and returns one register: the first of a consecutive run or,
    // with `spread` set to true, the one holding an array of them. The caller picks its
    // instruction by that flag.
    uint32_t BytecodeGenerator::CompileArguments(const core::Array<Expression*>& arguments, bool& spread)
    {
        spread = HasSpread(arguments);
        if (spread)
        {
            const uint32_t a = Allocate();
            Emit(Opcode::NEW_ARRAY, {static_cast<int32_t>(a), static_cast<int32_t>(arguments.Count())});
            for (Expression* argument : arguments)
            {
                // The array itself lies below this mark and stays; only the temporaries of the
                // single argument are released.
                const uint32_t saved = NextRegister();
                if (argument->type == NodeType::SpreadElement)
                {
                    const uint32_t value = ValueInRegister(static_cast<SpreadElement*>(argument)->argument);
                    SetPosition(argument);
                    Emit(Opcode::ARRAY_SPREAD, {static_cast<int32_t>(a), static_cast<int32_t>(value)});
                }
                else
                {
                    const uint32_t value = ValueInRegister(argument);
                    Emit(Opcode::ARRAY_APPEND, {static_cast<int32_t>(a), static_cast<int32_t>(value)});
                }
                RestoreRegisters(saved);
            }
            return a;
        }
        // The whole run is reserved before any argument is compiled, so temporaries land above it
        // and the run has no gaps. Each argument is written into its slot in turn, so `f(a, b, c,
        // a = 2)` passes the old `a` first without any Protect.
        const uint32_t first = Allocate(static_cast<uint32_t>(arguments.Count()));
        for (uint64_t i = 0; i < arguments.Count(); ++i)
            CompileExpression(arguments[i], first + static_cast<uint32_t>(i));
        return first;
    }

    // Gives one argument where it already lies, if it can stay there. It is protected against all
    // the arguments after it: in `f(a, a = 2)` the first would otherwise be read from the variable
    // after the second has changed it. The arguments must be asked for in order.
    uint32_t BytecodeGenerator::ArgumentInRegister(const core::Array<Expression*>& arguments, uint64_t index,
                                                   uint32_t firstTemporary)
    {
        uint32_t reg = ValueInRegister(arguments[index]);
        for (uint64_t later = index + 1; later < arguments.Count(); ++later)
            reg = Protect(reg, firstTemporary, {arguments[later]});
        return reg;
    }

    void BytecodeGenerator::EmitCallWithRegisters(Opcode opcode, uint32_t r, uint32_t f, int32_t t,
                                                  const uint32_t* registers, uint32_t count)
    {
        // The instruction has three argument operands whatever the count, so the unused ones are
        // -1. The count must not exceed 3, or the copy below would run past the array.
        int32_t operands[3] = {-1, -1, -1};
        for (uint32_t i = 0; i < count; ++i)
            operands[i] = static_cast<int32_t>(registers[i]);
        Emit(opcode, {static_cast<int32_t>(r), static_cast<int32_t>(f), t, static_cast<int32_t>(count), operands[0],
                      operands[1], operands[2]});
    }

    // A method call whose object's value sits in t: the function read from
    // it, then the arguments and the call.
    void BytecodeGenerator::EmitMethodCallWithObject(CallExpression* call, uint32_t r, uint32_t t, uint32_t first,
                                                     bool intrinsic, Label* shortCircuit)
    {
        auto* member = static_cast<MemberExpression*>(call->callee);
        // For `o?.m(x)` the test of the object comes before the method is read and before the
        // arguments, so a nullish object skips all of it.
        if (member->optional && shortCircuit != nullptr)
            EmitConditionalJump(Opcode::JUMP_IF_NULLISH, t, *shortCircuit);
        // The function gets its own register because t has to stay as it is: it is passed on as
        // `this`. The caller must have protected t against the key and the arguments unless it is
        // a temporary.
        const uint32_t f = Allocate();
        if (member->isPrivate)
        {
            const uint32_t key = PrivateKeyInRegister(member->name);
            SetPosition(member);
            Emit(Opcode::GET_PRIVATE, {static_cast<int32_t>(f), static_cast<int32_t>(t), static_cast<int32_t>(key)});
        }
        else if (member->property == nullptr)
        {
            SetPosition(member);
            Emit(Opcode::GET_PROPERTY, {static_cast<int32_t>(f), static_cast<int32_t>(t),
                                        static_cast<int32_t>(m_code->AddName(member->name.Get())),
                                        static_cast<int32_t>(m_propertyCacheCount++)});
        }
        else
        {
            const uint32_t key = ValueInRegister(member->property);
            SetPosition(member);
            Emit(Opcode::GET_ELEMENT, {static_cast<int32_t>(f), static_cast<int32_t>(t), static_cast<int32_t>(key)});
        }
        EmitCallTail(call, r, f, static_cast<int32_t>(t), intrinsic, first, shortCircuit);
    }

    // The next link inward of a member or call chain whose value the link
    // reads from a new register, or null when the link's inner part is not
    // itself such a link.
    Expression* BytecodeGenerator::ChainLinkInward(Expression* link) const noexcept
    {
        // A link left to the tree evaluator ends the chain, as its inner parts are evaluated along
        // with it.
        const auto continues = [](Expression* inner) {
            return IsCallOrMember(inner) && !IsLeftToTreeWalk(inner) ? inner : nullptr;
        };
        if (link->type == NodeType::MemberExpression)
            return continues(static_cast<MemberExpression*>(link)->object);
        auto* call = static_cast<CallExpression*>(link);
        Expression* callee = call->callee;
        // A method call and the member it calls through count as one link, so for `a.b().c()` the
        // next one inward is the call `a.b()`, not the read of `c`.
        if (callee->type == NodeType::MemberExpression && !IsLeftToTreeWalk(callee))
            return continues(static_cast<MemberExpression*>(callee)->object);
        // The form `f()()`, where the result of one call is called directly. A callee of any other
        // kind is compiled in place by CompileCallLink.
        if (callee->type == NodeType::CallExpression)
            return continues(callee);
        return nullptr;
    }

    // Member and call chains are compiled from their innermost link out:
    // link i writes the register its parent link reads, as the nested form
    // would, so a long chain needs no recursion.
    void BytecodeGenerator::CompileCall(CallExpression* call, uint32_t r, Label* shortCircuit)
    {
        CompileChain(call, r, shortCircuit);
    }

    // For `a.b.c()` the spine holds the call, then the read `a.b`, so depth is 1 and one register
    // is reserved. `a.b` is written to base, and the call then reads `c` from base, passes base as
    // `this` and puts its result in r. The register scheme is that of CompileBinary: r is written
    // by the outermost link.
    void BytecodeGenerator::CompileChain(Expression* top, uint32_t r, Label* shortCircuit)
    {
        core::Array<Expression*> spine;
        spine.PushBack(top);
        for (Expression* inner = ChainLinkInward(top); inner != nullptr; inner = ChainLinkInward(inner))
            spine.PushBack(inner);
        const uint32_t base = NextRegister();
        const auto depth = static_cast<uint32_t>(spine.Count() - 1);
        Allocate(depth);
        const auto targetOf = [&](uint32_t level) { return level == 0 ? r : base + level - 1; };
        Expression* innermost = spine[depth];
        if (innermost->type == NodeType::MemberExpression)
        {
            auto* member = static_cast<MemberExpression*>(innermost);
            // Only the innermost link has an object that may be a variable, so it alone needs
            // protection from its key; the outer links read theirs from a temporary.
            const uint32_t object = CompileChainObject(member->object, shortCircuit, {member->property});
            EmitPropertyReadWithObject(member, targetOf(depth), object, shortCircuit);
        }
        else
            CompileCallLink(static_cast<CallExpression*>(innermost), targetOf(depth), shortCircuit);
        for (uint32_t level = depth; level-- > 0;)
        {
            // Keeps the inner link's value in base + level and frees everything above it before
            // this link takes registers.
            RestoreRegisters(base + level + 1);
            const uint32_t inner = base + level;
            Expression* link = spine[level];
            // The three forms a further link can take: a member read from the inner value, a call
            // of the inner value itself, which has no `this` and so passes -1, and a method call
            // with the inner value as its object. In the calls, `inner` is also the first
            // temporary, so variables below it are still protected when used as arguments.
            if (link->type == NodeType::MemberExpression)
                EmitPropertyReadWithObject(static_cast<MemberExpression*>(link), targetOf(level), inner, shortCircuit);
            else if (static_cast<CallExpression*>(link)->callee->type == NodeType::CallExpression)
                EmitCallTail(static_cast<CallExpression*>(link), targetOf(level), inner, -1, false, inner,
                             shortCircuit);
            else
            {
                auto* call = static_cast<CallExpression*>(link);
                EmitMethodCallWithObject(call, targetOf(level), inner, inner, IsIntrinsicCall(call), shortCircuit);
            }
        }
        RestoreRegisters(base);
    }

    // Whether the call's name is one that CALL_INTRINSIC handles. The test is by name alone, since
    // what the name will hold is not known until the code runs; the instruction is therefore still
    // given the function and `this`. The limit of three arguments is the number of its argument
    // operands.
    bool BytecodeGenerator::IsIntrinsicCall(CallExpression* call) const
    {
        Expression* callee = call->callee;
        if (call->arguments.Count() > 3 || HasSpread(call->arguments))
            return false;
        if (callee->type == NodeType::MemberExpression && !IsLeftToTreeWalk(callee))
        {
            const auto* member = static_cast<const MemberExpression*>(callee);
            if (member->property != nullptr)
                return false;
            const core::String name = member->name->ToUtf8();
            return FindIntrinsicName(core::StringView(name.Data(), name.Data() + name.Length()), true) >=
                   static_cast<int32_t>(FirstIntrinsicMethodName);
        }
        if (callee->type == NodeType::Identifier)
        {
            const auto* identifier = static_cast<const Identifier*>(callee);
            // A name with a binding of the program's own is no global function, even if it is
            // spelled like one.
            if (Resolve(identifier->name.Get()).place != NamePlace::Dynamic)
                return false;
            const core::String name = identifier->name->ToUtf8();
            const int32_t entry = FindIntrinsicName(core::StringView(name.Data(), name.Data() + name.Length()), false);
            // Method names and plain function names share one numbering, split at
            // FirstIntrinsicMethodName. The plain ones lie below it, the methods from it on, as
            // the test for members above shows.
            return entry >= 0 && entry < static_cast<int32_t>(FirstIntrinsicMethodName);
        }
        return false;
    }

    // One call whose callee is compiled in place (not a further chain link).
    void BytecodeGenerator::CompileCallLink(CallExpression* call, uint32_t r, Label* shortCircuit)
    {
        Expression* callee = call->callee;
        const uint32_t first = NextRegister();
        // In the built-ins script a call of an unbound name can stand for an operation of the
        // engine. CompileBuiltinsCall emits nothing when it answers false, so the call can then be
        // compiled below in the ordinary way.
        if (m_analysis.isBuiltinsScript && !call->optional && callee->type == NodeType::Identifier &&
            Resolve(static_cast<Identifier*>(callee)->name.Get()).place == NamePlace::Dynamic &&
            CompileBuiltinsCall(call, r))
            return;

        const bool intrinsic = IsIntrinsicCall(call);

        uint32_t f = 0;
        int32_t thisRegister = -1;
        if (callee->type == NodeType::MemberExpression && !IsLeftToTreeWalk(callee))
        {
            auto* member = static_cast<MemberExpression*>(callee);
            uint32_t t = 0;
            if (IsCallOrMember(member->object))
            {
                // A member or call as the object goes to a temporary and takes the chain's label
                // along, so a `?.` inside it can still skip this call.
                t = Allocate();
                CompileChainElement(member->object, t, shortCircuit);
            }
            else
            {
                // The object is read again as `this` after the key and all the arguments have run.
                // In `o.m(o = null)` it must still be the old object, so a variable's register is
                // copied if any of them may write it.
                t = ValueInRegister(member->object);
                t = Protect(t, first, {member->property});
                for (const Expression* argument : call->arguments)
                    t = Protect(t, first, {argument});
            }
            EmitMethodCallWithObject(call, r, t, first, intrinsic, shortCircuit);
            return;
        }
        else if (callee->type == NodeType::Identifier &&
                 Resolve(static_cast<Identifier*>(callee)->name.Get()).place != NamePlace::Dynamic)
        {
            // The function is a variable whose place is known, and no `this` goes with it. It is
            // protected because the arguments run before the call: `f(f = g)` must call the old
            // `f`.
            f = ValueInRegister(callee);
            for (const Expression* argument : call->arguments)
                f = Protect(f, first, {argument});
        }
        else if (callee->type == NodeType::Identifier)
        {
            // One lookup fills both registers, because a name found through a `with` object is
            // called with that object as `this`. The arguments come later, and both values are
            // already in temporaries.
            const uint32_t t = Allocate(2);
            f = t + 1;
            SetPosition(callee);
            Emit(Opcode::GET_NAME_FOR_CALL,
                 {static_cast<int32_t>(f), static_cast<int32_t>(t),
                  static_cast<int32_t>(m_code->AddName(static_cast<Identifier*>(callee)->name.Get())),
                  static_cast<int32_t>(m_code->AddNameCache())});
            thisRegister = static_cast<int32_t>(t);
        }
        else if (callee->type == NodeType::OptionalChain && !IsLeftToTreeWalk(callee) &&
                 static_cast<OptionalChain*>(callee)->expression->type == NodeType::MemberExpression)
        {
            const uint32_t t = Allocate(2);
            f = t + 1;
            // The callee is a finished optional chain, as in `(a?.b)()`, with labels of its own: a
            // nullish `a` makes the function undefined but does not skip the call. Both registers
            // are set on that way, since the call instruction reads both.
            Label nullish;
            Label end;
            CompilePropertyRead(static_cast<MemberExpression*>(static_cast<OptionalChain*>(callee)->expression), f,
                                &nullish, static_cast<int32_t>(t));
            EmitJump(end);
            Bind(nullish);
            Emit(Opcode::LOAD_UNDEFINED, {static_cast<int32_t>(f)});
            Emit(Opcode::LOAD_UNDEFINED, {static_cast<int32_t>(t)});
            Bind(end);
            thisRegister = static_cast<int32_t>(t);
        }
        else
        {
            // Any other callee, such as a function expression, is evaluated into a temporary, and
            // thisRegister stays -1 for no `this`.
            f = Allocate();
            CompileChainElement(callee, f, shortCircuit);
        }
        EmitCallTail(call, r, f, thisRegister, intrinsic, first, shortCircuit);
    }

    // The rest of a call once its function sits in f: the optional check,
    // the arguments and the call instruction.
    void BytecodeGenerator::EmitCallTail(CallExpression* call, uint32_t r, uint32_t f, int32_t thisRegister,
                                         bool intrinsic, uint32_t first, Label* shortCircuit)
    {
        const uint64_t argumentCount = call->arguments.Count();
        const bool spread = HasSpread(call->arguments);
        // In `f?.(x)` the function is tested before any argument is evaluated, so a nullish one
        // leaves the chain with no effects from the arguments.
        if (call->optional && shortCircuit != nullptr)
            EmitConditionalJump(Opcode::JUMP_IF_NULLISH, f, *shortCircuit);

        // Up to three arguments may stay in the registers where they already are, which saves
        // copying variables into a run. A call without arguments takes this way only if it is
        // intrinsic, because the plain CALL below would read registers[0] as the start of its run.
        if (!spread && argumentCount <= 3 && (intrinsic || argumentCount >= 1))
        {
            uint32_t registers[3] = {};
            bool consecutive = true;
            for (uint64_t i = 0; i < argumentCount; ++i)
            {
                registers[i] = ArgumentInRegister(call->arguments, i, first);
                // With `a` in register 3 and `b` in 4, `f(a, b)` is a CALL with start 3 and count
                // 2. With `b` in 7 the run is broken and CALL_REGISTERS lists both. A single
                // argument always counts as consecutive.
                if (i > 0 && registers[i] != registers[i - 1] + 1)
                    consecutive = false;
            }
            SetPosition(call);
            if (intrinsic)
                EmitCallWithRegisters(Opcode::CALL_INTRINSIC, r, f, thisRegister, registers,
                                      static_cast<uint32_t>(argumentCount));
            else if (consecutive)
                Emit(Opcode::CALL, {static_cast<int32_t>(r), static_cast<int32_t>(f), thisRegister,
                                    static_cast<int32_t>(registers[0]), static_cast<int32_t>(argumentCount)});
            else
                EmitCallWithRegisters(Opcode::CALL_REGISTERS, r, f, thisRegister, registers,
                                      static_cast<uint32_t>(argumentCount));
            return;
        }
        bool spreadArguments = false;
        // Reached for four or more arguments, for any spread, and for a plain call with none. In
        // that last case the returned register is only a position, and the count of 0 says that
        // nothing is read from it.
        const uint32_t arguments = CompileArguments(call->arguments, spreadArguments);
        SetPosition(call);
        if (spreadArguments)
            Emit(Opcode::CALL_ARRAY,
                 {static_cast<int32_t>(r), static_cast<int32_t>(f), thisRegister, static_cast<int32_t>(arguments)});
        else
            Emit(Opcode::CALL, {static_cast<int32_t>(r), static_cast<int32_t>(f), thisRegister,
                                static_cast<int32_t>(arguments), static_cast<int32_t>(argumentCount)});
    }

    // Compiles a call in the built-ins script that names an engine operation instead of a
    // function. Each false return comes before the first instruction and the first register is
    // taken, which lets the caller start again with the same call.
    bool BytecodeGenerator::CompileBuiltinsCall(CallExpression* call, uint32_t r)
    {
        const core::String name = static_cast<Identifier*>(call->callee)->name->ToUtf8();
        const core::StringView view(name.Data(), name.Data() + name.Length());
        const core::Array<Expression*>& arguments = call->arguments;
        if (HasSpread(arguments))
            return false;
        const uint32_t first = NextRegister();
        // `Call(f, t, ...)` calls its first argument with the second as `this` and passes the
        // rest, so at least two arguments are needed.
        if (NameView(name) == "Call")
        {
            if (arguments.Count() < 2)
                return false;
            // Both are protected against everything after them, as they are read by the call once
            // the remaining arguments have run.
            const uint32_t f = ArgumentInRegister(arguments, 0, first);
            const uint32_t t = ArgumentInRegister(arguments, 1, first);
            const uint64_t rest = arguments.Count() - 2;
            if (rest <= 3)
            {
                uint32_t registers[3] = {};
                bool consecutive = true;
                for (uint64_t i = 0; i < rest; ++i)
                {
                    registers[i] = ArgumentInRegister(arguments, i + 2, first);
                    if (i > 0 && registers[i] != registers[i - 1] + 1)
                        consecutive = false;
                }
                SetPosition(call);
                // With nothing left to pass, the run counts as consecutive and registers[0] was
                // never set, so the next free register is given as the start, with a count of 0.
                if (consecutive)
                    Emit(Opcode::CALL, {static_cast<int32_t>(r), static_cast<int32_t>(f), static_cast<int32_t>(t),
                                        static_cast<int32_t>(rest == 0 ? NextRegister() : registers[0]),
                                        static_cast<int32_t>(rest)});
                else
                    EmitCallWithRegisters(Opcode::CALL_REGISTERS, r, f, static_cast<int32_t>(t), registers,
                                          static_cast<uint32_t>(rest));
                return true;
            }
            // More than three arguments do not fit the listed form, so they are compiled into a
            // run of new registers, as CompileArguments does it.
            const uint32_t block = Allocate(static_cast<uint32_t>(rest));
            for (uint64_t i = 0; i < rest; ++i)
                CompileExpression(arguments[i + 2], block + static_cast<uint32_t>(i));
            SetPosition(call);
            Emit(Opcode::CALL, {static_cast<int32_t>(r), static_cast<int32_t>(f), static_cast<int32_t>(t),
                                static_cast<int32_t>(block), static_cast<int32_t>(rest)});
            return true;
        }
        const int32_t operation = FindBuiltinOperation(view);
        // An unknown name or more than three arguments is refused here, since BUILTIN has room for
        // three; the caller then compiles an ordinary call.
        if (operation < 0 || arguments.Count() > 3)
            return false;
        // Operands without an argument stay -1, so the instruction has the same length for each
        // operation.
        int32_t operands[3] = {-1, -1, -1};
        for (uint64_t i = 0; i < arguments.Count(); ++i)
            operands[i] = static_cast<int32_t>(ArgumentInRegister(arguments, i, first));
        SetPosition(call);
        Emit(Opcode::BUILTIN, {static_cast<int32_t>(r), operation, operands[0], operands[1], operands[2]});
        return true;
    }
}
