/*
 * Drives core::Coroutine through its life cycle and checks what a stack switch has to preserve:
 * callee-saved registers, floating-point control state, the stack bounds in the thread environment
 * block, exception handling and destructors. An owner creates a coroutine from a body and a stack
 * size; Resume enters the body, and Yield or the body's end returns to whoever resumed it. The
 * tests record what both sides saw and compare it afterwards. The fixture compares the count of
 * live coroutine records before and after a test, so a leak fails the test that caused it. Further
 * tests cover memory accounts, other threads, nesting, and stacks that are reused, restarted or
 * discarded.
 */
#include "core/Coroutine.h"

#include "core/Exception.h"
#include "core/MemoryAccount.h"
#include "core/Thread.h"

#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h makes Yield an empty macro again.
#undef Yield

#include <atomic>
#include <exception>
#include <memory>
#include <stdexcept>
#include <vector>

namespace coroutine_tests
{
// Loads distinct patterns derived from a seed into every callee-saved register
// (rbx, rbp, rdi, rsi, r12-r15, xmm6-xmm15), calls callback(argument), and
// returns how many of them no longer hold their pattern afterwards. Around a
// switch this shows that each side gets its own registers back.
extern "C" void core_coroutine_start();  // the first return address of every coroutine

// Windows x64 passes callback, argument and seed in rcx, rdx and r8 and returns the count in rax.
// The nth register in the order listed above holds seed + n, from rbx with seed + 1 to xmm15 with
// seed + 18. For xmm6, 8, 10, 12 and 14 pshufd swaps the pattern into the upper half, so that a
// switch saving just the lower 64 bits is noticed.
extern "C" uint64_t coroutine_tests_register_round_trip(void (*callback)(void*), void* argument, uint64_t seed);

// The return address, eight pushes and 216 bytes make 72 + 216 = 288, a multiple of 16, which
// keeps rsp aligned for movdqa and for the call. The lowest 32 bytes are the shadow space the
// callee may overwrite, the saved xmm registers start at 32, and the seed sits at 192 because r8
// does not survive the call. The .seh_ directives describe each save, so an exception or a stack
// walk can pass this frame. The last directive returns the assembler to the syntax the rest of the
// unit is compiled in.
asm(R"(
    .intel_syntax noprefix
    .text
    .globl coroutine_tests_register_round_trip
    .def coroutine_tests_register_round_trip; .scl 2; .type 32; .endef
    .p2align 4
coroutine_tests_register_round_trip:
    .seh_proc coroutine_tests_register_round_trip
    push rbx
    .seh_pushreg rbx
    push rbp
    .seh_pushreg rbp
    push rdi
    .seh_pushreg rdi
    push rsi
    .seh_pushreg rsi
    push r12
    .seh_pushreg r12
    push r13
    .seh_pushreg r13
    push r14
    .seh_pushreg r14
    push r15
    .seh_pushreg r15
    sub rsp, 216
    .seh_stackalloc 216
    movdqa [rsp + 32], xmm6
    .seh_savexmm xmm6, 32
    movdqa [rsp + 48], xmm7
    .seh_savexmm xmm7, 48
    movdqa [rsp + 64], xmm8
    .seh_savexmm xmm8, 64
    movdqa [rsp + 80], xmm9
    .seh_savexmm xmm9, 80
    movdqa [rsp + 96], xmm10
    .seh_savexmm xmm10, 96
    movdqa [rsp + 112], xmm11
    .seh_savexmm xmm11, 112
    movdqa [rsp + 128], xmm12
    .seh_savexmm xmm12, 128
    movdqa [rsp + 144], xmm13
    .seh_savexmm xmm13, 144
    movdqa [rsp + 160], xmm14
    .seh_savexmm xmm14, 160
    movdqa [rsp + 176], xmm15
    .seh_savexmm xmm15, 176
    .seh_endprologue
    mov [rsp + 192], r8
    mov rax, rcx
    mov rcx, rdx
    lea rbx, [r8 + 1]
    lea rbp, [r8 + 2]
    lea rdi, [r8 + 3]
    lea rsi, [r8 + 4]
    lea r12, [r8 + 5]
    lea r13, [r8 + 6]
    lea r14, [r8 + 7]
    lea r15, [r8 + 8]
    lea rdx, [r8 + 9]
    movq xmm6, rdx
    pshufd xmm6, xmm6, 0x4e
    lea rdx, [r8 + 10]
    movq xmm7, rdx
    lea rdx, [r8 + 11]
    movq xmm8, rdx
    pshufd xmm8, xmm8, 0x4e
    lea rdx, [r8 + 12]
    movq xmm9, rdx
    lea rdx, [r8 + 13]
    movq xmm10, rdx
    pshufd xmm10, xmm10, 0x4e
    lea rdx, [r8 + 14]
    movq xmm11, rdx
    lea rdx, [r8 + 15]
    movq xmm12, rdx
    pshufd xmm12, xmm12, 0x4e
    lea rdx, [r8 + 16]
    movq xmm13, rdx
    lea rdx, [r8 + 17]
    movq xmm14, rdx
    pshufd xmm14, xmm14, 0x4e
    lea rdx, [r8 + 18]
    movq xmm15, rdx
    call rax
    mov r8, [rsp + 192]
    xor eax, eax
    xor ecx, ecx
    lea rdx, [r8 + 1]
    cmp rbx, rdx
    setne cl
    add rax, rcx
    lea rdx, [r8 + 2]
    cmp rbp, rdx
    setne cl
    add rax, rcx
    lea rdx, [r8 + 3]
    cmp rdi, rdx
    setne cl
    add rax, rcx
    lea rdx, [r8 + 4]
    cmp rsi, rdx
    setne cl
    add rax, rcx
    lea rdx, [r8 + 5]
    cmp r12, rdx
    setne cl
    add rax, rcx
    lea rdx, [r8 + 6]
    cmp r13, rdx
    setne cl
    add rax, rcx
    lea rdx, [r8 + 7]
    cmp r14, rdx
    setne cl
    add rax, rcx
    lea rdx, [r8 + 8]
    cmp r15, rdx
    setne cl
    add rax, rcx
    pshufd xmm6, xmm6, 0x4e
    movq r9, xmm6
    lea rdx, [r8 + 9]
    cmp r9, rdx
    setne cl
    add rax, rcx
    movq r9, xmm7
    lea rdx, [r8 + 10]
    cmp r9, rdx
    setne cl
    add rax, rcx
    pshufd xmm8, xmm8, 0x4e
    movq r9, xmm8
    lea rdx, [r8 + 11]
    cmp r9, rdx
    setne cl
    add rax, rcx
    movq r9, xmm9
    lea rdx, [r8 + 12]
    cmp r9, rdx
    setne cl
    add rax, rcx
    pshufd xmm10, xmm10, 0x4e
    movq r9, xmm10
    lea rdx, [r8 + 13]
    cmp r9, rdx
    setne cl
    add rax, rcx
    movq r9, xmm11
    lea rdx, [r8 + 14]
    cmp r9, rdx
    setne cl
    add rax, rcx
    pshufd xmm12, xmm12, 0x4e
    movq r9, xmm12
    lea rdx, [r8 + 15]
    cmp r9, rdx
    setne cl
    add rax, rcx
    movq r9, xmm13
    lea rdx, [r8 + 16]
    cmp r9, rdx
    setne cl
    add rax, rcx
    pshufd xmm14, xmm14, 0x4e
    movq r9, xmm14
    lea rdx, [r8 + 17]
    cmp r9, rdx
    setne cl
    add rax, rcx
    movq r9, xmm15
    lea rdx, [r8 + 18]
    cmp r9, rdx
    setne cl
    add rax, rcx
    movdqa xmm6, [rsp + 32]
    movdqa xmm7, [rsp + 48]
    movdqa xmm8, [rsp + 64]
    movdqa xmm9, [rsp + 80]
    movdqa xmm10, [rsp + 96]
    movdqa xmm11, [rsp + 112]
    movdqa xmm12, [rsp + 128]
    movdqa xmm13, [rsp + 144]
    movdqa xmm14, [rsp + 160]
    movdqa xmm15, [rsp + 176]
    add rsp, 216
    pop r15
    pop r14
    pop r13
    pop r12
    pop rsi
    pop rdi
    pop rbp
    pop rbx
    ret
    .seh_endproc
    .att_syntax prefix
)");

namespace
{
    // A multiple of 16, so Create has nothing to round off, and large enough for bodies that throw
    // and catch.
    constexpr uint64_t StackSize = 65536;

