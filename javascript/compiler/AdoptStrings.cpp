/*
 * Replaces the strings held by a compiled script's syntax tree with strings interned in a given
 * runtime. CompiledScript::AdoptStrings goes through the script's node list, and StringAdopter
 * uses each node's type to find the string fields to replace. The adopter does not follow pointers
 * to child nodes, so a node is reached only by being in that list. Names kept in plain records,
 * such as parameters, declarators and export entries, are reached through the node that owns them.
 * The tree's shape is unchanged; only the references are swapped.
 */
#include "javascript/compiler/CompiledScript.h"

#include "javascript/runtime/Runtime.h"

namespace javascript
{
    namespace
    {
        // Holds one Adopt overload for each form in which nodes keep strings; all of them end in
        // the overload for a single reference.
        class StringAdopter
        {
        public:
            explicit StringAdopter(Runtime* runtime) noexcept : m_runtime(runtime) {}

            void Adopt(StringRef& atom)
            {
                // A null reference stands for an absent name and stays null. A symbol is left
                // alone because interning its text would turn it into an ordinary string. The null
                // test must come first, as the second test reads through the reference.
                if (!atom || atom->IsSymbol())
                    return;
                // The old string must stay referenced during this call, since its characters are
                // the input. Equal texts yield the same interned string, so two nodes naming "x"
                // end up sharing one.
                StringRef own = m_runtime->Intern(atom->Data(), atom->Length());
                // The cast moves the new reference into the slot, which lets go of the old string
                // only now that it is no longer read.
                atom = static_cast<StringRef&&>(own);
            }

            void Adopt(core::Array<StringRef>& atoms)
            {
                // Iterates by reference so that the array's own slots are updated; a copy would
                // leave the old strings in place.
                for (StringRef& atom : atoms)
                    Adopt(atom);
            }

            // A scope lists its var names as bare strings but its lexical declarations as records,
            // so the two need separate handling.
            void Adopt(ScopeDeclarations& scope)
            {
                Adopt(scope.varNames);
                for (LexicalDeclaration& lexical : scope.lexicals)
                    Adopt(lexical.name);
            }

            void Adopt(core::Array<ExportEntry>& entries)
            {
                // An entry need not fill all three names; those that are null pass through
                // unchanged.
                for (ExportEntry& entry : entries)
                {
                    Adopt(entry.exportName);
                    Adopt(entry.localName);
                    Adopt(entry.importName);
                }
            }

