/*
 * Walks the syntax tree once and decides where variables live. The walk creates scopes, bindings
 * and one record per function, and lists each name use in the order it is met; only afterwards are
 * the uses matched to bindings, and after that slots and environments are handed out, so the three
 * passes cannot change places. The current scope, current function and the tree-walk and `with`
 * depths are shared by the visit methods, which put them back before returning. ResolveScopes runs
 * the analyser and returns a ScopeAnalysis, which owns the scopes and records and finds them again
 * by syntax node. The compilable flag of a record is cleared during the walk when its function
 * holds something the compiled form does not cover.
 */
#include "javascript/compiler/ScopeAnalysis.h"

#include "javascript/compiler/FunctionCode.h"

namespace javascript
{
    namespace
    {
        // Up to this many bindings a scope is searched in a line; adding the 17th builds a hash
        // index.
        constexpr uint64_t ScopeIndexThreshold = 16;

        // True for a private member and for one read from `super`. Null is accepted and gives
        // false.
        bool IsTreeWalkedMember(const Expression* expression) noexcept
        {
            if (expression == nullptr || expression->type != NodeType::MemberExpression)
                return false;
            const auto* member = static_cast<const MemberExpression*>(expression);
            return member->isPrivate || member->object->type == NodeType::SuperExpression;
        }

        // An optional chain whose objects and callees hold a private member
        // or that starts at `super`.
        bool IsTreeWalkedOptionalChain(const Expression* expression) noexcept
        {
            if (expression == nullptr || expression->type != NodeType::OptionalChain)
                return false;
            // Follows objects and callees down to the start of the chain, one child per step, so
            // the loop ends. Arguments and computed keys are not looked at: in `a?.b(c.#d)` the
            // private member lies in an argument, and the answer is false.
            const Expression* link = static_cast<const OptionalChain*>(expression)->expression;
            for (;;)
            {
                if (link->type == NodeType::MemberExpression)
                {
                    const auto* member = static_cast<const MemberExpression*>(link);
                    if (member->isPrivate)
                        return true;
                    link = member->object;
                }
                else if (link->type == NodeType::CallExpression)
                    link = static_cast<const CallExpression*>(link)->callee;
                else
                    return link->type == NodeType::SuperExpression;
            }
        }

        bool IsPatternNode(const Expression* expression) noexcept
        {
            return expression->type == NodeType::ArrayPattern || expression->type == NodeType::ObjectPattern;
        }

        // This list has to match the cases of ChainLinkInner, whose default casts to
        // OptionalChain. A kind added here alone would be cast to the wrong type there.
        bool IsChainLink(const Expression* expression) noexcept
        {
            switch (expression->type)
            {
            case NodeType::BinaryExpression:
            case NodeType::LogicalExpression:
            case NodeType::MemberExpression:
            case NodeType::CallExpression:
            case NodeType::OptionalChain:
                return true;
            default:
                return false;
            }
        }

        // The operand a chain link evaluates first.
        Expression* ChainLinkInner(Expression* expression) noexcept
        {
            switch (expression->type)
            {
            case NodeType::BinaryExpression:
                return static_cast<BinaryExpression*>(expression)->left;
            case NodeType::LogicalExpression:
                return static_cast<LogicalExpression*>(expression)->left;
            case NodeType::MemberExpression:
                return static_cast<MemberExpression*>(expression)->object;
            case NodeType::CallExpression:
                return static_cast<CallExpression*>(expression)->callee;
            // Reached for OptionalChain only, provided that callers test IsChainLink first or come
            // from the matching cases of VisitExpressionKind.
            default:
                return static_cast<OptionalChain*>(expression)->expression;
            }
        }

        // One use of a name, with the place it was met. Its position in m_references serves as a
        // clock that MarkDeclaredName and ResolveReferences compare against. The tree-walk flag is
        // copied at that moment, since the depth will have changed by the time the uses are
        // resolved.
        struct ScopeReference
        {
            const PrimitiveString* name;
            Scope* scope;
            FunctionRecord* function;
            bool inTreeWalkedCode;
        };

        // Holds the state of one analysis. Run is called once, and the methods below it depend on
        // m_scope and m_function being set, which Run does first.
        class ScopeAnalyser
        {
        public:
            ScopeAnalyser(ScopeAnalysis& analysis, const PrimitiveString* argumentsAtom) noexcept
                : m_analysis(analysis), m_argumentsAtom(argumentsAtom)
            {
            }

            void Run(Program* program, bool programCompilable);

        private:
            Scope* NewScope(ScopeKind kind, Scope* parent);
            FunctionRecord* NewFunctionRecord(Node* node, FunctionRecord* parent);
            ScopeBinding& Declare(Scope* scope, const StringRef& name, BindingKind kind, bool startsUninitialized);
            ScopeBinding& DeclareFixed(Scope* scope, const StringRef& name, BindingKind kind, bool startsUninitialized,
                                       bool isImmutable, bool sloppyWritesIgnored);
            void DeclareScopeDeclarations(Scope* scope, const ScopeDeclarations& declarations);
            // Lets a block or switch without names go without a scope, so its uses are recorded
            // straight on the surrounding one.
            static bool HasDeclarations(const ScopeDeclarations& declarations) noexcept
            {
                return !declarations.varNames.IsEmpty() || !declarations.functions.IsEmpty() ||
                       !declarations.lexicals.IsEmpty();
            }
            void MarkDeclaredName(Scope* scope, const PrimitiveString* name) noexcept;
            void MarkDeclared(Scope* scope, const Expression* target) noexcept;
            void CollectBoundNames(const Expression* target, core::Array<StringRef>& names);
            void RecordReference(const PrimitiveString* name);
            void MarkUsesThisEnvironment() noexcept;
            void ClearCompilableForTarget(const Expression* target) noexcept;

            void VisitFunction(FunctionNode* function);
            void VisitClass(ClassNode* classNode);
            void VisitStatements(const core::Array<Statement*>& statements);
            void VisitStatement(Statement* statement);
            void VisitForInOf(ForInStatement* statement);
            void VisitExpression(Expression* expression);
            void VisitExpressionKind(Expression* expression);
            void VisitChain(Expression* top);
            void EnterChainLink(Expression* link);
            void LeaveChainLink(Expression* link);
            void VisitPattern(Expression* pattern);
            void VisitPatternTarget(Expression* target);

            void ResolveReferences() noexcept;
            void AssignSlotsAndEnvironments() noexcept;

