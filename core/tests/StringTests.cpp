/*
 * Fixes what core::String and core::StringView promise: where text is stored, when a block is
 * allocated and how large, and how UTF-8 is decoded, cut, split, compared and replaced. Up to 7
 * bytes live inside the string itself and longer text in a heap block; many tests read Capacity or
 * compare Data pointers to tell which was used. Most others run a table of cases, with a trace
 * that names the failing one. Bytes turns a result into a std::string for an exact comparison, and
 * ExpectTerminated checks the closing NUL.
 */
#include "core/Exception.h"
#include "core/String.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace string_tests
{
using core::String;
using core::StringView;
using namespace core::literals;

namespace
{
    std::string Bytes(StringView view)
    {
        // Built from pointer and length, so NUL bytes and malformed bytes take part in the
        // comparison. The null view works as well, as its length is 0.
        return std::string(view.Begin(), view.Length());
    }

    // A string must always hold its text followed by a NUL.
    void ExpectTerminated(const String& s)
    {
        // The byte at Length() is part of the string's storage, not of its text, so reading it is
        // allowed.
        EXPECT_EQ(s.Data()[s.Length()], '\0');
    }
}

// ---- layout and storage --------------------------------------------------------------------------

TEST(StringStorage, RecordIsThreeWordsAndEmptyIsAllZero)
{
    static_assert(sizeof(String) == 24);
    static_assert(sizeof(StringView) == 16);
    String s;
    unsigned char zero[sizeof(String)] = {};
    // The whole record is compared, so zeroed memory is a valid empty string.
    EXPECT_EQ(std::memcmp(&s, zero, sizeof(String)), 0);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.Data()[0], '\0');
    s.Init();
    EXPECT_EQ(std::memcmp(&s, zero, sizeof(String)), 0);
}

TEST(StringStorage, ReserveIsExactAndNeverShrinks)
{
    String s;
    s.Reserve(7);
    // The inline room is 8 bytes, 7 of text and the NUL. Capacity is 0 as long as no block is
    // held.
    EXPECT_EQ(s.Capacity(), 0u) << "7 bytes fit inline";
    s.Reserve(8);
    // Reserve counts text bytes while Capacity also counts the NUL: 8 + 1.
    EXPECT_EQ(s.Capacity(), 9u);
    ExpectTerminated(s);
    s.Reserve(5);
    s.Reserve(8);
    EXPECT_EQ(s.Capacity(), 9u) << "below the capacity nothing happens";
    // 9 bytes of text and the NUL need 10, one more than the block has.
    s.Reserve(9);
    EXPECT_EQ(s.Capacity(), 10u) << "no doubling, no rounding";
    s.Reserve(100);
    EXPECT_EQ(s.Capacity(), 101u);
}

TEST(StringStorage, EighthByteMovesTextToNineByteBlock)
{
    String s("1234567");
    EXPECT_TRUE(s.IsInline());
    EXPECT_EQ(s.Length(), 7u);
    s += "8";
    // Leaving the inline storage takes exactly the 8 + 1 bytes needed.
    EXPECT_EQ(s.Capacity(), 9u);
    EXPECT_EQ(s.Length(), 8u);
    EXPECT_EQ(Bytes(s), "12345678");
    ExpectTerminated(s);
    s += "9";
    // 10 bytes are needed, but growing an existing block gives at least 2 * 9 + 1 = 19.
    EXPECT_EQ(s.Capacity(), 19u) << "a later growth at least doubles the block";
    s += "012345678";
    // 18 bytes of text and the NUL fill the 19 bytes exactly.
    EXPECT_EQ(s.Capacity(), 19u) << "what fits stays in the block";
    s += String::Repeat("x", 100);
    // 18 + 100 + 1 = 119, more than the 2 * 19 + 1 = 39 that doubling would give.
    EXPECT_EQ(s.Capacity(), 119u) << "a large piece takes exactly what it needs";
}

TEST(StringStorage, AppendingPieceByPieceGrowsFewTimes)
{
    String s;
    uint64_t growths = 0;
    uint64_t capacity = 0;
    const String piece = String::Repeat("y", 4096);
    for (int i = 0; i < 2560; ++i)
    {
        s += piece;
        if (s.Capacity() != capacity)
        {
            capacity = s.Capacity();
            ++growths;
        }
    }
    EXPECT_EQ(s.Length(), 2560u * 4096u);
    // The text reaches 10 MiB. Starting from 4097 bytes, doubling gets there in about 13 growths,
    // whereas growing to the exact size would take one for each of the 2560 appends.
    EXPECT_LE(growths, 20u);
}

