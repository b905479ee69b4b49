// Types and the type registry: canonical indices across modules and threads,
// the type section's rules, subtyping, type text, and a registry that stays
// bounded while modules with ever new signatures come and go.

#include "javascript/wasm/Module.h"
#include "javascript/wasm/Types.h"
#include "javascript/tests/wasm/WasmTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace type_tests
{
using namespace javascript::wasm;
using namespace javascript::wasm::test;

namespace
{
    // Copies by length into a std::string, which gtest can compare with literals and print when a
    // check fails.
    std::string Text(const ValueType& type)
    {
        const core::String text = ValueTypeText(type);
        return std::string(text.Data(), text.Length());
    }

    // A module of nothing but its header and section 1, so whatever message a test gets back
    // concerns the types alone. Each element of entries counts as one entry, even a rec group that
    // defines several type indices.
    Bytes TypeModule(std::initializer_list<Bytes> entries) { return Cat({Header(), Section(1, Vec(entries))}); }

    // rec group of the given entries.
    Bytes Rec(std::initializer_list<Bytes> entries)
    {
        // 0x4E opens a recursion group and a counted vector of its types follows. Rec({A, B}) is
        // one section entry but takes two type indices, in order.
        Bytes out{0x4E};
        const Bytes items = Vec(entries);
        out.insert(out.end(), items.begin(), items.end());
        return out;
    }

    // Wraps a function type with its finality and declared supertypes: 0x4F is final, 0x50 open to
    // further subtypes. The supers are type indices of the module. A bare FuncType entry is the
    // short form of a final type without supertypes.
    Bytes Sub(bool final, std::initializer_list<uint32_t> supers, const Bytes& function)
    {
        Bytes out{static_cast<uint8_t>(final ? 0x4F : 0x50)};
        // The count is written as given, so tests can also build lists that the rules forbid, such
        // as two supertypes.
        AppendU(out, supers.size());
        for (uint32_t super : supers)
            AppendU(out, super);
        out.insert(out.end(), function.begin(), function.end());
        return out;
    }

    ModuleRef MustCompile(const Bytes& bytes)
    {
        CompileResult result = CompileBytes(bytes);
        // ASSERT macros need a function returning void, so a refusal is only recorded here and an
        // empty reference goes back. Callers must check it with ASSERT_TRUE before they read types
        // from it.
        EXPECT_TRUE(result.module) << result.error;
        return result.module;
    }

    TEST(WasmTypes, TypeText)
    {
        EXPECT_EQ(Text(I32Type), "i32");
        EXPECT_EQ(Text(V128Type), "v128");
        EXPECT_EQ(Text(BottomType), "<bot>");
        EXPECT_EQ(Text(ValueType::Reference(heap::Func, true)), "funcref");
        EXPECT_EQ(Text(ValueType::Reference(heap::Extern, false)), "(ref extern)");
        EXPECT_EQ(Text(ValueType::Reference(heap::NoExtern, true)), "nullexternref");
        // Indices below CanonicalBase are printed as they are, canonical ones with the base taken
        // off, so CanonicalBase + 7 reads as 7.
        EXPECT_EQ(Text(ValueType::Reference(3, true)), "(ref null 3)");
        EXPECT_EQ(Text(ValueType::Reference(CanonicalBase + 7, false)), "(ref 7)");
        FunctionType type;
        type.params = {I32Type, V128Type, F64Type};
        // A v128 takes two slots and the other types one: 1 + 2 + 1 = 4.
        EXPECT_EQ(type.ParamSlots(), 4u);
    }

    TEST(WasmTypes, AbstractSubtyping)
    {
        // Gives the checks one concrete type, index 0. A concrete index means something only
        // together with its module's type array, while abstract heap types are passed with
        // nullptr.
        const ModuleRef module = MustCompile(TypeModule({FuncType({0x7F}, {})}));
        ASSERT_TRUE(module);
        const core::Array<SubType>* types = &module->types;
        EXPECT_TRUE(IsHeapSubtype(heap::None, nullptr, heap::Any, nullptr));
        EXPECT_TRUE(IsHeapSubtype(heap::NoFunc, nullptr, 0, types));
        EXPECT_TRUE(IsHeapSubtype(0, types, heap::Func, nullptr));
        EXPECT_TRUE(IsHeapSubtype(heap::I31, nullptr, heap::Eq, nullptr));
        // Functions, external references and the any hierarchy are separate trees, so neither func
        // nor extern lies below any.
        EXPECT_FALSE(IsHeapSubtype(heap::Func, nullptr, heap::Any, nullptr));
        EXPECT_FALSE(IsHeapSubtype(heap::Extern, nullptr, heap::Any, nullptr));
        EXPECT_FALSE(IsHeapSubtype(0, types, heap::NoFunc, nullptr));
        // Same heap type, but a value that may be null cannot stand where null is excluded.
        EXPECT_FALSE(IsValueSubtype(ValueType::Reference(heap::Func, true), nullptr,
                                    ValueType::Reference(heap::Func, false), nullptr));
        EXPECT_TRUE(IsValueSubtype(BottomType, nullptr, V128Type, nullptr));
    }

    TEST(WasmTypes, CanonicalAcrossModules)
    {
        // Two i32 parameters and one i32 result, despite the shorter name.
        const Bytes i32ToI32 = FuncType({0x7F, 0x7F}, {0x7F});
        const ModuleRef a = MustCompile(TypeModule({i32ToI32}));
        // The same signature sits at index 1 here and at index 0 in the first module, so equal
        // canonical indices cannot come from equal positions.
        const ModuleRef b = MustCompile(TypeModule({FuncType({}, {}), i32ToI32}));
        const ModuleRef open = MustCompile(TypeModule({Sub(false, {}, i32ToI32)}));
        const ModuleRef grouped = MustCompile(TypeModule({Rec({i32ToI32, FuncType({}, {})})}));
        ASSERT_TRUE(a && b && open && grouped);
        EXPECT_EQ(a->types[0].canonical, b->types[1].canonical);
        // Finality is part of a type's identity: the open form of the same signature is another
        // type.
        EXPECT_NE(a->types[0].canonical, open->types[0].canonical);
        // Identity belongs to the whole recursion group, so a signature with a neighbour in its
        // group differs from the same signature alone.
        EXPECT_NE(a->types[0].canonical, grouped->types[0].canonical);
        EXPECT_NE(b->types[0].canonical, b->types[1].canonical);
        // Type identity crosses modules: a function of one is a subtype of the other's type.
        EXPECT_TRUE(IsHeapSubtype(0, &a->types, 1, &b->types));
    }

    TEST(WasmTypes, CanonicalAcrossThreads)
    {
        // Threads compile the same signatures at once, in different orders: all agree.
        constexpr int Threads = 4;
        // The signature for s has s % 7 i64 parameters and a last one chosen by s / 7 % 4, which
        // makes 28 different ones. Numbers 28 apart coincide: 2 and 30 both give i64, i64, f64.
        // Threads therefore meet on equal types within their own run as well as across runs.
        constexpr int Signatures = 60;
        // Both outer vectors get their full size before the threads start, and each thread appends
        // only to its own element, so no lock is needed.
        std::vector<std::vector<uint32_t>> seen(Threads);
        std::vector<std::vector<ModuleRef>> kept(Threads);
        std::vector<std::thread> threads;
        for (int t = 0; t < Threads; ++t)
        {
            threads.emplace_back([t, &seen, &kept]() {
                for (int k = 0; k < Signatures; ++k)
                {
                    // Even threads go up and odd ones down, so the registry sees first requests
                    // for the same signature from different sides.
                    const int s = (t % 2 == 0) ? k : Signatures - 1 - k;
                    Bytes params(static_cast<size_t>(s % 7), 0x7E);
                    params.push_back(static_cast<uint8_t>(0x7C + s / 7 % 4));
                    core::String error;
                    const Bytes bytes = TypeModule({FuncType(params, {0x7D})});
                    ModuleRef module = Compile(bytes.data(), bytes.size(), error);
                    seen[t].push_back(module ? module->types[0].canonical : 0xFFFFFFFFu);
                    // Holding every module keeps its types registered, so an index cannot be freed
                    // and given to another signature while the comparison is still to come.
                    kept[t].push_back(module);
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        for (int t = 1; t < Threads; ++t)
            for (int k = 0; k < Signatures; ++k)
            {
                // Turns a position back into its signature number: thread 1 at k = 0 compiled
                // signature 59, which thread 0 has at position 59.
                const int s = (t % 2 == 0) ? k : Signatures - 1 - k;
                const int k0 = s; // thread 0 walked in ascending order
                EXPECT_EQ(seen[t][k], seen[0][k0]) << "thread " << t << " signature " << s;
            }
    }

    TEST(WasmTypes, RegistryUnderConcurrentChurn)
    {
        // Threads compile and drop modules of shared and of new signatures at once; every shared
        // signature keeps the index that a module held throughout has for it.
        constexpr int Shared = 24;
        // All 24 values of s give different groups. Numbers 20 apart share the first type but not
        // the second: 0 and 20 both start with two f64 parameters, while the second type returns
        // f64 for 0 and f32 for 20. Such a pair must still get different indices for type 0.
        auto signature = [](int s) {
            Bytes params(static_cast<size_t>(s % 5 + 1), 0x7C);
            params.push_back(static_cast<uint8_t>(0x7C + s % 4));
            return TypeModule({Rec({FuncType(params, {0x7F}), FuncType({}, {static_cast<uint8_t>(0x7C + s / 4 % 4)})})});
        };
        // These modules live until the threads are joined, which pins the index of each shared
        // group for the whole run.
        std::vector<ModuleRef> reference;
        for (int s = 0; s < Shared; ++s)
            reference.push_back(MustCompile(signature(s)));
        // One counter per thread, written by that thread alone and read after the join.
        std::vector<int> mismatches(4, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
        {
            threads.emplace_back([t, &reference, &mismatches, &signature]() {
                for (int k = 0; k < 1500; ++k)
                {
                    // 7 and 24 have no common factor, so every 24 steps a thread visits each
                    // shared signature once, with t shifting where it starts.
                    const int s = (k * 7 + t) % Shared;
                    core::String error;
                    const Bytes shared = signature(s);
                    ModuleRef module = Compile(shared.data(), shared.size(), error);
                    if (!module || module->types[0].canonical != reference[s]->types[0].canonical)
                        ++mismatches[t];
                    // The v128 parameter keeps these signatures apart from the shared ones, and
                    // the result type keeps them apart between threads. The module goes at the end
                    // of each pass, so its group is registered and released again and again while
                    // other threads look theirs up.
                    Bytes params(static_cast<size_t>(k % 9), 0x7E);
                    params.push_back(0x7B);
                    const Bytes fresh = TypeModule({FuncType(params, {static_cast<uint8_t>(0x7C + t)})});
                    ModuleRef other = Compile(fresh.data(), fresh.size(), error);
                    if (!other)
                        ++mismatches[t];
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        for (int t = 0; t < 4; ++t)
            EXPECT_EQ(mismatches[t], 0) << "thread " << t;
    }

    TEST(WasmTypes, TypeSectionRules)
    {
        const Bytes f = FuncType({0x7F}, {});
        const Bytes returnsFuncref = FuncType({}, {0x70});
        // Written out by hand because (ref func) takes two bytes, 0x64 0x70, and FuncType counts
        // every byte as one type.
        const Bytes returnsRefFunc = {0x60, 0x00, 0x01, 0x64, 0x70};
        const Bytes takesFuncref = FuncType({0x70}, {});
        const Bytes takesRefFunc = {0x60, 0x01, 0x64, 0x70, 0x00};
        struct Case
        {
            Bytes bytes;
            const char* refusal;
        };
        // An empty refusal means the module is accepted. Results may become narrower in a subtype
        // and parameters wider: returning (ref func) fits below returning funcref, and the reverse
        // does not. A supertype must have a smaller index, so entry 0 naming itself is unknown. A
        // parameter may name a later type only inside the same group: index 1 fails in a lone
        // entry but works in a group of two.
        const Case cases[] = {
            {TypeModule({}), ""},
            {TypeModule({Rec({})}), ""},
            {TypeModule({Sub(false, {0}, f)}), "unknown type"},
            {TypeModule({Sub(false, {}, f), Sub(false, {0, 0}, f)}), "multiple supertypes"},
            {TypeModule({Sub(true, {}, f), Sub(false, {0}, f)}), "sub type of a final type"},
            {TypeModule({Sub(false, {}, returnsFuncref), Sub(false, {0}, returnsRefFunc)}), ""},
            {TypeModule({Sub(false, {}, returnsRefFunc), Sub(false, {0}, returnsFuncref)}),
             "sub type does not match its supertype"},
            {TypeModule({Sub(false, {}, takesRefFunc), Sub(false, {0}, takesFuncref)}), ""},
            {TypeModule({Sub(false, {}, takesFuncref), Sub(false, {0}, takesRefFunc)}),
             "sub type does not match its supertype"},
            {TypeModule({Bytes{0x60, 0x01, 0x63, 0x01, 0x00}}), "unknown type"},
            {TypeModule({Bytes{0x60, 0x01, 0x63, 0x7F, 0x00}}), "malformed heap type"},
            {TypeModule({FuncType({0x40}, {})}), "malformed value type"},
            {TypeModule({Rec({Bytes{0x60, 0x01, 0x63, 0x01, 0x00}, Bytes{0x60, 0x01, 0x63, 0x00, 0x00}})}), ""},
            {TypeModule({Bytes{0x5F, 0x00}}), "struct and array types are not supported"},
            {TypeModule({Bytes{0x5E, 0x7F, 0x00}}), "struct and array types are not supported"},
            {TypeModule({Bytes{0x61}}), "malformed function type"},
        };
        for (const Case& c : cases)
            EXPECT_EQ(RefusalOf(c.bytes), c.refusal) << "case " << (&c - cases);
    }

    TEST(WasmTypes, SubtypeChainsAreBounded)
    {
        // A chain of 63 declared supertypes is accepted; one more is refused, so subtype questions
        // never walk long chains.
        auto chain = [](uint32_t length) {
            // The vector is put together by hand, since Vec takes a fixed list and the chain's
            // length is known only at run time. The count covers the root plus length subtypes.
            Bytes entries;
            AppendU(entries, length + 1);
            const Bytes first = Sub(false, {}, FuncType({}, {}));
            entries.insert(entries.end(), first.begin(), first.end());
            for (uint32_t i = 1; i <= length; ++i)
            {
                // Type i names type i - 1, so the last type of chain(63) has index 63 and 63
                // ancestors.
                const Bytes next = Sub(false, {i - 1}, FuncType({}, {}));
                entries.insert(entries.end(), next.begin(), next.end());
            }
            return Cat({Header(), Section(1, entries)});
        };
        EXPECT_EQ(RefusalOf(chain(63)), "");
        EXPECT_EQ(RefusalOf(chain(64)), "sub type hierarchy too deep");
    }

    TEST(WasmTypes, SubtypeChainsAcrossGroups)
    {
        const Bytes f = FuncType({}, {});
        // Type 2 reaches type 0 only through type 1, with each of the three in a group of its own.
        // All have the same signature, so the answers below rest on the declared supertypes and
        // not on the shape.
        const ModuleRef module =
            MustCompile(TypeModule({Sub(false, {}, f), Sub(false, {0}, f), Rec({Sub(false, {1}, f)})}));
        ASSERT_TRUE(module);
        EXPECT_TRUE(IsHeapSubtype(2, &module->types, 0, &module->types));
        EXPECT_FALSE(IsHeapSubtype(0, &module->types, 2, &module->types));
        EXPECT_FALSE(IsHeapSubtype(2, &module->types, heap::Extern, nullptr));
    }

    TEST(WasmTypes, RegistryStaysBoundedAsModulesComeAndGo)
    {
        // The live count is that of the modules still held, however many new signatures passed.
        TypeRegistry& registry = TypeRegistry::Get();
        // The registry is shared by the whole process and may already hold types, so the limits
        // are relative to these starting values.
        const uint64_t liveBefore = registry.LiveTypeCount();
        const uint64_t spaceBefore = registry.IndexSpace();
        for (uint32_t n = 0; n < 100000; ++n)
        {
            // A signature of its own for every n: the bits of n as i32 or i64 parameters, and a
            // result type by its low bits.
            Bytes params;
            // 17 bits cover every n, as 2^17 is 131072. For n = 5 the parameters start i64, i32,
            // i64 and the other 14 are i32.
            for (uint32_t bit = 0; bit < 17; ++bit)
                params.push_back((n >> bit & 1) != 0 ? 0x7E : 0x7F);
            const Bytes bytes = TypeModule({Rec({FuncType(params, {0x7D}), FuncType({}, {})})});
            core::String error;
            ModuleRef module = Compile(bytes.data(), bytes.size(), error);
            ASSERT_TRUE(module) << std::string(error.Data(), error.Length());
        }
        // The loop passes 200000 types through the registry, two per module. A margin of 64
        // catches types left alive, and the next check catches indices that are never used again.
        EXPECT_LE(registry.LiveTypeCount(), liveBefore + 64);
        EXPECT_LE(registry.IndexSpace(), spaceBefore + 64);
    }

    TEST(WasmTypes, RegistryKeepsGroupsThatOthersNameAlive)
    {
        // An object that outlives its module holds the canonical index of a type whose parameter
        // names an earlier group: that group stays too, so its indices are not handed to others.
        TypeRegistry& registry = TypeRegistry::Get();
        const Bytes base = FuncType({0x7F, 0x7F, 0x7F, 0x7D}, {});
        // Two parameters, (ref null 0) and f32, and no result. The reference to type 0 ties this
        // type to the group of base.
        const Bytes user = {0x60, 0x02, 0x63, 0x00, 0x7D, 0x00};
        ModuleRef first = MustCompile(TypeModule({base, user}));
        ASSERT_TRUE(first);
        const uint32_t baseCanonical = first->types[0].canonical;
        const uint32_t userCanonical = first->types[1].canonical;
        // The extra reference has to be taken while the module still holds the type, because
        // dropping the module gives up the module's own.
        registry.Retain(userCanonical);
        first = ModuleRef();
        // A new signature would be the first to receive an index freed by the drop above, so it
        // must get neither of the two.
        ModuleRef filler = MustCompile(TypeModule({FuncType({0x7E, 0x7E, 0x7E}, {0x7C})}));
        ASSERT_TRUE(filler);
        EXPECT_NE(filler->types[0].canonical, baseCanonical);
        EXPECT_NE(filler->types[0].canonical, userCanonical);
        // Compiling the same types again must find the surviving entries, including base, which
        // was kept only through the type that names it.
        ModuleRef again = MustCompile(TypeModule({base, user}));
        ASSERT_TRUE(again);
        EXPECT_EQ(again->types[0].canonical, baseCanonical);
        EXPECT_EQ(again->types[1].canonical, userCanonical);
        // Balances the Retain above, so the test leaves no type alive in the shared registry.
        registry.Release(userCanonical);
    }
}
}