            ScopeAnalysis& m_analysis;
            // Scope::Find compares names by pointer, so this has to be the same string object that
            // the tree uses for `arguments`.
            const PrimitiveString* m_argumentsAtom;
            // The innermost scope around the node being visited. Uses are recorded against it, so
            // it must be switched before the code it covers is visited.
            Scope* m_scope = nullptr;
            FunctionRecord* m_function = nullptr;
            // Above zero while the visited code is left to the tree walk. Bindings used there need
            // an environment slot, even when the use is in the function that owns them.
            uint32_t m_treeWalkDepth = 0;
            // Counts the enclosing `with` bodies. VisitFunction does not reset it, so a function
            // nested at any depth inside such a body still learns that it is there.
            uint32_t m_withDepth = 0;
            // The order matters and follows the visiting order, so reordering visits changes which
            // bindings get an initialisation check.
            core::Array<ScopeReference> m_references;
        };

        // The array entry is made before the scope, so if growing the array fails there is no
        // loose object. Scopes are owned through pointers, which keeps the raw Scope pointers held
        // elsewhere valid while the array grows. The current m_function becomes the owner, so it
        // has to be set first.
        Scope* ScopeAnalyser::NewScope(ScopeKind kind, Scope* parent)
        {
            m_analysis.scopes.PushBack(core::Ptr<Scope>());
            Scope* scope = new Scope(kind, parent, m_function);
            m_analysis.scopes[m_analysis.scopes.Count() - 1].Reset(scope);
            return scope;
        }

        // Same order of steps as NewScope. The record is also entered under its node, which is how
        // FunctionRecordOf finds it later.
        FunctionRecord* ScopeAnalyser::NewFunctionRecord(Node* node, FunctionRecord* parent)
        {
            m_analysis.functions.PushBack(core::Ptr<FunctionRecord>());
            FunctionRecord* record = new FunctionRecord();
            m_analysis.functions[m_analysis.functions.Count() - 1].Reset(record);
            record->node = node;
            record->parent = parent;
            m_analysis.functionRecords.Insert(static_cast<const Node*>(node), record);
            return record;
        }

        // Adds a binding with the flags that its kind implies, or reuses the one already there. A
        // `var` or `arguments` leaves an existing binding alone: in `function f(a) { var a; }` the
        // name stays a parameter. The exception is the function's own name, which a `var`
        // replaces, so in `(function f() { var f; })` f becomes an ordinary writable variable.
        ScopeBinding& ScopeAnalyser::Declare(Scope* scope, const StringRef& name, BindingKind kind,
                                             bool startsUninitialized)
        {
            ScopeBinding* binding = scope->Find(name.Get());
            if (binding != nullptr && (kind == BindingKind::Var || kind == BindingKind::Arguments) &&
                binding->kind != BindingKind::OwnFunctionName)
                return *binding;
            if (binding == nullptr)
                binding = &scope->Add(name);
            binding->kind = kind;
            // A reused binding may carry flags from its former kind, such as the immutability of a
            // function's own name, so these are reset before the switch sets what the new kind
            // needs.
            binding->startsUninitialized = startsUninitialized;
            binding->isImmutable = false;
            binding->sloppyWritesIgnored = false;
            switch (kind)
            {
            case BindingKind::Let:
                // The kind settles this, whatever the caller passed.
                binding->startsUninitialized = true;
                binding->isLetOrConst = true;
                break;
            case BindingKind::Const:
                binding->startsUninitialized = true;
                binding->isImmutable = true;
                binding->isLetOrConst = true;
                break;
            case BindingKind::OwnFunctionName:
                binding->isImmutable = true;
                binding->sloppyWritesIgnored = true;
                break;
            case BindingKind::ClassInnerName:
                binding->startsUninitialized = true;
                binding->isImmutable = true;
                break;
            case BindingKind::PrivateName:
                binding->isImmutable = true;
                break;
            default:
                break;
            }
            return *binding;
        }

        // Takes the flags as given instead of deriving them from the kind, and replaces an
        // existing binding of any kind. The last call for a name therefore wins: a parameter
        // replaces the function's own name, and `function f(a, a) {}` ends up with one binding.
        ScopeBinding& ScopeAnalyser::DeclareFixed(Scope* scope, const StringRef& name, BindingKind kind,
                                                  bool startsUninitialized, bool isImmutable, bool sloppyWritesIgnored)
        {
            ScopeBinding* binding = scope->Find(name.Get());
            if (binding == nullptr)
                binding = &scope->Add(name);
            binding->kind = kind;
            binding->startsUninitialized = startsUninitialized;
            binding->isImmutable = isImmutable;
            binding->sloppyWritesIgnored = sloppyWritesIgnored;
            return *binding;
        }

        void ScopeAnalyser::DeclareScopeDeclarations(Scope* scope, const ScopeDeclarations& declarations)
        {
            for (const LexicalDeclaration& lexical : declarations.lexicals)
            {
                // Imports are resolved through the module environment at run time.
                if (!lexical.isImport)
                    Declare(scope, lexical.name, lexical.isConst ? BindingKind::Const : BindingKind::Let, true);
            }
            // Functions come last and overwrite, so in `function f(a) { function a() {} }` the
            // name turns from a parameter into a function. They are ready from the start of the
            // scope and need no uninitialised state.
            for (const FunctionDeclaration* declaration : declarations.functions)
                DeclareFixed(scope, declaration->function->name, BindingKind::Function, false, false, false);
        }

        // Stamps a binding with the number of uses recorded so far, so uses with a lower index
        // came before its declaration. In `{ x; let x = 1; x; }` the first use is 0, the stamp is
        // 1 and the last use is 1, so just the first counts as early.
        void ScopeAnalyser::MarkDeclaredName(Scope* scope, const PrimitiveString* name) noexcept
        {
            // In a switch a jump to a later case can pass over a declaration that stands earlier
            // in the text, so text order proves nothing and these bindings are left unstamped.
            if (scope->isSwitchScope || name == nullptr)
                return;
            ScopeBinding* binding = scope->Find(name);
            // The first stamp stays. A name with no binding in this scope is skipped, as happens
            // at program level, where the walk declares none.
            if (binding != nullptr && binding->declarationIndex == DeclarationNotReached)
                binding->declarationIndex = static_cast<uint32_t>(m_references.Count());
        }

