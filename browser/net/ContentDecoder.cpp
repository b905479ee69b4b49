/*
 * Undoes the codings of a Content-Encoding value on a body that arrives in pieces. Start builds
 * one stage per coding, the last listed first; Decode pushes bytes into stage 0, and each stage's
 * output goes straight into the next by nested calls until the last one reaches the caller's array
 * or sink. Finish then lets the stages give up what they still hold, in the same order. Gzip and
 * deflate stages first collect enough bytes to judge the header and only then create their
 * inflater. A failure lasts until the next Start, and the output limit applies to each stage.
 */
#include "browser/net/ContentDecoder.h"
#include "browser/net/FetchText.h"

#include "core/Exception.h"
#include "core/Optional.h"
#include "core/brotli/BrotliDecoder.h"
#include "core/deflate/Inflater.h"

using namespace core::literals;

namespace browser
{
    // One coding to undo. The state only moves forward, and brotli begins at Decoding. From then
    // on exactly one of inflater and brotli is set, and DecodeStage chooses by that.
    struct ContentDecoder::Stage
    {
        enum : uint8_t
        {
            HeaderPending = 0,
            Decoding = 1,
            Done = 2,
        };

        ContentCoding coding;
        uint8_t state = HeaderPending;
        // Header bytes held between calls until the header can be judged; emptied when decoding
        // starts.
        core::Array<uint8_t> pending;
        // What this stage made, for the limit.
        uint64_t produced = 0;
        // The output of a stage before the last, passed on after every call.
        core::Array<uint8_t> window;
        core::Ptr<core::deflate::Inflater> inflater;
        core::Ptr<core::brotli::BrotliDecoder> brotli;
    };

    namespace
    {

        bool IsTrimmed(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\r'; }

        void Append(core::Array<uint8_t>& out, const uint8_t* data, uint64_t length)
        {
            // A zero length is skipped, so data may be null in that case.
            if (length != 0)
                out.InsertRange(out.Data() + out.Count(), data, data + length);
        }

        // Where decompressors write: straight into the end of the output, in
        // rooms of up to 64 KiB that are kept while they last, so each call
        // continues where the last one stopped. Writing in place saves a copy
        // and a window of each decoder's own, whose allocation costs more than
        // decoding a small body; growing the output by doubling keeps
        // appending linear. Only the bytes written stay in the output.
        class OutputCursor
        {
        public:
            // The first room is sized for the input at hand (four times it,
            // within 4 KiB and 64 KiB), so that a small body does not clear a
            // whole window; later rooms take the full window.
            OutputCursor(core::Array<uint8_t>& out, uint64_t inputLength) noexcept : m_out(out)
            {
                // The size test comes before the multiplication, which therefore cannot overflow.
                // An input of 500 bytes guesses 2000 and gets 4096, 5000 gets 20000, and 20000
                // guesses 80000 and is cut to the window size.
                const uint64_t guess = inputLength > ContentDecoder::OutputWindowSize ? ContentDecoder::OutputWindowSize
                                                                                       : inputLength * 4;
                m_first = guess < 4096 ? 4096 : guess > ContentDecoder::OutputWindowSize ? ContentDecoder::OutputWindowSize : guess;
            }
            ~OutputCursor() { Close(); }
            // A copy would be a second cursor trimming the same array when destroyed.
            OutputCursor(const OutputCursor&) = delete;
            OutputCursor& operator=(const OutputCursor&) = delete;

            // The place for the next call and its size (never 0).
            uint8_t* Next(uint64_t& space)
            {
                if (m_room == nullptr || m_used == m_size)
                {
                    Close();
                    m_size = m_rooms++ == 0 ? m_first : ContentDecoder::OutputWindowSize;
                    const uint64_t count = m_out.Count();
                    if (m_out.Capacity() - count < m_size)
                    {
                        const uint64_t capacity = m_out.Capacity();
                        const uint64_t doubled = capacity > UINT64_MAX / 2 ? UINT64_MAX : capacity * 2;
                        const uint64_t needed = count + m_size;
                        m_out.Reserve(doubled > needed ? doubled : needed);
                    }
                    m_out.Resize(count + m_size);
                    // Taken after Resize, which may move the storage. The pointer holds only while
                    // nothing else resizes the array, so the room has to be closed before others
                    // append to it.
                    m_room = m_out.Data() + count;
                    m_used = 0;
                }
                space = m_size - m_used;
                return m_room + m_used;
            }
            void Wrote(uint64_t count) noexcept { m_used += count; }
            // Cuts the array back to the bytes written: a room opened at offset 100 with 10 bytes
            // used leaves a count of 110. The destructor calls it on every way out, exceptions
            // included, and the null m_room makes a second call do nothing.
            void Close() noexcept
            {
                if (m_room != nullptr)
                {
                    m_out.Resize(static_cast<uint64_t>(m_room - m_out.Data()) + m_used);
                    m_room = nullptr;
                }
            }

        private:
            core::Array<uint8_t>& m_out;
            uint8_t* m_room = nullptr;
            uint64_t m_first;
            uint64_t m_size = 0;
            uint64_t m_used = 0;
            uint32_t m_rooms = 0;
        };

        // The gzip header's length when the bytes hold all of it; 0 when
        // more bytes are needed; -1 when the bytes cannot be a gzip header.
        int64_t GzipHeaderLength(const uint8_t* bytes, uint64_t count) noexcept
        {
            static constexpr uint8_t Magic[3] = {31, 139, 8};
            // Checks whatever has arrived, so a body that is not gzip fails at its first wrong
            // byte instead of being held until ten are there.
            for (uint64_t i = 0; i < 3 && i < count; ++i)
                if (bytes[i] != Magic[i])
                    return -1;
            if (count > 3 && bytes[3] > 31)
                return -1;
            if (count <= 9)
                return 0;
            const uint8_t flags = bytes[3];
            uint64_t at = 10;
            if (flags & 4)
            {
                if (count < at + 2)
                    return 0;
                // The length is little-endian: bytes 5 and 0 give 5 and move at from 10 to 17. It
                // is at most 65535, so at cannot overflow, but it may pass count, which the next
                // test catches before anything is read there.
                const uint64_t extra = bytes[at] | (static_cast<uint64_t>(bytes[at + 1]) << 8);
                at += 2 + extra;
                if (count < at)
                    return 0;
            }
            // Each of these two bits announces a field that ends with a zero byte, and the field
            // for 8 comes first in the data, so the order of this list matters. With only bit 8
            // set and a one-letter field, at goes from 10 to 12.
            for (const uint8_t field : {uint8_t(8), uint8_t(16)})
            {
                if ((flags & field) == 0)
                    continue;
                while (at < count && bytes[at] != 0)
                    ++at;
                if (at >= count)
                    return 0;
                ++at;
            }
            if (flags & 2)
            {
                at += 2;
                // Equality is enough here: the header is complete even if no compressed byte has
                // arrived yet.
                if (count < at)
                    return 0;
            }
            return static_cast<int64_t>(at);
        }
    }