    // Every test must leave no coroutine record behind.
    class CoroutineTests : public ::testing::Test
    {
    protected:
        // The starting count is remembered instead of assuming zero, so records held elsewhere in
        // the process do not matter. TearDown runs after the test's locals are destroyed, when
        // their coroutines must be gone.
        void SetUp() override { m_liveBefore = core::detail::LiveCoroutineRecords(); }
        void TearDown() override { EXPECT_EQ(m_liveBefore, core::detail::LiveCoroutineRecords()); }

        int64_t m_liveBefore = 0;
    };

    // Counts its destructions.
    struct Tracker
    {
        explicit Tracker(int& counter) : counter(counter) {}
        // Without copies one count stands for one object, which lets the tests predict exact
        // totals. The counter is held by reference and must outlive the tracker, also when the
        // tracker lives on a coroutine's stack.
        Tracker(const Tracker&) = delete;
        ~Tracker() { ++counter; }
        int& counter;
    };

    // On 64-bit Windows the gs segment starts at the running thread's environment block, so
    // gs:offset reads a field of it. volatile makes the read happen at each call; a value reused
    // from before a switch would hide a change.
    uint64_t TebWord(uint64_t offset)
    {
        uint64_t value;
        asm volatile("movq %%gs:(%1), %0" : "=r"(value) : "r"(offset));
        return value;
    }

    // The words of the thread environment block that a switch swaps.
    struct TebWords
    {
        // Stacks grow downwards: stackBase is the high end, stackLimit the low end of the usable
        // part, and deallocationStack the lowest address of the whole stack.
        uint64_t exceptionList, stackBase, stackLimit, fiberData, deallocationStack;
        static TebWords Read()
        {
            // The aggregate is filled by position, so these offsets must stay in the order of the
            // fields above.
            return {TebWord(0x00), TebWord(0x08), TebWord(0x10), TebWord(0x20), TebWord(0x1478)};
        }
        // Compares all five words, so a single one left unrestored after a switch makes the values
        // unequal.
        bool operator==(const TebWords&) const = default;
    };

    // The range is half open: the limit at 0x10 belongs to the stack, the base at 0x08 is one past
    // its end. The bounds come from the environment block, so this fails if a switch moved the
    // stack pointer without updating them.
    bool OnCurrentStack(const void* address)
    {
        const uint64_t a = reinterpret_cast<uint64_t>(address);
        return a >= TebWord(0x10) && a < TebWord(0x08);
    }

    // Throws with depth + 1 trackers alive, one per frame: ThrowFromDepth(3) raises the counter by
    // 4. The volatile buffer keeps a frame above 512 bytes, and reading buffer[0] after the call
    // rules out a tail call that would merge the frames.
    [[gnu::noinline]] int ThrowFromDepth(int depth, int& destroyed)
    {
        Tracker tracker(destroyed);
        volatile char buffer[512];
        buffer[0] = static_cast<char>(depth);
        if (depth == 0)
            throw std::runtime_error("deep");
        return ThrowFromDepth(depth - 1, destroyed) + buffer[0];
    }

    // Suspends with depth + 1 trackers alive on the coroutine's stack: YieldAtDepth(5) holds six.
    // They are counted when Yield returns or raises and the frames are left, and not at all if the
    // stack is dropped while suspended.
    [[gnu::noinline]] void YieldAtDepth(int depth, core::Yielder& yielder, int& destroyed)
    {
        Tracker tracker(destroyed);
        if (depth == 0)
            yielder.Yield();
        else
            YieldAtDepth(depth - 1, yielder, destroyed);
    }

    // These two give Resume and Yield the plain function shape that the assembly routine calls,
    // with the object passed as the argument.
    void ResumeThunk(void* coroutine) { static_cast<core::Coroutine*>(coroutine)->Resume(); }
    void YieldThunk(void* yielder) { static_cast<core::Yielder*>(yielder)->Yield(); }

    TEST_F(CoroutineTests, ABodyThatReturnsAtOnceIsFinishedAfterTheFirstResume)
    {
        int calls = 0;
        core::Coroutine coroutine = core::Coroutine::Create([&](core::Yielder&) { ++calls; }, StackSize);
        EXPECT_FALSE(coroutine.IsNull());
        EXPECT_FALSE(coroutine.IsFinished());
        EXPECT_EQ(0, calls);  // not started by Create
        coroutine.Resume();
        EXPECT_EQ(1, calls);
        EXPECT_TRUE(coroutine.IsFinished());
        EXPECT_FALSE(coroutine.IsFailed());
        EXPECT_FALSE(coroutine.IsAborted());
    }

    TEST_F(CoroutineTests, ThreeYieldsNeedFourResumesAndEachContinuesAfterTheLast)
    {
        std::vector<int> trace;
        core::Coroutine coroutine = core::Coroutine::Create(
            [&](core::Yielder& yielder) {
                for (int i = 1; i <= 3; ++i)
                {
                    trace.push_back(i);
                    yielder.Yield();
                }
                trace.push_back(4);
            },
            StackSize);
        // The third resume ends inside the third Yield, so the coroutine is still unfinished
        // there. The fourth continues behind it, pushes 4 and lets the body return.
        for (int resume = 1; resume <= 4; ++resume)
        {
            ASSERT_FALSE(coroutine.IsFinished());
            coroutine.Resume();
            EXPECT_EQ(static_cast<size_t>(resume), trace.size());
            EXPECT_EQ(resume, trace.back());
        }
        EXPECT_TRUE(coroutine.IsFinished());
    }

    TEST_F(CoroutineTests, EachSideKeepsItsCalleeSavedRegistersAcrossSwitches)
    {
        // The patterns reach from seed + 1 to seed + 18, below the step of 0x100 per round. A
        // register left over from the other side or from an earlier round therefore cannot match
        // by chance.
        constexpr uint64_t OwnerSeed = 0x1111222233330000ull;
        constexpr uint64_t BodySeed = 0x7777888899990000ull;
        std::vector<uint64_t> bodyMismatches;
        core::Coroutine coroutine = core::Coroutine::Create(
            [&](core::Yielder& yielder) {
                // This call's frame stays on the coroutine's stack during the switch, while the
                // owner's round trip has its frame on the thread's stack. Both sets of registers
                // are thus live at the same time.
                for (uint64_t i = 0; i < 3; ++i)
                    bodyMismatches.push_back(coroutine_tests_register_round_trip(YieldThunk, &yielder, BodySeed + 0x100 * i));
            },
            StackSize);
        uint64_t i = 0;
        while (!coroutine.IsFinished())
        {
            EXPECT_EQ(0u, coroutine_tests_register_round_trip(ResumeThunk, &coroutine, OwnerSeed + 0x100 * i)) << "resume " << i;
            ++i;
        }
        // Three yields need four resumes; in the last one the body checks its registers once more
        // and returns.
        EXPECT_EQ(4u, i);
        EXPECT_EQ((std::vector<uint64_t>{0, 0, 0}), bodyMismatches);
    }