        // Stamps every name that a pattern binds, nested ones included. Callers do this after
        // visiting the whole pattern, so a default that reads a name from the same pattern counts
        // as early. The bound names are recorded as uses by that visit too: for `let [a] = v`
        // inside a block, v is use 0, a is use 1 and the stamp is 2, so a gets the check.
        void ScopeAnalyser::MarkDeclared(Scope* scope, const Expression* target) noexcept
        {
            if (target == nullptr)
                return;
            switch (target->type)
            {
            case NodeType::Identifier:
                MarkDeclaredName(scope, static_cast<const Identifier*>(target)->name.Get());
                break;
            case NodeType::ArrayPattern:
            {
                const auto* pattern = static_cast<const ArrayPattern*>(target);
                for (const PatternElement& element : pattern->elements)
                    MarkDeclared(scope, element.target);
                MarkDeclared(scope, pattern->rest);
                break;
            }
            case NodeType::ObjectPattern:
            {
                const auto* pattern = static_cast<const ObjectPattern*>(target);
                for (const PatternElement& element : pattern->properties)
                    MarkDeclared(scope, element.target);
                MarkDeclared(scope, pattern->rest);
                break;
            }
            default:
                break;
            }
        }

        // Appends names in source order, keeps duplicates and skips holes, whose target is null.
        // Targets other than names and patterns add nothing.
        void ScopeAnalyser::CollectBoundNames(const Expression* target, core::Array<StringRef>& names)
        {
            if (target == nullptr)
                return;
            switch (target->type)
            {
            case NodeType::Identifier:
                names.PushBack(static_cast<const Identifier*>(target)->name);
                break;
            case NodeType::ArrayPattern:
            {
                const auto* pattern = static_cast<const ArrayPattern*>(target);
                for (const PatternElement& element : pattern->elements)
                    CollectBoundNames(element.target, names);
                CollectBoundNames(pattern->rest, names);
                break;
            }
            case NodeType::ObjectPattern:
            {
                const auto* pattern = static_cast<const ObjectPattern*>(target);
                for (const PatternElement& element : pattern->properties)
                    CollectBoundNames(element.target, names);
                CollectBoundNames(pattern->rest, names);
                break;
            }
            default:
                break;
            }
        }

        // Nothing is looked up yet, because a binding may still be waiting for its stamp.
        // Resolution starts after the walk, when the stamps are final.
        void ScopeAnalyser::RecordReference(const PrimitiveString* name)
        {
            m_references.PushBack(ScopeReference{name, m_scope, m_function, m_treeWalkDepth != 0});
        }

        // Arrow functions take `this`, `super` and `new.target` from the code around them, so the
        // mark goes to the nearest function that is not an arrow, or to the program record, which
        // has no parent.
        void ScopeAnalyser::MarkUsesThisEnvironment() noexcept
        {
            FunctionRecord* record = m_function;
            while (record->parent != nullptr && record->node->type == NodeType::FunctionNode &&
                   static_cast<const FunctionNode*>(record->node)->isArrow)
                record = record->parent;
            record->usesThisEnvironment = true;
        }

        // For targets of destructuring and for-in/of. A call, private member or `super` member
        // there gives up compilation of the whole function, not of a single expression as
        // IsLeftToTreeWalk does.
        void ScopeAnalyser::ClearCompilableForTarget(const Expression* target) noexcept
        {
            if (target != nullptr && (target->type == NodeType::CallExpression || IsTreeWalkedMember(target)))
                m_function->compilable = false;
        }

        // The record is made before the program scope, since NewScope reads m_function.
        // Program-level names are not declared in that scope, so uses that get this far out stay
        // unresolved here. programCompilable is a starting value; the walk can still clear it.
        void ScopeAnalyser::Run(Program* program, bool programCompilable)
        {
            m_function = NewFunctionRecord(program, nullptr);
            m_function->compilable = programCompilable;
            m_scope = NewScope(ScopeKind::Program, nullptr);
            m_function->parameterScope = m_scope;
            m_function->bodyScope = m_scope;
            VisitStatements(program->body);
            ResolveReferences();
            AssignSlotsAndEnvironments();
            // The uses serve no purpose once the slots are assigned, so the list is replaced by an
            // empty one.
            m_references = core::Array<ScopeReference>();
        }

        // Declares all names of a function before visiting any of its code, so that a use ahead of
        // its declaration finds the local binding and not an outer one. The order of the declaring
        // steps decides which kind a repeated name ends up with.
        void ScopeAnalyser::VisitFunction(FunctionNode* function)
        {
            Scope* const savedScope = m_scope;
            FunctionRecord* const savedFunction = m_function;
            const uint32_t savedDepth = m_treeWalkDepth;

            FunctionRecord* record = NewFunctionRecord(function, m_function);
            if (function->hasDirectEval || function->namesValueFromKey)
                record->compilable = false;
            record->insideWith = m_withDepth != 0;
            m_function = record;
            // The body is judged on its own, even when the function stands inside tree-walked
            // code. Names it takes from outside are still captured, because they cross a function
            // boundary.
            m_treeWalkDepth = 0;

            Scope* parameterScope = NewScope(ScopeKind::Function, m_scope);
            record->parameterScope = parameterScope;
            // Declared first, so that parameters, `arguments`, vars and functions of the same name
            // can take its place in this scope.
            if (function->hasOwnNameBinding)
                DeclareFixed(parameterScope, function->name, BindingKind::OwnFunctionName, false, true, true);
            for (const Parameter& parameter : function->parameters)
            {
                // A parameter that is a pattern has no name of its own; its names arrive through
                // boundNames below. With defaults or patterns present, parameters start
                // uninitialised, because in `(a = b, b)` the first default runs before b has a
                // value.
                if (parameter.name)
                    DeclareFixed(parameterScope, parameter.name, BindingKind::Parameter, !function->hasSimpleParameters,
                                 false, false);
            }
            if (!function->hasSimpleParameters)
            {
                for (const StringRef& name : function->boundNames)
                    DeclareFixed(parameterScope, name, BindingKind::Parameter, true, false, false);
                if (function->restName)
                    DeclareFixed(parameterScope, function->restName, BindingKind::Parameter, true, false, false);
            }
            // Comes after the parameters, as a parameter named `arguments` hides the object. The
            // function's own name does not hide it and gives way.
            if (function->usesArguments)
            {
                const ScopeBinding* existing = parameterScope->Find(m_argumentsAtom);
                if (existing == nullptr || existing->kind == BindingKind::OwnFunctionName)
                    Declare(parameterScope, StringRef(const_cast<PrimitiveString*>(m_argumentsAtom)),
                            BindingKind::Arguments, false);
            }

            // Defaults must not see the variables of the body, so a function with non-simple
            // parameters gets a second scope. In `function f(a, g = () => a) { var a; }` the arrow
            // keeps reading the parameter while the body has an `a` of its own. With simple
            // parameters both share one scope and one binding.
            Scope* bodyScope = function->hasSimpleParameters ? parameterScope
                                                             : NewScope(ScopeKind::FunctionBody, parameterScope);
            record->bodyScope = bodyScope;
            // Vars go in ahead of lexicals and functions, since DeclareFixed then turns a var into
            // a function when both use one name.
            for (const StringRef& name : function->scope.varNames)
                Declare(bodyScope, name, BindingKind::Var, false);
            DeclareScopeDeclarations(bodyScope, function->scope);

            // Defaults and patterns are visited in the parameter scope, and parameters are stamped
            // from left to right. For `(a = b, b)` the use of b is index 0 and both stamps are 1,
            // so b needs the check and a does not.
            m_scope = parameterScope;
            for (const Parameter& parameter : function->parameters)
            {
                VisitExpression(parameter.defaultValue);
                if (parameter.pattern != nullptr)
                {
                    VisitPattern(parameter.pattern);
                    // Comes after VisitPattern, so uses inside the pattern count as earlier than
                    // the names it binds.
                    MarkDeclared(parameterScope, parameter.pattern);
                }
                else
                    MarkDeclaredName(parameterScope, parameter.name.Get());
            }
            if (function->restPattern != nullptr)
            {
                VisitPattern(function->restPattern);
                MarkDeclared(parameterScope, function->restPattern);
            }
            else if (function->restName)
                MarkDeclaredName(parameterScope, function->restName.Get());

            m_scope = bodyScope;
            VisitStatements(function->body);

            // The method has no early return, so these three always match the saves at the top.
            m_scope = savedScope;
            m_function = savedFunction;
            m_treeWalkDepth = savedDepth;
        }