    // Both are defaulted here, after Stage is defined, because destroying the stages needs the
    // complete type.
    ContentDecoder::ContentDecoder() = default;
    ContentDecoder::~ContentDecoder() = default;

    // Index 0 is the coding undone first, so the last one listed. The index must be below the
    // number of stages.
    ContentCoding ContentDecoder::StageCoding(uint64_t index) const noexcept { return m_stages[index]->coding; }

    bool ContentDecoder::Start(core::StringView contentEncoding)
    {
        // Clears all that an earlier body left behind, so one decoder can serve several bodies in
        // turn. The output limit is not reset.
        m_stages.Clear();
        m_failed = false;
        m_limitExceeded = false;
        m_stopped = false;
        m_outputCount = 0;
        const core::Array<core::StringView> parts = contentEncoding.Split(',');
        // Codings are listed in the order they were applied, so they are undone from the back:
        // "deflate, gzip" makes gzip stage 0 and deflate stage 1.
        for (uint64_t i = parts.Count(); i-- > 0;)
        {
            const char* first = parts[i].Begin();
            const char* last = parts[i].End();
            while (first != last && IsTrimmed(*first))
                ++first;
            while (last != first && IsTrimmed(last[-1]))
                --last;
            const core::StringView name(first, last);
            if (name.IsEmpty() || fetchtext::EqualsIgnoringAsciiCase(name, "identity"_sv))
                continue;
            ContentCoding coding;
            if (fetchtext::EqualsIgnoringAsciiCase(name, "deflate"_sv))
                coding = ContentCoding::Deflate;
            else if (fetchtext::EqualsIgnoringAsciiCase(name, "br"_sv))
                coding = ContentCoding::Brotli;
            else if (fetchtext::EqualsIgnoringAsciiCase(name, "gzip"_sv) || fetchtext::EqualsIgnoringAsciiCase(name, "x-gzip"_sv))
                coding = ContentCoding::Gzip;
            else
            {
                m_stages.Clear();
                return false;
            }
            // Tested before the push, so exactly MaximumStages codings still pass. Empty names and
            // "identity" were skipped above and do not count.
            if (m_stages.Count() == MaximumStages)
            {
                m_stages.Clear();
                return false;
            }
            core::Ptr<Stage> stage = core::MakePtr<Stage>();
            stage->coding = coding;
            if (coding == ContentCoding::Brotli)
            {
                // There is no header to examine for brotli, so its decoder exists from the start
                // and receives the first byte on.
                stage->brotli = core::MakePtr<core::brotli::BrotliDecoder>();
                stage->state = Stage::Decoding;
            }
            m_stages.PushBack(std::move(stage));
        }
        return true;
    }

