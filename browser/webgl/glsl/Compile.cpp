// The compile entry and the whole-shader checks: main, recursion, static
// use, the fragment output builtins, varying packing and locations.

#include "browser/webgl/glsl/Compile.h"

#include "browser/webgl/glsl/Parser.h"
#include "browser/webgl/glsl/Preprocessor.h"

#include "core/Format.h"
#include "core/HashMap.h"

#include <algorithm>

namespace browser::webgl::glsl
{
    // Preprocesses, then parses into a new shader. A CompileError or ParseError becomes a null
    // result with one error line after the warnings; other exceptions, such as running out of
    // memory, pass to the caller. On success the log holds the warnings alone.
    core::Ptr<Shader> Compile(core::StringView source, const CompileOptions& options, const ShaderLimits& limits, bool webgl2,
        core::String& infoLog)
    {
        core::Ptr<Shader> shader = core::MakePtr<Shader>();
        shader->fragment = options.fragment;
        // Declared outside the try block so that the handlers can still read the warnings gathered
        // before a failure.
        PreprocessorOutput output;
        try
        {
            {
                Preprocessor preprocessor(options, output);
                preprocessor.Run(source);
            }
            shader->version = output.version;
            shader->invariantAll = output.invariantAll;
            Parser parser(options, limits, output, *shader);
            // Set between construction and parsing, so the whole parse sees the flag.
            parser.webgl2 = webgl2 ? 1 : 0;
            parser.ParseTranslationUnit();
        }
        catch (const CompileError& error)
        {
            infoLog = core::FormatToString("{0}ERROR: 0:{1}: {2}\n", output.warnings, error.line, error.message);
            return nullptr;
        }
        catch (const ParseError& error)
        {
            infoLog = core::FormatToString("{0}ERROR: 0:{1}: {2}\n", output.warnings, error.line, error.message);
            return nullptr;
        }
        infoLog = output.warnings;
        return shader;
    }

    // The order matters: the reachability walk must finish before the varying check, which reads
    // the used flags it sets.
    void Parser::CheckShader()
    {
        // Errors about the shader as a whole belong to no single construct, so they are reported
        // at the last token's line.
        const int32_t endLine = (*tokens)[tokens->Count() - 1].line;
        Function* mainFunction = shader->main;
        if (mainFunction == nullptr || mainFunction->body == nullptr)
            ThrowParseError(endLine, "the shader has no main function");
        CheckRecursion();

        // No call leads to main, so it is marked by hand. Global initializers are further roots,
        // because they run whatever main calls.
        mainFunction->reachable = 1;
        MarkReachableStatement(mainFunction->body);
        for (const Declaration& declaration : shader->declarations)
            if (declaration.kind == DeclarationKind::Variables)
                for (const Declarator& declarator : declaration.statement->declarators)
                    MarkReachable(declarator.initializer);
        // Walking a body may queue more functions. The reachable flag is set before queueing, so a
        // function is walked once, and MarkReachable has already rejected those without a body.
        while (!pendingFunctions.IsEmpty())
        {
            Function* function = pendingFunctions[pendingFunctions.Count() - 1];
            pendingFunctions.RemoveAt(pendingFunctions.Count() - 1);
            MarkReachableStatement(function->body);
        }

        if (shader->writesFragColor && shader->writesFragData)
            ThrowParseError(endLine, "a shader cannot write both gl_FragColor and gl_FragData");
        if (version == 100 && !VaryingsFit())
            ThrowParseError(endLine, core::FormatToString("the shader's varyings do not fit in {0} varying vectors", limits->maxVaryingVectors));

        if (version == 300 && options->fragment)
        {
            core::Array<Variable*> outputs;
            for (const core::Ptr<Variable>& variable : shader->variables)
                if (variable->storage == Storage::FragmentOutput && variable->builtin == BuiltinVariable::None)
                    outputs.PushBack(variable.Get());
            const int64_t drawBuffers = limits->maxDrawBuffers;
            // Several outputs need explicit, disjoint locations. With four draw buffers, an array
            // of 3 at location 1 occupies 1, 2 and 3, so another output at 2 is an error.
            if (outputs.Count() > 1)
            {
                core::Array<int64_t> occupied;
                for (const Variable* output : outputs)
                {
                    if (output->location < 0)
                        ThrowParseError(output->line, "every output of a fragment shader with more than one needs a location");
                    const int64_t n = output->type.arraySize > 0 ? output->type.arraySize : 1;
                    for (int64_t k = 0; k < n; ++k)
                    {
                        // Widened to 64 bits so that a location near the int32 limit cannot
                        // overflow when k is added.
                        const int64_t location = int64_t(output->location) + k;
                        if (location >= drawBuffers || occupied.Contains(location))
                            ThrowParseError(output->line, "fragment shader output locations overlap or are out of range");
                        occupied.PushBack(location);
                    }
                }
            }
            else if (outputs.Count() == 1 && outputs[0]->location < 0)
            {
                // A lone output may omit its location. The default is stored in the variable, so
                // later readers see 0 instead of a negative value.
                outputs[0]->location = 0;
            }
            // A lone output has not been through the loop above, so its range is tested here: an
            // array of 5 at location 0 gives 0 + 5 > 4 with four draw buffers.
            for (const Variable* output : outputs)
            {
                const int64_t n = output->type.arraySize > 0 ? output->type.arraySize : 1;
                if (int64_t(output->location) + n > drawBuffers)
                    ThrowParseError(output->line, "fragment shader output location out of range");
            }
        }
        if (version == 300 && !options->fragment)
        {
            core::Array<int64_t> occupied;
            for (const core::Ptr<Variable>& input : shader->variables)
            {
                // Inputs without an explicit location are left out and keep their negative value.
                // The used flag is not consulted, so an unused input still occupies its locations.
                if (input->storage != Storage::VertexInput || input->builtin != BuiltinVariable::None || input->location < 0)
                    continue;
                // A matrix takes one location per column: a mat4 at location 2 occupies 2 to 5.
                const int64_t n = (input->type.columns > 1 && !input->type.IsArray()) ? input->type.columns : 1;
                for (int64_t k = 0; k < n; ++k)
                {
                    const int64_t location = int64_t(input->location) + k;
                    if (location >= limits->maxVertexAttribs)
                        ThrowParseError(input->line, "vertex input location out of range");
                    if (occupied.Contains(location))
                        ThrowParseError(input->line, "vertex input locations overlap");
                    occupied.PushBack(location);
                }
            }
        }
    }

