/*
 * Parses source texts and checks either the tree, rendered as a compact string, or the first error
 * with its position. ParseInto runs a Parser over a text and stores the script or the error in a
 * Parsed, whose atom table has to live as long as the script; ErrorOf and DumpProgram reduce that
 * to one string, so most tests are tables of texts and expected strings. Dump walks the tree
 * recursively and depends on its operator and kind tables standing in the order of the enums.
 * Where a string cannot show a property, tests cast their way to the node by the known shape of
 * the text. Later tests cover size, cut-off input, eval options and source ranges.
 */
#include "javascript/compiler/Parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace javascript
{
    namespace parser_tests
    {
    namespace
    {
        // Converts from UTF-16 to UTF-8 so results can be compared with plain literals. The null
        // marker is part of expected values further down, for instance for the import name of a
        // namespace import.
        std::string Text(const StringRef& string)
        {
            if (string.Get() == nullptr)
                return "<null>";
            const core::String utf8 = string->ToUtf8();
            return std::string(utf8.Data(), utf8.Length());
        }

        // The outcome of one parse. The atom table is declared before the script and is therefore
        // destroyed after it, so names held by the tree stay valid until the tree is gone.
        struct Parsed
        {
            AtomTable atoms;
            CompiledScriptRef script;
            std::string message;
            int32_t line = 0;
            int32_t column = 0;
        };

        // May be called again on the same Parsed: the script and the error fields are overwritten,
        // while the atom table goes on being used.
        void ParseInto(Parsed& out, const std::string& text, bool module = false)
        {
            Parser parser(out.atoms);
            out.script = parser.ParseScript(core::StringView(text.data(), text.data() + text.size()), "test.js", module);
            // The error belongs to the parser, which dies at the end of this function, so its text
            // is copied out. After a successful parse the message is empty.
            const ParseError& error = parser.GetError();
            out.message.assign(error.message.Data(), error.message.Length());
            out.line = error.line;
            out.column = error.column;
        }

        // "" when the text parses, else the first error's message.
        std::string ErrorOf(const std::string& text, bool module = false)
        {
            // The script dies with this local; the returned string is all that is left of the
            // parse.
            Parsed parsed;
            ParseInto(parsed, text, module);
            return parsed.script ? std::string() : parsed.message;
        }

        // A compact rendering of the tree: enough to tell groupings, kinds and
        // names apart.
        std::string Dump(const Node* node);

        // Puts a space before every item, the first included, so callers append the result
        // directly after an opening word or bracket. A null item is a hole in an array literal:
        // `[a, , ...b]` comes out as `[ a _ ...b]`.
        std::string DumpList(const core::Array<Expression*>& list)
        {
            std::string out;
            for (const Expression* item : list)
                out += " " + (item == nullptr ? std::string("_") : Dump(item));
            return out;
        }

        // Unlike DumpList this puts spaces between items alone, so an empty body adds nothing and
        // `{}` stays `{}`.
        std::string DumpStatements(const core::Array<Statement*>& list)
        {
            std::string out;
            for (const Statement* item : list)
                out += (out.empty() ? "" : " ") + Dump(item);
            return out;
        }

        // Serves array and object patterns. The key comes first, then the target, then the
        // default: `{a, b: [c = 1]}` gives ` a:a b:[p c=1]`. Array elements have neither a name
        // nor a computed key, and a null target is a skipped element.
        std::string DumpElements(const core::Array<PatternElement>& list)
        {
            std::string out;
            for (const PatternElement& element : list)
            {
                out += " ";
                if (element.name)
                    out += Text(element.name) + ":";
                if (element.computedKey != nullptr)
                    out += "[" + Dump(element.computedKey) + "]:";
                out += element.target == nullptr ? "_" : Dump(element.target);
                if (element.defaultValue != nullptr)
                    out += "=" + Dump(element.defaultValue);
            }
            return out;
        }

        // This table and the two after it are indexed by the numeric value of the operator, so
        // their entries must follow the order of the enums. An operator inserted in an enum
        // without its text here makes every later one print as its neighbour.
        const char* const BinaryOperatorTexts[] = {"+",  "-",  "*",   "/",   "%", "**", "<<", ">>", ">>>", "&",  "|",
                                                   "^",  "==", "!=",  "===", "!==", "<", ">",  "<=", ">=",  "in", "instanceof"};
        const char* const LogicalOperatorTexts[] = {"&&", "||", "??"};
        const char* const UnaryOperatorTexts[] = {"-", "+", "!", "~", "typeof", "void", "delete"};

        // Gives `(fn` with marks for arrow, async and generator, the name or `-`, the parameters
        // and the body. With an empty body the space after the parameters stays, which is why
        // expected trees contain `(fn x () )`.
        std::string DumpFunction(const FunctionNode* function)
        {
            std::string out = "(fn";
            if (function->isArrow)
                out += "=>";
            if (function->isAsync)
                out += " async";
            if (function->isGenerator)
                out += " *";
            out += " " + (function->name ? Text(function->name) : std::string("-")) + " (";
            for (uint64_t i = 0; i < function->parameters.Count(); ++i)
            {
                const Parameter& parameter = function->parameters[i];
                out += i == 0 ? "" : " ";
                // A parameter has either a plain name or a pattern; the name is tested first,
                // since a pattern is read when there is none.
                out += parameter.name ? Text(parameter.name) : Dump(parameter.pattern);
                if (parameter.defaultValue != nullptr)
                    out += "=" + Dump(parameter.defaultValue);
            }
            // Prints a rest parameter that is a plain name. One that has no restName leaves no
            // trace in the output.
            if (function->restName)
                out += " ..." + Text(function->restName);
            out += ") " + DumpStatements(function->body) + ")";
            return out;
        }

        // Casts according to node->type, so a type paired with the wrong struct here reads a
        // foreign layout. It calls itself for children and needs stack in proportion to the depth
        // of the tree. Children that may be null are tested before the call, because node is
        // dereferenced at once.
        std::string Dump(const Node* node)
        {
            switch (node->type)
            {
            case NodeType::NumberLiteral:
            {
                // Whole numbers print without a fraction, so `0x10` gives 16; others go through
                // std::to_string with six decimals. The cast to int64_t is defined for values
                // within its range alone, which limits what test texts may contain.
                const double value = static_cast<const NumberLiteral*>(node)->value;
                return value == static_cast<double>(static_cast<int64_t>(value)) ? std::to_string(static_cast<int64_t>(value))
                                                                                 : std::to_string(value);
            }
            case NodeType::StringLiteral: return "'" + Text(static_cast<const StringLiteral*>(node)->value) + "'";
            case NodeType::BooleanLiteral: return static_cast<const BooleanLiteral*>(node)->value ? "true" : "false";
            case NodeType::NullLiteral: return "null";
            case NodeType::ThisExpression: return "this";
            case NodeType::SuperExpression: return "super";
            case NodeType::NewTargetExpression: return "new.target";
            case NodeType::ImportMeta: return "import.meta";
            case NodeType::Identifier: return Text(static_cast<const Identifier*>(node)->name);
            case NodeType::PrivateName: return Text(static_cast<const PrivateName*>(node)->name);
            case NodeType::RegExpLiteral:
            {
                const RegExpLiteral* regExp = static_cast<const RegExpLiteral*>(node);
                // A literal left without a program gets a mark that no expected tree contains, so
                // the row fails.
                return "/" + Text(regExp->pattern) + "/" + Text(regExp->flags) + (regExp->program ? "" : "<no program>");
            }
            case NodeType::TemplateLiteral:
            {
                const TemplateLiteral* literal = static_cast<const TemplateLiteral*>(node);
                std::string out = "(`";
                // There is one cooked string more than there are expressions, hence the check
                // inside. For `a${b}c${d}` in backticks the last string is empty and leaves just
                // its separating space before the closing bracket.
                for (uint64_t i = 0; i < literal->cooked.Count(); ++i)
                {
                    out += " " + Text(literal->cooked[i]);
                    if (i < literal->expressions.Count())
                        out += " ${" + Dump(literal->expressions[i]) + "}";
                }
                return out + ")";
            }
            case NodeType::TaggedTemplateExpression:
            {
                const TaggedTemplateExpression* tagged = static_cast<const TaggedTemplateExpression*>(node);
                return "(tag " + Dump(tagged->tag) + " " + Dump(tagged->quasi) + ")";
            }
            case NodeType::ArrayLiteral: return "[" + DumpList(static_cast<const ArrayLiteral*>(node)->elements) + "]";
            case NodeType::ObjectLiteral:
            {
                std::string out = "{";
                for (const ObjectProperty& property : static_cast<const ObjectLiteral*>(node)->properties)
                {
                    // Indexed by PropertyKind, in the order plain value, getter, setter, spread.
                    static const char* const kinds[] = {"", "get ", "set ", "..."};
                    out += std::string(" ") + kinds[static_cast<int>(property.kind)];
                    // A spread has no key, so neither field is looked at. For the others a
                    // computed key takes precedence over the name.
                    if (property.kind != PropertyKind::Spread)
                        out += (property.computedKey != nullptr ? "[" + Dump(property.computedKey) + "]" : Text(property.name)) + ":";
                    out += Dump(property.value);
                }
                return out + "}";
            }
            case NodeType::FunctionExpression: return DumpFunction(static_cast<const FunctionExpression*>(node)->function);
            case NodeType::UnaryExpression:
            {
                const UnaryExpression* unary = static_cast<const UnaryExpression*>(node);
                return std::string("(") + UnaryOperatorTexts[static_cast<int>(unary->op)] + " " + Dump(unary->argument) + ")";
            }
            case NodeType::UpdateExpression:
            {
                const UpdateExpression* update = static_cast<const UpdateExpression*>(node);
                const std::string op = update->increment ? "++" : "--";
                // The operator is printed on the side where it was written, so `a++` and `++a`
                // stay distinguishable.
                return "(" + (update->prefix ? op + " " + Dump(update->argument) : Dump(update->argument) + " " + op) + ")";
            }
            case NodeType::BinaryExpression:
            {
                const BinaryExpression* binary = static_cast<const BinaryExpression*>(node);
                return std::string("(") + BinaryOperatorTexts[static_cast<int>(binary->op)] + " " + Dump(binary->left) + " " +
                       Dump(binary->right) + ")";
            }
            case NodeType::LogicalExpression:
            {
                const LogicalExpression* logical = static_cast<const LogicalExpression*>(node);
                return std::string("(") + LogicalOperatorTexts[static_cast<int>(logical->op)] + " " + Dump(logical->left) +
                       " " + Dump(logical->right) + ")";
            }
            case NodeType::AssignmentExpression:
            {
                const AssignmentExpression* assignment = static_cast<const AssignmentExpression*>(node);
                // A compound or logical assignment prints its operator followed by `=`: `a += 1`
                // is `(+= a 1)` and `a ||= b` is `(||= a b)`.
                std::string op = "=";
                if (assignment->kind == AssignmentKind::Compound)
                    op = std::string(BinaryOperatorTexts[static_cast<int>(assignment->binaryOp)]) + "=";
                else if (assignment->kind == AssignmentKind::Logical)
                    op = std::string(LogicalOperatorTexts[static_cast<int>(assignment->logicalOp)]) + "=";
                return "(" + op + " " + Dump(assignment->target) + " " + Dump(assignment->value) + ")";
            }
            case NodeType::ConditionalExpression:
            {
                const ConditionalExpression* conditional = static_cast<const ConditionalExpression*>(node);
                return "(? " + Dump(conditional->test) + " " + Dump(conditional->consequent) + " " +
                       Dump(conditional->alternate) + ")";
            }
            case NodeType::CallExpression:
            {
                const CallExpression* call = static_cast<const CallExpression*>(node);
                // An optional call such as `a?.(b)` is marked, because the OptionalChain wrapped
                // around it does not tell which link was the optional one.
                return std::string(call->optional ? "(?call " : "(call ") + Dump(call->callee) + DumpList(call->arguments) + ")";
            }
            case NodeType::NewExpression:
            {
                const NewExpression* expression = static_cast<const NewExpression*>(node);
                return "(new " + Dump(expression->callee) + DumpList(expression->arguments) + ")";
            }
            case NodeType::MemberExpression:
            {
                const MemberExpression* member = static_cast<const MemberExpression*>(node);
                const std::string dot = member->optional ? "?." : ".";
                // A non-null property means access by brackets; otherwise the name holds what
                // followed the dot. `c[0]` gives `(. c [0])` and `a.b` gives `(. a b)`.
                return "(" + dot + " " + Dump(member->object) + " " +
                       (member->property != nullptr ? "[" + Dump(member->property) + "]" : Text(member->name)) + ")";
            }
            case NodeType::SequenceExpression:
                return "(," + DumpList(static_cast<const SequenceExpression*>(node)->expressions) + ")";
            case NodeType::OptionalChain: return "(chain " + Dump(static_cast<const OptionalChain*>(node)->expression) + ")";
            case NodeType::SpreadElement: return "..." + Dump(static_cast<const SpreadElement*>(node)->argument);
            case NodeType::ArrayPattern:
            {
                const ArrayPattern* pattern = static_cast<const ArrayPattern*>(node);
                // The rest target is kept apart from the elements, so it is appended after them.
                return "[p" + DumpElements(pattern->elements) + (pattern->rest != nullptr ? " ..." + Dump(pattern->rest) : "") +
                       "]";
            }
            case NodeType::ObjectPattern:
            {
                const ObjectPattern* pattern = static_cast<const ObjectPattern*>(node);
                return "{p" + DumpElements(pattern->properties) +
                       (pattern->rest != nullptr ? " ..." + Dump(pattern->rest) : "") + "}";
            }
            case NodeType::ClassExpression:
            case NodeType::ClassDeclaration:
            {
                // The declaration and the expression are separate node types around the same
                // ClassNode, and they print alike.
                const ClassNode* classNode = node->type == NodeType::ClassExpression
                                                 ? static_cast<const ClassExpression*>(node)->classNode
                                                 : static_cast<const ClassDeclaration*>(node)->classNode;
                std::string out = "(class " + (classNode->name ? Text(classNode->name) : std::string("-"));
                if (classNode->heritage != nullptr)
                    out += " extends " + Dump(classNode->heritage);
                for (const ClassElement& element : classNode->elements)
                {
                    // Indexed by the element's kind. A value or body is left out of the output, so
                    // tests that care about it look at element.function.
                    static const char* const kinds[] = {"method", "get", "set", "field", "static-block"};
                    out += std::string(" (") + kinds[static_cast<int>(element.kind)] + (element.isStatic ? " static " : " ") +
                           (element.computedKey != nullptr ? "[" + Dump(element.computedKey) + "]" : Text(element.name)) + ")";
                }
                return out + ")";
            }
            case NodeType::YieldExpression:
            {
                const YieldExpression* yield = static_cast<const YieldExpression*>(node);
                // A yield without an argument prints `-`, which keeps it apart from one that
                // yields a name.
                return std::string(yield->delegate ? "(yield* " : "(yield ") +
                       (yield->argument != nullptr ? Dump(yield->argument) : "-") + ")";
            }
            case NodeType::AwaitExpression: return "(await " + Dump(static_cast<const AwaitExpression*>(node)->argument) + ")";
            case NodeType::ImportCall:
            {
                const ImportCall* call = static_cast<const ImportCall*>(node);
                return "(import " + Dump(call->specifier) + (call->options != nullptr ? " " + Dump(call->options) : "") + ")";
            }
            case NodeType::VariableDeclaration:
            {
                const VariableDeclaration* declaration = static_cast<const VariableDeclaration*>(node);
                // Indexed by the declaration kind, in the order var, let, const.
                static const char* const kinds[] = {"var", "let", "const"};
                std::string out = std::string("(") + kinds[static_cast<int>(declaration->kind)];
                for (const VariableDeclarator& declarator : declaration->declarators)
                {
                    // A declarator has a pattern or a name. No initialiser means no `=`, so `let
                    // x` and `let x = y` differ.
                    out += " " + (declarator.pattern != nullptr ? Dump(declarator.pattern) : Text(declarator.name));
                    if (declarator.init != nullptr)
                        out += "=" + Dump(declarator.init);
                }
                return out + ")";
            }
            case NodeType::FunctionDeclaration: return DumpFunction(static_cast<const FunctionDeclaration*>(node)->function);
            case NodeType::ExpressionStatement: return Dump(static_cast<const ExpressionStatement*>(node)->expression) + ";";
            case NodeType::BlockStatement: return "{" + DumpStatements(static_cast<const BlockStatement*>(node)->body) + "}";
            case NodeType::EmptyStatement: return ";";
            case NodeType::IfStatement:
            {
                const IfStatement* statement = static_cast<const IfStatement*>(node);
                return "(if " + Dump(statement->test) + " " + Dump(statement->consequent) +
                       (statement->alternate != nullptr ? " " + Dump(statement->alternate) : "") + ")";
            }
            case NodeType::ForStatement:
            {
                const ForStatement* statement = static_cast<const ForStatement*>(node);
                // The three parts of the head may each be absent and then print `-`, so `for (;;)
                // {}` is `(for - - - {})`.
                return "(for " + (statement->init != nullptr ? Dump(statement->init) : "-") + " " +
                       (statement->test != nullptr ? Dump(statement->test) : "-") + " " +
                       (statement->update != nullptr ? Dump(statement->update) : "-") + " " + Dump(statement->body) + ")";
            }
            case NodeType::ForInStatement:
            case NodeType::ForOfStatement:
            {
                // One struct serves both loops, and the node type alone tells them apart.
                const ForInStatement* statement = static_cast<const ForInStatement*>(node);
                static const char* const kinds[] = {"var ", "let ", "const "};
                // These texts end in a space because they go directly before the target; without a
                // declaration nothing is added.
                std::string head = statement->isDeclaration ? kinds[static_cast<int>(statement->declarationKind)] : "";
                // A pattern or an assignment target is a node, while a declared plain name is
                // stored as a string with a null target.
                head += statement->target != nullptr ? Dump(statement->target) : Text(statement->name);
                return std::string(node->type == NodeType::ForInStatement ? "(for-in " : "(for-of ") +
                       (statement->isAwait ? "await " : "") + head + " " + Dump(statement->right) + " " +
                       Dump(statement->body) + ")";
            }
            case NodeType::WhileStatement:
            {
                const WhileStatement* statement = static_cast<const WhileStatement*>(node);
                return "(while " + Dump(statement->test) + " " + Dump(statement->body) + ")";
            }
            case NodeType::DoWhileStatement:
            {
                const DoWhileStatement* statement = static_cast<const DoWhileStatement*>(node);
                return "(do " + Dump(statement->body) + " " + Dump(statement->test) + ")";
            }
            case NodeType::ReturnStatement:
            {
                const ReturnStatement* statement = static_cast<const ReturnStatement*>(node);
                return "(return" + (statement->argument != nullptr ? " " + Dump(statement->argument) : "") + ")";
            }
            case NodeType::BreakStatement:
            {
                const BreakStatement* statement = static_cast<const BreakStatement*>(node);
                return "(break" + (statement->label ? " " + Text(statement->label) : "") + ")";
            }
            case NodeType::ContinueStatement:
            {
                const ContinueStatement* statement = static_cast<const ContinueStatement*>(node);
                return "(continue" + (statement->label ? " " + Text(statement->label) : "") + ")";
            }
            case NodeType::ThrowStatement: return "(throw " + Dump(static_cast<const ThrowStatement*>(node)->argument) + ")";
            case NodeType::TryStatement:
            {
                const TryStatement* statement = static_cast<const TryStatement*>(node);
                std::string out = "(try " + Dump(statement->block);
                // Either part may be missing, but not both, as a try with neither is a parse
                // error. A catch without a binding prints `-`.
                if (statement->handler != nullptr)
                    out += " (catch " +
                           (statement->paramPattern != nullptr ? Dump(statement->paramPattern)
                                                               : (statement->paramName ? Text(statement->paramName) : "-")) +
                           " " + Dump(statement->handler) + ")";
                if (statement->finalizer != nullptr)
                    out += " (finally " + Dump(statement->finalizer) + ")";
                return out + ")";
            }
            case NodeType::SwitchStatement:
            {
                const SwitchStatement* statement = static_cast<const SwitchStatement*>(node);
                std::string out = "(switch " + Dump(statement->discriminant);
                // A clause without a test is the default clause. An empty body adds no space, so
                // `case 2:` prints as `(case 2)`.
                for (const SwitchCase& clause : statement->cases)
                    out += " (" + (clause.test != nullptr ? "case " + Dump(clause.test) : std::string("default")) +
                           (clause.body.IsEmpty() ? "" : " " + DumpStatements(clause.body)) + ")";
                return out + ")";
            }
            case NodeType::LabeledStatement:
            {
                const LabeledStatement* statement = static_cast<const LabeledStatement*>(node);
                return "(label " + Text(statement->label) + " " + Dump(statement->body) + ")";
            }
            case NodeType::DebuggerStatement: return "debugger;";
            case NodeType::WithStatement:
            {
                const WithStatement* statement = static_cast<const WithStatement*>(node);
                return "(with " + Dump(statement->object) + " " + Dump(statement->body) + ")";
            }
            case NodeType::ExportDefaultStatement:
                return "(export-default " + Dump(static_cast<const ExportDefaultStatement*>(node)->expression) + ")";
            // Node types without a case end here, among them the BigInt literals: `1n` prints as
            // `<?>;`, and a test below expects exactly that.
            default: return "<?>";
            }
        }

        // Failures come back as text with a prefix, so a table of trees can hold rows that are
        // expected not to parse.
        std::string DumpProgram(const std::string& text, bool module = false)
        {
            Parsed parsed;
            ParseInto(parsed, text, module);
            if (!parsed.script)
                return "error: " + parsed.message;
            return DumpStatements(parsed.script->program->body);
        }

        // Joins names with spaces in stored order, so a comparison checks the order as well as the
        // content.
        std::string Names(const core::Array<StringRef>& names)
        {
            std::string out;
            for (const StringRef& name : names)
                out += (out.empty() ? "" : " ") + Text(name);
            return out;
        }

        std::string Repeat(const std::string& text, int count)
        {
            std::string out;
            for (int i = 0; i < count; ++i)
                out += text;
            return out;
        }
    }

    // ---- The program level: goals, directives, errors with positions and the nesting limit.

    TEST(JavaScriptParser, ProgramsAndDirectives)
    {
        // A text without statements is still a program, with an empty body. The last row has no
        // line end after the hashbang, so the comment runs to the end of input.
        for (const char* text : {"", "#!/usr/bin/env node\n", "#! only a hashbang"})
        {
            Parsed parsed;
            ParseInto(parsed, text);
            ASSERT_TRUE(parsed.script) << text << ": " << parsed.message;
            EXPECT_TRUE(parsed.script->program->body.IsEmpty());
            EXPECT_FALSE(parsed.script->program->strict);
        }
        struct Case
        {
            const char* text;
            bool strict;
        };
        // A directive must be an unparenthesised string statement among the first statements, and
        // its source must read exactly `use strict`. An escape that gives the same value does not
        // count, nor does a string that turns out to be the start of an expression. Other
        // directives may precede it.
        const Case cases[] = {
            {"'use strict'; a", true},
            {"\"use strict\"\n a", true},
            {"'a'; 'use strict'", true},
            {"'use\\x20strict'", false},
            {"('use strict')", false},
            {"'use strict' + 1", false},
            {"a; 'use strict'", false},
        };
        for (const Case& c : cases)
        {
            Parsed parsed;
            ParseInto(parsed, c.text);
            ASSERT_TRUE(parsed.script) << c.text << ": " << parsed.message;
            EXPECT_EQ(parsed.script->program->strict, c.strict) << c.text;
        }
        // Modules are strict without a directive. `await` at the top level parses under this goal
        // and is recorded on the program.
        Parsed module;
        ParseInto(module, "await 1; let x = await import('m');", true);
        ASSERT_TRUE(module.script) << module.message;
        EXPECT_TRUE(module.script->program->strict);
        EXPECT_TRUE(module.script->program->isModule);
        EXPECT_TRUE(module.script->program->hasTopLevelAwait);
    }

    TEST(JavaScriptParser, FirstErrorWithItsPosition)
    {
        struct Case
        {
            const char* text;
            bool module;
            const char* message;
            int32_t line;
            int32_t column;
        };
        // An unexpected end is reported one column past the last character: `a +` has three, so
        // the column is 4. Columns count characters, so two two-byte letters after two spaces put
        // `y` at column 6. In `'\01'; 'use strict';` the octal escape comes before the directive
        // that forbids it, so it can be refused only once the directive is seen, yet the position
        // is still that of the first string.
        const Case cases[] = {
            {"a b", false, "Unexpected token 'b'", 1, 3},
            {"a +", false, "Unexpected end of input", 1, 4},
            {"f(1,\n  2", false, "Unexpected end of input", 2, 4},
            {"'use strict'; 010", false, "Octal literals are not allowed in strict mode", 1, 15},
            {"'\\01'; 'use strict';", false, "Octal escape sequences are not allowed in strict mode", 1, 1},
            {"'use strict'; '\\01'", false, "Octal escape sequences are not allowed in strict mode", 1, 15},
            {"export var a;", false, "Unexpected token 'export'", 1, 1},
            {"x\n  \xC3\xA9\xC3\xA9 y", false, "Unexpected token 'y'", 2, 6},
        };
        for (const Case& c : cases)
        {
            Parsed parsed;
            ParseInto(parsed, c.text, c.module);
            EXPECT_FALSE(parsed.script) << c.text;
            EXPECT_EQ(parsed.message, c.message) << c.text;
            EXPECT_EQ(parsed.line, c.line) << c.text;
            EXPECT_EQ(parsed.column, c.column) << c.text;
        }
        // A parser is reusable: the second parse starts clean.
        AtomTable atoms;
        Parser parser(atoms);
        // The first call leaves an error behind; after the second the message must be empty, or
        // callers would see a stale one.
        EXPECT_FALSE(parser.ParseScript("a b", "x.js", false));
        EXPECT_TRUE(parser.ParseScript("a; b", "x.js", false));
        EXPECT_TRUE(parser.GetError().message.IsEmpty());
    }

    // Recursion in the parser is bounded by a count of levels and, once a stack limit is set, by
    // the stack address as well. Both report the same message instead of overflowing the stack.
    TEST(JavaScriptParser, NestingLimit)
    {
        // Every statement takes a level, so 150 blocks fit and 151 do not.
        EXPECT_EQ(ErrorOf(Repeat("{", 150) + Repeat("}", 150)), "");
        // One level above the cap is enough to fail, which fixes the limit at exactly 150.
        EXPECT_EQ(ErrorOf(Repeat("{", 151) + Repeat("}", 151)), "The source is nested too deep");
        // Expressions of every nesting kind are bounded too, `**` chains included.
        for (const std::string& text : {Repeat("(", 200) + "a" + Repeat(")", 200), Repeat("[", 200),
                                        Repeat("- ", 200) + "a", "a" + Repeat(" ** a", 200), Repeat("a ? b : ", 200) + "c",
                                        Repeat("new ", 200) + "a", Repeat("function f() {", 200),
                                        "var " + Repeat("[", 200) + "a" + Repeat("]", 200) + " = b;",
                                        Repeat("class A extends ", 200) + "B {}", Repeat("`${", 200)})
            EXPECT_EQ(ErrorOf(text), "The source is nested too deep") << text.substr(0, 20);
        // Left-nested chains are loops, not recursion: long ones parse.
        for (const std::string& text : {"a" + Repeat(" + a", 100000), "a" + Repeat(".b", 100000), "a" + Repeat("()", 100000),
                                        "a" + Repeat("[0]", 50000), "a" + Repeat(", a", 100000)})
            EXPECT_EQ(ErrorOf(text), "") << text.substr(0, 20);

        // With a stack limit the cap is 2000 levels, or the caller's.
        AtomTable atoms;
        Parser parser(atoms);
        // The address of a local stands for the current stack position. The stack grows towards
        // lower addresses on the usual platforms, so subtracting 512 KB allows the parser about
        // that much from here.
        const char marker = 0;
        parser.SetStackLimit(reinterpret_cast<uint64_t>(&marker) - 512 * 1024);
        // 300 parentheses exceed the default cap of 150 but fit the larger one that comes with a
        // stack limit.
        const std::string deep = Repeat("(", 300) + "a" + Repeat(")", 300);
        EXPECT_TRUE(parser.ParseScript(core::StringView(deep.data(), deep.data() + deep.size()), "x", false))
            << parser.GetError().message.Data();
        // The stack check stops what the depth cap would let through.
        const std::string deeper = Repeat("(", 1900) + "a" + Repeat(")", 1900);
        // 1900 levels are below the cap of 2000, so this refusal can come from the stack check
        // alone.
        EXPECT_FALSE(parser.ParseScript(core::StringView(deeper.data(), deeper.data() + deeper.size()), "x", false));
        EXPECT_STREQ(parser.GetError().message.Data(), "The source is nested too deep");
        // The second argument replaces the cap. The text that parsed before is now refused, as 300
        // levels exceed 250 although the stack still has room.
        parser.SetStackLimit(reinterpret_cast<uint64_t>(&marker) - 512 * 1024, 250);
        EXPECT_FALSE(parser.ParseScript(core::StringView(deep.data(), deep.data() + deep.size()), "x", false));
        // A limit above the stack fails at once rather than running off it.
        parser.SetStackLimit(reinterpret_cast<uint64_t>(&marker) + 1024);
        // Even a single empty block is refused, which shows that the check runs before any real
        // nesting.
        EXPECT_FALSE(parser.ParseScript("{}", "x", false));
        EXPECT_STREQ(parser.GetError().message.Data(), "The source is nested too deep");
    }

    TEST(JavaScriptParser, DynamicAndNamedFunctions)
    {
        AtomTable atoms;
        Parser parser(atoms);
        // The parameters and the body are assembled into the text of one function called
        // `anonymous`, which becomes the program's single statement. The last argument picks the
        // kind: 0 is a plain function, 1 a generator, and 2 is used here with a body that contains
        // `await`.
        CompiledScriptRef script = parser.ParseDynamicFunction("a, b", "return a + b", 0);
        ASSERT_TRUE(script);
        ASSERT_EQ(script->program->body.Count(), 1u);
        EXPECT_EQ(Dump(script->program->body[0]), "(fn anonymous (a b) (return (+ a b)))");
        script = parser.ParseDynamicFunction("a", "yield a", 1);
        ASSERT_TRUE(script);
        EXPECT_TRUE(static_cast<FunctionDeclaration*>(script->program->body[0])->function->isGenerator);
        script = parser.ParseDynamicFunction("", "await 1", 2);
        ASSERT_TRUE(script);

        // Texts that close the function early and open another are refused.
        EXPECT_FALSE(parser.ParseDynamicFunction("", "}; function g() {", 0));
        // Here the body holds a `}` that would end the function and a second function that uses up
        // the closing brace. The assembled text would parse, so it takes a check of its own to see
        // that it is not a single function.
        EXPECT_STREQ(parser.GetError().message.Data(), "The parameters and the body do not make a function");
        // The problem has no single place in the text, so the position is the start.
        EXPECT_EQ(parser.GetError().line, 1);
        EXPECT_EQ(parser.GetError().column, 1);
        EXPECT_FALSE(parser.ParseDynamicFunction(") {}; function g(", "", 0));
        EXPECT_STREQ(parser.GetError().message.Data(), "The parameters and the body do not make a function");
        EXPECT_FALSE(parser.ParseDynamicFunction("){}; (function(", "", 0));

        // Body errors carry positions of the assembled text.
        EXPECT_FALSE(parser.ParseDynamicFunction("a", "x\n  y z", 0));
        EXPECT_STREQ(parser.GetError().message.Data(), "Unexpected token 'z'");
        EXPECT_EQ(parser.GetError().line, 4);
        EXPECT_EQ(parser.GetError().column, 5);

        // The same assembly under a chosen name, which also serves as the source name of the
        // script.
        script = parser.ParseNamedFunction("add", "a, b", "return a + b;");
        ASSERT_TRUE(script);
        EXPECT_EQ(Dump(script->program->body[0]), "(fn add (a b) (return (+ a b)))");
        EXPECT_EQ(std::string(script->SourceName().Data(), script->SourceName().Length()), "add");
    }

    // ---- Declarations and name checks.

    TEST(JavaScriptParser, DeclarationConflicts)
    {
        struct Case
        {
            const char* text;
            // The goal matters: `function f() {} var f;` is legal in a script, where top-level
            // functions behave like `var`, and a conflict in a module, where they are lexical.
            bool module;
            const char* message; // "" when it parses
        };
        // A `var` passes through every block up to its function, so `let a; { var a; }` conflicts
        // while `{ let a; } var a;` does not. A plain catch parameter tolerates a `var` of the
        // same name, a destructured one does not. Sloppy code may repeat plain functions within a
        // block, but not in strict mode and not when one is async or a generator. A parameter
        // clashes with a `let` directly in the body but not with one in a nested block. Reserved
        // names depend on where they stand: `yield`, `await` and `eval` are fine in some rows and
        // refused in others.
        const Case cases[] = {
            {"let a; var a;", false, "Identifier 'a' has already been declared"},
            {"var a; let a;", false, "Identifier 'a' has already been declared"},
            {"{ let a; var a; }", false, "Identifier 'a' has already been declared"},
            {"{ var a; let a; }", false, "Identifier 'a' has already been declared"},
            {"var a; var a;", false, ""},
            {"let a; { var a; }", false, "Identifier 'a' has already been declared"},
            {"{ let a; } var a;", false, ""},
            {"const a = 1; const a = 2;", false, "Identifier 'a' has already been declared"},
            {"class A {} var A;", false, "Identifier 'A' has already been declared"},
            {"try {} catch (e) { var e; }", false, ""},
            {"try {} catch ([e]) { var e; }", false, "Identifier 'e' has already been declared"},
            {"try {} catch (e) { let e; }", false, "Identifier 'e' has already been declared"},
            {"try {} catch ([e, e]) {}", false, "Identifier 'e' has already been declared"},
            {"function f(a) { let a; }", false, "Identifier 'a' has already been declared"},
            {"function f([a]) { const a = 1; }", false, "Identifier 'a' has already been declared"},
            {"function f(a) { var a; }", false, ""},
            {"function f(a) { { let a; } }", false, ""},
            {"(a) => { let a; }", false, "Identifier 'a' has already been declared"},
            {"{ function f() {} function f() {} }", false, ""},
            {"'use strict'; { function f() {} function f() {} }", false, "Identifier 'f' has already been declared"},
            {"{ function f() {} function f() {} }", true, "Identifier 'f' has already been declared"},
            {"{ function f() {} async function f() {} }", false, "Identifier 'f' has already been declared"},
            {"{ function* f() {} function f() {} }", false, "Identifier 'f' has already been declared"},
            {"{ function f() {} let f; }", false, "Identifier 'f' has already been declared"},
            {"{ function f() {} var f; }", false, "Identifier 'f' has already been declared"},
            {"function f() {} var f;", false, ""},
            {"function f() {} function f() {}", false, ""},
            {"function f() {} var f;", true, "Identifier 'f' has already been declared"},
            {"function f() {} function f() {}", true, "Identifier 'f' has already been declared"},
            {"let f; function f() {}", false, "Identifier 'f' has already been declared"},
            {"switch (x) { case 1: let a; case 2: let a; }", false, "Identifier 'a' has already been declared"},
            {"for (let a;;) { let a; }", false, ""},
            {"for (let a of b) { var a; }", false, "Identifier 'a' has already been declared"},
            {"let [a, a] = b;", false, "Identifier 'a' has already been declared"},
            {"let let = 1;", false, "let is not allowed as the name of a let or const declaration"},
            {"var \\u0069f;", false, "Keyword must not contain escaped characters"},
            {"var yield;", false, ""},
            {"'use strict'; var yield;", false, "'yield' is a reserved word in strict mode"},
            {"function* g() { var yield; }", false,
             "Yield expression not allowed in formal parameter or as a name in a generator"},
            {"'use strict'; var eval;", false, "'eval' cannot be declared in strict mode"},
            {"'use strict'; eval = 1;", false, "'eval' cannot be assigned to in strict mode"},
            {"var await;", false, ""},
            {"var await;", true, "'await' is a reserved word in modules"},
            {"async function f() { var await; }", false, "'await' is not a valid identifier name in an async function"},
            {"class A { static { var await; } }", false, "'await' is not a valid identifier name in a class static block"},
            {"'use strict'; implements;", false, "'implements' is a reserved word in strict mode"},
            {"export var a, a;", true, "Duplicate export of 'a'"},
        };
        for (const Case& c : cases)
            EXPECT_EQ(ErrorOf(c.text, c.module), c.message) << c.text;
    }

    TEST(JavaScriptParser, WebCompatibleFunctionHoisting)
    {
        // In sloppy code a function declared in a block also makes a `var` of its name in the
        // enclosing function or program, unless that `var` would conflict with something in
        // between.
        struct Case
        {
            const char* text;
            // The names joined by spaces; empty when nothing reaches the program's scope.
            const char* programVarNames;
            bool hoisted;
        };
        // `{ let f; { function f() {} } }` is not hoisted because a `var f` could not pass the
        // `let f` around it. A plain catch parameter does not stop it, since a `var` may share
        // that name. An existing `var f` stays a single entry. Strict code and generators are
        // never hoisted this way.
        const Case cases[] = {
            {"{ function f() {} } f;", "f", true},
            {"let f; { function f() {} }", "", false},
            {"{ let f; { function f() {} } }", "", false},
            {"if (a) function f() {}", "f", true},
            {"'use strict'; { function f() {} }", "", false},
            {"{ function* f() {} }", "", false},
            {"var f; { function f() {} }", "f", true},
            {"try {} catch (f) { { function f() {} } }", "f", true},
        };
        for (const Case& c : cases)
        {
            Parsed parsed;
            ParseInto(parsed, c.text);
            ASSERT_TRUE(parsed.script) << c.text << ": " << parsed.message;
            const Program& program = *parsed.script->program;
            EXPECT_EQ(Names(program.scope.varNames), c.programVarNames) << c.text;
            // Find the block-level declaration.
            const FunctionDeclaration* declaration = nullptr;
            // A search with an explicit stack over the statement kinds used in the table. Each
            // text holds one function declaration, so the order of the visits does not matter.
            std::vector<const Statement*> pending(program.body.begin(), program.body.end());
            while (!pending.empty())
            {
                const Statement* statement = pending.back();
                pending.pop_back();
                // A declaration that is the body of an `if` is found through the block the parser
                // wraps around it. For `try` the handler alone is followed, which requires every
                // try row to have a catch.
                if (statement->type == NodeType::FunctionDeclaration)
                    declaration = static_cast<const FunctionDeclaration*>(statement);
                else if (statement->type == NodeType::BlockStatement)
                    for (const Statement* inner : static_cast<const BlockStatement*>(statement)->body)
                        pending.push_back(inner);
                else if (statement->type == NodeType::IfStatement)
                    pending.push_back(static_cast<const IfStatement*>(statement)->consequent);
                else if (statement->type == NodeType::TryStatement)
                    pending.push_back(static_cast<const TryStatement*>(statement)->handler);
            }
            // Ends the test if the search found nothing, because the next check dereferences the
            // result.
            ASSERT_NE(declaration, nullptr) << c.text;
            // The flag on the declaration and the entry in varNames are separate records. With
            // `var f` present the name alone would not prove hoisting, so both are checked.
            EXPECT_EQ(declaration->annexBHoisted, c.hoisted) << c.text;
        }
        // A parameter of the same name stops the hoisting.
        Parsed parsed;
        ParseInto(parsed, "function g(f) { { function f() {} } }");
        ASSERT_TRUE(parsed.script);
        const FunctionNode* g = static_cast<FunctionDeclaration*>(parsed.script->program->body[0])->function;
        // A simple parameter list gives no conflict error here; the extra `var` is silently left
        // out instead.
        EXPECT_EQ(Names(g->scope.varNames), "");
        // Lexical records keep their order and kinds.
        ParseInto(parsed, "let a; const b = 1; class C {} var d;");
        ASSERT_TRUE(parsed.script);
        const ScopeDeclarations& scope = parsed.script->program->scope;
        // `a`, `b` and `C` are lexical in source order, while `d` goes to the var names. A class
        // binding is lexical but not recorded as constant.
        ASSERT_EQ(scope.lexicals.Count(), 3u);
        EXPECT_EQ(Text(scope.lexicals[1].name), "b");
        EXPECT_TRUE(scope.lexicals[1].isConst);
        EXPECT_FALSE(scope.lexicals[2].isConst);
        EXPECT_EQ(Names(scope.varNames), "d");
    }

    // ---- Expressions.

    TEST(JavaScriptParser, ExpressionShapes)
    {
        struct Case
        {
            const char* text;
            // What DumpProgram returns: statements joined by spaces, or `error: ` and the message.
            const char* tree;
        };
        // `**` groups to the right and the other binary operators to the left. In `new new F()()`
        // the first argument list goes to the inner `new`. An optional chain is one `chain` node
        // around the whole, with `?.` on the optional links. Anonymous functions take the name of
        // a plain `=` target or a fixed key, but not from `+=` or a computed key. A bracketed
        // literal before `=` or `=>` is turned into a pattern, shown as `[p` or `{p`. A line break
        // ends `a` before `++b` but is an error between `async` and its parameters.
        const Case cases[] = {
            {"a + b * c - d", "(- (+ a (* b c)) d);"},
            {"2 ** 3 ** 2", "(** 2 (** 3 2));"},
            {"(-2) ** 2; 2 ** -2", "(** (- 2) 2); (** 2 (- 2));"},
            {"a && b || c", "(|| (&& a b) c);"},
            {"(a ?? b) || c", "(|| (?? a b) c);"},
            {"a ? b : c ? d : e", "(? a b (? c d e));"},
            {"a = b += c ||= d", "(= a (+= b (||= c d)));"},
            {"a in b instanceof c", "(instanceof (in a b) c);"},
            {"typeof void -a", "(typeof (void (- a)));"},
            {"a++ + ++b", "(+ (a ++) (++ b));"},
            {"a\n++b", "a; (++ b);"},
            {"new a.b(c)", "(new (. a b) c);"},
            {"new a(b).c", "(. (new a b) c);"},
            {"new F", "(new F);"},
            {"new new F()()", "(new (new F));"},
            {"a?.b.c(d)?.[e]", "(chain (?. (call (. (?. a b) c) d) [e]));"},
            {"a?.(b)", "(chain (?call a b));"},
            {"f(...a, b,)", "(call f ...a b);"},
            {"[a, , ...b]", "[ a _ ...b];"},
            {"({a, b: 1, [c]: 2, get d() {}, set d(v) {}, ...e, 'f': 3, 1: 4, 0x10: 5})",
             "{ a:a b:1 [c]:2 get d:(fn d () ) set d:(fn d (v) ) ...e f:3 1:4 16:5};"},
            {"({async, get, set: 1})", "{ async:async get:get set:1};"},
            {"({async *m() {}, async m2() {}, *g() {}})", "{ m:(fn async * m () ) m2:(fn async m2 () ) g:(fn * g () )};"},
            {"`a${b}c${d}`", "(` a ${b} c ${d} );"},
            {"tag`a${b}`", "(tag tag (` a ${b} ));"},
            {"/a[/]b/gi.test(s)", "(call (. /a[/]b/gi test) s);"},
            {"x = /=/", "(= x /=/);"},
            {"a / b / c", "(/ (/ a b) c);"},
            {"[a, b] = [b, a]", "(= [p a b] [ b a]);"},
            {"({a, b: [c = 1], ...d} = e)", "(= {p a:a b:[p c=1] ...d} e);"},
            {"[a.b, c[0]] = d", "(= [p (. a b) (. c [0])] d);"},
            {"(a) = 1", "(= a 1);"},
            {"a => a * 2", "(fn=> - (a) (return (* a 2)));"},
            {"(a, b = 1, ...c) => {}", "(fn=> - (a b=1 ...c) );"},
            {"([a], {b}) => 0", "(fn=> - ([p a] {p b:b}) (return 0));"},
            {"async (a) => await a", "(fn=> async - (a) (return (await a)));"},
            {"async a => a", "(fn=> async - (a) (return a));"},
            {"async(a)", "(call async a);"},
            {"async\n(a) => a", "error: Malformed arrow function parameter list"},
            {"x = function () {}", "(= x (fn x () ));"},
            {"x = class {}", "(= x (class -));"},
            {"x += function () {}", "(+= x (fn - () ));"},
            {"({a: function () {}, ['b']: function () {}})", "{ a:(fn a () ) ['b']:(fn - () )};"},
            {"a, b", "(, a b);"},
            {"import('m', {with: {}},)", "(import 'm' { with:{}});"},
            {"1n; 0x1n", "<?>; <?>;"},
            {"x = #a in y", "error: Private field '#a' must be declared in an enclosing class"},
        };
        for (const Case& c : cases)
            EXPECT_EQ(DumpProgram(c.text), c.tree) << c.text;
    }

    // Many rows depend on the surrounding function. Arrows inherit what is allowed around them:
    // `super()` works in an arrow within a derived constructor, and `arguments` stays forbidden in
    // an arrow within a field initialiser. An ordinary function starts afresh, so `x = function ()
    // { arguments }` parses. `super.x` needs a method, `super()` the constructor of a class with
    // `extends`.
    TEST(JavaScriptParser, ExpressionEarlyErrors)
    {
        struct Case
        {
            const char* text;
            const char* message; // "" when it parses
        };
        // `{a = 1}` is an error as an object literal and fine as a pattern, so the verdict has to
        // wait for what follows: `=` or `=>` accepts it, anything else brings the error back. A
        // call as assignment target is tolerated in sloppy code and refused in strict code or with
        // `&&=`. Repeated `__proto__: v` counts as a duplicate, but the computed and shorthand
        // forms do not, nor does a pattern. `await` is a plain name in scripts, so it parses alone
        // and fails before an operand.
        const Case cases[] = {
            {"a ?? b || c", "?? cannot be mixed with && or || without parentheses"},
            {"a || b ?? c", "?? cannot be mixed with && or || without parentheses"},
            {"a && b ?? c", "?? cannot be mixed with && or || without parentheses"},
            {"a && b || c", ""},
            {"-2 ** 2", "A unary expression cannot be the left side of ** without parentheses"},
            {"typeof a ** 2", "A unary expression cannot be the left side of ** without parentheses"},
            {"({a = 1})", "Invalid shorthand property initializer"},
            {"({a = 1} = {})", ""},
            {"[{a = 1}]", "Invalid shorthand property initializer"},
            {"[{a = 1}] = b", ""},
            {"({a = 1}) => 0", ""},
            {"async ({a = 1}) => 0", ""},
            {"async ({a = 1})", "Invalid shorthand property initializer"},
            {"f({a = 1})", "Invalid shorthand property initializer"},
            {"[{a = 1}, () => 0]", "Invalid shorthand property initializer"},
            {"({__proto__: 1, __proto__: 2})", "Duplicate __proto__ fields are not allowed in object literals"},
            {"({__proto__: a, __proto__: b} = x)", ""},
            {"({__proto__: 1, ['__proto__']: 2, __proto__})", ""},
            {"f() = 1", ""},
            {"'use strict'; f() = 1", "Invalid left-hand side in assignment"},
            {"a?.b = 1", "Invalid left-hand side in assignment"},
            {"a + b = 1", "Invalid left-hand side in assignment"},
            {"f() &&= 1", "Invalid left-hand side in assignment"},
            {"++a()", ""},
            {"'use strict'; ++a()", "Invalid left-hand side in assignment"},
            {"1++", "Invalid left-hand side in assignment"},
            {"'use strict'; arguments++", "'arguments' cannot be assigned to in strict mode"},
            {"[a + 1] = b", "Invalid destructuring assignment target"},
            {"({a() {}} = b)", "Invalid destructuring assignment target"},
            {"[...a, b] = c", "Rest element must be last element"},
            {"[...a,] = c", "Rest element must be last element"},
            {"({...{a}} = b)", "`...` must be followed by an assignable reference in assignment contexts"},
            {"({...a,} = b)", "Rest element must be last element"},
            {"'use strict'; delete a", "Delete of an unqualified identifier in strict mode"},
            {"delete a", ""},
            {"class A { #x; m() { delete this.#x } }", "Private fields can not be deleted"},
            {"class A { #x; m() { delete this?.#x } }", "Private fields can not be deleted"},
            {"await x", "await is only valid in async functions and the top level bodies of modules"},
            {"await", ""},
            {"function f() { await x }", "Unexpected token 'x'"},
            {"super.x", "'super' keyword unexpected here"},
            {"function f() { super.x }", "'super' keyword unexpected here"},
            {"({m() { super.x; super[1]; }})", ""},
            {"({m() { super(); }})", "'super' keyword unexpected here"},
            {"class A { m() { super?.x } }", "'super' keyword unexpected here"},
            {"class A extends B { constructor() { super(); () => super(); } }", ""},
            {"class A { constructor() { super(); } }", "'super' keyword unexpected here"},
            {"new.target", "new.target expression is not allowed here"},
            {"function f() { new.target; () => new.target; }", ""},
            {"function f() { new.foo }", "Unexpected token 'foo'"},
            {"a?.b`c`", "Invalid tagged template on optional chain"},
            {"new a?.b", "Unexpected token '?.'"},
            {"new a()?.b", ""},
            {"'use strict'; ({a: 010})", "Octal literals are not allowed in strict mode"},
            {"/a/gg", "Invalid regular expression flags"},
            {"/a/uv", "Invalid regular expression flags"},
            {"/a/x", "Invalid regular expression flags"},
            {"/a/dgimsuy", ""},
            {"/(?<n>a)|(?<n>b)/", ""},
            {"x = /(a/", "Invalid regular expression: /(a/: Unterminated group"},
            {"/\\p{Lu}/ui", ""},
            {"/\\p{lu}/u", "Invalid regular expression: /\\p{lu}/u: Invalid property name"},
            {"/a/v", "Invalid regular expression: /a/v: The v flag is not supported yet"},
            {"tag`\\unicode`", ""},
            {"`\\unicode`", "Invalid hexadecimal escape sequence"},
            {"({get a(...r){}})", "A getter takes no parameters"},
            {"({get a(b){}})", "A getter takes no parameters"},
            {"({set a(b, ...[c]){}})", "A setter takes exactly one parameter"},
            {"({set a(){}})", "A setter takes exactly one parameter"},
            {"({async\nm() {}})", "Unexpected token 'm'"},
            {"({if})", "Unexpected token '}'"},
            {"({\\u0069f})", "Keyword must not contain escaped characters"},
            {"function* g() { (a = yield) => 0 }", "Yield expression not allowed in formal parameter"},
            {"async function f() { (a = await 1) => 0 }", "Illegal await-expression in formal parameters of async function"},
            {"async (a = await) => 0", "Illegal await-expression in formal parameters of async function"},
            {"async await => 0", "'await' is not a valid identifier name in an async function"},
            {"a\n=> 0", "A line break is not allowed before =>"},
            {"(a, b)\n=> 0", "A line break is not allowed before =>"},
            {"class A { x = arguments }", "'arguments' is not allowed in class field initializer or static initialization block"},
            {"class A { static { arguments } }",
             "'arguments' is not allowed in class field initializer or static initialization block"},
            {"class A { x = () => arguments }",
             "'arguments' is not allowed in class field initializer or static initialization block"},
            {"class A { x = function () { arguments } }", ""},
        };
        // Every row runs under the script goal; strict rows bring their own directive.
        for (const Case& c : cases)
            EXPECT_EQ(ErrorOf(c.text), c.message) << c.text;
    }

    TEST(JavaScriptParser, DirectEvalAndArguments)
    {
        Parsed parsed;
        // `f` calls eval by its plain name, the direct form, which can see the caller's variables.
        // The three calls in `g` are not direct: a member, an optional call and a sequence
        // expression.
        ParseInto(parsed, "function f() { eval(x); } function g() { a?.eval(x); eval?.(x); (0, eval)(x); arguments; }"
                          " function h() { () => eval(x); }");
        ASSERT_TRUE(parsed.script) << parsed.message;
        const core::Array<Statement*>& body = parsed.script->program->body;
        const FunctionNode* f = static_cast<FunctionDeclaration*>(body[0])->function;
        const FunctionNode* g = static_cast<FunctionDeclaration*>(body[1])->function;
        const FunctionNode* h = static_cast<FunctionDeclaration*>(body[2])->function;
        EXPECT_TRUE(f->hasDirectEval);
        // The name `arguments` does not occur in `f`, but the text given to eval might use it, so
        // the function has to provide it.
        EXPECT_TRUE(f->usesArguments);
        const CallExpression* call = static_cast<CallExpression*>(static_cast<ExpressionStatement*>(f->body[0])->expression);
        // Only a maybe: whether the name refers to the real eval is not known until run time.
        EXPECT_TRUE(call->maybeDirectEval);
        EXPECT_FALSE(g->hasDirectEval);
        // True because of the written `arguments`, not because of the calls.
        EXPECT_TRUE(g->usesArguments);
        // The arrow owns its eval; the enclosing function still gives it `arguments`.
        EXPECT_FALSE(h->hasDirectEval);
        EXPECT_TRUE(h->usesArguments);
        const FunctionNode* arrow =
            static_cast<FunctionExpression*>(static_cast<ExpressionStatement*>(h->body[0])->expression)->function;
        EXPECT_TRUE(arrow->hasDirectEval);
        // An eval in an arrow head is handed to the arrow.
        ParseInto(parsed, "function k() { (a = eval(x)) => a; }");
        // Parsing again has replaced the script held by `parsed`, so the node pointers taken from
        // the first text must not be used from here on.
        ASSERT_TRUE(parsed.script) << parsed.message;
        const FunctionNode* k = static_cast<FunctionDeclaration*>(parsed.script->program->body[0])->function;
        // The call was read while the parenthesis could still have been an ordinary expression of
        // `k`, so the flag must not stay behind on `k` when `=>` shows up.
        EXPECT_FALSE(k->hasDirectEval);
        EXPECT_TRUE(static_cast<FunctionExpression*>(static_cast<ExpressionStatement*>(k->body[0])->expression)
                        ->function->hasDirectEval);
    }

    // ---- Statements.

    TEST(JavaScriptParser, StatementShapes)
    {
        struct Case
        {
            const char* text;
            const char* tree;
        };
        // Missing semicolons are filled in at line breaks, and also after `do ... while (y)` on
        // the same line. A line break directly after `return` ends the statement, so `a` becomes
        // one of its own. `let` is a plain name where no declaration can follow: in `for (let in
        // x)` and in `if (a) let` before a line break. A function as the body of an `if` gets a
        // block around it. `for ((a in b);;)` needs its parentheses, since a bare `in` would make
        // it a for-in loop. A function expression with its own name keeps it: `z` holds `w`.
        const Case cases[] = {
            {"a \n b", "a; b;"},
            {"do x(); while (y) z()", "(do (call x); y) (call z);"},
            {"function f() { return\n a }", "(fn f () (return) a;)"},
            {"if (a) b; else c;", "(if a b; c;)"},
            {"if (a) function f() {}", "(if a {(fn f () )})"},
            {"if (a) let \n x = 1", "(if a let;) (= x 1);"},
            {"l: function f() {}", "(label l (fn f () ))"},
            {"a: b: while (x) { continue a; }", "(label a (label b (while x {(continue a)})))"},
            {"l: { break l; }", "(label l {(break l)})"},
            {"for (;;) {}", "(for - - - {})"},
            {"for (var i = 0, j; i < n; i++) ;", "(for (var i=0 j) (< i n) (i ++) ;)"},
            {"for (let in x) ;", "(for-in let x ;)"},
            {"for (let of of []) ;", "(for-of let of [] ;)"},
            {"for (const [a, b] of c) ;", "(for-of const [p a b] c ;)"},
            {"for ([a, b] of c) ;", "(for-of [p a b] c ;)"},
            {"for (a.b in c) ;", "(for-in (. a b) c ;)"},
            {"for (x in a, b) ;", "(for-in x (, a b) ;)"},
            {"async function f() { for await (async of x) ; }", "(fn async f () (for-of await async x ;))"},
            {"for (a in b ? c : d) ;", "(for-in a (? b c d) ;)"},
            {"for ((a in b);;) ;", "(for (in a b); - - ;)"},
            {"try {} catch {}", "(try {} (catch - {}))"},
            {"try { a } catch ({b}) { c } finally { d }", "(try {a;} (catch {p b:b} {c;}) (finally {d;}))"},
            {"switch (x) { case 1: a; default: b; case 2: }", "(switch x (case 1 a;) (default b;) (case 2))"},
            {"with (a) b", "(with a b;)"},
            {"throw a", "(throw a)"},
            {"debugger", "debugger;"},
            {"let x = function () {}; let y = (function () {}); let z = function w() {}",
             "(let x=(fn x () )) (let y=(fn y () )) (let z=(fn w () ))"},
            {"let\nx", "(let x)"},
            {"var [a, , b = 1, ...c] = d, {e, f: [g]} = h;", "(var [p a _ b=1 ...c]=d {p e:e f:[p g]}=h)"},
        };
        for (const Case& c : cases)
            EXPECT_EQ(DumpProgram(c.text), c.tree) << c.text;
    }

    // These texts break rules beyond the plain grammar, so several rows are pairs in which a small
    // change of context turns an error into valid code or into a different message.
    TEST(JavaScriptParser, StatementEarlyErrors)
    {
        struct Case
        {
            const char* text;
            const char* message; // "" when it parses
        };
        // A label is not visible inside a nested function, so `break x` there finds none.
        // `continue` needs an enclosing loop, and its label has to belong to a loop: a labelled
        // block inside `while` gives an undefined label, one outside any loop an illegal continue.
        // `const` and destructuring need an initialiser in `for (;;)` but not in for-of, where the
        // loop supplies the value. `let [` after `if (a)` is refused as a declaration although
        // `let` alone would be a name there.
        const Case cases[] = {
            {"a b", "Unexpected token 'b'"},
            {"throw\na", "Illegal newline after throw"},
            {"return", "Illegal return statement"},
            {"class A { static { return; } }", "Illegal return statement"},
            {"if (a) let [x] = b;", "Lexical declaration cannot appear in a single-statement context"},
            {"while (a) let [x] = b;", "Lexical declaration cannot appear in a single-statement context"},
            {"'use strict'; if (a) function f() {}",
             "In strict mode code, functions can only be declared at top level or inside a block"},
            {"while (a) function f() {}",
             "In non-strict mode code, functions can only be declared at top level, inside a block, or as the body of an "
             "if statement"},
            {"if (a) l: function f() {}",
             "In non-strict mode code, functions can only be declared at top level, inside a block, or as the body of an "
             "if statement"},
            {"if (a) function* f() {}", "Generators can only be declared at the top level or inside a block"},
            {"if (a) async function f() {}", "Async functions can only be declared at the top level or inside a block"},
            {"l: function* g() {}", "Generators can only be declared at the top level or inside a block"},
            {"l: async function g() {}", "Async functions can only be declared at the top level or inside a block"},
            {"'use strict'; l: function g() {}",
             "In strict mode code, functions can only be declared at top level or inside a block"},
            {"while (a) class A {}", "Unexpected token 'class'"},
            {"while (a) const x = 1;", "Unexpected token 'const'"},
            {"x: while (a) { (function () { break x; }); }", "Undefined label 'x'"},
            {"while (x) { a: { continue a; } }", "Undefined label 'a'"},
            {"a: a: ;", "Label 'a' has already been declared"},
            {"break", "Illegal break statement"},
            {"continue", "Illegal continue statement"},
            {"l: { continue l; }", "Illegal continue statement"},
            {"switch (x) { case 1: continue; }", "Illegal continue statement"},
            {"switch (x) { case 1: break; }", ""},
            {"for (let of x) ;", "Unexpected token 'x'"},
            {"for (async of x) ;", "The left-hand side of a for-of loop may not be 'async'"},
            {"for (let.a of x) ;", "The left-hand side of a for-of loop may not be 'let'"},
            {"for (var i = 0 in x) ;", "Invalid left-hand side in for-in loop"},
            {"for (let a, b of x) ;", "Invalid left-hand side in for-of loop"},
            {"for (const x;;) ;", "Missing initializer in const declaration"},
            {"for (let [x];;) ;", "Missing initializer in destructuring declaration"},
            {"for (const x of y) ;", ""},
            {"const x;", "Missing initializer in const declaration"},
            {"let [x];", "Missing initializer in destructuring declaration"},
            {"for (a + b of c) ;", "Invalid left-hand side in assignment"},
            {"for ({a = 1};;) ;", "Invalid shorthand property initializer"},
            {"for ({a = 1} of b) ;", ""},
            {"for await (x of y) ;", "for await is only valid in async functions and async generators"},
            {"async function f() { for await (x in y) ; }", "Unexpected token 'in'"},
            {"try {}", "Missing catch or finally after try"},
            {"switch (x) { default: default: }", "More than one default clause in switch statement"},
            {"switch (x) { a; }", "Unexpected token 'a'"},
            {"'use strict'; with (a) b;", "Strict mode code may not include a with statement"},
            {"import x from 'm';", "Cannot use import statement outside a module"},
            {"{ export var a; }", "Unexpected token 'export'"},
            {"if (a) async function f() {}", "Async functions can only be declared at the top level or inside a block"},
            {"{", "Unexpected end of input"},
        };
        for (const Case& c : cases)
            EXPECT_EQ(ErrorOf(c.text), c.message) << c.text;
        // The module goal gives its own wording: the statement as such is allowed, but not inside
        // a block.
        EXPECT_EQ(ErrorOf("{ import x from 'm'; }", true), "An import declaration can only be at the top level of a module");
        EXPECT_EQ(ErrorOf("{ export var a; }", true), "An export declaration can only be at the top level of a module");
        // Refused in a script above; in a module the top level may await.
        EXPECT_EQ(ErrorOf("for await (x of y) ;", true), "");
    }

    // ---- Functions, classes and patterns.

    TEST(JavaScriptParser, FunctionsAndParameters)
    {
        struct Case
        {
            const char* text;
            const char* message; // "" when it parses
        };
        // A directive in the body acts backwards on the function's name and parameters: `function
        // eval() { 'use strict' }` fails, but a method called `eval` passes because its name binds
        // nothing. Repeated parameters are tolerated for ordinary sloppy functions with a simple
        // list, and refused for arrows, methods, patterns, rest parameters and strict code. `()`
        // and `(...a)` have no meaning without `=>`, so the error is at the token found in its
        // place. A parenthesised name is a valid assignment target but not a valid parameter.
        const Case cases[] = {
            {"function f(a, a) {}", ""},
            {"function f(a, a) { 'use strict' }", "Duplicate parameter name not allowed in this context"},
            {"(a, a) => 1", "Duplicate parameter name not allowed in this context"},
            {"function f(a, [a]) {}", "Duplicate parameter name not allowed in this context"},
            {"function f(a, ...a) {}", "Duplicate parameter name not allowed in this context"},
            {"({m(a, a) {}})", "Duplicate parameter name not allowed in this context"},
            {"function f(a = 1) { 'use strict' }",
             "Illegal 'use strict' directive in function with non-simple parameter list"},
            {"function eval() { 'use strict' }", "'eval' cannot be declared in strict mode"},
            {"function f(arguments) { 'use strict' }", "'arguments' cannot be declared in strict mode"},
            {"({eval() { 'use strict' }})", ""},
            {"'use strict'; function eval() {}", "'eval' cannot be declared in strict mode"},
            {"function f(...a, b) {}", "A rest parameter must be the last parameter"},
            {"function f(...a = 1) {}", "A rest parameter must be the last parameter"},
            {"async (a, ...b,) => 0", "Rest parameter must be last formal parameter"},
            {"async (...b, a) => 0", "Rest parameter must be last formal parameter"},
            {"(...a,) => 0", "Unexpected token ','"},
            {"(...a) + 1", "Unexpected token '+'"},
            {"() + 1", "Unexpected token '+'"},
            {"(a + b) => 0", "Malformed arrow function parameter list"},
            {"((a)) => 0", "Malformed arrow function parameter list"},
            {"(a, (b)) => 0", "Malformed arrow function parameter list"},
            {"(a += 1) => 0", "Malformed arrow function parameter list"},
            {"([a.b]) => 0", "Invalid destructuring target"},
            {"({a: (b)}) => 0", "Invalid destructuring target"},
            {"({...[a]}) => 0", "Invalid rest element"},
            {"({get a() {}}) => 0", "Invalid destructuring target"},
            {"'use strict'; (eval) => 0", "'eval' cannot be declared in strict mode"},
            {"function* g() { function* yield() {} }",
             "Yield expression not allowed in formal parameter or as a name in a generator"},
            {"(function* yield() {})", "A generator cannot be named yield"},
            {"function* g() { (function yield() {}) }", ""},
            {"(async function await() {})", "An async function cannot be named await"},
            {"function* g(a = yield) {}", "Yield expression not allowed in formal parameter"},
            {"async function f(a = await 1) {}", "Illegal await-expression in formal parameters of async function"},
            {"var [a, ...b,] = c;", "Rest element must be last element"},
            {"var {...a, b} = c;", "Rest element must be last element"},
            {"var {...{a}} = c;", "Unexpected token '{'"},
            {"var [...[a]] = c;", ""},
        };
        for (const Case& c : cases)
            EXPECT_EQ(ErrorOf(c.text), c.message) << c.text;

        Parsed parsed;
        ParseInto(parsed, "(a, b = 1, c) => 0; (...a) => 0; function f(a, [b, c], {d}, ...e) {}");
        ASSERT_TRUE(parsed.script) << parsed.message;
        const core::Array<Statement*>& body = parsed.script->program->body;
        const FunctionNode* first = static_cast<FunctionExpression*>(static_cast<ExpressionStatement*>(body[0])->expression)->function;
        const FunctionNode* second = static_cast<FunctionExpression*>(static_cast<ExpressionStatement*>(body[1])->expression)->function;
        const FunctionNode* f = static_cast<FunctionDeclaration*>(body[2])->function;
        // The length counts the parameters before the first default or rest: `(a, b = 1, c)` has
        // 1, `(...a)` has 0 and `f` has 3, patterns included.
        EXPECT_EQ(first->length, 1u);
        EXPECT_FALSE(first->hasSimpleParameters);
        EXPECT_EQ(second->length, 0u);
        EXPECT_EQ(Text(second->restName), "a");
        EXPECT_EQ(f->length, 3u);
        // Holds the names bound inside patterns; the plain `a` and the rest name `e` are not in
        // it.
        EXPECT_EQ(Names(f->boundNames), "b c d");
        EXPECT_EQ(Text(f->restName), "e");
        // Source ranges cover the function's own text.
        const std::string source = "x = async function g(a) { return a; } + 1";
        ParseInto(parsed, source);
        ASSERT_TRUE(parsed.script);
        const AssignmentExpression* assignment =
            static_cast<AssignmentExpression*>(static_cast<ExpressionStatement*>(parsed.script->program->body[0])->expression);
        // The function is the left operand of the `+`, so its range has to end before that
        // operator.
        const FunctionNode* g = static_cast<FunctionExpression*>(static_cast<BinaryExpression*>(assignment->value)->left)->function;
        // The end offset is exclusive, and the text begins at `async`, not at `function`.
        EXPECT_EQ(source.substr(g->sourceStart, g->sourceEnd - g->sourceStart), "async function g(a) { return a; }");
        // A named function expression can be called by its own name from within, which takes a
        // binding apart from the surrounding scope.
        EXPECT_TRUE(g->hasOwnNameBinding);
    }

    TEST(JavaScriptParser, Classes)
    {
        struct Case
        {
            const char* text;
            const char* message; // "" when it parses
        };
        // A private name may be used before its declaration and in nested classes, so an unknown
        // one is reported only when no enclosing class declares it. A getter and a setter may
        // share a name if both are static or both are not. `'constructor'` in quotes is the
        // constructor, `['constructor']` is not, and a static method may have that name. Words
        // like `static`, `get` and `async` are ordinary field names when no element follows them.
        // A line break after `async` makes it a field and the rest a plain method, while two
        // fields on one line need a semicolon.
        const Case cases[] = {
            {"class A { get #x() {} set #x(v) {} }", ""},
            {"class A { #x; #x; }", "Identifier '#x' has already been declared"},
            {"class A { get #x() {} static set #x(v) {} }", "Identifier '#x' has already been declared"},
            {"class A { get #x() {} set #x(v) {} get #x() {} }", "Identifier '#x' has already been declared"},
            {"class A { m() { this.#y } }", "Private field '#y' must be declared in an enclosing class"},
            {"class B { #y; m() { class A { m() { this.#y } } } }", ""},
            {"class A { m() { this.#y } #y; }", ""},
            {"class A { #constructor() {} }", "Classes may not have a private field named '#constructor'"},
            {"class A { static constructor() {} }", ""},
            {"class A { 'constructor'() {} constructor() {} }", "A class may only have one constructor"},
            {"class A { ['constructor']() {} constructor() {} }", ""},
            {"class A { *constructor() {} }", "Class constructor may not be a generator"},
            {"class A { async constructor() {} }", "Class constructor may not be an async method"},
            {"class A { get constructor() {} }", "Class constructor may not be an accessor"},
            {"class A { static prototype = 1 }", "Classes may not have a field named 'prototype'"},
            {"class A { constructor = 1 }", "Classes may not have a field named 'constructor'"},
            {"class A { prototype = 1; static 'prototype2' = 2 }", ""},
            {"class A { static prototype() {} }", "Classes may not have a static property named 'prototype'"},
            {"class A { constructor() { super(); } }", "'super' keyword unexpected here"},
            {"class A { get x(a) {} }", "A getter takes no parameters"},
            {"class A { set x() {} }", "A setter takes exactly one parameter"},
            {"class A { x y }", "Unexpected token 'y'"},
            {"class A { x\n y }", ""},
            {"class A { static; static = 1; static() {} get; set; async; get\nx() {} }", ""},
            {"class A { async *m() {} static async *n() {} static { this.x = 1; } }", ""},
            {"class A { a = 1; b = () => this.a; [c] = 2; #d = 3; static #e; }", ""},
            {"class A { m() { with (a) {} } }", "Strict mode code may not include a with statement"},
            {"class let {}", "'let' is a reserved word in strict mode"},
            {"class A extends B { m() { super.x } }", ""},
            {"class {}", "Unexpected token '{'"},
            {"(class {})", ""},
            {"class A { static async\n m() {} }", ""},
            {"#x in y", "Private field '#x' must be declared in an enclosing class"},
            {"class A { #x; m(o) { return #x in o; } }", ""},
            {"class A { #x; m(o) { return #x + 1; } }", "Unexpected private name"},
            {"class A { #x; m() { super.#x } }", "Unexpected token '#x'"},
        };
        for (const Case& c : cases)
            EXPECT_EQ(ErrorOf(c.text), c.message) << c.text;

        Parsed parsed;
        // The dump does not show what the parser adds to a class, so the constructor and the
        // initialisers are checked on the nodes.
        ParseInto(parsed, "class A extends B { static x = 1; m() {} get g() {} #p = 2 }\nclass C {}");
        ASSERT_TRUE(parsed.script) << parsed.message;
        EXPECT_EQ(Dump(parsed.script->program->body[0]), "(class A extends B (field static x) (method m) (get g) (field #p))");
        const ClassNode* a = static_cast<ClassDeclaration*>(parsed.script->program->body[0])->classNode;
        // The class has no constructor of its own, so one is made up. It counts as derived because
        // of `extends`, and it takes the name of the class.
        EXPECT_TRUE(a->constructor->isDefaultConstructor);
        EXPECT_TRUE(a->constructor->isDerivedConstructor);
        EXPECT_EQ(Text(a->constructor->name), "A");
        EXPECT_EQ(Names(a->privateNames), "#p");
        // The value of a field is kept in a function of its own, to be run when the field is set
        // up; this flag tells it from a method.
        EXPECT_TRUE(a->elements[0].function->isClassInitializer);
        const ClassNode* c = static_cast<ClassDeclaration*>(parsed.script->program->body[1])->classNode;
        EXPECT_FALSE(c->constructor->isDerivedConstructor);
        // Class names are lexical declarations of the program; methods, fields and private names
        // add nothing to this list.
        EXPECT_EQ(parsed.script->program->scope.lexicals.Count(), 2u);
        // Class bodies are strict; the code after them is not.
        EXPECT_EQ(ErrorOf("class A {} with (a) {}"), "");
        // Field values are named after their keys; computed keys name them at run time.
        ParseInto(parsed, "class A { f = function () {}; [k] = class {}; #g = () => 0 }");
        ASSERT_TRUE(parsed.script) << parsed.message;
        const ClassNode* named = static_cast<ClassDeclaration*>(parsed.script->program->body[0])->classNode;
        // An initialiser's body is a single return of the field's value, so this gives the value
        // expression itself. The casts rely on that shape, and `i` has to name a field.
        const auto valueOf = [&](uint64_t i) {
            return static_cast<ReturnStatement*>(named->elements[i].function->body[0])->argument;
        };
        EXPECT_EQ(Text(static_cast<FunctionExpression*>(valueOf(0))->function->name), "f");
        // The key is unknown while parsing, so the function gets a mark instead of a name.
        EXPECT_TRUE(named->elements[1].function->namesValueFromKey);
        EXPECT_EQ(Text(static_cast<FunctionExpression*>(valueOf(2))->function->name), "#g");
    }

    // ---- Modules.

    TEST(JavaScriptParser, ModuleEntries)
    {
        Parsed parsed;
        // The first text covers the import forms: default, namespace, named, renamed, string
        // names, bare imports and attributes.
        ParseInto(parsed,
                  "import a, * as ns from 'm'; import {b as c, 'd e' as f} from 'm' with {type: 'json'};\n"
                  "import 'm'; import 'n' with {b: 'x', a: 'y',};",
                  true);
        ASSERT_TRUE(parsed.script) << parsed.message;
        const Program& program = *parsed.script->program;
        // Requests are merged when specifier and attributes both match: `import 'm'` reuses
        // request 0, while `'m'` with a type attribute is a request of its own, and `'n'` is the
        // third.
        ASSERT_EQ(program.requests.Count(), 3u);
        EXPECT_EQ(Text(program.requests[0].specifier), "m");
        EXPECT_EQ(program.requests[0].attributes.Count(), 0u);
        EXPECT_EQ(program.requests[1].attributes.Count(), 1u);
        ASSERT_EQ(program.requests[2].attributes.Count(), 2u);
        // Attributes are stored by key, not in source order: `b` was written first, but `a` has
        // index 0. This makes two requests comparable whatever order they were written in.
        EXPECT_EQ(Text(program.requests[2].attributes[0].key), "a");
        EXPECT_EQ(Text(program.requests[2].attributes[1].value), "x");
        ASSERT_EQ(program.imports.Count(), 4u);
        // Import name, local name and request index for each binding. A namespace import has no
        // import name, so the null marker stands there.
        const char* const expected[][3] = {{"default", "a", "0"}, {"<null>", "ns", "0"}, {"b", "c", "1"}, {"d e", "f", "1"}};
        for (uint64_t i = 0; i < 4; ++i)
        {
            EXPECT_EQ(Text(program.imports[i].importName), expected[i][0]);
            EXPECT_EQ(Text(program.imports[i].localName), expected[i][1]);
            EXPECT_EQ(std::to_string(program.imports[i].requestIndex), expected[i][2]);
        }
        // Four bindings, `a`, `ns`, `c` and `f`; the bare imports bind nothing.
        EXPECT_EQ(program.scope.lexicals.Count(), 4u);
        EXPECT_TRUE(program.scope.lexicals[0].isImport);

        // The export list at the front names things declared later or imported earlier, so sorting
        // the entries into local and indirect ones needs the whole module.
        ParseInto(parsed,
                  "import {a} from 'm'; import * as ns from 'm'; export {a, ns, x as y, z as default}; var x;"
                  " function z() {} export * from 'n'; export * as all from 'n'; export {q as 'r s'} from 'o';"
                  " export let p1, p2;",
                  true);
        ASSERT_TRUE(parsed.script) << parsed.message;
        const Program& exports = *parsed.script->program;
        // `y`, `default`, `p1` and `p2`. The imported `a` and `ns` from the same export list are
        // missing here, as they are not variables of this module.
        ASSERT_EQ(exports.localExports.Count(), 4u);
        EXPECT_EQ(Text(exports.localExports[0].exportName), "y");
        EXPECT_EQ(Text(exports.localExports[0].localName), "x");
        EXPECT_EQ(Text(exports.localExports[1].exportName), "default");
        EXPECT_EQ(Text(exports.localExports[2].exportName), "p1");
        EXPECT_EQ(Text(exports.localExports[3].localName), "p2");
        ASSERT_EQ(exports.indirectExports.Count(), 4u);
        // Re-exported imports are indirect: a namespace import becomes a namespace re-export.
        EXPECT_EQ(Text(exports.indirectExports[0].exportName), "all");
        // Exports written with `from` come first, in source order. The re-exported imports follow,
        // although `export {a, ns}` stands earlier in the text.
        EXPECT_EQ(Text(exports.indirectExports[1].exportName), "r s");
        EXPECT_EQ(Text(exports.indirectExports[1].importName), "q");
        EXPECT_EQ(Text(exports.indirectExports[2].exportName), "a");
        EXPECT_EQ(Text(exports.indirectExports[2].importName), "a");
        // An indirect export refers to a name in the other module, so there is no local one.
        EXPECT_EQ(exports.indirectExports[2].localName.Get(), nullptr);
        EXPECT_EQ(Text(exports.indirectExports[3].exportName), "ns");
        // A null import name stands for the whole namespace.
        EXPECT_EQ(exports.indirectExports[3].importName.Get(), nullptr);
        ASSERT_EQ(exports.starExports.Count(), 1u);
        // `'n'` is the second distinct specifier, so all three statements that mention it share
        // request 1.
        EXPECT_EQ(exports.starExports[0].requestIndex, 1u);

        ParseInto(parsed, "export default function () {} ", true);
        ASSERT_TRUE(parsed.script) << parsed.message;
        // Without parentheses it is a declaration, and having no name it is called `default`.
        EXPECT_EQ(Dump(parsed.script->program->body[0]), "(fn default () )");
        ParseInto(parsed, "export default (function () {}); ", true);
        ASSERT_TRUE(parsed.script) << parsed.message;
        EXPECT_EQ(Dump(parsed.script->program->body[0]), "(export-default (fn default () ))");
        // The value of the expression needs a variable to live in. No source text can declare a
        // variable with asterisks in its name, so this one cannot clash.
        EXPECT_EQ(Text(parsed.script->program->localExports[0].localName), "*default*");
        ParseInto(parsed, "export default class {} ", true);
        ASSERT_TRUE(parsed.script) << parsed.message;
        EXPECT_EQ(Dump(parsed.script->program->body[0]), "(class default)");
    }

    TEST(JavaScriptParser, ModuleEarlyErrors)
    {
        struct Case
        {
            const char* text;
            const char* message; // "" when it parses
        };
        const Case cases[] = {
            {"import x from 'm' with {type: 'json', type: 'json'}", "Import attribute has duplicate key 'type'"},
            {"import {'a'} from 'm'", "A string imported has to be bound with as"},
            {"import {if} from 'm'", "Unexpected reserved word"},
            {"import {if as x} from 'm'", ""},
            {"import {a, a} from 'm'", "Identifier 'a' has already been declared"},
            {"import a from 'm'; let a;", "Identifier 'a' has already been declared"},
            {"import {eval} from 'm'", "'eval' cannot be declared in strict mode"},
            {"import {a as await} from 'm'", "'await' is a reserved word in modules"},
            {"import a, b from 'm'", "Unexpected token 'b'"},
            {"import * from 'm'", "Unexpected token 'from'"},
            {"import a from 'm' b", "Unexpected token 'b'"},
            {"export {x}", "Export 'x' is not defined in module"},
            {"export {x}; var x;", ""},
            {"export {x as y}; { var x; }", ""},
            {"export {x}; { let x; }", "Export 'x' is not defined in module"},
            {"export {'a'}", "A string can only be exported from another module"},
            {"export {'a'} from 'm'", ""},
            {"export {if}", "Unexpected reserved word"},
            {"export {if} from 'm'", ""},
            {"export {a as '\\uD800'} from 'm'", "An export name cannot have a lone surrogate in it"},
            {"export {'\\uD800\\uDC00' as a} from 'm'", ""},
            {"export default 1; export default 2;", "Duplicate export of 'default'"},
            {"var a; export {a as default}; export default 1;", "Duplicate export of 'default'"},
            {"export let [a, a] = [];", "Identifier 'a' has already been declared"},
            {"export var a; export var a;", "Duplicate export of 'a'"},
            {"export var a; export {a};", "Duplicate export of 'a'"},
            {"export * as a from 'm'; export * as a from 'n';", "Duplicate export of 'a'"},
            {"export * from 'm'; export * from 'n';", ""},
            {"export function f() {} export class C {} export async function g() {} export const h = 1;", ""},
            {"export 1;", "Unexpected token '1'"},
            {"import.meta.url; import('m');", ""},
            {"new import.meta.x", ""},
            {"new import('m')", "Unexpected token '('"},
            {"import()", "Unexpected token ')'"},
        };
        for (const Case& c : cases)
            EXPECT_EQ(ErrorOf(c.text, true), c.message) << c.text;
        // The same expression parses under the module goal in the table above.
        EXPECT_EQ(ErrorOf("import.meta"), "Cannot use 'import.meta' outside a module");
        // The call form is allowed in scripts too, with an options argument and a trailing comma,
        // but never without an argument.
        EXPECT_EQ(ErrorOf("import('m'); import(a, b,); import(a,)"), "");
        EXPECT_EQ(ErrorOf("import()"), "Unexpected token ')'");
    }
    }
}