TEST(StringStorage, ReserveKeepsInlineTextTerminated)
{
    String s("abc");
    s.Reserve(40);
    EXPECT_EQ(Bytes(s), "abc");
    // This comparison reads up to the NUL, so it would show a move to the heap that left the
    // terminator behind.
    EXPECT_STREQ(s.Data(), "abc");
}

TEST(StringStorage, HeapStringKeepsItsBlock)
{
    String s("a text longer than seven bytes");
    const uint64_t capacity = s.Capacity();
    const char* block = s.Data();
    s.Clear();
    EXPECT_EQ(s.Length(), 0u);
    EXPECT_EQ(s.Capacity(), capacity);
    EXPECT_EQ(s.Data(), block);
    EXPECT_EQ(s.Data()[0], '\0');

    // These 5 bytes would fit inline, but a string that has a block goes on using it.
    s = "short";
    EXPECT_EQ(s.Capacity(), capacity) << "assigning shorter text keeps the block";
    EXPECT_EQ(s.Data(), block);
    EXPECT_EQ(Bytes(s), "short");
}

TEST(StringStorage, ImpossibleReserveRaisesOutOfMemoryAndKeepsText)
{
    // With UINT64_MAX, adding 1 for the NUL wraps to 0 and could pass for a tiny request. The
    // other two do not wrap, but no allocation of that size can succeed.
    for (const uint64_t n : {UINT64_MAX, UINT64_MAX - 1, uint64_t(1) << 62})
    {
        String s("keep this text please");
        const uint64_t capacity = s.Capacity();
        EXPECT_THROW(s.Reserve(n), core::OutOfMemory) << n;
        // A failed growth must leave the old block and its text in place.
        EXPECT_EQ(s.Capacity(), capacity);
        EXPECT_EQ(Bytes(s), "keep this text please");
    }
    String inlineText("abc");
    // The inline string is tested on its own, since it has no block to fall back on: its text must
    // still be in the record.
    EXPECT_THROW(inlineText.Reserve(uint64_t(1) << 62), core::OutOfMemory);
    EXPECT_TRUE(inlineText.IsInline());
    EXPECT_EQ(Bytes(inlineText), "abc");
}

// ---- construction, copy and move ------------------------------------------------------------------

TEST(StringConstruction, FromCStringOfNullIsEmpty)
{
    const String s = String::FromCString(nullptr);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_TRUE(s.IsInline());
    EXPECT_EQ(s.Data()[0], '\0');
}

TEST(StringConstruction, FromPointerAndLengthKeepsNulBytes)
{
    // The length is given, so the text does not stop at the first NUL; read as a C string it would
    // be just "a".
    const String s = String::FromPointerAndLength("a\0b\0", 4);
    EXPECT_EQ(s.Length(), 4u);
    EXPECT_EQ(Bytes(s), std::string("a\0b\0", 4));
    ExpectTerminated(s);
}

TEST(StringConstruction, CopyIsDeepAndSizedToLength)
{
    String source("twenty bytes of text");
    source.Reserve(60);
    const String copy(source);
    // The copy is sized by the 20 bytes of text, giving 21, and not by the source's block of 61.
    EXPECT_EQ(copy.Capacity(), source.Length() + 1);
    EXPECT_NE(copy.Data(), source.Data());
    EXPECT_EQ(copy, source);

    String shortSource("seven b");
    // Puts 7 bytes of text into a heap block, to show that a copy goes by the length and not by
    // where the source keeps its text.
    shortSource.Reserve(30);
    const String shortCopy = String::Copy(shortSource);
    EXPECT_TRUE(shortCopy.IsInline()) << "7 bytes or fewer are copied inline";
    EXPECT_EQ(shortCopy, shortSource);
}

TEST(StringConstruction, MovingHeapStringHandsOverBlockAndEmptiesSource)
{
    String source("a heap string of some length");
    const char* block = source.Data();
    String target(std::move(source));
    // The same address shows that the block itself changed hands and no text was copied.
    EXPECT_EQ(target.Data(), block);
    EXPECT_EQ(Bytes(target), "a heap string of some length");
    EXPECT_EQ(source.Length(), 0u);
    // The source must let go of the block, or both strings would free it. It is left as a usable
    // empty string.
    EXPECT_TRUE(source.IsInline());
    EXPECT_EQ(source.Data()[0], '\0');
}