    // Depth-first search over the callee lists with an explicit stack, so long call chains do not
    // deepen the native stack. Every function serves as a root, so a cycle that main never reaches
    // is rejected too.
    void Parser::CheckRecursion()
    {
        struct Frame
        {
            Function* function;
            uint64_t next;
        };
        // No mark means not visited, 1 means on the current call path, 0 means finished.
        core::HashMap<Function*, uint8_t> marks;
        core::Array<Frame> stack;
        for (const core::Ptr<Function>& root : shader->functions)
        {
            if (marks.Find(root.Get()) != nullptr)
                continue;
            marks.Insert(root.Get(), uint8_t(1));
            stack.PushBack(Frame{root.Get(), 0});
            while (!stack.IsEmpty())
            {
                // This reference is not used after the PushBack below, which may move the frames.
                Frame& top = stack[stack.Count() - 1];
                if (top.next == top.function->callees.Count())
                {
                    *marks.Find(top.function) = 0;
                    stack.RemoveAt(stack.Count() - 1);
                    continue;
                }
                // The index advances before the descent, so the frame resumes at its next callee.
                Function* callee = top.function->callees[top.next++];
                const uint8_t* mark = marks.Find(callee);
                // Meeting a function still on the path closes a cycle: with a calling b and b
                // calling a, a is still 1 when b reaches it. A function shared by two callers is 0
                // by the second visit and passes.
                if (mark != nullptr && *mark == 1)
                    ThrowParseError(callee->line, core::FormatToString("'{0}' calls itself, recursion is not allowed", callee->name));
                if (mark == nullptr)
                {
                    marks.Insert(callee, uint8_t(1));
                    stack.PushBack(Frame{callee, 0});
                }
            }
        }
    }

    namespace
    {
        // One item of the reachability walk: a statement or an expression.
        struct WalkItem
        {
            // One of the two pointers is set and the other is null.
            Statement* statement;
            Expression* expression;
        };
    }

    // Marks the variables an expression refers to and queues newly reached callees without
    // entering their bodies; CheckShader drains that queue. A null root is accepted, which covers
    // declarators without an initializer.
    void Parser::MarkReachable(Expression* root)
    {
        if (root == nullptr)
            return;
        core::Array<Expression*> work;
        work.PushBack(root);
        while (!work.IsEmpty())
        {
            Expression* node = work[work.Count() - 1];
            work.RemoveAt(work.Count() - 1);
            if (node->kind == ExpressionKind::VariableRef)
            {
                Variable* variable = node->variable;
                variable->used = 1;
                // Using one member marks its whole block as used.
                if (variable->block != nullptr)
                    variable->block->used = 1;
                if (variable->builtin != BuiltinVariable::None && !shader->usedBuiltins.Contains(variable))
                    shader->usedBuiltins.PushBack(variable);
            }
            else if (node->kind == ExpressionKind::Call)
            {
                Function* callee = node->function;
                if (!callee->reachable)
                {
                    callee->reachable = 1;
                    // A function that is declared but never defined is an error just when a
                    // reachable call needs it.
                    if (callee->body == nullptr)
                        ThrowParseError(node->line, core::FormatToString("'{0}' is called but never defined", callee->name));
                    pendingFunctions.PushBack(callee);
                }
            }
            // Operands go on in reverse so that they are met in source order.
            for (uint64_t i = node->operands.Count(); i-- > 0;)
                work.PushBack(node->operands[i]);
        }
    }