        // Builds up to two nested scopes: one with the inner class name and, if there are private
        // names, one inside it for those. Methods are visited in the innermost, so they see both.
        void ScopeAnalyser::VisitClass(ClassNode* classNode)
        {
            Scope* const savedScope = m_scope;
            Scope* classScope = NewScope(ScopeKind::Class, m_scope);
            m_analysis.nodeScopes.Insert(static_cast<const Node*>(classNode), classScope);
            if (classNode->name)
                DeclareFixed(classScope, classNode->name, BindingKind::ClassInnerName, true, true, false);
            m_scope = classScope;

            // The heritage and the computed keys count as tree-walked, so a local used there is
            // captured even within its own function. The heritage comes before the private scope
            // exists and so cannot resolve the private names of this class.
            ++m_treeWalkDepth;
            VisitExpression(classNode->heritage);
            --m_treeWalkDepth;

            if (!classNode->privateNames.IsEmpty())
            {
                Scope* privateScope = NewScope(ScopeKind::ClassPrivateNames, classScope);
                // nodeScopes holds one scope per node and already has the class scope, so the
                // private scope goes into headScopes under the same node.
                m_analysis.headScopes.Insert(static_cast<const Node*>(classNode), privateScope);
                for (const StringRef& name : classNode->privateNames)
                    DeclareFixed(privateScope, name, BindingKind::PrivateName, false, true, false);
                m_scope = privateScope;
            }

            if (classNode->constructor != nullptr)
                VisitFunction(classNode->constructor);
            for (ClassElement& element : classNode->elements)
            {
                // The depth is raised around the key alone; VisitFunction would start again from
                // zero in any case.
                ++m_treeWalkDepth;
                VisitExpression(element.computedKey);
                --m_treeWalkDepth;
                if (element.function != nullptr)
                    VisitFunction(element.function);
            }
            m_scope = savedScope;
        }

        void ScopeAnalyser::VisitStatements(const core::Array<Statement*>& statements)
        {
            for (Statement* statement : statements)
                VisitStatement(statement);
        }

        // A lexical loop gets two sibling scopes: a head scope for the right-hand side and an
        // iteration scope for the target and the body. Loops over a `var` or an existing target
        // need neither, because they create no names here.
        void ScopeAnalyser::VisitForInOf(ForInStatement* statement)
        {
            const bool lexical = statement->isDeclaration && statement->declarationKind != DeclarationKind::Var;
            if (!lexical)
            {
                VisitExpression(statement->right);
                Expression* target = statement->target;
                // `for (var x of xs)` carries a plain name and no target, so there is nothing to
                // visit and no use is recorded.
                if (target != nullptr)
                {
                    if (IsPatternNode(target))
                        VisitPattern(target);
                    else
                    {
                        ClearCompilableForTarget(target);
                        VisitExpression(target);
                    }
                }
                VisitStatement(statement->body);
                return;
            }

            core::Array<StringRef> names;
            if (statement->name)
                names.PushBack(statement->name);
            else
                CollectBoundNames(statement->target, names);

            Scope* const savedScope = m_scope;
            Scope* headScope = NewScope(ScopeKind::ForHead, m_scope);
            m_analysis.headScopes.Insert(static_cast<const Node*>(statement), headScope);
            // In `for (let x of x)` the right-hand x must find the loop's own uninitialised name
            // and not an outer one. These bindings exist for that purpose and are never stamped,
            // as the stamps go to the iteration scope.
            for (const StringRef& name : names)
                Declare(headScope, name, BindingKind::Let, true);
            m_scope = headScope;
            VisitExpression(statement->right);
            m_scope = savedScope;

            // Its parent is the scope around the loop, not the head scope, so the body never looks
            // through the head bindings.
            Scope* iterationScope = NewScope(ScopeKind::ForIteration, m_scope);
            m_analysis.nodeScopes.Insert(static_cast<const Node*>(statement), iterationScope);
            const BindingKind kind =
                statement->declarationKind == DeclarationKind::Const ? BindingKind::Const : BindingKind::Let;
            for (const StringRef& name : names)
            {
                ScopeBinding& binding = Declare(iterationScope, name, kind, true);
                // A plain name is initialised as each iteration starts.
                if (statement->name)
                    binding.startsUninitialized = false;
            }
            m_scope = iterationScope;
            if (!statement->name && statement->target != nullptr)
            {
                // The pattern is visited in the iteration scope, so its defaults can refer to the
                // names being bound, and it is stamped afterwards.
                VisitPattern(statement->target);
                MarkDeclared(iterationScope, statement->target);
            }
            VisitStatement(statement->body);
            m_scope = savedScope;
        }