namespace javascript
{
    namespace parser_tests
    {
    // ---- Robustness: cut anywhere, the parser fails with a positioned message or succeeds.

    TEST(JavaScriptParser, EveryPrefixParsesOrFailsCleanly)
    {
        // Dense on purpose: nearly every construct has a place where a cut leaves it open, such as
        // a string, a template substitution, a regular expression, a class body or a parameter
        // list.
        const std::string text =
            "'use strict'; import a, {b as c} from 'm' with {type: 'json'}; export default class A extends B {\n"
            "  #p = 1; static { this.x = `t${a}u`; } get [k]() { return super.m?.(...r); }\n"
            "  async *g(x = 1, {y, z: [w] = []}, ...rest) { for await (const v of x) yield* v; }\n"
            "}\n"
            "label: for (let i = 0, j; i < 10; i++) { if (i) continue label; else break; }\n"
            "const f = async (a, [b] = [], {c}) => ({a, b, ...c, [d]: /re[/]x/giu, e: a ?? b ** -(c)});\n"
            "try { this.t } catch ({message}) { throw message } finally { debugger; }\n"
            "switch (x) { case 1: let y = x => x?.[0]; default: }\n"
            "export { f as 'g h' }; export * as ns from 'n';\n";
        // Under the script goal the leading import is itself an error, so the same cuts take other
        // paths than under the module goal.
        for (const bool module : {false, true})
        {
            // Runs from the empty text up to and including the full length, one byte at a time.
            for (uint64_t length = 0; length <= text.size(); ++length)
            {
                // A fresh atom table and script for every cut, so that no run depends on the one
                // before it.
                Parsed parsed;
                ParseInto(parsed, text.substr(0, length), module);
                // A prefix may well be a complete program; then there is no error to look at.
                if (parsed.script)
                    continue;
                EXPECT_FALSE(parsed.message.empty()) << length;
                EXPECT_GE(parsed.line, 1) << length;
                EXPECT_GE(parsed.column, 1) << length;
            }
        }
        // The whole text is a module (the export forms need that goal).
        EXPECT_EQ(ErrorOf(text, true), "");
    }