    TEST_F(CoroutineTests, FloatingPointControlStateIsTheCreatorsAtFirstAndThenPerSide)
    {
        // MXCSR controls SSE arithmetic and the x87 control word the old floating-point unit. They
        // are saved and loaded by separate instructions, so the test follows both.
        const unsigned original = __builtin_ia32_stmxcsr();
        uint16_t originalControl;
        asm volatile("fnstcw %0" : "=m"(originalControl));

        // Bits 13 and 14 of MXCSR select the rounding mode: 0x6000 rounds toward zero, 0x2000
        // down. Clearing bits 8 and 9 of the x87 word selects single precision.
        const unsigned towardZero = (original & ~0x6000u) | 0x6000u;
        const unsigned down = (original & ~0x6000u) | 0x2000u;
        const uint16_t singlePrecision = static_cast<uint16_t>(originalControl & ~0x0300u);

        unsigned atStart = 0, afterYield = 0;
        uint16_t controlAtStart = 0;
        // The modes are changed around Create alone and put back before the first Resume. A body
        // that started with its resumer's state would then report the original modes and not
        // these.
        __builtin_ia32_ldmxcsr(towardZero);
        asm volatile("fldcw %0" : : "m"(singlePrecision));
        core::Coroutine coroutine = core::Coroutine::Create(
            [&](core::Yielder& yielder) {
                atStart = __builtin_ia32_stmxcsr();
                asm volatile("fnstcw %0" : "=m"(controlAtStart));
                // Changed inside the body: the owner must not see it after the Yield, and the body
                // must find it again after the second Resume.
                __builtin_ia32_ldmxcsr(down);
                yielder.Yield();
                afterYield = __builtin_ia32_stmxcsr();
            },
            StackSize);
        __builtin_ia32_ldmxcsr(original);
        asm volatile("fldcw %0" : : "m"(originalControl));

        coroutine.Resume();
        EXPECT_EQ(towardZero, atStart);
        EXPECT_EQ(singlePrecision, controlAtStart);
        EXPECT_EQ(original, __builtin_ia32_stmxcsr());  // the body's change stayed on its side
        coroutine.Resume();
        EXPECT_EQ(down, afterYield);
        EXPECT_TRUE(coroutine.IsFinished());
        EXPECT_EQ(original, __builtin_ia32_stmxcsr());
        uint16_t control;
        asm volatile("fnstcw %0" : "=m"(control));
        EXPECT_EQ(originalControl, control);
    }

    TEST_F(CoroutineTests, TheThreadsStackBoundsDescribeTheRunningStack)
    {
        const TebWords before = TebWords::Read();
        ULONG_PTR threadLow = 0;
        ULONG_PTR threadHigh = 0;
        // Asks the system for the bounds as well, because code that guards its stack depth goes
        // through this function and not through the raw words.
        GetCurrentThreadStackLimits(&threadLow, &threadHigh);
        bool localOnOwnStack = false;
        bool boundsAreTheCoroutines = false;
        ULONG_PTR low = 0;
        ULONG_PTR high = 0;
        uint64_t localAddress = 0;
        core::Coroutine coroutine = core::Coroutine::Create(
            [&](core::Yielder& yielder) {
                int local = 0;
                // The address is kept as a number so it can be compared with the reported limits
                // after the switch back, when the bounds of the coroutine are no longer in force.
                localAddress = reinterpret_cast<uint64_t>(&local);
                localOnOwnStack = OnCurrentStack(&local);
                // The first difference is base minus limit, the usable size, which may not exceed
                // the request. The word at 0x20 must read zero while a body runs.
                boundsAreTheCoroutines = TebWord(0x08) - TebWord(0x10) <= StackSize && TebWord(0x20) == 0;
                // What stack-depth guards ask: the whole coroutine stack, from
                // its lowest address to its base.
                GetCurrentThreadStackLimits(&low, &high);
                yielder.Yield();
            },
            StackSize);
        coroutine.Resume();
        EXPECT_TRUE(localOnOwnStack);
        EXPECT_TRUE(boundsAreTheCoroutines);
        EXPECT_LT(low, localAddress);
        EXPECT_LT(localAddress, high);
        // Allows up to 32 bytes to be missing from the requested size, but none beyond it.
        EXPECT_GE(high - low, StackSize - 32);
        EXPECT_LE(high - low, StackSize);
        EXPECT_TRUE(before == TebWords::Read());
        ULONG_PTR afterLow = 0;
        ULONG_PTR afterHigh = 0;
        GetCurrentThreadStackLimits(&afterLow, &afterHigh);
        EXPECT_EQ(threadLow, afterLow);
        EXPECT_EQ(threadHigh, afterHigh);
        // A local of the owner must lie within the bounds again, so the words and the stack
        // pointer went back together.
        int local = 0;
        EXPECT_TRUE(OnCurrentStack(&local));
        coroutine.Resume();
        EXPECT_TRUE(before == TebWords::Read());
    }

    TEST_F(CoroutineTests, ABodyThatRaisesEndsFailedAndTheExceptionIsGone)
    {
        struct Case
        {
            const char* what;
            void (*raise)();
        };
        const Case cases[] = {
            {"core::Exception", [] { throw core::InvalidArgument("bad"); }},
            {"std::exception", [] { throw std::runtime_error("bad"); }},
            {"int", [] { throw 5; }},
        };
        for (const Case& c : cases)
        {
            core::Coroutine coroutine = core::Coroutine::Create(
                [&](core::Yielder& yielder) {
                    // The yield puts the raise into the second resume, after a switch has
                    // happened, and lets the test see that the first resume set no failure.
                    yielder.Yield();
                    c.raise();
                },
                StackSize);
            coroutine.Resume();
            EXPECT_FALSE(coroutine.IsFailed()) << c.what;
            // The exception ends at the edge of the coroutine: Resume returns normally and
            // IsFailed is the sign of it. The int case shows that this does not depend on an
            // exception class.
            EXPECT_NO_THROW(coroutine.Resume()) << c.what;
            EXPECT_TRUE(coroutine.IsFinished()) << c.what;
            EXPECT_TRUE(coroutine.IsFailed()) << c.what;
        }
    }

    TEST_F(CoroutineTests, ExceptionsThrownAndCaughtInsideTheBodyUnwindItsFrames)
    {
        int destroyed = 0;
        int caught = 0;
        core::Coroutine coroutine = core::Coroutine::Create(
            [&](core::Yielder& yielder) {
                // A yield follows each round, so throwing and catching are tried again after the
                // stack has been left and entered.
                for (int round = 0; round < 3; ++round)
                {
                    try
                    {
                        ThrowFromDepth(20, destroyed);
                    }
                    catch (const std::runtime_error&)
                    {
                        ++caught;
                    }
                    yielder.Yield();
                }
            },
            StackSize);
        while (!coroutine.IsFinished())
            coroutine.Resume();
        EXPECT_EQ(3, caught);
        // ThrowFromDepth(20) passes depths 20 down to 0, which is 21 frames a round.
        EXPECT_EQ(3 * 21, destroyed);
        EXPECT_FALSE(coroutine.IsFailed());
    }

    TEST_F(CoroutineTests, AnExceptionHandedOverIsRaisedAgainOnTheOwnersSide)
    {
        // The way bodies pass failures out: caught inside, raised after the resume.
        std::exception_ptr failure;
        // The body catches the exception itself and so ends normally. The exception_ptr shares
        // ownership of the exception object, which therefore outlives the body's frames and can be
        // raised again with its type intact.
        core::Coroutine coroutine = core::Coroutine::Create(
            [&](core::Yielder&) {
                try
                {
                    throw core::FileNotFound("missing.txt");
                }
                catch (...)
                {
                    failure = std::current_exception();
                }
            },
            StackSize);
        coroutine.Resume();
        ASSERT_TRUE(failure != nullptr);
        EXPECT_THROW(std::rethrow_exception(failure), core::FileNotFound);
    }