        // Accepts null, so optional parts such as an else branch, a finalizer or a loop
        // initializer can be passed without a test. Children are visited roughly in the order they
        // run, which the use indexes depend on.
        void ScopeAnalyser::VisitStatement(Statement* statement)
        {
            if (statement == nullptr)
                return;
            switch (statement->type)
            {
            case NodeType::VariableDeclaration:
            {
                auto* declaration = static_cast<VariableDeclaration*>(statement);
                for (VariableDeclarator& declarator : declaration->declarators)
                {
                    // The initializer is visited before the name is stamped. In `let x = x;`
                    // inside a function the use has index 0 and the stamp is 1, so the read is
                    // checked.
                    VisitExpression(declarator.init);
                    if (declarator.pattern != nullptr)
                        VisitPattern(declarator.pattern);
                    // A `var` holds undefined from the start of its function, so it needs no
                    // stamp.
                    if (declaration->kind != DeclarationKind::Var)
                    {
                        if (declarator.pattern != nullptr)
                            MarkDeclared(m_scope, declarator.pattern);
                        else
                            MarkDeclaredName(m_scope, declarator.name.Get());
                    }
                }
                break;
            }
            case NodeType::FunctionDeclaration:
                // The name was already declared when the enclosing scope was opened, so just the
                // function itself remains to be visited.
                VisitFunction(static_cast<FunctionDeclaration*>(statement)->function);
                break;
            case NodeType::ExpressionStatement:
                VisitExpression(static_cast<ExpressionStatement*>(statement)->expression);
                break;
            case NodeType::ThrowStatement:
                VisitExpression(static_cast<ThrowStatement*>(statement)->argument);
                break;
            case NodeType::ExportDefaultStatement:
                VisitExpression(static_cast<ExportDefaultStatement*>(statement)->expression);
                break;
            case NodeType::ReturnStatement:
                VisitExpression(static_cast<ReturnStatement*>(statement)->argument);
                break;
            case NodeType::BlockStatement:
            {
                auto* block = static_cast<BlockStatement*>(statement);
                if (!HasDeclarations(block->scope))
                {
                    VisitStatements(block->body);
                    break;
                }
                Scope* const savedScope = m_scope;
                Scope* scope = NewScope(ScopeKind::Block, m_scope);
                m_analysis.nodeScopes.Insert(static_cast<const Node*>(block), scope);
                // Has to come before the statements, so that a use above the declaration finds
                // this binding and not an outer one of the same name.
                DeclareScopeDeclarations(scope, block->scope);
                m_scope = scope;
                VisitStatements(block->body);
                m_scope = savedScope;
                break;
            }
            case NodeType::IfStatement:
            {
                auto* ifStatement = static_cast<IfStatement*>(statement);
                VisitExpression(ifStatement->test);
                VisitStatement(ifStatement->consequent);
                VisitStatement(ifStatement->alternate);
                break;
            }
            case NodeType::ForStatement:
            {
                auto* forStatement = static_cast<ForStatement*>(statement);
                Scope* const savedScope = m_scope;
                // Only lexical names belong to the loop; a `var` in the head is among the names of
                // the function. Without a scope here, m_scope is unchanged and restoring it below
                // does nothing.
                if (!forStatement->scope.lexicals.IsEmpty())
                {
                    Scope* scope = NewScope(ScopeKind::Block, m_scope);
                    m_analysis.nodeScopes.Insert(static_cast<const Node*>(forStatement), scope);
                    DeclareScopeDeclarations(scope, forStatement->scope);
                    m_scope = scope;
                }
                VisitStatement(forStatement->init);
                VisitExpression(forStatement->test);
                VisitExpression(forStatement->update);
                VisitStatement(forStatement->body);
                m_scope = savedScope;
                break;
            }
            case NodeType::ForInStatement:
            case NodeType::ForOfStatement:
                VisitForInOf(static_cast<ForInStatement*>(statement));
                break;
            case NodeType::WhileStatement:
            {
                auto* loop = static_cast<WhileStatement*>(statement);
                VisitExpression(loop->test);
                VisitStatement(loop->body);
                break;
            }
            case NodeType::DoWhileStatement:
            {
                auto* loop = static_cast<DoWhileStatement*>(statement);
                // The body runs before the test, and the visiting order follows that.
                VisitStatement(loop->body);
                VisitExpression(loop->test);
                break;
            }
            case NodeType::LabeledStatement:
                VisitStatement(static_cast<LabeledStatement*>(statement)->body);
                break;
            case NodeType::TryStatement:
            {
                auto* tryStatement = static_cast<TryStatement*>(statement);
                VisitStatement(tryStatement->block);
                if (tryStatement->handler != nullptr)
                {
                    Scope* const savedScope = m_scope;
                    // The parameter has a scope of its own around the handler block, which adds
                    // another if it declares names. For `catch { }` the scope stays empty and ends
                    // up without slots.
                    Scope* scope = NewScope(ScopeKind::Catch, m_scope);
                    m_analysis.nodeScopes.Insert(static_cast<const Node*>(tryStatement), scope);
                    if (tryStatement->paramPattern != nullptr)
                    {
                        core::Array<StringRef> names;
                        CollectBoundNames(tryStatement->paramPattern, names);
                        // Names from a pattern start uninitialised, since one part can read
                        // another before it is set. A plain parameter already has its value when
                        // the handler starts.
                        for (const StringRef& name : names)
                            DeclareFixed(scope, name, BindingKind::CatchParameter, true, false, false);
                    }
                    else if (tryStatement->paramName)
                        DeclareFixed(scope, tryStatement->paramName, BindingKind::CatchParameter, false, false, false);
                    m_scope = scope;
                    if (tryStatement->paramPattern != nullptr)
                        VisitPattern(tryStatement->paramPattern);
                    VisitStatement(tryStatement->handler);
                    m_scope = savedScope;
                }
                VisitStatement(tryStatement->finalizer);
                break;
            }
            case NodeType::SwitchStatement:
            {
                auto* switchStatement = static_cast<SwitchStatement*>(statement);
                // Visited before the scope is entered: the value being switched on cannot see
                // names declared in the cases.
                VisitExpression(switchStatement->discriminant);
                Scope* const savedScope = m_scope;
                if (HasDeclarations(switchStatement->scope))
                {
                    Scope* scope = NewScope(ScopeKind::Block, m_scope);
                    // Has to be set before any declaration in the cases is visited, because
                    // MarkDeclaredName reads it.
                    scope->isSwitchScope = true;
                    m_analysis.nodeScopes.Insert(static_cast<const Node*>(switchStatement), scope);
                    DeclareScopeDeclarations(scope, switchStatement->scope);
                    m_scope = scope;
                }
                for (SwitchCase& switchCase : switchStatement->cases)
                {
                    VisitExpression(switchCase.test);
                    VisitStatements(switchCase.body);
                }
                m_scope = savedScope;
                break;
            }
            case NodeType::WithStatement:
            {
                auto* with = static_cast<WithStatement*>(statement);
                // Inside `with` a name may mean a property of the object, which cannot be known
                // here. The function gives up compilation, and the raised depth captures the
                // locals used in the body. The object expression runs outside and is visited
                // before the depths change.
                m_function->compilable = false;
                VisitExpression(with->object);
                ++m_treeWalkDepth;
                ++m_withDepth;
                VisitStatement(with->body);
                --m_withDepth;
                --m_treeWalkDepth;
                break;
            }
            case NodeType::ClassDeclaration:
            {
                ClassNode* classNode = static_cast<ClassDeclaration*>(statement)->classNode;
                VisitClass(classNode);
                // Stamped after the class has been visited, because the outer name gets its value
                // when the whole class is complete. Uses inside the class find the inner name
                // first.
                if (classNode->name)
                    MarkDeclaredName(m_scope, classNode->name.Get());
                break;
            }
            default:
                break;
            }
        }