            // The static casts trust the type tag, so a tag must match the node's real class. A
            // node class that gains a string field needs a case here as well: without one, the
            // default branch silently leaves the old string in the tree.
            void AdoptNode(Node* node)
            {
                switch (node->type)
                {
                case NodeType::StringLiteral:
                    Adopt(static_cast<StringLiteral*>(node)->value);
                    break;
                // Both forms are kept because they can differ: an escape such as \n is one
                // character when cooked and two when raw.
                case NodeType::TemplateLiteral:
                    Adopt(static_cast<TemplateLiteral*>(node)->cooked);
                    Adopt(static_cast<TemplateLiteral*>(node)->raw);
                    break;
                case NodeType::RegExpLiteral:
                    Adopt(static_cast<RegExpLiteral*>(node)->pattern);
                    Adopt(static_cast<RegExpLiteral*>(node)->flags);
                    break;
                case NodeType::Identifier:
                    Adopt(static_cast<Identifier*>(node)->name);
                    break;
                // Properties are records inside the literal, not entries of the node list, so
                // their names must be handled with their owner.
                case NodeType::ObjectLiteral:
                    for (ObjectProperty& property : static_cast<ObjectLiteral*>(node)->properties)
                        Adopt(property.name);
                    break;
                case NodeType::MemberExpression:
                    Adopt(static_cast<MemberExpression*>(node)->name);
                    break;
                case NodeType::ArrayPattern:
                    for (PatternElement& element : static_cast<ArrayPattern*>(node)->elements)
                        Adopt(element.name);
                    break;
                case NodeType::ObjectPattern:
                    for (PatternElement& element : static_cast<ObjectPattern*>(node)->properties)
                        Adopt(element.name);
                    break;
                case NodeType::PrivateName:
                    Adopt(static_cast<PrivateName*>(node)->name);
                    break;
                // A rest parameter may be a single name or a pattern that binds several, hence one
                // string and one list.
                case NodeType::ArrowParameters:
                    Adopt(static_cast<ArrowParameters*>(node)->restName);
                    Adopt(static_cast<ArrowParameters*>(node)->restBoundNames);
                    break;
                case NodeType::VariableDeclaration:
                    for (VariableDeclarator& declarator : static_cast<VariableDeclaration*>(node)->declarators)
                        Adopt(declarator.name);
                    break;
                // Blocks, for loops and switch statements can each declare names of their own, so
                // their cases adopt a whole scope.
                case NodeType::BlockStatement:
                    Adopt(static_cast<BlockStatement*>(node)->scope);
                    break;
                case NodeType::ForStatement:
                    Adopt(static_cast<ForStatement*>(node)->scope);
                    break;
                case NodeType::SwitchStatement:
                    Adopt(static_cast<SwitchStatement*>(node)->scope);
                    break;
                // Both loop kinds are read as ForInStatement, so a node tagged ForOfStatement must
                // be of that class too.
                case NodeType::ForInStatement:
                case NodeType::ForOfStatement:
                    Adopt(static_cast<ForInStatement*>(node)->name);
                    break;
                // A plain break names no label; a null label is skipped by the single-reference
                // overload.
                case NodeType::BreakStatement:
                    Adopt(static_cast<BreakStatement*>(node)->label);
                    break;
                case NodeType::ContinueStatement:
                    Adopt(static_cast<ContinueStatement*>(node)->label);
                    break;
                case NodeType::TryStatement:
                    Adopt(static_cast<TryStatement*>(node)->paramName);
                    break;
                case NodeType::LabeledStatement:
                    Adopt(static_cast<LabeledStatement*>(node)->label);
                    break;
                case NodeType::ExportDefaultStatement:
                    Adopt(static_cast<ExportDefaultStatement*>(node)->bindingName);
                    break;
                // Covers the names the function node itself holds. Strings in its body belong to
                // other nodes and are replaced when the list reaches those.
                case NodeType::FunctionNode:
                {
                    FunctionNode* function = static_cast<FunctionNode*>(node);
                    Adopt(function->name);
                    for (Parameter& parameter : function->parameters)
                        Adopt(parameter.name);
                    Adopt(function->restName);
                    // These references are separate from the parameter names above, so they need
                    // replacing even where the text is equal.
                    Adopt(function->boundNames);
                    Adopt(function->scope);
                    break;
                }
                case NodeType::ClassNode:
                {
                    ClassNode* classNode = static_cast<ClassNode*>(node);
                    Adopt(classNode->name);
                    for (ClassElement& element : classNode->elements)
                        Adopt(element.name);
                    // A private name can appear both here and among the elements. Each is its own
                    // reference, and interning makes equal ones share a string again.
                    Adopt(classNode->privateNames);
                    break;
                }
                case NodeType::Program:
                {
                    Program* program = static_cast<Program*>(node);
                    Adopt(program->scope);
                    // For import x from "m" with { type: "json" }, the specifier is "m" and the
                    // attribute has the key "type" and the value "json".
                    for (ModuleRequest& request : program->requests)
                    {
                        Adopt(request.specifier);
                        for (ImportAttribute& attribute : request.attributes)
                        {
                            Adopt(attribute.key);
                            Adopt(attribute.value);
                        }
                    }
                    // For import { a as b }, importName is a and localName is b.
                    for (ImportEntry& entry : program->imports)
                    {
                        Adopt(entry.importName);
                        Adopt(entry.localName);
                    }
                    Adopt(program->localExports);
                    Adopt(program->indirectExports);
                    Adopt(program->starExports);
                    break;
                }
                // Node types without a case hold no string that this class replaces, so nothing is
                // done for them.
                default:
                    break;
                }
            }

        private:
            // Borrowed: the adopter lives only for the duration of one AdoptStrings call.
            Runtime* m_runtime;
        };
    }

    void CompiledScript::AdoptStrings(Runtime* runtime)
    {
        StringAdopter adopter(runtime);
        // The list may contain null slots, which must be skipped because AdoptNode reads the type
        // straight away.
        for (Node* node : m_nodes)
            if (node != nullptr)
                adopter.AdoptNode(node);
    }
}