    TEST_F(CoroutineTests, DeepRecursionRunsOnALargeStackAndUnwindsFromTheBottom)
    {
        // Well past a thread's own stack: 6000 frames of more than 512 bytes.
        int destroyed = 0;
        bool caught = false;
        // The frames' buffers alone take 6001 x 512 = 3,072,512 bytes. The 8 MiB stack has room
        // for them and for the exception dispatch, which runs at the deepest point.
        core::Coroutine coroutine = core::Coroutine::Create(
            [&](core::Yielder&) {
                try
                {
                    ThrowFromDepth(6000, destroyed);
                }
                catch (const std::runtime_error&)
                {
                    caught = true;
                }
            },
            8388608);
        coroutine.Resume();
        EXPECT_TRUE(caught);
        EXPECT_EQ(6001, destroyed);
        EXPECT_FALSE(coroutine.IsFailed());
    }

    // Whether the page holding the address is committed read-write.
    bool Writable(uint64_t address)
    {
        // VirtualQuery returns 0 when it fails, which counts as not writable. The protection is
        // compared for equality, so a page that also carries the PAGE_GUARD flag does not pass.
        MEMORY_BASIC_INFORMATION info{};
        return VirtualQuery(reinterpret_cast<const void*>(address), &info, sizeof info) != 0 &&
               info.State == MEM_COMMIT && info.Protect == PAGE_READWRITE;
    }

    // Whether the page holding the address can be neither read nor written.
    bool NoAccess(uint64_t address)
    {
        // Reserved and free pages count as well, since touching them faults just like
        // PAGE_NOACCESS. A failed query gives false here too, so neither helper lets a check pass
        // without an answer from the system.
        MEMORY_BASIC_INFORMATION info{};
        return VirtualQuery(reinterpret_cast<const void*>(address), &info, sizeof info) != 0 &&
               (info.State != MEM_COMMIT || info.Protect == PAGE_NOACCESS);
    }

    TEST_F(CoroutineTests, EveryStackHasANoAccessGuardPageBelowIt)
    {
        // Whole pages, a size with padding below the usable stack, and a
        // large one; each twice, so that stacks given back are met again.
        const uint64_t sizes[] = {4096, 65536, 10000, 8388608, 4096, 65536, 10000, 8388608};
        for (uint64_t size : sizes)
        {
            uint64_t low = 0;
            uint64_t high = 0;
            core::Coroutine coroutine = core::Coroutine::Create(
                [&](core::Yielder& yielder) {
                    // The bounds have to be read inside the body, as the environment block
                    // describes the coroutine's stack just while it runs.
                    low = TebWord(0x10);
                    high = TebWord(0x08);
                    yielder.Yield();
                },
                size);
            coroutine.Resume();
            // Create rounds down to a multiple of 16. The sizes listed are multiples already
            // (10000 = 625 x 16), so the usable range must match them exactly.
            EXPECT_EQ(size & ~uint64_t(15), high - low) << size;
            EXPECT_TRUE(Writable(low)) << size;
            EXPECT_TRUE(Writable(high - 1)) << size;
            // Masking gives the start of the page that holds the lowest usable byte; the two
            // probes hit the last and the first byte of the page below. With 10000 bytes and a
            // page-aligned high end the stack touches three pages, so low lies 12288 - 10000 =
            // 2288 bytes into its page.
            EXPECT_TRUE(NoAccess((low & ~uint64_t(4095)) - 1)) << size;
            EXPECT_TRUE(NoAccess((low & ~uint64_t(4095)) - 4096)) << size;
            // Lets the body finish, so that the handle, destroyed at the end of this round, gives
            // back the stack of a finished coroutine.
            coroutine.Resume();
            EXPECT_TRUE(coroutine.IsFinished());
        }
    }

    // Recursion without end: each frame keeps its own bytes live.
    [[gnu::noinline]] uint64_t RecurseWithoutEnd(uint64_t depth)
    {
        // At 1024 bytes or more per frame, a stack of 65536 bytes is used up after fewer than 64
        // calls. The exit at the largest depth is far out of reach, and the addition after the
        // call keeps it from becoming a loop without stack use.
        volatile unsigned char frame[1024];
        frame[0] = static_cast<unsigned char>(depth);
        if (depth == ~uint64_t(0))
            return 0;
        return RecurseWithoutEnd(depth + 1) + frame[0];
    }

    // A body that runs past its stack faults on the guard page and the
    // process ends, rather than writing over whatever lies below the stack.
    // Any exit code will do: Windows reports the fault's, while under Wine
    // the parent of a process killed this way reads 0.
    TEST(CoroutineGuardDeathTest, RunningPastTheStackEndsTheProcess)
    {
        // In this style the test program is started again for the child process, so the statement
        // runs without threads left over from other tests.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // The predicate accepts whatever exit code comes. What is tested is that the process ends
        // inside the statement: if Resume returned, the statement would run to its end and the
        // test would fail.
        EXPECT_EXIT(
            {
                core::Coroutine coroutine = core::Coroutine::Create(
                    [](core::Yielder&) { static_cast<void>(RecurseWithoutEnd(0)); }, 65536);
                coroutine.Resume();
            },
            [](int) { return true; }, "");
    }

    // Stacks charged to an account share a region, with no guard page between them: a body that
    // writes below its own stack, over the fence at the top of the stack below, ends the process
    // as soon as it switches back out, rather than leaving its neighbour's frames overwritten.
    TEST(CoroutineGuardDeathTest, WritingPastARegionStackEndsTheProcess)
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // Four coroutines of the same size and account are created and suspended first, so their
        // stacks are in use when the fifth is created and it has to take another one from the
        // region.
        EXPECT_EXIT(
            {
                // Never freed: the process ends within the statement.
                auto* account = new core::MemoryAccount(uint64_t(64) << 20);
                std::vector<core::Coroutine> below;
                for (int i = 0; i < 4; ++i)
                    below.push_back(core::Coroutine::Create([](core::Yielder& yielder) { yielder.Yield(); },
                                                            262144, account));
                for (core::Coroutine& coroutine : below)
                    coroutine.Resume();
                core::Coroutine coroutine = core::Coroutine::Create(
                    [](core::Yielder&) {
                        // The word at 0x10 is the lowest address of the body's stack, so one
                        // uint64_t less is the first eight bytes below it. volatile keeps the
                        // store from being dropped as unused.
                        volatile uint64_t* past = reinterpret_cast<volatile uint64_t*>(TebWord(0x10)) - 1;
                        *past = 0;
                    },
                    262144, account);
                coroutine.Resume();
            },
            [](int) { return true; }, "");
    }

    TEST_F(CoroutineTests, AbortingASuspendedCoroutineRunsTheDestructorsOnItsStack)
    {
        int destroyed = 0;
        bool reachedEnd = false;
        core::Coroutine coroutine = core::Coroutine::Create(
            [&](core::Yielder& yielder) {
                Tracker outer(destroyed);
                YieldAtDepth(5, yielder, destroyed);
                reachedEnd = true;
            },
            StackSize);
        coroutine.Resume();
        EXPECT_EQ(0, destroyed);
        // Suspension alone destroys nothing. Abort makes the pending Yield raise inside the body,
        // and the frames are unwound from there, on the coroutine's own stack, before Abort
        // returns.
        coroutine.Abort();
        EXPECT_EQ(7, destroyed);  // six frames of YieldAtDepth and the body's own
        EXPECT_FALSE(reachedEnd);
        EXPECT_TRUE(coroutine.IsFinished());
        EXPECT_TRUE(coroutine.IsAborted());
        EXPECT_FALSE(coroutine.IsFailed());

        coroutine.Abort();  // finished: nothing happens
        EXPECT_EQ(7, destroyed);
    }

    TEST_F(CoroutineTests, AbortingBeforeTheFirstResumeNeverRunsTheBody)
    {
        bool ran = false;
        // A coroutine that was never started has no frames to unwind, so Abort just marks it
        // finished.
        core::Coroutine coroutine = core::Coroutine::Create([&](core::Yielder&) { ran = true; }, StackSize);
        coroutine.Abort();
        EXPECT_FALSE(ran);
        EXPECT_TRUE(coroutine.IsFinished());
        EXPECT_FALSE(coroutine.IsFailed());

        core::Coroutine empty;
        empty.Abort();  // an empty handle: nothing
    }