    TEST(JavaScriptParser, RegExpFlags)
    {
        struct Case
        {
            const char16_t* text;
            bool valid;
        };
        // Flags may come in any order but not twice, capitals do not count, and `u` excludes `v`.
        // `v` is accepted at this level, although the parser refuses a literal that uses it with a
        // message of its own.
        const Case cases[] = {
            {u"", true}, {u"dgimsuy", true}, {u"v", true}, {u"gg", false},
            {u"uv", false}, {u"x", false}, {u"G", false}, {u"ygsmid", true},
        };
        for (const Case& c : cases)
        {
            // New flags for each row, so that a rejected text cannot influence the next one.
            RegExpFlags flags;
            const std::u16string text(c.text);
            EXPECT_EQ(ParseRegExpFlags(text.data(), text.size(), flags), c.valid) << text.size();
        }
        RegExpFlags flags;
        const std::u16string text = u"gy";
        ASSERT_TRUE(ParseRegExpFlags(text.data(), text.size(), flags));
        // Letters that were given set their flag, and one that was not leaves its flag false.
        EXPECT_TRUE(flags.global);
        EXPECT_TRUE(flags.sticky);
        EXPECT_FALSE(flags.ignoreCase);
    }
    }
}

namespace javascript
{
    namespace parser_tests
    {
    // Scopes with very many names: every check still finds its conflict, and
    // none of them searches the whole scope per name.
    TEST(JavaScriptParser, LargeScopes)
    {
        // With 10000 names a search through all earlier names for each new one would take about 50
        // million comparisons per check, enough to make the test visibly slow.
        const int count = 10000;
        std::string vars, lets, functions, parameters = "function f(", blocks, exports;
        // Each text declares the same names a0 to a9999 in a different way, so they can be joined
        // to provoke conflicts between the kinds.
        for (int i = 0; i < count; ++i)
        {
            const std::string name = "a" + std::to_string(i);
            vars += "var " + name + ";\n";
            lets += "let " + name + ";\n";
            functions += "function " + name + "() {}\n";
            parameters += name + ",";
            blocks += "{ function " + name + "() {} }\n";
            exports += "export {" + name + "};\n";
        }
        parameters += ") { 'use strict'; ";
        // The first 10 characters of `lets` are `let a0;`, a line break and `le`. The conflict
        // over `a0` is the first error, so the cut-off rest does not matter.
        EXPECT_EQ(ErrorOf(vars + lets.substr(0, 10)), "Identifier 'a0' has already been declared");
        // The reverse order, with the last name, so the check has to cover the whole scope.
        EXPECT_EQ(ErrorOf(lets + "var a9999;"), "Identifier 'a9999' has already been declared");
        // At the top level of a script functions and `var` may share names, so 10000 overlaps are
        // no conflict.
        EXPECT_EQ(ErrorOf(functions + vars), "");
        EXPECT_EQ(ErrorOf(functions + "let a5;"), "Identifier 'a5' has already been declared");
        // The generated list ends in a comma before the bracket, which is allowed.
        EXPECT_EQ(ErrorOf(parameters + "}"), "");
        EXPECT_EQ(ErrorOf(parameters + "let a7; }"), "Identifier 'a7' has already been declared");
        // The tail added above has 18 characters. Without it the list can be continued with a
        // second `a3` before it is closed again.
        EXPECT_EQ(ErrorOf(parameters.substr(0, parameters.size() - 18) + "a3) { 'use strict' }"),
                  "Duplicate parameter name not allowed in this context");
        Parsed parsed;
        ParseInto(parsed, blocks);
        ASSERT_TRUE(parsed.script) << parsed.message;
        // Every block function is hoisted, so the program gets one `var` name for each.
        EXPECT_EQ(parsed.script->program->scope.varNames.Count(), static_cast<uint64_t>(count));
        std::string fields, uses;
        for (int i = 0; i < count; ++i)
        {
            fields += "#p" + std::to_string(i) + "; ";
            uses += "this.#p" + std::to_string(i) + "; ";
        }
        // The uses stand before the declarations, so 10000 names stay unresolved until the fields
        // have been read.
        EXPECT_EQ(ErrorOf("class A { m() { " + uses + "} " + fields + "}"), "");
        // One undeclared name among 10000 valid ones must still be found and named in the message.
        EXPECT_EQ(ErrorOf("class A { m() { " + uses + "this.#q; } " + fields + "}"),
                  "Private field '#q' must be declared in an enclosing class");
        EXPECT_EQ(ErrorOf("class A { " + fields + "#p5; }"), "Identifier '#p5' has already been declared");
        EXPECT_EQ(ErrorOf(vars + exports, true), "");
        // The clash is between export names: `a2` is exported under its own name, and then `a1`
        // under the name `a2`. The local names differ.
        EXPECT_EQ(ErrorOf(vars + exports + "export {a1 as a2};", true), "Duplicate export of 'a2'");
    }
    }
}

