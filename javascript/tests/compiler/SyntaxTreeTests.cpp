/*
 * Checks the syntax tree as a data structure: the numbering of node types, the defaults of new
 * nodes, and how a script stores and frees them. Nodes are made through the script, which
 * registers each one and destroys it when the script goes, so pointers between nodes own nothing.
 * The lifetime tests put the script in an inner block and, once it has closed, read a destruction
 * counter and the atom table's count. The last test parses real sources to bound the memory their
 * node blocks take.
 */
#include "javascript/compiler/CompiledScript.h"
#include "javascript/compiler/Parser.h"
#include "javascript/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace javascript
{
    namespace syntax_tree_tests
    {
    namespace
    {
        // Counts destructions, so the registry's ownership can be observed.
        int g_syntaxTreeProbeDeaths = 0;

        // Adds no type of its own and so still reports EmptyStatement. The script destroys it like
        // other nodes, and the overridden destructor does the counting.
        class ProbeStatement : public EmptyStatement
        {
        public:
            ~ProbeStatement() override { ++g_syntaxTreeProbeDeaths; }
        };
    }

    TEST(JavaScriptSyntaxTree, TypeCodesFollowTheTable)
    {
        struct Case
        {
            NodeType type;
            int code;
        };
        // The sample includes the edges of the groups: 35 is the last expression and 36 the first
        // statement, 57 the last statement and 58 the function node. A type inserted in the middle
        // would shift the codes after it and fail here.
        const Case cases[] = {
            {NumberLiteral::Type, 0},        {RegExpLiteral::Type, 7},           {Identifier::Type, 8},
            {OptionalChain::Type, 23},       {ArrowParameters::Type, 35},        {VariableDeclaration::Type, 36},
            {ForInStatement::Type, 43},      {ForOfStatement::Type, 44},         {ExportDefaultStatement::Type, 57},
            {FunctionNode::Type, 58},        {ClassNode::Type, 59},              {Program::Type, 60},
        };
        for (const Case& c : cases)
            EXPECT_EQ(static_cast<int>(c.type), c.code);
        // Both sides of each border are tried, which catches a range test that is off by one.
        EXPECT_TRUE(IsExpressionNode(NodeType::ArrowParameters));
        EXPECT_FALSE(IsExpressionNode(NodeType::VariableDeclaration));
        EXPECT_TRUE(IsStatementNode(NodeType::ExportDefaultStatement));
        EXPECT_FALSE(IsStatementNode(NodeType::FunctionNode));
        EXPECT_EQ(static_cast<int>(BinaryOperator::BitwiseXor), 11);
        EXPECT_EQ(static_cast<int>(BinaryOperator::InstanceOf), 21);
    }

    TEST(JavaScriptSyntaxTree, NewNodesCarryTheirDefaults)
    {
        // The source text is not parsed here; the nodes are made by hand at the lines and columns
        // given to NewNode.
        CompiledScriptRef script(new CompiledScript("a?.b", "test.js"));
        UpdateExpression* update = script->NewNode<UpdateExpression>(3, 7);
        EXPECT_EQ(update->type, NodeType::UpdateExpression);
        EXPECT_EQ(update->line, 3);
        EXPECT_EQ(update->column, 7);
        EXPECT_TRUE(update->increment);
        EXPECT_TRUE(update->prefix);
        EXPECT_FALSE(update->parenthesized);
        Identifier* name = script->NewNode<Identifier>(1, 1);
        EXPECT_EQ(name->hopSlot.hops, -1);
        EXPECT_EQ(name->hopSlot.index, 0);
        FunctionNode* function = script->NewNode<FunctionNode>(1, 1);
        EXPECT_TRUE(function->hasSimpleParameters);
        EXPECT_EQ(function->code, nullptr);
        ForOfStatement* forOf = script->NewNode<ForOfStatement>(1, 1);
        EXPECT_EQ(forOf->type, NodeType::ForOfStatement);
        // A plain value on the stack, not a node, so it does not add to the node count below.
        ExportEntry entry;
        EXPECT_EQ(entry.requestIndex, NoModuleRequest);
        // Sites are numbered from 0, and each call hands out the next number.
        EXPECT_EQ(script->AddTemplateSite(), 0);
        EXPECT_EQ(script->AddTemplateSite(), 1);
        // The four NewNode calls count; the export entry and the template sites do not.
        EXPECT_EQ(script->NodeCount(), 4u);
    }

    TEST(JavaScriptSyntaxTree, TheRegistryFreesEveryNodeOnceAndTheAtomsTheyHold)
    {
        AtomTable atoms;
        // The counter is global and shared with other tests, so each test that uses it starts from
        // zero.
        g_syntaxTreeProbeDeaths = 0;
        {
            CompiledScriptRef script(new CompiledScript("for (x of y);", "test.js"));
            // An abandoned head and the node that replaced it both stay
            // registered; the child pointer shared by them is freed once.
            ForStatement* abandoned = script->NewNode<ForStatement>(1, 1);
            // Two statements will point at this one node. If parents freed their children, it
            // would be destroyed twice.
            ProbeStatement* body = script->NewNode<ProbeStatement>(1, 13);
            abandoned->body = body;
            ForOfStatement* forOf = script->NewNode<ForOfStatement>(1, 1);
            forOf->body = body;
            Identifier* x = script->NewNode<Identifier>(1, 6);
            x->name = atoms.Intern("x");
            forOf->target = x;
            VariableDeclaration* declaration = script->NewNode<VariableDeclaration>(1, 1);
            // A declarator is stored by value inside its declaration, so its atom is released only
            // if the declaration's destructor runs.
            VariableDeclarator declarator;
            declarator.name = atoms.Intern("y");
            declaration->declarators.PushBack(static_cast<VariableDeclarator&&>(declarator));
            EXPECT_EQ(atoms.Count(), 2u);
            // The abandoned loop, the shared body, the second loop, the identifier and the
            // declaration make five.
            EXPECT_EQ(script->NodeCount(), 5u);
        }
        EXPECT_EQ(g_syntaxTreeProbeDeaths, 1);
        // The atoms died with the nodes that held them.
        EXPECT_EQ(atoms.Count(), 0u);
    }

    // Nodes sit side by side in the script's blocks, a new block when one is full: nodes of every
    // size, across many blocks, keep their own fields and alignment, and each is destroyed once,
    // with the atoms it holds, when the script goes.
    TEST(JavaScriptSyntaxTree, NodesAcrossManyBlocksKeepTheirFieldsAndDieOnce)
    {
        // Declared outside the inner block so that it outlives the script and can still be counted
        // afterwards.
        AtomTable atoms;
        g_syntaxTreeProbeDeaths = 0;
        constexpr int Rounds = 6000;
        {
            CompiledScriptRef script(new CompiledScript("", "test.js"));
            std::vector<Identifier*> names;
            std::vector<FunctionNode*> functions;
            std::vector<ProbeStatement*> probes;
            for (int i = 0; i < Rounds; ++i)
            {
                Identifier* name = script->NewNode<Identifier>(i, 1);
                // Only 100 different names occur, each shared by 60 identifiers, so the table
                // should hold 100 atoms rather than 6000.
                name->name = atoms.Intern(core::StringView(std::to_string(i % 100).c_str()));
                names.push_back(name);
                FunctionNode* function = script->NewNode<FunctionNode>(i, 2);
                function->hasSimpleParameters = (i % 3) == 0;
                functions.push_back(function);
                probes.push_back(script->NewNode<ProbeStatement>(i, 3));
            }
            EXPECT_EQ(script->NodeCount(), 3u * Rounds);
            // The checks wait until all 18000 nodes exist, so a later node that overlapped an
            // earlier one would show up as a changed field.
            for (int i = 0; i < Rounds; ++i)
            {
                const Node* nodes[] = {names[i], functions[i], probes[i]};
                for (int k = 0; k < 3; ++k)
                {
                    // Every node has to start at an address fit for the most strictly aligned
                    // standard type, whatever the size of the node before it.
                    EXPECT_EQ(reinterpret_cast<uintptr_t>(nodes[k]) % alignof(std::max_align_t), 0u) << i;
                    EXPECT_EQ(nodes[k]->line, i);
                    // The three kinds were created with columns 1, 2 and 3, which matches their
                    // place in the array plus one.
                    EXPECT_EQ(nodes[k]->column, k + 1);
                }
                EXPECT_EQ(names[i]->type, NodeType::Identifier);
                EXPECT_EQ(names[i]->name->ToUtf8(), core::String(std::to_string(i % 100).c_str()));
                EXPECT_EQ(functions[i]->type, NodeType::FunctionNode);
                EXPECT_EQ(functions[i]->hasSimpleParameters, (i % 3) == 0);
                EXPECT_EQ(probes[i]->type, NodeType::EmptyStatement);
            }
            EXPECT_EQ(atoms.Count(), 100u);
        }
        // One probe was made per round, so fewer deaths mean a leak and more mean a double
        // destruction.
        EXPECT_EQ(g_syntaxTreeProbeDeaths, Rounds);
        EXPECT_EQ(atoms.Count(), 0u);
    }

    // Every new Function, eval and event handler is a script of its own, kept while any of its
    // functions lives: a tiny one takes one node block near its needs, from the small-block
    // allocator when it fits there, while a long one still gets all the nodes it makes.
    TEST(JavaScriptSyntaxTree, TinyScriptsTakeSmallNodeBlocks)
    {
        Runtime runtime;
        struct Tiny
        {
            const char* source;
            // An upper limit on the bytes of all node blocks of the script, not an exact size, so
            // small changes in node layout can pass.
            uint64_t mostBytes;
        };
        const Tiny tiny[] = {
            {"x", 512},
            {"f()", 512},
            {"(function anonymous(\n) {\nreturn 1\n})", 1024},
            {"(function anonymous(event\n) {\nalert(event.target.value)\n})", 1536},
            {"var a = 1, b = 2; function g(x) { return x + a * b; } g(3);", 1536},
        };
        for (const Tiny& c : tiny)
        {
            Parser parser(runtime.Atoms());
            const CompiledScriptRef script = parser.ParseScript(core::StringView(c.source), core::StringView("t.js"), false);
            ASSERT_TRUE(script) << c.source;
            // Without this, a count that stayed at zero would satisfy every upper limit.
            EXPECT_GT(script->NodeBlockBytes(), 0u) << c.source;
            EXPECT_LE(script->NodeBlockBytes(), c.mostBytes) << c.source;
        }

        std::string longSource;
        // Builds 5000 lines such as "v7 = f(7);", one statement each.
        for (int i = 0; i < 5000; ++i)
            longSource += "v" + std::to_string(i) + " = f(" + std::to_string(i) + ");\n";
        Parser parser(runtime.Atoms());
        const CompiledScriptRef script = parser.ParseScript(core::StringView(longSource.c_str()), core::StringView("t.js"), false);
        ASSERT_TRUE(script);
        ASSERT_EQ(script->program->body.Count(), 5000u);
        // A lower bound: each line needs at least four nodes, among them the assignment, its
        // target, the call and the number, and no node is smaller than the base Node. It shows
        // that the script went on to get space for long sources.
        EXPECT_GT(script->NodeBlockBytes(), 5000u * 4 * sizeof(Node));
    }
    }
}