    bool ContentDecoder::Decode(const uint8_t* bytes, uint64_t length, core::Array<uint8_t>& out)
    {
        Target target;
        // The code below tells the two kinds of output apart by which Target pointer is set: an
        // array is written in place, a sink is called once per piece.
        target.array = &out;
        return DecodeInto(bytes, length, target);
    }

    bool ContentDecoder::Decode(const uint8_t* bytes, uint64_t length, const Sink& sink)
    {
        Target target;
        target.sink = &sink;
        return DecodeInto(bytes, length, target);
    }

    bool ContentDecoder::Finish(core::Array<uint8_t>& out)
    {
        Target target;
        target.array = &out;
        return FinishInto(target);
    }

    bool ContentDecoder::Finish(const Sink& sink)
    {
        Target target;
        target.sink = &sink;
        return FinishInto(target);
    }

    bool ContentDecoder::DecodeInto(const uint8_t* bytes, uint64_t length, const Target& target)
    {
        // Stages may have stopped halfway through a piece, so after a failure no more input is
        // accepted until Start.
        if (m_failed)
            return false;
        if (m_stages.IsEmpty())
        {
            // Compares with what is left of the limit, as adding length to the count first could
            // wrap around.
            if (length > m_outputLimit - m_outputCount)
            {
                m_limitExceeded = true;
                m_failed = true;
                return false;
            }
            m_outputCount += length;
            // Together with the same test in Deliver, this means a sink is never called with zero
            // bytes.
            if (length == 0)
                return true;
            if (target.array != nullptr)
                Append(*target.array, bytes, length);
            else if (!(*target.sink)(bytes, length))
            {
                m_stopped = true;
                m_failed = true;
                return false;
            }
            return true;
        }
        if (!DecodeStage(0, bytes, length, target))
        {
            m_failed = true;
            return false;
        }
        return true;
    }

    bool ContentDecoder::FinishInto(const Target& target)
    {
        if (m_failed)
            return false;
        // Each stage's rest goes through the stages after it before they finish in turn.
        for (uint64_t i = 0; i < m_stages.Count(); ++i)
            if (!FinishStage(i, target))
            {
                m_failed = true;
                return false;
            }
        return true;
    }

    uint64_t ContentDecoder::RoomWithinLimit(uint64_t index, uint64_t room) const noexcept
    {
        const uint64_t produced = m_stages[index]->produced;
        const uint64_t left = produced >= m_outputLimit ? 0 : m_outputLimit - produced;
        // Offers one byte more than the limit allows, so that going over it can be seen. With
        // limit 100 and 90 produced, the room is 11: ten bytes written is a full but valid body,
        // eleven makes Deliver fail. The room is also never 0, so a decoder at the limit can still
        // reach its end.
        return left < room ? left + 1 : room;
    }

    bool ContentDecoder::Deliver(uint64_t index, const uint8_t* bytes, uint64_t count, const Target& target)
    {
        Stage& stage = *m_stages[index];
        // Counted for every stage, not just the last, so a huge intermediate result is stopped
        // even if the final output would be small.
        stage.produced += count;
        if (stage.produced > m_outputLimit)
        {
            m_limitExceeded = true;
            return false;
        }
        if (count == 0)
            return true;
        // The next stage takes all of these bytes before this returns, which is why the window
        // they lie in can be reused for the following call.
        if (index + 1 < m_stages.Count())
            return DecodeStage(index + 1, bytes, count, target);
        m_outputCount += count;
        // For an array there is nothing left to do: the cursor had the decoder write there
        // directly.
        if (target.sink != nullptr && !(*target.sink)(bytes, count))
        {
            m_stopped = true;
            return false;
        }
        return true;
    }