        // The way in for all expressions: it accepts null and notices where a tree-walked part
        // begins. Calling VisitExpressionKind directly would skip that test and leave names in the
        // part uncaptured.
        void ScopeAnalyser::VisitExpression(Expression* expression)
        {
            if (expression == nullptr)
                return;
            if (m_treeWalkDepth == 0 && IsLeftToTreeWalk(expression))
            {
                // The depth was zero, so setting it back to zero restores it exactly. The whole
                // subtree counts, not just its root: in `import(x)` the local x is captured.
                m_treeWalkDepth = 1;
                VisitExpressionKind(expression);
                m_treeWalkDepth = 0;
                return;
            }
            VisitExpressionKind(expression);
        }

        // What a chain link does before its inner operand is visited.
        void ScopeAnalyser::EnterChainLink(Expression* link)
        {
            if (link->type != NodeType::CallExpression || !static_cast<CallExpression*>(link)->maybeDirectEval)
                return;
            // Direct eval may reach any name visible at the call.
            m_function->compilable = false;
            // The evaluated text may use `this`, `super` or `new.target`.
            MarkUsesThisEnvironment();
            // Covers the scopes of all enclosing functions as well. It reaches just the bindings
            // present at this moment, which is enough because a scope is filled before its code is
            // visited.
            for (Scope* scope = m_scope; scope != nullptr; scope = scope->parent)
            {
                for (ScopeBinding& binding : scope->bindings)
                    binding.captured = true;
            }
        }

        // What a chain link visits after its inner operand.
        void ScopeAnalyser::LeaveChainLink(Expression* link)
        {
            // The inner operand is left out on purpose, as VisitChain has already dealt with it.
            // An optional chain has nothing beyond its inner operand and falls to the default.
            switch (link->type)
            {
            case NodeType::BinaryExpression:
                VisitExpression(static_cast<BinaryExpression*>(link)->right);
                break;
            case NodeType::LogicalExpression:
                VisitExpression(static_cast<LogicalExpression*>(link)->right);
                break;
            case NodeType::MemberExpression:
                VisitExpression(static_cast<MemberExpression*>(link)->property);
                break;
            case NodeType::CallExpression:
                for (Expression* argument : static_cast<CallExpression*>(link)->arguments)
                    VisitExpression(argument);
                break;
            default:
                break;
            }
        }

        // Operators, member accesses and calls nest on their left: the spine
        // is walked with an explicit list, so a long chain costs no stack.
        void ScopeAnalyser::VisitChain(Expression* top)
        {
            core::Array<Expression*> spine;
            spine.PushBack(top);
            EnterChainLink(top);
            Expression* inner = ChainLinkInner(top);
            // Stops at a link where a tree-walked part begins, so that VisitExpression can raise
            // the depth for that part alone. In `super.x + y` the left side is handed over and y
            // is visited at depth zero. The top link is not tested, as the caller has done that.
            while (inner != nullptr && IsChainLink(inner) && !(m_treeWalkDepth == 0 && IsLeftToTreeWalk(inner)))
            {
                spine.PushBack(inner);
                EnterChainLink(inner);
                inner = ChainLinkInner(inner);
            }
            // A private name on the left of `in` is no reference.
            if (inner != nullptr && inner->type != NodeType::PrivateName)
                VisitExpression(inner);
            // The index is unsigned, so it is compared before being lowered; the loop ends after
            // link 0 without wrapping into the body.
            for (uint64_t i = spine.Count(); i-- > 0;)
                LeaveChainLink(spine[i]);
        }