    TEST_F(CoroutineTests, TheAbortPassesHandlersForTheExceptionFamily)
    {
        bool caughtAsException = false;
        bool unwoundPastHandler = false;
        core::Coroutine coroutine = core::Coroutine::Create(
            [&](core::Yielder& yielder) {
                // Declared outside the try block, so its destructor runs when the abort leaves the
                // body. The flag tells a real unwinding apart from a stack that was merely freed.
                struct Flag
                {
                    bool& flag;
                    ~Flag() { flag = true; }
                } flag{unwoundPastHandler};
                try
                {
                    yielder.Yield();
                }
                catch (const core::Exception&)
                {
                    caughtAsException = true;
                }
            },
            StackSize);
        coroutine.Resume();
        coroutine.Abort();
        EXPECT_FALSE(caughtAsException);
        EXPECT_TRUE(unwoundPastHandler);
        EXPECT_TRUE(coroutine.IsFinished());
    }

    TEST_F(CoroutineTests, ABodyThatSwallowsTheAbortCannotYieldAgain)
    {
        int swallowed = 0;
        int switchedOut = 0;
        core::Coroutine coroutine = core::Coroutine::Create(
            [&](core::Yielder& yielder) {
                // The resume stops in the first Yield. Abort makes that Yield raise, and the next
                // two raise without leaving the body, so it runs to its end within the one Abort
                // call: three catches and no increment of switchedOut.
                for (int i = 0; i < 3; ++i)
                {
                    try
                    {
                        yielder.Yield();
                        ++switchedOut;
                    }
                    catch (...)
                    {
                        ++swallowed;
                    }
                }
            },
            StackSize);
        coroutine.Resume();
        coroutine.Abort();
        // Each further Yield raised again at once instead of leaving.
        EXPECT_EQ(3, swallowed);
        EXPECT_EQ(0, switchedOut);
        EXPECT_TRUE(coroutine.IsFinished());
    }

    TEST_F(CoroutineTests, ReleasingASuspendedCoroutineFreesItWithoutUnwinding)
    {
        const int64_t before = core::detail::LiveCoroutineRecords();
        int destroyed = 0;
        // The use count shows whether the body object is alive: 1 for this variable, 2 while a
        // coroutine holds the captured copy.
        auto captured = std::make_shared<int>(1);
        {
            core::Coroutine coroutine = core::Coroutine::Create(
                [&destroyed, captured](core::Yielder& yielder) { YieldAtDepth(3, yielder, destroyed); }, StackSize);
            EXPECT_EQ(2, captured.use_count());
            // Leaves four trackers suspended on the stack when the handle goes out of scope.
            // Whatever such frames own is not given back by a release; a body whose destructors
            // matter has to be ended or aborted first.
            coroutine.Resume();
            EXPECT_EQ(before + 1, core::detail::LiveCoroutineRecords());
        }
        EXPECT_EQ(before, core::detail::LiveCoroutineRecords());
        EXPECT_EQ(0, destroyed);             // nothing on its stack was unwound
        EXPECT_EQ(1, captured.use_count());  // but the body itself was destroyed

        // Never started: the same.
        core::Coroutine unstarted = core::Coroutine::Create([captured](core::Yielder&) {}, StackSize);
        // Releasing destroys the body and empties the handle, which is why a second Release finds
        // nothing to do.
        unstarted.Release();
        EXPECT_TRUE(unstarted.IsNull());
        EXPECT_EQ(1, captured.use_count());
        unstarted.Release();  // empty: nothing
    }

    TEST_F(CoroutineTests, MoveAssignmentReleasesTheOldCoroutineAndIgnoresItself)
    {
        const int64_t before = core::detail::LiveCoroutineRecords();
        core::Coroutine a = core::Coroutine::Create([](core::Yielder&) {}, StackSize);
        core::Coroutine b = core::Coroutine::Create([](core::Yielder&) {}, StackSize);
        EXPECT_EQ(before + 2, core::detail::LiveCoroutineRecords());
        // Moving onto itself must keep the coroutine; releasing the old one first would destroy
        // the very one being moved.
        a = std::move(a);
        EXPECT_FALSE(a.IsNull());
        // The coroutine that a held is released and the one from b takes its place, so the live
        // count falls from two to one and b is left empty.
        a = std::move(b);
        EXPECT_TRUE(b.IsNull());
        EXPECT_EQ(before + 1, core::detail::LiveCoroutineRecords());
        core::Coroutine c(std::move(a));
        EXPECT_TRUE(a.IsNull());
        // The coroutine created for b still runs after passing through two moves.
        c.Resume();
        EXPECT_TRUE(c.IsFinished());
    }

    TEST_F(CoroutineTests, CreateRejectsUnusableStacks)
    {
        const int64_t before = core::detail::LiveCoroutineRecords();
        EXPECT_THROW(core::Coroutine::Create([](core::Yielder&) {}, 0), core::InvalidArgument);
        // Sixteen less than the minimum is the next smaller size that the rounding can produce.
        // Smaller offsets such as 8 would be rounded down to the same value.
        EXPECT_THROW(core::Coroutine::Create([](core::Yielder&) {}, core::Coroutine::MinimumStackSize - 16),
                     core::InvalidArgument);
        // 2^62 bytes is more than a process can address. The size is not below the minimum, so it
        // fails as an allocation and with another exception than the two before.
        EXPECT_THROW(core::Coroutine::Create([](core::Yielder&) {}, uint64_t(1) << 62), core::OutOfMemory);
        EXPECT_EQ(before, core::detail::LiveCoroutineRecords());

        // A size that is no multiple of 16 is rounded down and works.
        bool ran = false;
        core::Coroutine odd = core::Coroutine::Create([&](core::Yielder&) { ran = true; }, core::Coroutine::MinimumStackSize + 8);
        // Minimum + 8 is rounded down to the minimum itself and accepted, and StackSize reports
        // the rounded value.
        EXPECT_EQ(core::Coroutine::MinimumStackSize, odd.StackSize());
        odd.Resume();
        EXPECT_TRUE(ran);
    }

    TEST_F(CoroutineTests, ACoroutineMovesBetweenThreadsAndStillHandlesExceptions)
    {
        std::vector<uint32_t> runningOn;
        int destroyed = 0;
        int caught = 0;
        core::Coroutine coroutine = core::Coroutine::Create(
            [&](core::Yielder& yielder) {
                for (int step = 0; step < 3; ++step)
                {
                    // The id is read anew at each step, because the thread may have changed during
                    // a Yield and a value kept from before would name the earlier one.
                    runningOn.push_back(core::Thread::CurrentId());
                    try
                    {
                        ThrowFromDepth(10, destroyed);
                    }
                    catch (const std::exception&)
                    {
                        ++caught;
                    }
                    // The last step does not yield, so three resumes finish the body: one on each
                    // worker and one on the test's thread.
                    if (step < 2)
                        yielder.Yield();
                }
            },
            StackSize);

        // Started on one thread, continued on a second, finished on this one.
        std::vector<uint32_t> resumers;
        std::atomic<int> workersWithTheirOwnBoundsBack{0};
        for (int i = 0; i < 2; ++i)
        {
            // Each worker is joined before the next starts, so one thread at a time runs the
            // coroutine. That ordering lets the body use the plain vector and counters without a
            // lock.
            core::Thread worker([&] {
                // Both reads happen on the worker. The switch back must restore the words of the
                // thread that called Resume, not those of the thread that created the coroutine or
                // resumed it before.
                const TebWords before = TebWords::Read();
                coroutine.Resume();
                if (before == TebWords::Read())
                    ++workersWithTheirOwnBoundsBack;
            });
            resumers.push_back(worker.Id());
            worker.Join();
        }
        EXPECT_EQ(2, workersWithTheirOwnBoundsBack.load());
        resumers.push_back(core::Thread::CurrentId());
        coroutine.Resume();
        EXPECT_TRUE(coroutine.IsFinished());
        EXPECT_FALSE(coroutine.IsFailed());
        EXPECT_EQ(resumers, runningOn);
        EXPECT_EQ(3, caught);
        // ThrowFromDepth(10) destroys 11 trackers in each of the three steps, whichever thread
        // runs it.
        EXPECT_EQ(3 * 11, destroyed);
    }