    bool ContentDecoder::DecodeStage(uint64_t index, const uint8_t* input, uint64_t length, const Target& target)
    {
        Stage& stage = *m_stages[index];
        if (stage.state == Stage::Done)
            return true;  // bytes after the end of the compressed stream
        if (stage.state == Stage::HeaderPending)
        {
            if (stage.coding == ContentCoding::Gzip)
                return DecodeGzipHeader(index, input, length, target);
            return DecodeDeflateHeader(index, input, length, target);
        }
        if (stage.inflater)
            return RunInflater(index, input, length, target);
        return RunBrotli(index, input, length, target);
    }

    bool ContentDecoder::DecodeGzipHeader(uint64_t index, const uint8_t* input, uint64_t length, const Target& target)
    {
        Stage& stage = *m_stages[index];
        bool appended = false;
        const uint8_t* bytes = input;
        uint64_t count = length;
        // With nothing held back, the header is read from the input where it lies and no copy is
        // made.
        if (!stage.pending.IsEmpty())
        {
            Append(stage.pending, input, length);
            appended = true;
            bytes = stage.pending.Data();
            count = stage.pending.Count();
        }
        const int64_t header = GzipHeaderLength(bytes, count);
        if (header < 0)
            return false;
        if (header == 0)
        {
            // Bounds what is held for a header that never ends, such as a field without its zero
            // byte. Testing count > 10 first keeps the subtraction from wrapping.
            if (count > 10 && count - 10 > MaximumGzipHeaderExtra)
                return false;
            if (!appended)
                Append(stage.pending, input, length);
            return true;
        }
        stage.inflater = core::MakePtr<core::deflate::Inflater>(32768u);
        stage.state = Stage::Decoding;
        // The variable bytes may point into stage.pending, so the storage moves to a local that
        // outlives RunInflater, while the stage's own array is left empty. This relies on the move
        // handing over the storage instead of copying it.
        core::Array<uint8_t> pending = std::move(stage.pending);
        stage.pending = core::Array<uint8_t>();
        return RunInflater(index, bytes + header, count - static_cast<uint64_t>(header), target);
    }

    bool ContentDecoder::DecodeDeflateHeader(uint64_t index, const uint8_t* input, uint64_t length,
                                             const Target& target)
    {
        Stage& stage = *m_stages[index];
        const uint8_t* bytes = input;
        uint64_t count = length;
        if (!stage.pending.IsEmpty())
        {
            Append(stage.pending, input, length);
            bytes = stage.pending.Data();
            count = stage.pending.Count();
        }
        if (count < 2)
        {
            // Equal pointers mean that nothing was held before, so the input still has to be kept;
            // otherwise it was appended above and must not be added twice.
            if (bytes == input)
                Append(stage.pending, input, length);
            return true;
        }
        const uint8_t b0 = bytes[0], b1 = bytes[1];
        // Servers send both zlib-wrapped and raw data as "deflate", so the first two bytes decide.
        // 0x78 0x9C passes: the low half of 0x78 is 8, the high half is 7, and 120 * 256 + 156 =
        // 30876 is 31 * 996. With 0x9D as second byte the remainder is 1 and the data is taken as
        // raw.
        const bool zlib = (b0 & 0x0F) == 8 && (b0 >> 4) <= 7 && (static_cast<uint32_t>(b0) * 256 + b1) % 31 == 0;
        if (zlib)
            stage.inflater = core::MakePtr<core::deflate::Inflater>();
        else
            stage.inflater = core::MakePtr<core::deflate::Inflater>(32768u);
        stage.state = Stage::Decoding;
        core::Array<uint8_t> pending = std::move(stage.pending);
        stage.pending = core::Array<uint8_t>();
        // Both tested bytes are passed on as well, since they belong to the stream in either form;
        // only the gzip header is removed by hand.
        return RunInflater(index, bytes, count, target);
    }

    namespace
    {
        // Runs one decompressor call; damaged data (or a zlib stream that wants a preset
        // dictionary) is a false answer, not an exception.
        template <class Call>
        bool DecompressGuarded(Call call)
        {
            // Handlers are tried in order, so the one for OutOfMemory has to stand before the
            // wider one. Running out of memory thus reaches the caller as an exception and is not
            // mistaken for a damaged body.
            try
            {
                call();
                return true;
            }
            catch (const core::OutOfMemory&)
            {
                throw;
            }
            catch (const core::Exception&)
            {
                return false;
            }
        }

        // The room of one call: in the caller's array for the last stage, else the stage's window.
        uint8_t* StageRoom(ContentDecoder::Stage& stage, bool last, OutputCursor* cursor, uint64_t& space);
    }