        // Visits the children of one node, in evaluation order where that matters. Children go
        // back through VisitExpression, so each is tested for the tree walk and may be null.
        void ScopeAnalyser::VisitExpressionKind(Expression* expression)
        {
            switch (expression->type)
            {
            case NodeType::Identifier:
                RecordReference(static_cast<Identifier*>(expression)->name.Get());
                break;
            case NodeType::ThisExpression:
                // Counted on the current function itself, whether or not it is an arrow, and left
                // out in tree-walked code. Unlike `super`, a plain `this` does not ask for an
                // environment here.
                if (m_treeWalkDepth == 0)
                    ++m_function->thisCount;
                break;
            case NodeType::SuperExpression:
            case NodeType::NewTargetExpression:
                MarkUsesThisEnvironment();
                break;
            case NodeType::BinaryExpression:
            case NodeType::LogicalExpression:
            case NodeType::MemberExpression:
            case NodeType::CallExpression:
            case NodeType::OptionalChain:
                VisitChain(expression);
                break;
            case NodeType::AssignmentExpression:
            {
                auto* assignment = static_cast<AssignmentExpression*>(expression);
                // A pattern goes to VisitPattern, which also clears the compilable flag for
                // targets it cannot handle. Simple targets need no such step, because
                // IsLeftToTreeWalk has already judged the whole assignment.
                if (IsPatternNode(assignment->target))
                    VisitPattern(assignment->target);
                else
                    VisitExpression(assignment->target);
                VisitExpression(assignment->value);
                break;
            }
            case NodeType::FunctionExpression:
                VisitFunction(static_cast<FunctionExpression*>(expression)->function);
                break;
            case NodeType::ClassExpression:
                VisitClass(static_cast<ClassExpression*>(expression)->classNode);
                break;
            case NodeType::ArrayPattern:
            case NodeType::ObjectPattern:
                VisitPattern(expression);
                break;
            case NodeType::ObjectLiteral:
                for (ObjectProperty& property : static_cast<ObjectLiteral*>(expression)->properties)
                {
                    // The key is null unless it is computed, and a null is simply skipped; so is a
                    // hole in an array literal below.
                    VisitExpression(property.computedKey);
                    VisitExpression(property.value);
                }
                break;
            case NodeType::TemplateLiteral:
                for (Expression* part : static_cast<TemplateLiteral*>(expression)->expressions)
                    VisitExpression(part);
                break;
            case NodeType::TaggedTemplateExpression:
            {
                auto* tagged = static_cast<TaggedTemplateExpression*>(expression);
                VisitExpression(tagged->tag);
                VisitExpression(tagged->quasi);
                break;
            }
            case NodeType::ArrayLiteral:
                for (Expression* element : static_cast<ArrayLiteral*>(expression)->elements)
                    VisitExpression(element);
                break;
            case NodeType::SequenceExpression:
                for (Expression* part : static_cast<SequenceExpression*>(expression)->expressions)
                    VisitExpression(part);
                break;
            case NodeType::NewExpression:
            {
                auto* newExpression = static_cast<NewExpression*>(expression);
                VisitExpression(newExpression->callee);
                for (Expression* argument : newExpression->arguments)
                    VisitExpression(argument);
                break;
            }
            case NodeType::ConditionalExpression:
            {
                auto* conditional = static_cast<ConditionalExpression*>(expression);
                VisitExpression(conditional->test);
                VisitExpression(conditional->consequent);
                VisitExpression(conditional->alternate);
                break;
            }
            case NodeType::UnaryExpression:
                VisitExpression(static_cast<UnaryExpression*>(expression)->argument);
                break;
            case NodeType::UpdateExpression:
                VisitExpression(static_cast<UpdateExpression*>(expression)->argument);
                break;
            case NodeType::SpreadElement:
                VisitExpression(static_cast<SpreadElement*>(expression)->argument);
                break;
            case NodeType::AwaitExpression:
                VisitExpression(static_cast<AwaitExpression*>(expression)->argument);
                break;
            case NodeType::YieldExpression:
                VisitExpression(static_cast<YieldExpression*>(expression)->argument);
                break;
            case NodeType::ImportCall:
            {
                auto* importCall = static_cast<ImportCall*>(expression);
                VisitExpression(importCall->specifier);
                VisitExpression(importCall->options);
                break;
            }
            default:
                // Literals, regular expressions, private names, import.meta
                // and arrow parameter lists hold no references.
                break;
            }
        }

        // Handles one place a pattern writes to: nothing for a hole or a missing rest, a nested
        // pattern, or a plain target. A plain name is recorded as a use, so a write from a closure
        // captures the variable as a read would.
        void ScopeAnalyser::VisitPatternTarget(Expression* target)
        {
            if (target == nullptr)
                return;
            if (IsPatternNode(target))
            {
                VisitPattern(target);
                return;
            }
            ClearCompilableForTarget(target);
            VisitExpression(target);
        }

        // The pattern must not be null. Anything that is not a pattern goes to VisitPatternTarget,
        // which calls back only for pattern nodes, so the two cannot loop on one node.
        void ScopeAnalyser::VisitPattern(Expression* pattern)
        {
            if (pattern->type == NodeType::ObjectPattern)
            {
                auto* objectPattern = static_cast<ObjectPattern*>(pattern);
                for (PatternElement& property : objectPattern->properties)
                {
                    VisitExpression(property.computedKey);
                    VisitPatternTarget(property.target);
                    VisitExpression(property.defaultValue);
                }
                VisitPatternTarget(objectPattern->rest);
            }
            else if (pattern->type == NodeType::ArrayPattern)
            {
                auto* arrayPattern = static_cast<ArrayPattern*>(pattern);
                for (PatternElement& element : arrayPattern->elements)
                {
                    VisitPatternTarget(element.target);
                    VisitExpression(element.defaultValue);
                }
                VisitPatternTarget(arrayPattern->rest);
            }
            else
                VisitPatternTarget(pattern);
        }

        // Searches outward from the scope of each use and stops at the first binding found. It
        // ends before the program scope, so a name with no local binding passes through unchanged.
        void ScopeAnalyser::ResolveReferences() noexcept
        {
            for (uint64_t i = 0; i < m_references.Count(); ++i)
            {
                const ScopeReference& reference = m_references[i];
                for (Scope* scope = reference.scope; scope != nullptr && scope->kind != ScopeKind::Program;
                     scope = scope->parent)
                {
                    ScopeBinding* binding = scope->Find(reference.name);
                    if (binding == nullptr)
                        continue;
                    // A binding is captured when its user cannot reach the locals of the owning
                    // function: a tree-walked part, or another function. In `function f() { let a;
                    // let b; a; return () => b; }` only b is captured.
                    if (reference.inTreeWalkedCode || reference.function != scope->function)
                        binding->captured = true;
                    // One early use is enough to mark the binding. The index follows the text and
                    // not run time, so a closure written above the declaration counts as early
                    // even if it is called later.
                    if (i < binding->declarationIndex)
                        binding->needsTdzCheck = true;
                    break;
                }
            }
        }

        // The three loops depend on each other: slots come first, functions then look at the slot
        // count of their parameter scope, and scopes finally look at what was decided for their
        // function.
        void ScopeAnalyser::AssignSlotsAndEnvironments() noexcept
        {
            for (core::Ptr<Scope>& scope : m_analysis.scopes)
            {
                const bool classScope = scope->kind == ScopeKind::Class || scope->kind == ScopeKind::ClassPrivateNames;
                for (ScopeBinding& binding : scope->bindings)
                {
                    // Names in class scopes get a slot whether or not a use was found for them.
                    if (classScope)
                        binding.captured = true;
                    // Slots are numbered in declaration order without gaps. With a, b and c
                    // declared and b not captured, a gets 0, c gets 1 and slotCount ends at 2.
                    if (binding.captured)
                        binding.slot = static_cast<int32_t>(scope->slotCount++);
                }
            }
            for (core::Ptr<FunctionRecord>& record : m_analysis.functions)
            {
                if (record->node->type != NodeType::FunctionNode)
                    continue;
                const auto* function = static_cast<const FunctionNode*>(record->node);
                // Arrows bind no `this` of their own, so none of the reasons below apply to them.
                // Their scopes can still get an environment through captured names, in the next
                // loop.
                if (function->isArrow)
                    continue;
                // A derived constructor has no `this` until `super()` returns, so it needs a place
                // to keep that state even when nothing is captured.
                record->needsFunctionEnvironment =
                    record->parameterScope->slotCount != 0 ||
                    (function->isClassConstructor && function->isDerivedConstructor) || record->usesThisEnvironment;
            }
            for (core::Ptr<Scope>& scope : m_analysis.scopes)
            {
                if (scope->kind == ScopeKind::Program)
                    continue;
                // Class scopes keep an environment even with no slots. A function scope without
                // slots gets one only if its function asked for it.
                scope->needsEnvironment = scope->slotCount != 0 || scope->kind == ScopeKind::Class ||
                                          scope->kind == ScopeKind::ClassPrivateNames ||
                                          (scope->kind == ScopeKind::Function && scope->function->needsFunctionEnvironment);
            }
        }
    }