namespace javascript
{
    namespace parser_tests
    {
    // Direct eval passes what its calling code allows.
    TEST(JavaScriptParser, EvalCode)
    {
        struct Case
        {
            const char* text;
            // Stands in for the code that calls eval: its strictness and what the surrounding
            // function permits.
            Parser::EvalOptions options;
            const char* message; // "" when it parses
        };
        // The default allows nothing special and matches eval called from outside any function.
        Parser::EvalOptions none;
        Parser::EvalOptions strict;
        strict.strict = true;
        Parser::EvalOptions method;
        method.allowNewTarget = true;
        method.allowSuperProperty = true;
        // Starts as a copy of `method`, so it has the permissions for `new.target` and `super.x`
        // too; a later change to `method` would not reach it.
        Parser::EvalOptions derivedConstructor = method;
        derivedConstructor.allowSuperCall = true;
        Parser::EvalOptions initializer = method;
        initializer.inClassInitializer = true;
        // The same text gives different results under different options, which is the point of
        // most pairs. Arrows inside the eval code inherit the permission. `return` is refused even
        // when the caller is a method, because eval code is not a function body.
        const Case cases[] = {
            {"with (a) {}", none, ""},
            {"with (a) {}", strict, "Strict mode code may not include a with statement"},
            {"new.target", none, "new.target expression is not allowed here"},
            {"new.target; () => new.target", method, ""},
            {"super.x", none, "'super' keyword unexpected here"},
            {"super.x; () => super[0]", method, ""},
            {"super()", method, "'super' keyword unexpected here"},
            {"super()", derivedConstructor, ""},
            {"arguments", initializer, "'arguments' is not allowed in class field initializer or static initialization block"},
            {"arguments", method, ""},
            {"return 1", method, "Illegal return statement"},
        };
        for (const Case& c : cases)
        {
            AtomTable atoms;
            Parser parser(atoms);
            // The options are passed by address and belong to the row, which outlives the call.
            const CompiledScriptRef script = parser.ParseScript(c.text, "eval", false, &c.options);
            const std::string message = script ? "" : std::string(parser.GetError().message.Data());
            EXPECT_EQ(message, c.message) << c.text;
            if (script)
            {
                // No row contains a directive, so the program's strictness can come from the
                // options alone.
                EXPECT_EQ(script->program->strict, c.options.strict) << c.text;
            }
        }
    }

