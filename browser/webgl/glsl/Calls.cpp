// Constructors, calls of user functions and built-in calls with overload
// resolution by exact argument types.

#include "browser/webgl/glsl/BuiltinFunctions.h"
#include "browser/webgl/glsl/Folding.h"
#include "browser/webgl/glsl/Parser.h"

#include "core/Format.h"

namespace browser::webgl::glsl
{
    namespace
    {
        bool IsVoid(const Type& type) noexcept { return type.basic == BasicType::Void && !type.IsArray(); }

        // The seven operations listed here carry a texel offset as their last parameter, or as the
        // one before the bias. ParseBuiltinCall relies on this list to demand a constant, in-range
        // offset, so an offset operation left out of it would go through unchecked.
        bool IsTexelOffsetFunction(uint16_t op) noexcept
        {
            switch (static_cast<BuiltinOp>(op))
            {
            case BuiltinOp::TextureOffset:
            case BuiltinOp::TextureProjOffset:
            case BuiltinOp::TextureLodOffset:
            case BuiltinOp::TextureProjLodOffset:
            case BuiltinOp::TexelFetchOffset:
            case BuiltinOp::TextureGradOffset:
            case BuiltinOp::TextureProjGradOffset:
                return true;
            default:
                return false;
            }
        }
    }

    // Consumes everything from the opening parenthesis through the closing one. f() and f(void)
    // both yield an empty array, so callers need no case for void.
    core::Array<Expression*> Parser::ParseArguments()
    {
        core::Array<Expression*> arguments;
        Expect("(");
        // Two tokens of lookahead decide this: void means an empty list when the closing
        // parenthesis follows directly. Otherwise nothing is consumed and the tokens go to the
        // expression parser.
        if (Is(0, "void") && Is(1, ")"))
        {
            Advance();
            Advance();
            return arguments;
        }
        if (Accept(")"))
            return arguments;
        // Arguments are parsed at assignment level because a comma separates them here instead of
        // acting as the sequence operator: f(a, b) has two arguments, f((a, b)) has one.
        do
            arguments.PushBack(ParseAssignmentExpression());
        while (Accept(","));
        Expect(")");
        return arguments;
    }

    Expression* Parser::ParseConstructor(Type type, int32_t line)
    {
        core::Array<Expression*> arguments = ParseArguments();
        return MakeConstructor(type, arguments, line);
    }

