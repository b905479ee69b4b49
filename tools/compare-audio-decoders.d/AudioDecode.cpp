// AudioDecode.exe: decodes audio files with the program's own decoders for
// tools/compare-audio-decoders, all files in one process.
//
//   AudioDecode.exe IN OUT [IN OUT ...]
//     decodes each file as decodeAudioData does, at the file's own rate (the first audio track of
//     a WebM, Matroska or MP4 file; Ogg, ADTS AAC, MP3, WAV, FLAC, AC-3), and writes its samples as
//     interleaved 32-bit little-endian floats in Web Audio's channel order;
//   AudioDecode.exe --silk IN.bit OUT CHANNELS [...]
//     decodes a SILK-only stream in the test vectors' packet format at its internal rate, the
//     decoder's output before its upsampler.
// Prints one line per file: "OUT CHANNELS RATE FRAMES", or "OUT error: WHY". Exits 1 when a file
// failed.
#include "browser/webaudio/AudioFileDecoding.h"
#include "core/Exception.h"
#include "core/FileStream.h"
#include "core/PathName.h"
#include "vyr/audio/opus/OpusPacket.h"
#include "vyr/audio/opus/RangeDecoder.h"
#include "vyr/audio/opus/SilkDecoder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    // The file's bytes; false (with nothing read) when it cannot be read.
    bool ReadFile(const char* path, core::Array<uint8_t>& bytes)
    {
        try
        {
            bytes = core::ReadWholeFile(core::PathName(path));
            return true;
        }
        catch (const core::Exception&)
        {
            return false;
        }
    }

    bool WriteFloats(const char* path, const std::vector<float>& samples)
    {
        FILE* file = std::fopen(path, "wb");
        if (file == nullptr)
            return false;
        const bool written = std::fwrite(samples.data(), sizeof(float), samples.size(), file) == samples.size();
        return std::fclose(file) == 0 && written;
    }

    uint32_t BigEndian32(const uint8_t* p)
    {
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }

    bool DecodeFile(const char* in, const char* out)
    {
        core::Array<uint8_t> bytes;
        if (!ReadFile(in, bytes))
        {
            std::printf("%s error: the file %s cannot be read.\n", out, in);
            return false;
        }
        // DecodeAudioFile's two paths without its resampling: the samples at the file's own rate.
        core::RCPtr<browser::webaudio::AudioBufferData> own;
        try
        {
            own = browser::webaudio::DecodeMediaContainer(bytes.Data(), bytes.Count());
            if (!own)
                own = browser::webaudio::OpenAudioFileReader(bytes.Data(), bytes.Count());
        }
        catch (const core::Exception&)
        {
            own = core::RCPtr<browser::webaudio::AudioBufferData>();
        }
        if (!own || own->length == 0)
        {
            std::printf("%s error: no decoder of ours takes %s.\n", out, in);
            return false;
        }
        const uint32_t channels = own->numberOfChannels;
        const uint64_t frames = own->length;
        std::vector<float> interleaved(size_t(frames * channels));
        for (uint32_t c = 0; c < channels; ++c)
            for (uint64_t i = 0; i < frames; ++i)
                interleaved[size_t(i * channels + c)] = own->samples[uint64_t(c) * frames + i];
        if (!WriteFloats(out, interleaved))
        {
            std::printf("%s error: the samples cannot be written.\n", out);
            return false;
        }
        std::printf("%s %u %.0f %llu\n", out, channels, double(own->sampleRate), static_cast<unsigned long long>(frames));
        return true;
    }

    bool DecodeSilk(const char* in, const char* out, int32_t channels)
    {
        using namespace vyr::audio::opus;
        core::Array<uint8_t> file;
        if (!ReadFile(in, file))
        {
            std::printf("%s error: the file %s cannot be read.\n", out, in);
            return false;
        }
        SilkDecoder silk;
        silk.Reset();
        std::vector<float> all;
        std::vector<float> frame(2880 * 2);
        int32_t rate = 0;
        size_t at = 0;
        while (at + 8 <= file.Count())
        {
            const uint32_t length = BigEndian32(&file[at]);
            at += 8;
            if (length > file.Count() - at)
                break;
            PacketFrames frames;
            ParsePacket(&file[at], int64_t(length), false, frames);
            at += length;
            const TocInfo toc = DecodeToc(frames.toc);
            if (toc.mode != 1)
            {
                std::printf("%s error: %s holds a packet that is not SILK-only.\n", out, in);
                return false;
            }
            rate = toc.bandwidth == 0 ? 8 : toc.bandwidth == 1 ? 12 : 16;
            const int32_t duration = int32_t(toc.frameSize / 48);
            for (uint32_t f = 0; f < frames.frameCount; ++f)
            {
                RangeDecoder range;
                range.Init(frames.frames[f], frames.frameSizes[f]);
                silk.DecodeFrame(range, rate, duration, toc.stereo, channels, frame.data(), true);
                all.insert(all.end(), frame.begin(), frame.begin() + ptrdiff_t(duration * rate * channels));
            }
        }
        if (!WriteFloats(out, all))
        {
            std::printf("%s error: the samples cannot be written.\n", out);
            return false;
        }
        std::printf("%s %d %d %zu\n", out, channels, rate * 1000, all.size() / size_t(channels));
        return true;
    }
}

int main(int argc, char** argv)
{
    bool failed = false;
    if (argc >= 2 && std::strcmp(argv[1], "--silk") == 0)
    {
        for (int i = 2; i + 2 < argc; i += 3)
        {
            const int32_t channels = std::atoi(argv[i + 2]);
            failed |= !DecodeSilk(argv[i], argv[i + 1], channels == 2 ? 2 : 1);
        }
    }
    else
        for (int i = 1; i + 1 < argc; i += 2)
            failed |= !DecodeFile(argv[i], argv[i + 1]);
    std::fflush(stdout);
    return failed ? 1 : 0;
}