TEST(StringConstruction, MovingInlineStringCopiesInlineBytes)
{
    String source("inline");
    String target(std::move(source));
    // There is no block to hand over here, so the bytes are copied; the source is emptied all the
    // same.
    EXPECT_TRUE(target.IsInline());
    EXPECT_EQ(Bytes(target), "inline");
    EXPECT_TRUE(source.IsEmpty());
    EXPECT_EQ(source.Data()[0], '\0');
}

TEST(StringConstruction, MoveAssignFreesOwnBlockAndTakesTheOther)
{
    String target("the target's own long text");
    String source("the source's long text");
    const char* block = source.Data();
    target = std::move(source);
    // The target points at the source's block now, although its own was large enough to copy into.
    EXPECT_EQ(target.Data(), block);
    EXPECT_EQ(Bytes(target), "the source's long text");
    EXPECT_TRUE(source.IsEmpty());
    EXPECT_TRUE(source.IsInline());
}

TEST(StringConstruction, SelfAssignmentChangesNothing)
{
    String s("self assigned heap text");
    const char* block = s.Data();
    String& alias = s;
    s = alias;
    EXPECT_EQ(Bytes(s), "self assigned heap text");
    // A move assignment first frees the target's block and then takes the source's. With one
    // object as both, that would lose the text, so this case must leave the string alone.
    s.MoveAssign(std::move(alias));
    EXPECT_EQ(Bytes(s), "self assigned heap text");
    EXPECT_EQ(s.Data(), block);
}

TEST(StringConstruction, AssignFromOwnText)
{
    String s("0123456789abcdef");
    // Source and target overlap: bytes 4 to 9 move to 0 to 5. The copy must allow for that, and
    // the old text must not be cleared first.
    s.Assign(s.Data() + 4, 6);
    EXPECT_EQ(Bytes(s), "456789");
    ExpectTerminated(s);
}

// ---- appending ----------------------------------------------------------------------------------

TEST(StringAppend, AppendingStringToItselfDoublesIt)
{
    // Three storage cases: "abc" doubles to 6 bytes and stays inline, 7 bytes double to 14 and
    // move to the heap, and the last text outgrows a block it already has.
    for (const char* text : {"abc", "1234567", "a text on the heap"})
    {
        String s(text);
        s.Append(s);
        EXPECT_EQ(Bytes(s), std::string(text) + text);
        ExpectTerminated(s);
    }
}

TEST(StringAppend, AppendingViewOfOwnTextSurvivesTheMove)
{
    String s("12345678");
    // The 9-byte block is full, so the text moves to a new one while the view still points into
    // the old. The old block must live until the view's bytes are copied.
    s.AppendView(s.View().SliceCodePoints(2));
    EXPECT_EQ(Bytes(s), "12345678345678");
    // 14 + 3 bytes and the NUL fit the 19-byte block, so this time nothing moves.
    s += s.View().SliceCodePoints(0, 3);
    EXPECT_EQ(Bytes(s), "12345678345678123");
}

TEST(StringAppend, ConcatSizesTheBlockToTheSum)
{
    const String a("first part, ");
    const String b("second part");
    const String c = a.Concat(b);
    EXPECT_EQ(Bytes(c), "first part, second part");
    // One allocation for both parts: 12 + 11 + 1 = 24 bytes.
    EXPECT_EQ(c.Capacity(), c.Length() + 1);
    EXPECT_TRUE(String("ab").Concat(String("cd")).IsInline());
}

TEST(StringAppend, CodePointAboveRangeRaisesBeforeWriting)
{
    String s("x");
    // 0x110000 is the first value above the Unicode range. The check comes before any byte is
    // written, so the text stays whole.
    EXPECT_THROW(s.AppendCodePoint(0x110000), core::InvalidArgument);
    EXPECT_EQ(Bytes(s), "x");
    s.AppendCodePoint(0xF1);
    s.AppendCodePoint(0x1F600);
    // One, two and four bytes: 7 in all.
    EXPECT_EQ(Bytes(s), "x\xC3\xB1\xF0\x9F\x98\x80");
}

TEST(StringAppend, RangeForWalksTheBytes)
{
    const String s("h\xC3\xA9");
    std::string seen;
    // The loop gives bytes, not code points, so the accented letter takes two rounds.
    for (const char c : s)
        seen += c;
    EXPECT_EQ(seen, "h\xC3\xA9");
}

// ---- equality -------------------------------------------------------------------------------------