    // Checks the arguments by the kind of type being built (array, structure, or scalar, vector
    // and matrix) and then makes a Construct node. The type comes by value because its precision
    // is dropped and an open array size is filled in. On success the arguments are moved into the
    // node, so the caller's array must not be used afterwards.
    Expression* Parser::MakeConstructor(Type type, core::Array<Expression*>& arguments, int32_t line)
    {
        type.precision = Precision::None;
        // This has to come first: the code below reads arguments[0], and an array of open size
        // would otherwise be given size zero.
        if (arguments.IsEmpty())
            ThrowParseError(line, "a constructor needs arguments");
        for (const Expression* argument : arguments)
            if (IsVoid(argument->type) || argument->type.ContainsSampler())
                ThrowParseError(line, "invalid argument of a constructor");
        if (type.basic == BasicType::Void || IsSamplerType(type.basic))
            ThrowTypeError(line, "cannot construct a {0}", type);
        if (type.IsArray())
        {
            // A negative size means the brackets were left empty, so float[](1.0, 2.0, 3.0) gets
            // size 3 here. The count is bounded first so that the cast to a signed 32-bit size
            // cannot change it.
            if (type.arraySize < 0)
            {
                if (arguments.Count() > 0x7FFFFFFFu)
                    ThrowParseError(line, "an array constructor takes as many arguments as the array has elements");
                type.arraySize = static_cast<int32_t>(arguments.Count());
            }
            if (arguments.Count() != uint64_t(type.arraySize))
                ThrowParseError(line, "an array constructor takes as many arguments as the array has elements");
            // Elements get no implicit conversion: an int argument in a float array is an error.
            const Type element = type.Element();
            for (const Expression* argument : arguments)
                if (!SameType(argument->type, element))
                    ThrowParseError(line, "an array constructor's arguments must be of its elements' type");
        }
        else if (type.basic == BasicType::Struct)
        {
            const StructType* structure = type.structure;
            if (arguments.Count() != structure->members.Count())
                ThrowParseError(line, core::FormatToString("the constructor of {0} takes {1} arguments", structure->name,
                    structure->members.Count()));
            for (uint64_t i = 0; i < arguments.Count(); ++i)
                if (!SameType(arguments[i]->type, structure->members[i].type))
                    ThrowParseError(line, core::FormatToString("argument {0} of the constructor of {1} is of the wrong type", i + 1,
                        structure->name));
        }
        else
        {
            for (const Expression* argument : arguments)
                if (argument->type.IsArray() || argument->type.basic == BasicType::Struct)
                    ThrowParseError(line, "arrays and structures cannot be arguments of this constructor");
            const Type& first = arguments[0]->type;
            const bool single = arguments.Count() == 1;
            // A lone scalar fills a target of any size, as in vec3(1.0) or mat3(1.0), and a lone
            // matrix may build a matrix of another size. Both skip the component count below,
            // which would reject many of them. Basic types are not compared in this branch, so
            // int(2.5) passes too.
            if (single && first.columns == 1 && first.rows == 1)
            {
            }
            else if (single && type.columns > 1 && first.columns > 1)
            {
            }
            else
            {
                // A matrix standing alone was accepted above, so one found here has other
                // arguments beside it. The rule covers matrix targets; vec4(mat2) goes on to the
                // count and supplies four components.
                if (type.columns > 1)
                    for (const Expression* argument : arguments)
                        if (argument->type.columns > 1)
                            ThrowParseError(line, "a matrix constructed from a matrix takes nothing else");
                const uint32_t needed = uint32_t(type.columns) * type.rows;
                uint32_t have = 0;
                for (const Expression* argument : arguments)
                {
                    // Testing before adding lets the last argument be used in part but forbids one
                    // that is not used at all. vec3(vec2, vec2) needs 3 and goes from 2 to 4,
                    // which passes; vec2(vec2, float) already has 2 when it meets the float and
                    // fails.
                    if (have >= needed)
                        ThrowParseError(line, "too many arguments to the constructor");
                    have += uint32_t(argument->type.columns) * argument->type.rows;
                }
                if (have < needed)
                    ThrowParseError(line, "not enough components to the constructor");
            }
        }
        Expression* node = NewExpression(ExpressionKind::Construct, line);
        node->type = type;
        node->operands = std::move(arguments);
        FoldConstructor(node);
        return node;
    }

    Expression* Parser::ParseCall(core::StringView name, int32_t line)
    {
        core::Array<Expression*> arguments = ParseArguments();
        return ResolveCall(name, arguments, line);
    }

    // Looks among the shader's own functions first and the built-ins second, matching exact types
    // without conversions. The arguments are moved out just when a call node is made, so a failed
    // user lookup hands them intact to ParseBuiltinCall.
    Expression* Parser::ResolveCall(core::StringView name, core::Array<Expression*>& arguments, int32_t line)
    {
        for (const Expression* argument : arguments)
            if (IsVoid(argument->type))
                ThrowParseError(line, "void cannot be an argument");
        const Symbol* symbol = FindSymbol(name);
        if (symbol != nullptr)
        {
            // A variable or type with the name of a built-in hides it: the lookup ends here with
            // an error and the table is not consulted.
            if (symbol->kind != SymbolKind::Function)
                ThrowNameError(line, "'{0}' is not a function", name);
            Function* chosen = nullptr;
            for (Function* overload : symbol->functions)
            {
                if (overload->parameters.Count() != arguments.Count())
                    continue;
                bool same = true;
                for (uint64_t i = 0; same && i < arguments.Count(); ++i)
                    same = SameType(overload->parameters[i]->type, arguments[i]->type);
                if (same)
                {
                    chosen = overload;
                    break;
                }
            }
            if (chosen != nullptr)
            {
                // Which arguments are written is known once the overload is chosen. This has to
                // run before the operands are moved into the node.
                for (uint64_t i = 0; i < arguments.Count(); ++i)
                {
                    const Storage storage = chosen->parameters[i]->storage;
                    if (storage == Storage::Out || storage == Storage::InOut)
                    {
                        CheckLValue(arguments[i], line);
                        NoteWrite(arguments[i], line);
                    }
                }
                Expression* node = NewExpression(ExpressionKind::Call, line);
                node->function = chosen;
                node->type = chosen->returnType;
                node->operands = std::move(arguments);
                // A call in a global initializer has no enclosing function and is recorded in
                // globalCallees. The per-function lists are the edges that CheckRecursion follows;
                // repeated calls add one edge.
                core::Array<Function*>& callees = currentFunction != nullptr ? currentFunction->callees : globalCallees;
                if (!callees.Contains(chosen))
                    callees.PushBack(chosen);
                return node;
            }
            // In a 1.00 shader user overloads may stand beside a built-in of the same name, so a
            // mismatch falls through to the table. Elsewhere it is final.
            if (!essl1 || FindBuiltinFunction(name) == nullptr)
                ThrowNameError(line, "no matching overload of '{0}'", name);
        }
        return ParseBuiltinCall(name, arguments, line);
    }