    // Judges the node itself and not what lies below it; VisitExpression and VisitChain ask again
    // for the children. The expression must not be null. The analysis treats a true answer as
    // covering the whole subtree, so a new case here also means more captured names.
    bool IsLeftToTreeWalk(const Expression* expression) noexcept
    {
        // Private members outside optional chains and destructuring targets
        // have instructions of their own; `super` members do not.
        const auto superMember = [](const Expression* member) {
            return member != nullptr && member->type == NodeType::MemberExpression &&
                   static_cast<const MemberExpression*>(member)->object->type == NodeType::SuperExpression;
        };
        switch (expression->type)
        {
        case NodeType::TaggedTemplateExpression:
        case NodeType::ImportCall:
        case NodeType::ImportMeta:
            return true;
        case NodeType::YieldExpression:
            // Plain `yield` is compiled; `yield*` is not.
            return static_cast<const YieldExpression*>(expression)->delegate;
        case NodeType::MemberExpression:
            return superMember(expression);
        case NodeType::CallExpression:
        {
            const Expression* callee = static_cast<const CallExpression*>(expression)->callee;
            // Covers `super(...)`, `super.m()` and a call whose callee is an optional chain with a
            // private member or `super` in it. The callee is examined here because the call has to
            // be handed over together with it.
            return callee->type == NodeType::SuperExpression || superMember(callee) ||
                   IsTreeWalkedOptionalChain(callee);
        }
        case NodeType::OptionalChain:
            return IsTreeWalkedOptionalChain(expression);
        case NodeType::UpdateExpression:
        {
            const Expression* target = static_cast<const UpdateExpression*>(expression)->argument;
            // A call can stand as a target in the tree, as in `f()++`, and is left to the tree
            // walk together with the update.
            return target->type == NodeType::CallExpression || superMember(target);
        }
        case NodeType::AssignmentExpression:
        {
            const Expression* target = static_cast<const AssignmentExpression*>(expression)->target;
            return target->type == NodeType::CallExpression || superMember(target);
        }
        default:
            return false;
        }
    }

    // Looks in this scope only and compares names by pointer, so equal names must be one string
    // object. The result points into the bindings array and may dangle after the next Add.
    ScopeBinding* Scope::Find(const PrimitiveString* name) noexcept
    {
        if (index)
        {
            const uint32_t* position = index->Find(name);
            return position != nullptr ? &bindings[*position] : nullptr;
        }
        for (ScopeBinding& binding : bindings)
        {
            if (binding.name.Get() == name)
                return &binding;
        }
        return nullptr;
    }

    // Does not check for duplicates, so callers try Find first. The returned reference lasts until
    // the next Add, which may move the array.
    ScopeBinding& Scope::Add(const StringRef& name)
    {
        bindings.PushBack(ScopeBinding{});
        const uint64_t position = bindings.Count() - 1;
        bindings[position].name = name;
        // The index stores positions and not pointers, so it stays valid when the array moves.
        if (index)
            index->Insert(static_cast<const PrimitiveString*>(name.Get()), static_cast<uint32_t>(position));
        else if (bindings.Count() > ScopeIndexThreshold)
        {
            core::Ptr<core::HashMap<const PrimitiveString*, uint32_t>> built(
                new core::HashMap<const PrimitiveString*, uint32_t>());
            // Runs when the 17th binding arrives and enters all 17, the new one included; later
            // additions take the branch above.
            for (uint64_t i = 0; i < bindings.Count(); ++i)
                built->Insert(static_cast<const PrimitiveString*>(bindings[i].name.Get()), static_cast<uint32_t>(i));
            index = std::move(built);
        }
        return bindings[position];
    }

    // Defined here, where FunctionCode.h is included, because destroying the owned code needs its
    // complete type.
    FunctionRecord::FunctionRecord() noexcept = default;
    FunctionRecord::~FunctionRecord() = default;

    // The record owns the code and the node gets a plain pointer to it, so the node must not use
    // that pointer once the record is gone. Records are made for programs and functions only,
    // which is why the second cast needs no test.
    void FunctionRecord::SetCode(core::Ptr<FunctionCode> newCode) noexcept
    {
        code = std::move(newCode);
        if (node->type == NodeType::Program)
            static_cast<Program*>(node)->code = code.Get();
        else
            static_cast<FunctionNode*>(node)->code = code.Get();
    }

    ScopeAnalysis::ScopeAnalysis() = default;
    ScopeAnalysis::~ScopeAnalysis() = default;

    // The map stores pointers, so the lookup gives a pointer to a pointer, or null for a node that
    // has no record.
    FunctionRecord* ScopeAnalysis::FunctionRecordOf(const Node* node) const noexcept
    {
        FunctionRecord* const* record = functionRecords.Find(node);
        return record != nullptr ? *record : nullptr;
    }

    // Null is a normal answer: a block, `for` or switch without names of its own was given no
    // scope, and its code belongs to the scope around it.
    Scope* ScopeAnalysis::NodeScope(const Node* node) const noexcept
    {
        Scope* const* scope = nodeScopes.Find(node);
        return scope != nullptr ? *scope : nullptr;
    }

    // The second scope of a node that has two: the head of a lexical for-in/of loop, or the
    // private names of a class.
    Scope* ScopeAnalysis::HeadScope(const Node* node) const noexcept
    {
        Scope* const* scope = headScopes.Find(node);
        return scope != nullptr ? *scope : nullptr;
    }

    // The analyser lives for this call only, and the caller owns the result. The records point at
    // nodes of the tree and the maps use node addresses as keys, so the program has to outlive the
    // analysis wherever those are used.
    core::Ptr<ScopeAnalysis> ResolveScopes(Program* program, bool programCompilable,
                                           const PrimitiveString* argumentsAtom)
    {
        core::Ptr<ScopeAnalysis> analysis(new ScopeAnalysis());
        ScopeAnalyser analyser(*analysis, argumentsAtom);
        analyser.Run(program, programCompilable);
        return analysis;
    }
}