TEST(StringEquality, IsBytewise)
{
    EXPECT_EQ(String("same bytes"), String("same bytes"));
    EXPECT_TRUE(String("abc").Equals(String("abc")));
    EXPECT_FALSE(String("abc").Equals(String::FromPointerAndLength("abc\0", 4)))
        << "a trailing NUL byte makes the lengths differ";
    EXPECT_FALSE(String("abc").EqualsCString("ABC")) << "no case folding";
    EXPECT_TRUE(String("abc").EqualsCString("abc"));
    // An "e" with a combining accent looks the same as the single letter, but the bytes differ.
    EXPECT_FALSE(String("e\xCC\x81").Equals(String("\xC3\xA9"))) << "no normalisation";
    EXPECT_TRUE(String("abc") == "abc");
    EXPECT_TRUE("abc" == String("abc"));
    EXPECT_TRUE(String("abc") != "abd");
    // The literal suffix takes the length from the compiler, so the NUL does not end the text: 3
    // bytes against 1.
    EXPECT_TRUE("a\0b"_sv != "a"_sv);
    EXPECT_TRUE(StringView("x").NotEquals("y"));
}

// ---- code points ----------------------------------------------------------------------------------

TEST(Utf8, EncodedLengthAndEncoding)
{
    struct Case
    {
        uint32_t codePoint;
        const char* bytes;
    };
    // Both sides of each change in length are listed: 0x7F and 0x80, 0x7FF and 0x800, 0xFFFF and
    // 0x10000. The surrogate 0xD800 is encoded like any other three-byte value.
    const Case cases[] = {
        {0x41, "\x41"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xD800, "\xED\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.codePoint);
        // strlen will do because no case contains a NUL byte.
        EXPECT_EQ(core::Utf8::EncodedLength(c.codePoint), std::strlen(c.bytes));
        EXPECT_EQ(Bytes(String::FromCodePoint(c.codePoint)), c.bytes);
    }
    EXPECT_THROW(core::Utf8::EncodedLength(0x110000), core::InvalidArgument);
    EXPECT_THROW(String::FromCodePoint(0x110000), core::InvalidArgument);
    EXPECT_THROW(String::FromCodePoint(0xFFFFFFFF), core::InvalidArgument);
}

TEST(Utf8, NextDecodesAndReplacesMalformedSequences)
{
    struct Case
    {
        const char* bytes;
        uint32_t codePoint;
        int consumed;
    };
    // For a good sequence the payload bits are joined: E2 82 AC gives 2 << 12 | 2 << 6 | 0x2C =
    // 0x20AC. A malformed one gives U+FFFD. A sequence with the right shape but a forbidden value
    // is consumed whole; one that breaks off ends before the byte that does not belong.
    const Case cases[] = {
        {"A", 0x41, 1},
        {"\xC3\xB1", 0xF1, 2},
        {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
        {"\xC0\x80", 0xFFFD, 2},         // overlong: whole sequence consumed
        {"\xE0\x80\x80", 0xFFFD, 3},     // overlong three-byte form
        {"\xE2\x28\xA1", 0xFFFD, 1},     // the '(' starts the next code point
        {"\xF4\x90\x80\x80", 0xFFFD, 4}, // above U+10FFFF
        {"\xF7\xBF\xBF\xBF", 0xFFFD, 4},
        {"\xED\xA0\x80", 0xD800, 3},     // surrogates pass unchanged
        {"\x80", 0xFFFD, 1},             // lone continuation byte
        {"\xF8\x88\x80\x80\x80", 0xFFFD, 1},
        {"\xFF", 0xFFFD, 1},
        {"\xC3", 0xFFFD, 1},             // cut short by the NUL
    };
    for (const Case& c : cases)
    {
        // Prints the bytes as escapes, as many of them are not valid text.
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        const char* cursor = c.bytes;
        EXPECT_EQ(core::Utf8::Next(cursor), c.codePoint);
        // Next moves the cursor it is given, so the distance from the start is the number of bytes
        // consumed.
        EXPECT_EQ(cursor - c.bytes, c.consumed);
    }
}

TEST(Utf8, NextBoundedNeverReadsAtOrPastEnd)
{
    // Each buffer continues past the view's end with bytes that would
    // complete the sequence if the decoder read them.
    struct Case
    {
        const char* buffer;
        int length;
        uint32_t codePoint;
        int consumed;
    };
    // In the first case the view ends after E2 82, with AC just behind it. The result 0x20AC or 3
    // bytes consumed would show a read past the end.
    const Case cases[] = {
        {"\xE2\x82\xAC", 2, 0xFFFD, 2},
        {"\xC3\xB1", 1, 0xFFFD, 1},
        {"\xF0\x9F\x98\x80", 3, 0xFFFD, 3},
        {"\xF0\x9F\x98\x80", 4, 0x1F600, 4},
        {"\xE2\x28\xA1", 2, 0xFFFD, 1}, // a byte that is no continuation still stops first
        {"\xC0\x80", 2, 0xFFFD, 2},
        {"\xED\xA0\x80", 3, 0xD800, 3},
        {"\x80\x80", 1, 0xFFFD, 1},
        {"z", 1, 'z', 1},
    };
    for (const Case& c : cases)
    {
        // Cut to the view's length, so the trace shows what the decoder may see and not the bytes
        // behind it.
        SCOPED_TRACE(testing::PrintToString(std::string(c.buffer, c.length)));
        const char* cursor = c.buffer;
        EXPECT_EQ(core::Utf8::NextBounded(cursor, c.buffer + c.length), c.codePoint);
        EXPECT_EQ(cursor - c.buffer, c.consumed);
    }
}

TEST(Utf8, PreviousStepsBackOverOneCodePoint)
{
    struct Case
    {
        const char* bytes;
        uint32_t codePoint;
        int cursorAfter; // offset from the start of the bytes
    };
    // Stepping back passes over continuation bytes until another byte is met, and that byte is
    // consumed even if it cannot lead: in "a\x80" the cursor ends on the "a". After four bytes
    // without a lead it gives up, so five continuation bytes leave the cursor at 1. C0 80 gives 0
    // here, though Next gives U+FFFD for it.
    const Case cases[] = {
        {"a\xF0\x9F\x98\x80", 0x1F600, 1},
        {"a\xE2\x82\xAC", 0x20AC, 1},
        {"a\xC3\xB1", 0xF1, 1},
        {"ab", 'b', 1},
        {"a\x80", 0xFFFD, 0},               // lone continuation: cursor on the ASCII byte
        {"a\xC3", 0xFFFD, 1},               // a lead byte read first
        {"a\x80\x80", 0xFFFD, 0},
        {"\x80\x80\x80\x80\x80", 0xFFFD, 1}, // four continuation bytes: no lead
        {"\xC0\x80", 0x0, 0},               // no overlong check going backwards
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        // Starts on the closing NUL, one past the last byte, because Previous reads the bytes
        // before the cursor.
        const char* cursor = c.bytes + std::strlen(c.bytes);
        EXPECT_EQ(core::Utf8::Previous(cursor), c.codePoint);
        EXPECT_EQ(cursor - c.bytes, c.cursorAfter);
    }
}

TEST(Utf8, PreviousBoundedStopsAtBeginning)
{
    // The lead byte before the view's start must not be reached.
    const char buffer[] = "\xE2\x82\xAC";
    // The view begins one byte late and holds only the two continuation bytes. Going on to E2
    // would give 0x20AC.
    const char* begin = buffer + 1;
    const char* cursor = buffer + 3;
    EXPECT_EQ(core::Utf8::PreviousBounded(cursor, begin), 0xFFFDu);
    EXPECT_EQ(cursor, begin);

    const char text[] = "x\xC3\xB1";
    cursor = text + 3;
    EXPECT_EQ(core::Utf8::PreviousBounded(cursor, text), 0xF1u);
    EXPECT_EQ(cursor, text + 1);
}

// ---- views ----------------------------------------------------------------------------------------

TEST(StringViews, LiteralsAndEmpty)
{
    constexpr StringView literal = "a\0b"_sv;
    static_assert(literal.Length() == 3);
    EXPECT_EQ(StringView("abc").Length(), 3u);
    EXPECT_EQ(StringView::FromCString("abc").Length(), 3u);
    // The empty view has null pointers, so code that takes a view must not rely on Begin()
    // pointing at a byte.
    EXPECT_EQ(StringView::Empty.Begin(), nullptr);
    EXPECT_EQ(StringView::Empty.End(), nullptr);
    EXPECT_EQ(StringView().Length(), 0u);
    EXPECT_EQ(StringView::FromPointerAndLength("abcdef", 2), "ab");
}

TEST(StringViews, SliceCodePoints)
{
    // The literal is in two parts because a hex escape takes every hex digit that follows, and "b"
    // is one.
    const StringView text = "a\xC3\xB1" "b"; // a, ñ, b in four bytes
    struct Case
    {
        // A negative start counts code points back from the end, so -1 is the last one.
        int64_t start;
        int64_t count; // -1: no count
        const char* expected;
    };
    const Case cases[] = {
        {-1, -1, "b"},
        {1, 1, "\xC3\xB1"},
        {0, -1, "a\xC3\xB1" "b"},
        {1, -1, "\xC3\xB1" "b"},
        {-3, -1, "a\xC3\xB1" "b"},
        {-2, 1, "\xC3\xB1"},
        {0, 0, ""},
        {2, 5, "b"},
        {3, -1, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.start << ", " << c.count);
        // The marker -1 picks the overload without a count. It must not reach the cast, which
        // would turn it into a huge number.
        const StringView slice =
            c.count < 0 ? text.SliceCodePoints(c.start) : text.SliceCodePoints(c.start, static_cast<uint64_t>(c.count));
        EXPECT_EQ(Bytes(slice), c.expected);
    }

    EXPECT_EQ(text.SliceCodePoints(3).Begin(), text.End()) << "start 3 is the empty view at the end";
    // The text has three code points, so 4 and -4 are the first starts outside it. INT64_MIN is
    // included because its negation does not fit an int64_t.
    for (const int64_t outside : {int64_t(4), int64_t(-4), INT64_MIN, INT64_MAX})
    {
        const StringView slice = text.SliceCodePoints(outside, 1);
        // A start outside gives the null view, which can be told from the empty view at the end.
        EXPECT_EQ(slice.Begin(), nullptr) << outside;
        EXPECT_EQ(slice.End(), nullptr) << outside;
    }
}

TEST(StringViews, BackwardSliceStaysInsideTextThatBeginsWithContinuationBytes)
{
    const char buffer[] = "\xE2\x82\xAC" "b";
    const StringView text(buffer + 1, buffer + 4); // 0x82 0xAC 'b'
    // The first step back passes "b". The second passes 0xAC and 0x82 as one malformed code point
    // and must stop at the view's start, although the real lead byte lies just before it.
    const StringView slice = text.SliceCodePoints(-2);
    EXPECT_EQ(slice.Begin(), text.Begin());
    EXPECT_EQ(slice.End(), text.End());
    // Two steps used up the text, so a third has nothing to pass over.
    EXPECT_EQ(text.SliceCodePoints(-3).Begin(), nullptr);
}

TEST(StringViews, Split)
{
    struct Case
    {
        StringView text;
        uint32_t separator;
        // 0 means no limit. Otherwise it is the largest number of pieces, and the last piece keeps
        // the rest unsplit, separators included.
        uint64_t most;
        std::vector<std::string> pieces;
    };
    // An empty text, the null view too, gives one empty piece and not none. A separator at either
    // end gives an empty piece there.
    const Case cases[] = {
        {"a,,b", ',', 0, {"a", "", "b"}},
        {"a,,b", ',', 2, {"a", ",b"}},
        {"a,,b", ',', 1, {"a,,b"}},
        {"a,,b", ',', 3, {"a", "", "b"}},
        {"", ',', 0, {""}},
        {StringView::Empty, ',', 0, {""}},
        {",a,", ',', 0, {"", "a", ""}},
        {"abc", ',', 0, {"abc"}},
        {"x\xC3\xB1y\xC3\xB1z", 0xF1, 0, {"x", "y", "z"}},
        {"a\xC3,b", ',', 0, {"a\xC3", "b"}}, // malformed byte is not the separator
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << Bytes(c.text) << " n=" << c.most);
        const core::Array<StringView> pieces = c.text.Split(c.separator, c.most);
        // An assertion and not an expectation, because the loop below indexes the expected pieces
        // with the same counter.
        ASSERT_EQ(pieces.Count(), c.pieces.size());
        for (uint64_t i = 0; i < pieces.Count(); ++i)
            EXPECT_EQ(Bytes(pieces[i]), c.pieces[i]) << i;
    }
}

TEST(StringViews, SplitPiecesPointIntoTheTextAndGrowByDoubling)
{
    const StringView text = "a b c";
    const core::Array<StringView> pieces = text.Split(' ');
    ASSERT_EQ(pieces.Count(), 3u);
    EXPECT_EQ(pieces[0].Begin(), text.Begin());
    EXPECT_EQ(pieces[2].End(), text.End());
    EXPECT_EQ(pieces.Capacity(), 4u) << "no limit reserves nothing ahead: 1, 2, 4";

    // Three pieces are reserved at once, so the capacity does not go on to 4.
    EXPECT_EQ(text.Split(' ', 3).Capacity(), 3u) << "a limit reserves room for that many pieces";
}

TEST(StringViews, SplitIntoAppendsToExistingPieces)
{
    core::Array<StringView> pieces;
    pieces.PushBack("first");
    // The limit counts only the new pieces.
    StringView("x;y").SplitInto(pieces, ';', 2);
    ASSERT_EQ(pieces.Count(), 3u);
    EXPECT_EQ(pieces[0], "first");
    EXPECT_EQ(pieces[1], "x");
    EXPECT_EQ(pieces[2], "y");
    // Room for two is reserved on top of the piece already there: 1 + 2.
    EXPECT_EQ(pieces.Capacity(), 3u);
}

TEST(StringViews, CompareByCodePoint)
{
    struct Case
    {
        StringView a;
        StringView b;
        int expected;
    };
    // The last two cases separate code point order from others. With bytes taken as signed, C3
    // would come before "z"; in UTF-16 order, U+10000 would come before U+FFFF.
    const Case cases[] = {
        {"", "", 0},
        {"abc", "abc", 0},
        {"a", "b", -1},
        {"b", "a", 1},
        {"a", "ab", -1},
        {"ab", "a", 1},
        {"", "a", -1},
        {"\xC3\xA9", "z", 1},                // U+00E9 after U+007A
        {"\xEF\xBF\xBF", "\xF0\x90\x80\x80", -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << Bytes(c.a) << " vs " << Bytes(c.b));
        EXPECT_EQ(StringView::Compare(c.a, c.b), c.expected);
    }
}

// ---- derived strings ------------------------------------------------------------------------------

TEST(StringCase, ToLowerAsciiChangesOnlyTheAsciiCapitals)
{
    EXPECT_EQ(Bytes(String("\xC3\x80" "BC").ToLowerAscii()), "\xC3\x80" "bc");
    // The four signs at the end stand right next to the letter ranges, just before and after A to
    // Z and a to z, and show a bound that is off by one.
    EXPECT_EQ(Bytes(String("Mixed CASE 123 @[`{").ToLowerAscii()), "mixed case 123 @[`{");
}

TEST(StringCase, ToLowerAsciiOfMalformedTextStaysWithinItsStorage)
{
    // Each malformed byte would decode as the three-byte U+FFFD; the result
    // keeps the bytes, so its length and storage are the source's.
    struct Case
    {
        std::string source;
        std::string expected;
    };
    // The first case fills the inline room with 7 bytes; as U+FFFD they would need 21. In the
    // second, the lone lead byte must not swallow the "A" after it.
    const Case cases[] = {
        {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF", "\xFF\xFF\xFF\xFF\xFF\xFF\xFF"},
        {"\xC3" "ABCDEFGHIJ", "\xC3" "abcdefghij"},
        {"\x80Q\xE2\x82", "\x80q\xE2\x82"},
        {"\xF4\x90\x80\x80" "Z", "\xF4\x90\x80\x80" "z"},
    };
    for (const Case& c : cases)
    {
        const String source = String::FromPointerAndLength(c.source.data(), c.source.size());
        const String lowered = source.ToLowerAscii();
        EXPECT_EQ(Bytes(lowered), c.expected);
        EXPECT_EQ(lowered.Length(), source.Length());
        // Without growth the storage follows from the length: 7 bytes stay inline with capacity 0,
        // 11 bytes take 12.
        EXPECT_EQ(lowered.Capacity(), source.Length() < 8 ? 0 : source.Length() + 1);
        ExpectTerminated(lowered);
    }
}

TEST(StringCase, ToUpperAscii)
{
    EXPECT_EQ(Bytes(String("true").ToUpperAscii()), "TRUE");
    EXPECT_EQ(Bytes(String("fAlSe").ToUpperAscii()), "FALSE");
    EXPECT_EQ(Bytes(String("\xC3\xA0z").ToUpperAscii()), "\xC3\xA0Z");
    // A malformed byte becomes U+FFFD; the result grows to hold it.
    const String upper = String("\xFF" "abcdefg").ToUpperAscii();
    // Unlike ToLowerAscii, this replaces the malformed byte: 8 bytes of source become 3 + 7 = 10.
    EXPECT_EQ(Bytes(upper), "\xEF\xBF\xBD" "ABCDEFG");
    ExpectTerminated(upper);
}

TEST(StringReplace, ReplaceAll)
{
    struct Case
    {
        const char* source;
        const char* needle;
        const char* replacement;
        const char* expected;
    };
    // The search runs from left to right and goes on behind each match, so "aaa" with "aa" gives
    // "ba" and not two overlapping matches. Malformed bytes outside a match also come out as
    // U+FFFD.
    const Case cases[] = {
        {"dx, dy", "dx, dy", "dx.xy, dy.xy", "dx.xy, dy.xy"},
        {"ab", "abc", "X", "ab"},
        {"\xC3\xB1" "ab", "ab", "Z", "\xC3\xB1Z"},
        {"aaa", "aa", "b", "ba"},
        {"ab", "a", "aa", "aab"}, // replacements are not searched again
        {"a-b-c", "-", "", "abc"},
        {"", "x", "y", ""},
        {"xyz", "y", "a longer replacement text", "xa longer replacement textz"},
        {"\xFF" "ab", "b", "c", "\xEF\xBF\xBD" "ac"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.source);
        const String result = String(c.source).ReplaceAll(c.needle, c.replacement);
        EXPECT_EQ(Bytes(result), c.expected);
        ExpectTerminated(result);
    }
}

TEST(StringReplace, EmptyNeedleGivesACopy)
{
    // An empty needle would match everywhere without moving on, so it is taken as nothing to
    // replace.
    EXPECT_EQ(Bytes(String("abc").ReplaceAll("", "x")), "abc");
}

TEST(StringCodePoints, CountAtAndSlice)
{
    const String hello("h\xC3\xA9llo");
    EXPECT_EQ(hello.CodePointCount(), 5u);
    EXPECT_EQ(String().CodePointCount(), 0u);
    EXPECT_EQ(hello.CodePointAt(1), 0xE9u);
    EXPECT_EQ(hello.CodePointAt(4), uint32_t('o'));
    // An index past the end gives 0 and raises nothing, so the result alone cannot tell it from a
    // NUL in the text.
    EXPECT_EQ(hello.CodePointAt(5), 0u);
    EXPECT_EQ(Bytes(hello.SliceCodePoints(1, 3)), "\xC3\xA9ll");
    // Here a count of -1 means up to the end, where a view has a separate overload for that.
    EXPECT_EQ(Bytes(hello.SliceCodePoints(-2, -1)), "lo");
    EXPECT_EQ(Bytes(hello.SliceCodePoints(9, 1)), "");
    EXPECT_EQ(Bytes(hello.SliceCodePoints(3, 10)), "lo");
}

TEST(StringCodePoints, SplitAnyAndSplitAtSpaces)
{
    const core::Array<uint32_t> slashes{'/', '\\'};
    struct Case
    {
        const char* text;
        std::vector<std::string> pieces;
    };
    // Each separator ends a piece, so there is one piece more than there are separators, empty
    // ones included.
    const Case cases[] = {
        {"", {""}},
        {"a/", {"a", ""}},
        {"a//b", {"a", "", "b"}},
        {"a\\b/c", {"a", "b", "c"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const core::Array<String> pieces = String(c.text).SplitAny(slashes);
        ASSERT_EQ(pieces.Count(), c.pieces.size());
        for (uint64_t i = 0; i < pieces.Count(); ++i)
            EXPECT_EQ(Bytes(pieces[i]), c.pieces[i]);
    }
    // With no separators to look for, the whole text is the one piece.
    const core::Array<String> whole = String("a/b").SplitAny(core::Array<uint32_t>());
    ASSERT_EQ(whole.Count(), 1u);
    EXPECT_EQ(whole[0], "a/b");

    const core::Array<String> words = String("a  b\xC3 ").SplitAtSpaces();
    // Three spaces give four pieces, as runs of spaces are not merged. The broken lead byte does
    // not swallow the space behind it.
    ASSERT_EQ(words.Count(), 4u);
    EXPECT_EQ(words[0], "a");
    EXPECT_EQ(words[1], "");
    EXPECT_EQ(words[2], "b\xC3");
    EXPECT_EQ(words[3], "");
}

TEST(StringCodePoints, Repeat)
{
    EXPECT_EQ(Bytes(String::Repeat("ab", 3)), "ababab");
    EXPECT_TRUE(String::Repeat("ab", 3).IsInline());
    EXPECT_TRUE(String::Repeat("ab", 0).IsEmpty());
    EXPECT_TRUE(String::Repeat("", 5).IsEmpty());
    const String long_ = String::Repeat("-", 10);
    EXPECT_EQ(Bytes(long_), "----------");
    EXPECT_EQ(long_.Capacity(), 12u) << "sized once: the total plus 2 bytes";
    // The total is 2 * (2^63 - 1) = UINT64_MAX - 1, which still fits, but the 2 extra bytes wrap
    // it to 0. This must raise instead of allocating a tiny block.
    EXPECT_THROW(String::Repeat("ab", UINT64_MAX / 2), core::OutOfMemory);
}
}
