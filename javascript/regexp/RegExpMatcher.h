#pragma once

// The backtracking interpreter of compiled regular-expression programs, behind
// RegExpProgram::Match. Alternation, loops, lookarounds and back-references
// all run on an explicit stack of backtrack entries (at most 4,194,304), so
// matching never recurses. Matching is by UTF-16 code units, or by code points
// in unicode mode. Every 4096 steps the matcher checks the native stack, ticks
// the runtime's interrupt countdown and, with a budget, gives up once it is
// spent (GaveUp, caught inside Match).
// Failures: the script RangeError "Maximum call stack size exceeded" for a
// full backtrack stack or a low native stack; whatever the runtime's interrupt
// check throws; core::OutOfMemory.

#include "core/Array.h"
#include "javascript/regexp/RegExpProgram.h"

#include <cstdint>

namespace javascript
{
    class RegExpMatcher
    {
    public:
        struct GaveUp
        {
        };

        static constexpr uint64_t MaxBacktrackEntries = 0x400000;
        static constexpr uint32_t StepsPerCheck = 4096;

        RegExpMatcher(const RegExpProgram& program, Runtime* runtime, const char16_t* units, int32_t length,
                      uint64_t budget);
        RegExpMatcher(const RegExpMatcher&) = delete;
        RegExpMatcher& operator=(const RegExpMatcher&) = delete;

        // One attempt at start; true with the slots copied to out on success.
        bool Run(int32_t start, int32_t* out);

        struct BacktrackEntry
        {
            uint8_t kind;
            uint8_t flag;
            int32_t a;
            int32_t b;
            int32_t c;
        };

    private:
        enum : uint8_t
        {
            Choice = 0,
            CaptureUndo,
            RegisterUndo,
            GreedyGiveBack,
            LazyExtension,
            LookaroundMarker,
        };

        // Inline storage for small programs, heap storage beyond.
        template <typename T, uint32_t InlineCount>
        class SmallArray
        {
        public:
            SmallArray() noexcept = default;
            SmallArray(const SmallArray&) = delete;
            SmallArray& operator=(const SmallArray&) = delete;

            // Forced inline: the matcher's loop calls these on every step, and a build that inlines
            // little (the sanitized one) would otherwise pay a call and its own checks for each.
            [[gnu::always_inline]] T* Data() noexcept { return m_data; }
            [[gnu::always_inline]] const T* Data() const noexcept { return m_data; }
            [[gnu::always_inline]] uint64_t Count() const noexcept { return m_count; }
            [[gnu::always_inline]] T& operator[](uint64_t index) noexcept { return m_data[index]; }
            [[gnu::always_inline]] T& Top() noexcept { return m_data[m_count - 1]; }
            [[gnu::always_inline]] void Pop() noexcept { --m_count; }
            [[gnu::always_inline]] void Truncate(uint64_t count) noexcept { m_count = count; }
            void Resize(uint64_t count)
            {
                Reserve(count);
                m_count = count;
            }
            [[gnu::always_inline]] void Push(const T& value)
            {
                if (m_count == m_capacity)
                    Reserve(m_capacity * 2);
                m_data[m_count++] = value;
            }

        private:
            void Reserve(uint64_t capacity)
            {
                if (capacity <= m_capacity)
                    return;
                const bool wasInline = m_heap.IsEmpty();
                m_heap.Resize(capacity);
                if (wasInline)
                {
                    for (uint64_t i = 0; i < m_count; ++i)
                        m_heap[i] = m_inline[i];
                }
                m_data = m_heap.Data();
                m_capacity = capacity;
            }

            T m_inline[InlineCount];
            core::Array<T> m_heap;
            T* m_data = m_inline;
            uint64_t m_count = 0;
            uint64_t m_capacity = InlineCount;
        };

        // Counts a step; every StepsPerCheck steps the checks run (StepChecks).
        [[gnu::always_inline]] void Step()
        {
            if (++m_step >= StepsPerCheck)
                StepChecks();
        }
        void StepChecks();
        // Counts work of many steps' worth in one instruction (a back-reference reads its whole
        // capture), so that the checks and the budget follow the work a pattern makes rather than
        // its instructions: a back-reference to a long capture, repeated by backtracking, would
        // otherwise run for minutes between two checks.
        void ChargeSteps(uint32_t steps)
        {
            uint64_t due = uint64_t(m_step) + steps;
            while (due >= StepsPerCheck)
            {
                due -= StepsPerCheck;
                StepChecks();
            }
            m_step = static_cast<uint32_t>(due);
        }
        void Push(uint8_t kind, int32_t a, int32_t b, int32_t c, uint8_t flag = 0);
        bool Backtrack(uint32_t& pc, int32_t& pos);
        bool EndLookaround(uint32_t& pc, int32_t& pos);
        bool MatchElement(const RegExpInstruction& instruction, RegExpOpcode opcode, uint32_t operand, int32_t& pos) const;
        bool MatchBackreference(const RegExpInstruction& instruction, int32_t& pos);
        bool IsWordAt(int32_t index, bool extra) const noexcept;
        void SetSlot(uint32_t slot, int32_t value);
        void SetRegister(uint32_t index, int32_t value);

        const RegExpProgram& m_program;
        Runtime* m_runtime;
        const char16_t* m_units;
        int32_t m_length;
        bool m_unicode;
        SmallArray<int32_t, 20> m_slots;
        SmallArray<int32_t, 8> m_registers;
        SmallArray<BacktrackEntry, 32> m_stack;
        uint64_t m_choices = 0;
        uint32_t m_step = 0;
        uint64_t m_total = 0;
        uint64_t m_budget;
    };
}