    // A grace a coroutine holds goes with it, as its memory account does: while the coroutine is
    // suspended the side that resumed it is not graced by it (whatever that thread runs next on the
    // same account would be), while it runs it lies on top of the graces of the side that resumed
    // it, on that side's thread, and a coroutine that goes on on another thread leaves the first
    // thread's chain as it was. The thread kept its link into the suspended coroutine's stack and
    // walked it there after the coroutine ended the grace elsewhere and its frames were other ones.
    TEST_F(CoroutineTests, AGraceGoesWithItsCoroutine)
    {
        core::MemoryAccount account(uint64_t(1) << 20);
        // The two amounts differ, so a reading tells which grace it came from.
        constexpr uint64_t Own = 100;
        constexpr uint64_t Resumers = 500;
        std::vector<uint64_t> inside;
        core::Coroutine coroutine = core::Coroutine::Create(
            [&](core::Yielder& yielder) {
                {
                    // This scope spans two yields: the grace begins during the first resume on the
                    // test's thread and ends during the third, which runs on the worker.
                    const core::MemoryAccount::Grace own(&account, Own);
                    inside.push_back(account.GraceAllowance());
                    yielder.Yield();
                    inside.push_back(account.GraceAllowance());
                    yielder.Yield();
                    inside.push_back(account.GraceAllowance());
                }
                inside.push_back(account.GraceAllowance());
                yielder.Yield();
                inside.push_back(account.GraceAllowance());
            },
            StackSize);
        coroutine.Resume();
        EXPECT_EQ(0u, account.GraceAllowance());
        {
            const core::MemoryAccount::Grace resumers(&account, Resumers);
            // Here both graces are in force inside the body, and it reads 500: the larger of the
            // two, not the sum of 600. Back outside, the resumer's own 500 remains.
            coroutine.Resume();
            EXPECT_EQ(Resumers, account.GraceAllowance());
        }
        EXPECT_EQ(0u, account.GraceAllowance());
        // Continued on another thread, where its grace ends.
        uint64_t onTheOtherThread = 1;
        core::Thread worker([&] {
            coroutine.Resume();
            // The variable starts at 1, so the 0 expected later proves that this read took place.
            // In this resume the body first reads its own 100, as the worker holds no grace, then
            // ends the grace and reads 0.
            onTheOtherThread = account.GraceAllowance();
        });
        worker.Join();
        EXPECT_EQ(0u, onTheOtherThread);
        EXPECT_EQ(0u, account.GraceAllowance());
        {
            const core::MemoryAccount::Grace resumers(&account, Resumers);
            // The body no longer has a grace of its own, so its last reading is the resumer's 500
            // alone.
            coroutine.Resume();
            EXPECT_TRUE(coroutine.IsFinished());
            EXPECT_EQ(Resumers, account.GraceAllowance());
        }
        EXPECT_EQ(0u, account.GraceAllowance());
        EXPECT_EQ((std::vector<uint64_t>{Own, Resumers, Own, 0, Resumers}), inside);
    }

    TEST_F(CoroutineTests, AbortingOnAnotherThreadUnwindsTheStack)
    {
        int destroyed = 0;
        core::Coroutine coroutine = core::Coroutine::Create(
            [&](core::Yielder& yielder) { YieldAtDepth(4, yielder, destroyed); }, StackSize);
        coroutine.Resume();
        // The destructors run on the worker while it is on the coroutine's stack. Join orders
        // their increments before the check below: depths 4 to 0 make five.
        core::Thread worker([&] { coroutine.Abort(); });
        worker.Join();
        EXPECT_EQ(5, destroyed);
        EXPECT_TRUE(coroutine.IsFinished());
    }

    TEST_F(CoroutineTests, CoroutinesNest)
    {
        std::vector<int> trace;
        int caught = 0;
        core::Coroutine outer = core::Coroutine::Create(
            [&](core::Yielder& outerYielder) {
                // The inner coroutine lives in the outer body's frame and is resumed from there,
                // so its Yield returns to the outer body and not to the test. The numbers pushed
                // to trace give the expected order.
                core::Coroutine inner = core::Coroutine::Create(
                    [&](core::Yielder& innerYielder) {
                        trace.push_back(2);
                        innerYielder.Yield();
                        int destroyed = 0;
                        try
                        {
                            ThrowFromDepth(5, destroyed);
                        }
                        catch (const std::runtime_error&)
                        {
                            // Adds the destroyed frames and not 1, so the final 6 confirms both
                            // that the exception was caught and that depths 5 to 0 were unwound.
                            caught += destroyed;
                        }
                        trace.push_back(5);
                    },
                    StackSize);
                trace.push_back(1);
                inner.Resume();
                trace.push_back(3);
                outerYielder.Yield();
                int local = 0;
                // The outer body was suspended and resumed while the inner one stayed suspended.
                // The bounds must now be the outer stack's, or 4 is missing from the trace.
                if (OnCurrentStack(&local))
                    trace.push_back(4);
                inner.Resume();
                // A negative number marks an inner coroutine that did not finish, so the
                // comparison of the traces fails visibly.
                trace.push_back(inner.IsFinished() ? 6 : -6);
            },
            StackSize);
        outer.Resume();
        EXPECT_EQ((std::vector<int>{1, 2, 3}), trace);
        outer.Resume();
        EXPECT_TRUE(outer.IsFinished());
        EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 6}), trace);
        EXPECT_EQ(6, caught);
    }

    // Builds depth + 1 frames of its own and then records the return addresses found by the
    // system's stack walk. The result is the number of entries written, at most capacity.
    [[gnu::noinline]] USHORT CaptureWalkAtDepth(int depth, void** frames, ULONG capacity)
    {
        if (depth == 0)
            return RtlCaptureStackBackTrace(0, capacity, frames, nullptr);
        const USHORT count = CaptureWalkAtDepth(depth - 1, frames, capacity);
        asm volatile("" ::: "memory");  // no tail call: keep the frame
        return count;
    }

    TEST_F(CoroutineTests, StackWalksInsideABodyEndAtTheCoroutinesStart)
    {
        // Debuggers, profilers and crash reports walk the stack: the walk must
        // stop at the start routine instead of running off the stack's top.
        void* frames[64] = {};
        USHORT count = 0;
        core::Coroutine coroutine = core::Coroutine::Create(
            [&](core::Yielder&) { count = CaptureWalkAtDepth(5, frames, 64); }, StackSize);
        coroutine.Resume();
        // Fewer entries than the array holds means the walk ended by itself and was not cut off by
        // the capacity.
        ASSERT_LT(count, 64);
        // The zero word above the start routine may be listed as a last frame.
        while (count > 0 && frames[count - 1] == nullptr)
            --count;
        // Depth 5 gives six frames of CaptureWalkAtDepth, and the start routine at the end makes
        // at least seven.
        ASSERT_GE(count, 7);
        const auto last = reinterpret_cast<uint64_t>(frames[count - 1]);
        const auto start = reinterpret_cast<uint64_t>(&core_coroutine_start);
        // The entry is a return address, which lies behind the call instruction within the start
        // routine. It is therefore greater than the routine's address, but by less than 16 bytes.
        EXPECT_TRUE(last > start && last < start + 16) << std::hex << last << " " << start;
    }

    TEST_F(CoroutineTests, ManyCoroutinesInterleave)
    {
        constexpr int Count = 64;
        std::vector<int> progress(Count, 0);
        std::vector<core::Coroutine> coroutines;
        for (int i = 0; i < Count; ++i)
            coroutines.push_back(core::Coroutine::Create(
                [&progress, i](core::Yielder& yielder) {
                    // Coroutine i yields i % 5 times, so they finish in different passes. Number 7
                    // yields twice, ends in its third resume and leaves 2 + 100 = 102; a body that
                    // ended twice would show 200 or more.
                    for (int step = 0; step < i % 5; ++step)
                    {
                        ++progress[i];
                        yielder.Yield();
                    }
                    progress[i] += 100;
                },
                core::Coroutine::MinimumStackSize * 4));
        bool anyRunning = true;
        while (anyRunning)
        {
            // The loop stops after a pass in which no coroutine was left to resume.
            anyRunning = false;
            for (core::Coroutine& coroutine : coroutines)
                if (!coroutine.IsFinished())
                {
                    coroutine.Resume();
                    anyRunning = true;
                }
        }
        for (int i = 0; i < Count; ++i)
            EXPECT_EQ(100 + i % 5, progress[i]) << i;
    }
}