    // Takes the first overload that passes the version, count, type, stage and extension tests, in
    // that order. Near misses are remembered so that the final error can say why the call failed.
    Expression* Parser::ParseBuiltinCall(core::StringView name, core::Array<Expression*>& arguments, int32_t line)
    {
        const core::Array<BuiltinFunction>* overloads = FindBuiltinFunction(name);
        if (overloads == nullptr)
            ThrowNameError(line, "no function named '{0}'", name);
        const char* neededExtension = nullptr;
        bool stageMismatch = false;
        for (const BuiltinFunction& overload : *overloads)
        {
            if (version < overload.minVersion || version > overload.maxVersion || overload.parameterCount != arguments.Count())
                continue;
            bool matches = true;
            for (uint64_t i = 0; matches && i < arguments.Count(); ++i)
            {
                const Type& argument = arguments[i]->type;
                const Type& parameter = overload.parameters[i];
                matches = !argument.IsArray() && argument.basic == parameter.basic && argument.columns == parameter.columns &&
                          argument.rows == parameter.rows;
            }
            if (!matches)
                continue;
            // Tested after the types, so the flag means that an overload fitted the arguments but
            // not the stage. The search goes on because a later overload may still be usable.
            if (!(options->fragment ? overload.inFragmentShader : overload.inVertexShader))
            {
                stageMismatch = true;
                continue;
            }
            if (essl1 && overload.extension != nullptr && !ExtensionEnabled(overload.extension))
            {
                neededExtension = overload.extension;
                continue;
            }
            for (uint64_t i = 0; i < arguments.Count(); ++i)
            {
                if (overload.outParameters & (1u << i))
                {
                    CheckLValue(arguments[i], line);
                    NoteWrite(arguments[i], line);
                }
            }
            // The range test depends on DFdx, DFdy and Fwidth keeping the consecutive ids 127 to
            // 129.
            if (overload.op >= static_cast<uint16_t>(BuiltinOp::DFdx) && overload.op <= static_cast<uint16_t>(BuiltinOp::Fwidth))
                shader->usesDerivatives = 1;
            if (IsTexelOffsetFunction(overload.op))
            {
                // textureOffset with a bias has four arguments and 4 - 2 gives index 2; without it
                // there are three and 3 - 1 gives the same index.
                const uint64_t position = arguments.Count() - (overload.hasBias ? 2 : 1);
                const Expression* offset = arguments[position];
                if (!offset->constant)
                    ThrowParseError(line, "texel offsets must be constant expressions");
                for (uint32_t word : offset->value)
                {
                    // Constant components are stored as raw 32-bit words, so the cast restores the
                    // sign: 0xFFFFFFF8 is compared as -8.
                    const int32_t component = static_cast<int32_t>(word);
                    if (component < limits->minProgramTexelOffset || component > limits->maxProgramTexelOffset)
                        ThrowParseError(line, "texel offset out of range");
                }
            }
            Expression* node = NewExpression(ExpressionKind::BuiltinCall, line);
            node->op = overload.op;
            node->type = overload.returnType;
            node->hasBias = overload.hasBias;
            node->operands = std::move(arguments);
            core::Array<uint32_t> value;
            // The node is marked constant just when folding succeeds; otherwise it stays an
            // ordinary call.
            if (FoldBuiltinCall(node->op, node->type, node->operands, value))
            {
                node->value = std::move(value);
                node->constant = 1;
            }
            return node;
        }
        // An extension is noted after the stage test has passed, so it names what really blocks a
        // fitting overload and takes precedence over the stage message.
        if (neededExtension != nullptr)
            ThrowParseError(line, core::FormatToString("'{0}' needs the extension {1}", name, neededExtension));
        if (stageMismatch)
            ThrowNameError(line, "'{0}' is not available in this shader stage", name);
        ThrowNameError(line, "no matching overload of '{0}'", name);
    }
}