    // Statements and expressions share one stack, so nesting depth costs heap memory instead of
    // native recursion.
    void Parser::MarkReachableStatement(Statement* root)
    {
        if (root == nullptr)
            return;
        core::Array<WalkItem> work;
        work.PushBack(WalkItem{root, nullptr});
        while (!work.IsEmpty())
        {
            const WalkItem item = work[work.Count() - 1];
            work.RemoveAt(work.Count() - 1);
            if (item.expression != nullptr)
            {
                MarkReachable(item.expression);
                continue;
            }
            Statement* statement = item.statement;
            // Pushed in reverse of the walking order.
            auto pushStatement = [&](Statement* s) {
                if (s != nullptr)
                    work.PushBack(WalkItem{s, nullptr});
            };
            auto pushExpression = [&](Expression* e) {
                if (e != nullptr)
                    work.PushBack(WalkItem{nullptr, e});
            };
            // Last in is first out, so nested statements and declarators are met first, then
            // expression, condition, init, conditionDeclaration, body and elseBranch. This order
            // decides which undefined callee is reported first and how usedBuiltins is ordered.
            pushStatement(statement->elseBranch);
            pushStatement(statement->body);
            pushStatement(statement->conditionDeclaration);
            pushStatement(statement->init);
            pushExpression(statement->condition);
            pushExpression(statement->expression);
            for (uint64_t i = statement->declarators.Count(); i-- > 0;)
                pushExpression(statement->declarators[i].initializer);
            for (uint64_t i = statement->statements.Count(); i-- > 0;)
                pushStatement(statement->statements[i]);
        }
    }

    // Packs the used varyings of this stage as rectangles into a grid four columns wide with one
    // row per varying vector. Placement is greedy: an entry once placed is never moved, and the
    // first that finds no room fails the shader.
    bool Parser::VaryingsFit()
    {
        struct Entry
        {
            uint64_t width;
            uint64_t rows;
        };
        const Storage wanted = options->fragment ? Storage::FragmentInput : Storage::VertexOutput;
        core::Array<Entry> entries;
        for (const core::Ptr<Variable>& variable : shader->variables)
        {
            if (variable->storage != wanted || variable->builtin != BuiltinVariable::None || !variable->used)
                continue;
            const Type& type = variable->type;
            const uint64_t n = type.arraySize > 0 ? uint64_t(type.arraySize) : 1;
            Entry entry;
            // float[3] becomes 1 wide and 3 rows, and mat3 becomes 3 by 3. A mat2 takes two full
            // rows of 4, so mat2[2] needs 4 rows.
            if (type.columns == 1)
            {
                entry.width = type.rows;
                entry.rows = n;
            }
            else if (type.columns == 2)
            {
                entry.width = 4;
                entry.rows = 2 * n;
            }
            else
            {
                entry.width = type.rows;
                entry.rows = type.columns * n;
            }
            entries.PushBack(entry);
        }
        // Widest first, then most rows; equal entries keep their order.
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            return a.width != b.width ? a.width > b.width : a.rows > b.rows;
        });
        // A limit of zero or less gives an empty grid, in which any used varying fails.
        const uint64_t gridRows = limits->maxVaryingVectors > 0 ? uint64_t(limits->maxVaryingVectors) : 0;
        core::Array<uint8_t> grid;
        grid.Resize(gridRows);
        for (uint64_t i = 0; i < gridRows; ++i)
            grid[i] = 0;
        for (const Entry& entry : entries)
        {
            if (entry.rows > gridRows)
                return false;
            // One bit per column: width 3 gives 7, and width 2 moved to column 2 gives 3 << 2 =
            // 12.
            const uint8_t mask = static_cast<uint8_t>(((1u << entry.width) - 1u));
            bool placed = false;
            // Tries all rows of a column before moving right. With three rows, vec3[2] fills
            // columns 0 to 2 of rows 0 and 1, a vec2 takes columns 0 and 1 of row 2, and a float
            // then lands in column 2 of row 2.
            for (uint64_t column = 0; !placed && column + entry.width <= 4; ++column)
            {
                const uint8_t bits = static_cast<uint8_t>(mask << column);
                for (uint64_t row = 0; !placed && row + entry.rows <= gridRows; ++row)
                {
                    bool free = true;
                    for (uint64_t r = row; free && r < row + entry.rows; ++r)
                        free = (grid[r] & bits) == 0;
                    if (free)
                    {
                        for (uint64_t r = row; r < row + entry.rows; ++r)
                            grid[r] |= bits;
                        placed = true;
                    }
                }
            }
            if (!placed)
                return false;
        }
        return true;
    }
}