namespace
{
    // Released stacks are handed to later coroutines, also on other threads:
    // a reused stack must start like a fresh one, with its own bounds in the
    // thread environment block, nothing of its previous body's state, and
    // working exceptions and unwinding.
    class CoroutineStackReuseTests : public CoroutineTests
    {
    protected:
        // The ways in which a job gives its stack back. ReleaseSuspended is the one that hands it
        // over with live frames still on it.
        enum class Ending
        {
            RunToEnd,
            RaiseOut,
            AbortSuspended,
            ReleaseSuspended,
        };

        struct Case
        {
            uint64_t stackSize;
            Ending ending;
            bool throwsInside;  // exceptions need room for the dispatcher
        };

        // Bodies run on several threads at once, so they count into atomics, and the test checks
        // the totals on its own thread after the workers are joined.
        struct Counts
        {
            std::atomic<int> bodiesStarted{0};
            std::atomic<int> wrongBounds{0};
            std::atomic<int> caught{0};
            std::atomic<int> unwound{0};
            std::atomic<int> wrongState{0};
        };

        struct Job
        {
            core::Coroutine coroutine;
            Case what;
            // Tells Finish whether the body already stands at its Yield or still needs its first
            // Resume.
            bool started = false;
        };

        // The thread environment block describes exactly this coroutine's
        // stack while the body runs.
        static bool BoundsAreTheStacks(uint64_t stackSize)
        {
            // The size must match exactly, so a cached stack of another size would be noticed. The
            // lowest address of the stack must equal its limit, and the local proves that the
            // stack pointer lies within the same bounds.
            int local = 0;
            return TebWord(0x08) - TebWord(0x10) == stackSize && TebWord(0x1478) == TebWord(0x10) &&
                   TebWord(0x20) == 0 && OnCurrentStack(&local);
        }

        // Does what Tracker does, but with an atomic counter, as bodies on different threads share
        // it.
        struct CountedDestruction
        {
            explicit CountedDestruction(std::atomic<int>& counter) : counter(counter) {}
            CountedDestruction(const CountedDestruction&) = delete;
            ~CountedDestruction() { ++counter; }
            std::atomic<int>& counter;
        };

        // The case and the pattern are copied into the body, while counts is held by reference and
        // must outlive the coroutine.
        static core::Coroutine Make(const Case& what, Counts& counts, unsigned char pattern)
        {
            return core::Coroutine::Create(
                [&counts, what, pattern](core::Yielder& yielder) {
                    ++counts.bodiesStarted;
                    if (!BoundsAreTheStacks(what.stackSize))
                        ++counts.wrongBounds;
                    // Leaves marks on the stack for whoever gets it next.
                    volatile unsigned char scribble[256];
                    // The volatile writes really reach the stack. The last byte is read again
                    // after the Yield, which shows that no other coroutine wrote to it in the
                    // meantime.
                    for (volatile unsigned char& byte : scribble)
                        byte = pattern;
                    // Created before the Yield, so it is alive in whichever way the job ends.
                    // Three of the endings run its destructor.
                    CountedDestruction guard(counts.unwound);
                    if (what.throwsInside)
                    {
                        int destroyed = 0;
                        try
                        {
                            ThrowFromDepth(3, destroyed);
                        }
                        catch (const std::runtime_error&)
                        {
                            // ThrowFromDepth(3) has four frames; a catch after an incomplete
                            // unwinding is not counted and shows up as a wrong total.
                            if (destroyed == 4)
                                ++counts.caught;
                        }
                    }
                    yielder.Yield();
                    // The body may have been resumed on another thread, whose environment block
                    // must now hold this stack's bounds too.
                    if (!BoundsAreTheStacks(what.stackSize) || scribble[255] != pattern)
                        ++counts.wrongBounds;
                    if (what.ending == Ending::RaiseOut)
                        throw std::runtime_error("out");
                },
                what.stackSize);
        }

        // Brings a job to its end on the calling thread and releases it there.
        static void Finish(Job& job, Counts& counts)
        {
            core::Coroutine& coroutine = job.coroutine;
            // A job arrives either unstarted or suspended, so none of the end flags may be set
            // yet, and a reused stack must not report the size of an earlier user.
            if (coroutine.IsFinished() || coroutine.IsFailed() || coroutine.IsAborted() ||
                coroutine.StackSize() != job.what.stackSize)
                ++counts.wrongState;
            // Brings an unstarted body to its Yield, so that the four endings below start from the
            // same point.
            if (!job.started)
                coroutine.Resume();
            switch (job.what.ending)
            {
            case Ending::RunToEnd:
                coroutine.Resume();
                if (!coroutine.IsFinished() || coroutine.IsFailed())
                    ++counts.wrongState;
                break;
            case Ending::RaiseOut:
                coroutine.Resume();
                if (!coroutine.IsFinished() || !coroutine.IsFailed())
                    ++counts.wrongState;
                break;
            case Ending::AbortSuspended:
                coroutine.Abort();
                if (!coroutine.IsFinished() || coroutine.IsFailed() || !coroutine.IsAborted())
                    ++counts.wrongState;
                break;
            // Nothing is run here: the Release below takes the stack back with the body still
            // suspended on it.
            case Ending::ReleaseSuspended:
                break;
            }
            // The stack goes back on this thread, which may not be the one that created or first
            // resumed the coroutine.
            coroutine.Release();
        }
    };

