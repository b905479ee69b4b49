#include "browser/net/ContentDecoder.h"
#include "browser/net/FetchText.h"

#include "core/Exception.h"
#include "core/brotli/BrotliDecoder.h"
#include "core/deflate/Inflater.h"

using namespace core::literals;

namespace browser
{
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
        core::Array<uint8_t> pending;
        core::Ptr<core::deflate::Inflater> inflater;
        core::Ptr<core::brotli::BrotliDecoder> brotli;
    };

    namespace
    {

        bool IsTrimmed(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\r'; }

        void Append(core::Array<uint8_t>& out, const uint8_t* data, uint64_t length)
        {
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
                const uint64_t guess = inputLength > ContentDecoder::OutputWindowSize ? ContentDecoder::OutputWindowSize
                                                                                       : inputLength * 4;
                m_first = guess < 4096 ? 4096 : guess > ContentDecoder::OutputWindowSize ? ContentDecoder::OutputWindowSize : guess;
            }
            ~OutputCursor() { Close(); }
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
                    m_room = m_out.Data() + count;
                    m_used = 0;
                }
                space = m_size - m_used;
                return m_room + m_used;
            }
            void Wrote(uint64_t count) noexcept { m_used += count; }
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
                const uint64_t extra = bytes[at] | (static_cast<uint64_t>(bytes[at + 1]) << 8);
                at += 2 + extra;
                if (count < at)
                    return 0;
            }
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
                if (count < at)
                    return 0;
            }
            return static_cast<int64_t>(at);
        }
    }

    ContentDecoder::ContentDecoder() = default;
    ContentDecoder::~ContentDecoder() = default;

    ContentCoding ContentDecoder::StageCoding(uint64_t index) const noexcept { return m_stages[index]->coding; }

    bool ContentDecoder::Start(core::StringView contentEncoding)
    {
        m_stages.Clear();
        m_failed = false;
        const core::Array<core::StringView> parts = contentEncoding.Split(',');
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
            core::Ptr<Stage> stage = core::MakePtr<Stage>();
            stage->coding = coding;
            if (coding == ContentCoding::Brotli)
            {
                stage->brotli = core::MakePtr<core::brotli::BrotliDecoder>();
                stage->state = Stage::Decoding;
            }
            m_stages.PushBack(std::move(stage));
        }
        return true;
    }

    bool ContentDecoder::Decode(const uint8_t* bytes, uint64_t length, core::Array<uint8_t>& out)
    {
        if (m_failed)
            return false;
        const uint64_t count = m_stages.Count();
        if (count == 0)
        {
            Append(out, bytes, length);
            return true;
        }
        const uint8_t* input = bytes;
        uint64_t inputLength = length;
        for (uint64_t i = 0; i < count; ++i)
        {
            core::Array<uint8_t>& output = i + 1 == count ? out : m_between[i & 1];
            if (&output != &out)
                output.Clear();
            if (!DecodeStage(*m_stages[i], input, inputLength, output))
            {
                m_failed = true;
                return false;
            }
            input = output.Data();
            inputLength = output.Count();
        }
        return true;
    }

    bool ContentDecoder::Finish(core::Array<uint8_t>& out)
    {
        if (m_failed)
            return false;
        const uint64_t count = m_stages.Count();
        core::Array<uint8_t> produced[2];
        const uint8_t* input = nullptr;
        uint64_t inputLength = 0;
        for (uint64_t i = 0; i < count; ++i)
        {
            core::Array<uint8_t>& output = i + 1 == count ? out : produced[i & 1];
            if (&output != &out)
                output.Clear();
            Stage& stage = *m_stages[i];
            if ((inputLength != 0 && !DecodeStage(stage, input, inputLength, output)) || !FinishStage(stage, output))
            {
                m_failed = true;
                return false;
            }
            input = output.Data();
            inputLength = output.Count();
        }
        return true;
    }

    bool ContentDecoder::DecodeStage(Stage& stage, const uint8_t* input, uint64_t length, core::Array<uint8_t>& output)
    {
        try
        {
            if (stage.state == Stage::Done)
                return true;  // bytes after the end of the compressed stream
            if (stage.state == Stage::HeaderPending)
            {
                if (stage.coding == ContentCoding::Gzip)
                    return DecodeGzipHeader(stage, input, length, output);
                return DecodeDeflateHeader(stage, input, length, output);
            }
            if (stage.inflater)
                return RunInflater(stage, input, length, output);
            return RunBrotli(stage, input, length, output);
        }
        catch (const core::OutOfMemory&)
        {
            throw;
        }
        catch (const core::Exception&)
        {
            // Damaged data, or a zlib stream that wants a preset dictionary.
            return false;
        }
    }

    bool ContentDecoder::DecodeGzipHeader(Stage& stage, const uint8_t* input, uint64_t length,
                                          core::Array<uint8_t>& output)
    {
        bool appended = false;
        const uint8_t* bytes = input;
        uint64_t count = length;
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
            if (count > 10 && count - 10 > MaximumGzipHeaderExtra)
                return false;
            if (!appended)
                Append(stage.pending, input, length);
            return true;
        }
        stage.inflater = core::MakePtr<core::deflate::Inflater>(32768u);
        stage.state = Stage::Decoding;
        core::Array<uint8_t> pending = std::move(stage.pending);
        stage.pending = core::Array<uint8_t>();
        return RunInflater(stage, bytes + header, count - static_cast<uint64_t>(header), output);
    }

    bool ContentDecoder::DecodeDeflateHeader(Stage& stage, const uint8_t* input, uint64_t length,
                                             core::Array<uint8_t>& output)
    {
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
            if (bytes == input)
                Append(stage.pending, input, length);
            return true;
        }
        const uint8_t b0 = bytes[0], b1 = bytes[1];
        const bool zlib = (b0 & 0x0F) == 8 && (b0 >> 4) <= 7 && (static_cast<uint32_t>(b0) * 256 + b1) % 31 == 0;
        if (zlib)
            stage.inflater = core::MakePtr<core::deflate::Inflater>();
        else
            stage.inflater = core::MakePtr<core::deflate::Inflater>(32768u);
        stage.state = Stage::Decoding;
        core::Array<uint8_t> pending = std::move(stage.pending);
        stage.pending = core::Array<uint8_t>();
        return RunInflater(stage, bytes, count, output);
    }

    bool ContentDecoder::RunInflater(Stage& stage, const uint8_t* input, uint64_t length, core::Array<uint8_t>& output)
    {
        core::deflate::Inflater& inflater = *stage.inflater;
        OutputCursor cursor(output, length);
        int idle = 0;
        for (;;)
        {
            if (inflater.Finish())
            {
                stage.state = Stage::Done;
                return true;
            }
            uint64_t taken = length;
            uint64_t written;
            uint8_t* room = cursor.Next(written);
            inflater.Decompress(input, taken, room, written);
            cursor.Wrote(written);
            input += taken;
            length -= taken;
            if (taken == 0 && written == 0)
            {
                if (++idle == 4)
                    return true;  // more input is needed
            }
            else
                idle = 0;
        }
    }

    bool ContentDecoder::RunBrotli(Stage& stage, const uint8_t* input, uint64_t length, core::Array<uint8_t>& output)
    {
        core::brotli::BrotliDecoder& decoder = *stage.brotli;
        OutputCursor cursor(output, length);
        while (!decoder.IsFinished())
        {
            uint64_t taken = length;
            uint64_t room;
            uint8_t* to = cursor.Next(room);
            uint64_t written = room;
            decoder.Decompress(input, taken, to, written);
            cursor.Wrote(written);
            input += taken;
            length -= taken;
            // Less than the room given: the decoder wants more input, or has ended.
            if (written < room)
                break;
        }
        if (decoder.IsFinished())
            stage.state = Stage::Done;
        return true;
    }

    bool ContentDecoder::FinishStage(Stage& stage, core::Array<uint8_t>& output)
    {
        if (stage.state == Stage::HeaderPending)
        {
            if (stage.pending.IsEmpty())
                return true;  // an empty body
            if (stage.coding == ContentCoding::Gzip)
                return false;  // the body ended inside the gzip header
            // A deflate body of a single byte: too short for a zlib header.
            stage.inflater = core::MakePtr<core::deflate::Inflater>(32768u);
            stage.state = Stage::Decoding;
            core::Array<uint8_t> pending = std::move(stage.pending);
            stage.pending = core::Array<uint8_t>();
            if (!DecodeStage(stage, pending.Data(), pending.Count(), output))
                return false;
        }
        if (stage.state != Stage::Done)
            return DecodeStage(stage, nullptr, 0, output);
        return true;
    }
}