    bool ContentDecoder::RunInflater(uint64_t index, const uint8_t* input, uint64_t length, const Target& target)
    {
        Stage& stage = *m_stages[index];
        core::deflate::Inflater& inflater = *stage.inflater;
        // Only the last stage with an array target writes in place. A last stage that feeds a sink
        // uses its window, like the stages before it.
        const bool inPlace = index + 1 == m_stages.Count() && target.array != nullptr;
        core::Optional<OutputCursor> cursor;
        if (inPlace)
            cursor.Emplace(*target.array, length);
        int idle = 0;
        for (;;)
        {
            // Asked before each call, so the stage becomes Done as soon as the stream ends, and
            // input left over after that point is ignored.
            if (inflater.Finish())
            {
                stage.state = Stage::Done;
                return true;
            }
            // Both taken and written go in as the sizes on offer and come back as the bytes
            // actually used, so they are set anew on each round.
            uint64_t taken = length;
            uint64_t space;
            uint8_t* room = StageRoom(stage, inPlace, cursor ? &*cursor : nullptr, space);
            uint64_t written = RoomWithinLimit(index, space);
            if (!DecompressGuarded([&] { inflater.Decompress(input, taken, room, written); }))
                return false;
            if (cursor)
                cursor->Wrote(written);
            input += taken;
            length -= taken;
            if (!Deliver(index, room, written, target))
                return false;
            // A single call without progress does not end the loop; the fourth in a row does. Any
            // progress, be it input taken or output written, starts the count again.
            if (taken == 0 && written == 0)
            {
                if (++idle == 4)
                    return true;  // more input is needed
            }
            else
                idle = 0;
        }
    }

    bool ContentDecoder::RunBrotli(uint64_t index, const uint8_t* input, uint64_t length, const Target& target)
    {
        Stage& stage = *m_stages[index];
        core::brotli::BrotliDecoder& decoder = *stage.brotli;
        const bool inPlace = index + 1 == m_stages.Count() && target.array != nullptr;
        core::Optional<OutputCursor> cursor;
        if (inPlace)
            cursor.Emplace(*target.array, length);
        while (!decoder.IsFinished())
        {
            uint64_t taken = length;
            uint64_t space;
            uint8_t* to = StageRoom(stage, inPlace, cursor ? &*cursor : nullptr, space);
            // Kept apart from written, which the call overwrites, so the two can be compared
            // below. A room filled to the brim may mean that more output is waiting, so the loop
            // goes on even when no input is left.
            const uint64_t room = RoomWithinLimit(index, space);
            uint64_t written = room;
            if (!DecompressGuarded([&] { decoder.Decompress(input, taken, to, written); }))
                return false;
            if (cursor)
                cursor->Wrote(written);
            input += taken;
            length -= taken;
            if (!Deliver(index, to, written, target))
                return false;
            // Less than the room given: the decoder wants more input, or has ended.
            if (written < room)
                break;
        }
        // Asked again because the loop can also break in the round that ended the stream, when the
        // last output did not fill the room.
        if (decoder.IsFinished())
            stage.state = Stage::Done;
        return true;
    }

    bool ContentDecoder::FinishStage(uint64_t index, const Target& target)
    {
        Stage& stage = *m_stages[index];
        if (stage.state == Stage::HeaderPending)
        {
            // No byte ever reached this stage, which counts as success whatever the coding.
            if (stage.pending.IsEmpty())
                return true;  // an empty body
            if (stage.coding == ContentCoding::Gzip)
                return false;  // the body ended inside the gzip header
            // A deflate body of a single byte: too short for a zlib header.
            stage.inflater = core::MakePtr<core::deflate::Inflater>(32768u);
            // Must be set before DecodeStage, which would otherwise send the single byte back to
            // the header step, where it would be held again.
            stage.state = Stage::Decoding;
            core::Array<uint8_t> pending = std::move(stage.pending);
            stage.pending = core::Array<uint8_t>();
            if (!DecodeStage(index, pending.Data(), pending.Count(), target))
                return false;
        }
        // A call without input lets the decoder hand out what it may still hold. That output
        // passes through the later stages before FinishInto comes to them.
        if (stage.state != Stage::Done)
            return DecodeStage(index, nullptr, 0, target);
        return true;
    }

    namespace
    {
        uint8_t* StageRoom(ContentDecoder::Stage& stage, bool last, OutputCursor* cursor, uint64_t& space)
        {
            if (last)
                return cursor->Next(space);
            // Allocated on first use and kept for the life of the stage. Each call overwrites it
            // from the beginning, so its content must be delivered before the next one.
            if (stage.window.IsEmpty())
                stage.window.Resize(ContentDecoder::OutputWindowSize);
            space = stage.window.Count();
            return stage.window.Data();
        }
    }
}