    TEST_F(CoroutineStackReuseTests, StacksReleasedOnOtherThreadsStartAfreshForTheirNextCoroutine)
    {
        // Cached sizes (powers of two), one that is no power of two and one
        // too large to keep; the smallest stacks have no room for exceptions.
        const Case cases[] = {
            {32768, Ending::RunToEnd, true},           {32768, Ending::RaiseOut, true},
            {32768, Ending::AbortSuspended, true},     {32768, Ending::ReleaseSuspended, true},
            {65536, Ending::AbortSuspended, true},     {65536, Ending::RaiseOut, true},
            {4096, Ending::RunToEnd, false},           {4096, Ending::ReleaseSuspended, false},
            {16384, Ending::RunToEnd, false},          {16384, Ending::ReleaseSuspended, false},
            {49152, Ending::AbortSuspended, true},     {49152, Ending::RunToEnd, true},
            {uint64_t(2) << 20, Ending::RunToEnd, true},
        };
        constexpr int CaseCount = sizeof cases / sizeof cases[0];
        constexpr int Rounds = 30;
        // With 13 cases this makes 52 jobs a round. Each case comes up four times, and since 13 is
        // odd, twice at an even index and twice at an odd one.
        constexpr int JobsPerRound = 4 * CaseCount;
        constexpr int Workers = 4;

        Counts counts;
        int expectedStarts = 0, expectedCaught = 0, expectedUnwound = 0;
        for (int round = 0; round < Rounds; ++round)
        {
            // Created here, half of them started here; finished and released
            // by the workers, who also run coroutines of their own on the
            // stacks that the others gave back.
            std::vector<Job> jobs(JobsPerRound);
            for (int i = 0; i < JobsPerRound; ++i)
            {
                Job& job = jobs[i];
                // Adding the round shifts the cases along the indices, so a case meets other
                // patterns and other neighbours in each round.
                job.what = cases[(i + round) % CaseCount];
                job.coroutine = Make(job.what, counts, static_cast<unsigned char>(i));
                // Even jobs reach the workers suspended and cross threads in the middle of their
                // body; odd ones get their first Resume on a worker.
                if (i % 2 == 0)
                {
                    job.coroutine.Resume();
                    job.started = true;
                }
            }
            std::atomic<int> next{0};
            std::vector<core::Thread> workers;
            for (int w = 0; w < Workers; ++w)
                workers.emplace_back([&] {
                    // The atomic increment hands each index to a single worker, so no two threads
                    // touch the same job. A worker leaves once it draws an index past the last
                    // job.
                    for (int i = next++; i < JobsPerRound; i = next++)
                    {
                        Finish(jobs[i], counts);
                        Job own;
                        own.what = jobs[i].what;
                        // Follows directly on a Finish that gave back a stack of the same size.
                        // The complemented pattern differs from the job's own in every bit, so
                        // marks left by the previous body cannot pass for this one's.
                        own.coroutine = Make(own.what, counts, static_cast<unsigned char>(~i));
                        Finish(own, counts);
                    }
                });
            // The workers hold references to jobs and next, which belong to this round, so they
            // must be joined before the results are read and the round ends.
            for (core::Thread& worker : workers)
                worker.Join();

            for (const Job& job : jobs)
            {
                EXPECT_TRUE(job.coroutine.IsNull());
                // Two per job: the one created on this thread and the worker's own coroutine of
                // the same case.
                expectedStarts += 2;
                expectedCaught += job.what.throwsInside ? 2 : 0;
                // The guard is unwound by an abort and passed by a normal end
                // or a raise; a suspended release unwinds nothing.
                expectedUnwound += job.what.ending == Ending::ReleaseSuspended ? 0 : 2;
            }
        }
        EXPECT_EQ(expectedStarts, counts.bodiesStarted.load());
        EXPECT_EQ(0, counts.wrongBounds.load());
        EXPECT_EQ(0, counts.wrongState.load());
        EXPECT_EQ(expectedCaught, counts.caught.load());
        EXPECT_EQ(expectedUnwound, counts.unwound.load());
    }

    TEST_F(CoroutineStackReuseTests, AReusedStackStillRaisesOutOfMemoryForSizesItCannotServe)
    {
        // Fill the cache with released stacks of a size, then ask for an
        // impossible one: the cache must not serve it.
        Counts counts;
        for (int i = 0; i < 8; ++i)
        {
            Job job;
            job.what = {32768, Ending::RunToEnd, false};
            job.coroutine = Make(job.what, counts, 0);
            // started is still false, so Finish does both resumes itself and releases the stack
            // before the next round creates another coroutine.
            Finish(job, counts);
        }
        EXPECT_THROW(core::Coroutine::Create([](core::Yielder&) {}, uint64_t(1) << 62), core::OutOfMemory);
        EXPECT_EQ(0, counts.wrongState.load());
    }
}

namespace
{
    // A finished coroutine, whether it returned, failed or was aborted,
    // starts again on the same stack with a new body and fresh flags; an
    // unfinished one refuses.
    TEST_F(CoroutineTests, AFinishedCoroutineRestartsWithANewBody)
    {
        int destroyed = 0;
        std::vector<int> order;
        core::Coroutine coroutine = core::Coroutine::Create(
            [&](core::Yielder& yielder)
            {
                order.push_back(1);
                YieldAtDepth(3, yielder, destroyed);
                throw std::runtime_error("fails");
            },
            StackSize);
        // The refused Restart must leave the coroutine as it was: the Resume that follows still
        // runs the original body.
        EXPECT_THROW(coroutine.Restart([](core::Yielder&) {}), core::InvalidArgument);
        coroutine.Resume();
        // Continues behind the Yield: four trackers are destroyed by normal returns, then the body
        // throws and the coroutine ends as failed.
        coroutine.Resume();
        EXPECT_TRUE(coroutine.IsFinished());
        EXPECT_TRUE(coroutine.IsFailed());

        // No stack size is given, as the body runs on the stack the coroutine already has. The
        // flags of the previous run are cleared before the first Resume.
        coroutine.Restart(
            [&](core::Yielder& yielder)
            {
                order.push_back(2);
                YieldAtDepth(2, yielder, destroyed);
                order.push_back(3);
            });
        EXPECT_FALSE(coroutine.IsFinished());
        EXPECT_FALSE(coroutine.IsFailed());
        coroutine.Resume();
        // The body is suspended in YieldAtDepth(2), so the abort unwinds three trackers and the
        // push of 3 is never reached.
        coroutine.Abort();
        EXPECT_TRUE(coroutine.IsFinished());
        EXPECT_TRUE(coroutine.IsAborted());

        coroutine.Restart([&](core::Yielder&) { order.push_back(4); });
        EXPECT_FALSE(coroutine.IsAborted());
        coroutine.Resume();
        EXPECT_TRUE(coroutine.IsFinished());
        EXPECT_EQ((std::vector<int>{1, 2, 4}), order);
        // Four trackers from the first body, which returned through them, and three from the
        // aborted one.
        EXPECT_EQ(4 + 3, destroyed);
    }

    // A discarded coroutine is finished where it stopped: its frames are never unwound, and its
    // stack serves a restarted body (and a charged one keeps its account's charge until freed).
    TEST_F(CoroutineTests, ADiscardedCoroutineIsFinishedWithoutUnwinding)
    {
        core::RCPtr<core::MemoryAccount> account(new core::MemoryAccount(uint64_t(1) << 30));
        // The same steps run without an account and with one. The cast gives both list elements
        // the same pointer type, which a bare nullptr would not have.
        for (core::MemoryAccount* charged : {static_cast<core::MemoryAccount*>(nullptr), account.Get()})
        {
            int destroyed = 0;
            std::vector<int> order;
            core::Coroutine coroutine = core::Coroutine::Create(
                [&](core::Yielder& yielder)
                {
                    order.push_back(1);
                    YieldAtDepth(3, yielder, destroyed);
                    order.push_back(99);
                },
                StackSize, charged);
            coroutine.Resume();
            // Read while the body is suspended, so that the check after Discard shows that the
            // charge did not change.
            const uint64_t held = account->Bytes();
            // Unlike Abort, this raises nothing in the body: the four trackers are never
            // destroyed, 99 is never pushed, and neither the aborted nor the failed flag is set.
            // Anything those frames own is not given back either.
            coroutine.Discard();
            EXPECT_TRUE(coroutine.IsFinished());
            EXPECT_FALSE(coroutine.IsAborted());
            EXPECT_FALSE(coroutine.IsFailed());
            EXPECT_EQ(0, destroyed);
            EXPECT_EQ(held, account->Bytes());
            // The new body runs on the stack that still holds the abandoned frames. Their trackers
            // must not be counted afterwards, since their destructors never run.
            coroutine.Restart([&](core::Yielder&) { order.push_back(2); });
            coroutine.Resume();
            EXPECT_TRUE(coroutine.IsFinished());
            EXPECT_EQ((std::vector<int>{1, 2}), order);
            EXPECT_EQ(0, destroyed);
            coroutine.Release();
            // The charge follows the stack and not the body, so the account returns to zero at
            // Release and not at Discard.
            EXPECT_EQ(0u, account->Bytes());
        }
    }
}
}