    // Function records keep the text they were parsed from and where they start.
    TEST(JavaScriptParser, FunctionSourceRanges)
    {
        // Holds the kinds whose range is not obvious: a made-up constructor, a static method, a
        // field value, arrows and a getter. The line breaks matter, since positions are checked as
        // well.
        const std::string source = "class A extends B {\n  static async m(a) { return a; }\n  f = x => x * 2;\n}\n"
                                   "let g = (a, b) => a + b, h = {get p() { return 1; }};";
        Parsed parsed;
        ParseInto(parsed, source);
        ASSERT_TRUE(parsed.script) << parsed.message;
        // Cuts a function's text out of the source by its byte offsets, with the end exclusive. It
        // refers to `source` instead of copying it, so it is usable as long as that string lives.
        const auto text = [&source](const FunctionNode* function) {
            return source.substr(function->sourceStart, function->sourceEnd - function->sourceStart);
        };
        const ClassNode* a = static_cast<ClassDeclaration*>(parsed.script->program->body[0])->classNode;
        // A synthesised constructor spans the whole class.
        EXPECT_EQ(text(a->constructor), source.substr(0, source.find("\n}") + 2));
        // A method's text starts after `static`; its position is the element's first token.
        const FunctionNode* m = a->elements[0].function;
        EXPECT_EQ(text(m), "async m(a) { return a; }");
        EXPECT_EQ(m->line, 2);
        EXPECT_EQ(m->column, 3);
        EXPECT_TRUE(m->isMethod);
        EXPECT_TRUE(m->isAsync);
        // A field initialiser is its value's text, the arrow inside it too.
        const FunctionNode* f = a->elements[1].function;
        EXPECT_EQ(text(f), "x => x * 2");
        const FunctionNode* arrow =
            static_cast<FunctionExpression*>(static_cast<ReturnStatement*>(f->body[0])->argument)->function;
        // The initialiser and the arrow it returns are two functions with the same range; the
        // arrow is the one that gets the field's name.
        EXPECT_EQ(text(arrow), "x => x * 2");
        EXPECT_EQ(Text(arrow->name), "f");
        const VariableDeclaration* declaration = static_cast<VariableDeclaration*>(parsed.script->program->body[1]);
        const FunctionNode* g = static_cast<FunctionExpression*>(declaration->declarators[0].init)->function;
        EXPECT_EQ(text(g), "(a, b) => a + b");
        EXPECT_EQ(g->line, 5);
        EXPECT_EQ(g->column, 9);
        const ObjectLiteral* h = static_cast<ObjectLiteral*>(declaration->declarators[1].init);
        // `get` belongs to the accessor's text, unlike `static` above.
        EXPECT_EQ(text(static_cast<FunctionExpression*>(h->properties[0].value)->function), "get p() { return 1; }");
    }
    }
}
