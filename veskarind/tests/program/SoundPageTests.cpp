// Sound that leaves the real program: under Wine its audio output goes through ALSA's default
// device, and the project's ALSA configuration (tools/alsa-null.conf, which tools/wine-run gives
// machines without a sound card) makes that its capture device for a program started in a folder
// that asks for it: the device writes what it gets into that folder, as raw 32-bit floats, two
// channels at 48000 frames a second. Every run has a folder of its own in the test's folder. A page
// loads a sound, a posted click (the user activation an AudioContext needs) starts it, and once it
// has ended and the page's AudioContext has rendered a second more (so that its last samples have
// gone through the output's buffers) the page goes quiet and the program ends with its
// screenshot. The captured samples are then compared with the reference decode of the fixture.
//
// What the sound goes through on its way out is applied to the reference first, with the same
// code: a media element's audio is converted to the mixer's rate and channels by the mixer's own
// input (linear interpolation, a mono source on both channels); decodeAudioData resamples with its
// windowed sinc, and the graph's destination mixes by Web Audio's speaker rules. After that only
// the output's 16-bit step (and its scale of 32767 for full scale) and the different decoder of
// the reference remain. The capture is aligned with the reference at the first sample above a
// twentieth of the reference's peak, refined to the best match within 16 frames, and every channel
// must then reach 60 dB of signal to error over the whole sound (50 dB for AC-3, whose reference
// decoder dithers the bins without bits with noise of its own). Silence the output inserted when it
// ran dry is taken out first: on a loaded machine the output now and then plays a period of zeros
// (measured: 480 frames) and then goes on where it stopped, which delays what follows and loses
// nothing; such runs (exact zeros in both channels, two frames or more, beyond the reference's own
// near-silence there) are skipped, a stretch dropped or played twice still fails. Measured: 81 to 83
// dB for the codecs' fixtures and 77 dB for the quieter noise of the graph, the output's 16-bit
// step being most of the error (and for Vorbis the reference decoder's rounding to 16 bits). 60 dB
// lets through a level off by up to 0.1% and noise below -60 dB of the signal; it fails a dropped
// or repeated block, a block silenced in place of the sound, a shift of a frame part-way, swapped
// or missing channels, another rate, and a decode that differs audibly. Before the sound the capture must be
// silent (below the output's least step), and no more than 50 ms after its end may still sound:
// a WebM or Matroska file carries no end trimming, and an MP4 file's edit list may end after the
// padding a gapless reference cut, so the element may play the last frame's samples the reference
// decoder cut. A run of zeros that lasts to the capture's end is the silence after the sound, not
// a gap. The fixtures stay inside full scale, which the output's 16-bit samples cannot pass.

#include "browser/media/AudioMixer.h"
#include "browser/webaudio/AudioBus.h"
#include "browser/webaudio/AudioFileDecoding.h"
#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/PathName.h"
#include "core/Windows.h"
#include "core/tests/TestSupport.h"
#include "veskarind/tests/support/ProgramTestSupport.h"
#include "vyr/tests/support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace veskarind::test
{
    namespace sound_page_tests
    {
    namespace
    {
        constexpr uint32_t CaptureRate = 48000;
        constexpr uint32_t CaptureChannels = 2;
        constexpr double MinimumSnrDecibels = 60.0;
        // A twentieth of the peak: well above the output's step, reached within a few frames of
        // the start by every fixture.
        constexpr double OnsetFraction = 0.05;
        constexpr int64_t RefineFrames = 16;
        // What may still sound after the reference ends: a codec frame the reference trimmed.
        constexpr uint64_t TailFrames = CaptureRate / 20;
        // Silence the output inserts when it ran dry: runs of exact zeros in the capture of at
        // least two frames, beyond the reference's own run of frames within four output steps
        // of silence there.
        constexpr uint64_t MinimumGapFrames = 2;
        constexpr double NearSilence = 4.0 / 32768.0;

        enum class Route : uint8_t
        {
            // The page's <audio> element plays the file.
            Element,
            // decodeAudioData decodes the file, and an AudioBufferSourceNode plays it into the
            // AudioContext's destination.
            DecodeAudioData,
        };

        enum class SampleFormat : uint8_t
        {
            S16,
            S24,
            S32,
            F32,
        };

        // One codec's case: the fixture the page plays, and its reference decode as raw
        // interleaved little-endian samples. Paths are from the checkout's root.
        struct SoundCase
        {
            const char* name;
            const char* fixture;
            const char* contentType;
            Route route;
            const char* reference;
            SampleFormat format;
            uint32_t channels;
            uint32_t rate;
            // Lower where the reference decoder differs from ours by more than the output's step.
            double minimumSnr = MinimumSnrDecibels;
        };

        // A codec joins with a row and its fixture.
        const SoundCase SoundCases[] = {
            {"PCM", "vyr/tests/data/audio/wav-s24-stereo.mka", "audio/x-matroska", Route::Element,
             "vyr/tests/data/audio/wav-s24-stereo.ref", SampleFormat::S24, 2, 22050},
            {"Vorbis", "vyr/tests/data/audio/vorbis-mono-q3.webm", "audio/webm", Route::Element,
             "vyr/tests/data/audio/vorbis-mono-q3.ref", SampleFormat::S16, 1, 44100},
            {"FLAC", "vyr/tests/data/audio/flac-16-stereo-8.flac", "audio/flac", Route::DecodeAudioData,
             "vyr/tests/data/audio/flac-16-stereo-8.ref", SampleFormat::S16, 2, 44100},
            {"Opus", "vyr/tests/data/audio/opus-celt-stereo-lowdelay.webm", "audio/webm", Route::Element,
             "vyr/tests/data/audio/opus-celt-stereo-lowdelay.ref", SampleFormat::F32, 2, 48000},
            // AAC in both containers: the MP4 file's edit list and last sample duration trim the
            // encoder's priming and padding, which the reference was cut by; Matroska trims neither.
            {"AAC-MP4", "vyr/tests/data/audio/aac-lc-tones-44k-m4a.m4a", "audio/mp4", Route::Element,
             "vyr/tests/data/audio/aac-lc-tones-44k-m4a.ffmpeg.f32", SampleFormat::F32, 2, 44100},
            {"AAC-Matroska", "vyr/tests/data/audio/aac-lc-tones-44k-mka.mka", "audio/x-matroska", Route::Element,
             "vyr/tests/data/audio/aac-lc-tones-44k-mka.ffmpeg.f32", SampleFormat::F32, 2, 44100},
            // HE-AAC whose MP4 configuration says only AAC LC: the element finds SBR in the first
            // frame and plays at twice the core rate. The file holds the ADTS file's frames, which
            // the reference was decoded from; ffmpeg's SBR and ours differ by about -86 dB.
            {"HE-AAC-MP4", "vyr/tests/data/audio/aac-sbr-stereo-coupled-24k-m4a.m4a", "audio/mp4", Route::Element,
             "vyr/tests/data/audio/aac-sbr-stereo-coupled-24k.ffmpeg.f32", SampleFormat::F32, 2, 48000},
            // The MP4 file holds the MP3 file's frames, and its edit list starts the sound where the
            // reference's gapless decode does (past the encoder's and the decoder's delay); it ends
            // later, with the padding the reference cut, which the tail allows.
            {"MP3-MP4", "vyr/tests/data/audio/mp3-cbr128-joint.mp4", "audio/mp4", Route::Element,
             "vyr/tests/data/audio/mp3-cbr128-joint.ref", SampleFormat::F32, 2, 44100},
            // The whole-file readers of decodeAudioData, which find the MP3 file's tags and gapless
            // trim by themselves, and the AC-3 file's syncframes.
            {"MP3", "vyr/tests/data/audio/mp3-cbr128-joint.mp3", "audio/mpeg", Route::DecodeAudioData,
             "vyr/tests/data/audio/mp3-cbr128-joint.ref", SampleFormat::F32, 2, 44100},
            // 5.1 in Web Audio's order (left, right, centre, LFE, the surround pair), which the
            // destination mixes down to stereo by the speaker rules, so that a channel in another's
            // slot is heard: AAC described by a program configuration in MP4 (the reference cut to
            // the edit list's length) and Opus of mapping family 1, whose header lists Vorbis order.
            {"AAC-5.1", "vyr/tests/data/audio/aac-lc-pce-5.1-48k-quiet.m4a", "audio/mp4", Route::DecodeAudioData,
             "vyr/tests/data/audio/aac-lc-pce-5.1-48k-quiet.ffmpeg.f32", SampleFormat::F32, 6, 48000},
            // The same file in an element, whose mixer takes 5.1 to the stereo device by the same
            // speaker rules.
            {"AAC-5.1-element", "vyr/tests/data/audio/aac-lc-pce-5.1-48k-quiet.m4a", "audio/mp4", Route::Element,
             "vyr/tests/data/audio/aac-lc-pce-5.1-48k-quiet.ffmpeg.f32", SampleFormat::F32, 6, 48000},
            {"Opus-5.1", "vyr/tests/data/audio/opus-celt-5.1-quiet.opus", "audio/ogg", Route::DecodeAudioData,
             "vyr/tests/data/audio/opus-celt-5.1-quiet.ref", SampleFormat::F32, 6, 48000},
            // For both AC-3 rows: the reference dithers the bins without bits with noise of its own,
            // and its decode and ours agree to 55 dB on this file.
            {"AC-3-Matroska", "vyr/tests/data/audio/ac3-stereo-44k-192.mka", "audio/x-matroska", Route::Element,
             "vyr/tests/data/audio/ac3-stereo-44k-192.ffmpeg.f32", SampleFormat::F32, 2, 44100, 50.0},
            {"AC-3", "vyr/tests/data/audio/ac3-stereo-44k-192.ac3", "audio/ac3", Route::DecodeAudioData,
             "vyr/tests/data/audio/ac3-stereo-44k-192.ffmpeg.f32", SampleFormat::F32, 2, 44100, 50.0},
        };

        // The tests run in veskarind/tests.
        std::string FromCheckout(const char* path) { return std::string("../../") + path; }

        // Interleaved samples, CaptureChannels per frame at CaptureRate.
        using Signal = std::vector<float>;

        std::vector<float> ReadReference(const SoundCase& c)
        {
            const std::vector<uint8_t> bytes = core::test::ReadDataFile(FromCheckout(c.reference));
            const uint32_t width = c.format == SampleFormat::S16 ? 2 : c.format == SampleFormat::S24 ? 3 : 4;
            std::vector<float> samples(bytes.size() / width);
            for (size_t i = 0; i < samples.size(); ++i)
            {
                const uint8_t* p = bytes.data() + i * width;
                switch (c.format)
                {
                case SampleFormat::S16:
                    samples[i] = float(int16_t(uint16_t(p[0] | p[1] << 8))) / 32768.0f;
                    break;
                case SampleFormat::S24:
                    samples[i] = float(int32_t(uint32_t(p[0] << 8 | p[1] << 16 | uint32_t(p[2]) << 24)) / 256) /
                                 8388608.0f;
                    break;
                case SampleFormat::S32:
                    samples[i] = float(double(int32_t(uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24))) /
                                       2147483648.0);
                    break;
                case SampleFormat::F32:
                    std::memcpy(&samples[i], p, 4);
                    break;
                }
            }
            return samples;
        }

        // The reference as the media element's mixer input hands it to the output.
        Signal ThroughElement(const std::vector<float>& reference, const SoundCase& c)
        {
            browser::media::AudioMixer mixer;
            browser::media::AudioMixer::Input* input = mixer.AddInput();
            input->Push(reference.data(), reference.size() / c.channels, c.channels, c.rate, 0);
            Signal out;
            for (const browser::media::AudioMixer::QueueEntry& entry : input->queue)
                out.insert(out.end(), entry.samples.Data(), entry.samples.Data() + entry.samples.Count());
            return out;
        }

        // The reference as decodeAudioData resamples it and the destination mixes it.
        Signal ThroughDecodeAudioData(const std::vector<float>& reference, const SoundCase& c)
        {
            const uint64_t frames = reference.size() / c.channels;
            core::RCPtr<browser::webaudio::AudioBufferData> data = core::MakeRCPtr<browser::webaudio::AudioBufferData>();
            data->Allocate(c.channels, frames, float(c.rate));
            for (uint64_t i = 0; i < frames; ++i)
                for (uint32_t k = 0; k < c.channels; ++k)
                    data->samples[k * frames + i] = reference[i * c.channels + k];
            if (c.rate != CaptureRate)
                data = browser::webaudio::Resample(*data, float(CaptureRate));
            Signal out(data->length * CaptureChannels, 0.0f);
            std::vector<float> frame(c.channels);
            for (uint64_t i = 0; i < data->length; ++i)
            {
                for (uint32_t k = 0; k < c.channels; ++k)
                    frame[k] = data->samples[k * data->length + i];
                browser::webaudio::AddFrameInterleaved(frame.data(), c.channels, out.data() + i * CaptureChannels,
                                                       CaptureChannels);
            }
            return out;
        }

        // The samples the buffer-source page makes: two channels of a 32-bit linear congruential
        // sequence's top 24 bits, less a half, taken in turn (exact in single precision, as the
        // page's Float32Array holds them), played through a gain of a half.
        constexpr uint32_t GeneratedFrames = 24000;
        Signal GeneratedSignal()
        {
            Signal out(GeneratedFrames * CaptureChannels);
            uint32_t x = 12345;
            for (float& sample : out)
            {
                x = x * 1664525u + 1013904223u;
                sample = (float(x >> 8) / 16777216.0f - 0.5f) * 0.5f;
            }
            return out;
        }

        const char* const GeneratedScript = R"js(
function prepare() {
  const frames = 24000, buffer = context.createBuffer(2, frames, 48000);
  const left = buffer.getChannelData(0), right = buffer.getChannelData(1);
  let x = 12345;
  const next = () => { x = (Math.imul(x, 1664525) + 1013904223) >>> 0; return (x >>> 8) / 16777216 - 0.5; };
  for (let i = 0; i < frames; ++i) { left[i] = next(); right[i] = next(); }
  ready(() => {
    const source = context.createBufferSource(), gain = context.createGain();
    source.buffer = buffer;
    gain.gain.value = 0.5;
    source.connect(gain);
    gain.connect(context.destination);
    source.addEventListener("ended", ended);
    source.start();
  });
}
)js";

        const char* const ElementScript = R"js(
function prepare() {
  const a = document.getElementById("a");
  a.addEventListener("ended", ended);
  a.addEventListener("error", () => fail("the element could not play the file"));
  if (a.readyState >= 2) ready(() => a.play().catch(fail));
  else a.addEventListener("loadeddata", () => ready(() => a.play().catch(fail)), {once: true});
}
)js";

        const char* const DecodeScript = R"js(
function prepare() {
  fetch("/sound").then(r => r.arrayBuffer()).then(b => context.decodeAudioData(b)).then(decoded => ready(() => {
    const source = context.createBufferSource();
    source.buffer = decoded;
    source.connect(context.destination);
    source.addEventListener("ended", ended);
    source.start();
  }), fail);
}
)js";

        // The page: its title says "Ready" once the sound can start, a click starts it, and its
        // title says "Done" once the AudioContext's clock has run a second past the sound's end
        // ("Failed: ..." when something refused, or after 15 s). Until the test has read that
        // title a fetch of /hold stays unanswered, so that the program waits with its screenshot
        // (which waits for the page's fetches, not for it to stop repainting).
        //
        // The sound can start once the audio output pulls the page's mixer. A page's scripts run
        // before its tab shows it and hands its mixer to the output; until the output's first pull
        // the mixer counts as not running, and a context that runs then renders on the system
        // clock (so that media clocks go on without an output) into nothing, and an element plays
        // on the system clock and skips ahead once the output pulls: the start of the sound would
        // be lost. The context's outputLatency turns from 0 to the output's latency when the tab
        // hands the mixer over, and the output pulls every mixer it holds with each buffer it
        // mixes (about every 15 ms); "Ready" waits for that and then three frames more.
        std::string SoundPage(const char* script, bool withElement)
        {
            return std::string("<!DOCTYPE html><title>Loading</title><style>body { margin: 0 }"
                               " #spin { position: absolute; left: 0; top: 300px; width: 10px; height: 10px;"
                               " background: #333 }</style><div id=spin></div>") +
                   (withElement ? "<audio id=a src='/sound'></audio>" : "") + "<script>\"use strict\";\n" +
                   R"js(const spin = document.getElementById("spin"), context = new AudioContext();
let play = null, clickedAt = 0, endedAt = -1, settled = false, turn = 0;
fetch("/hold").catch(() => {});
function settle(title) { if (!settled) { settled = true; document.title = title; } }
function fail(reason) { settle("Failed: " + reason); }
function ready(start) {
  play = start;
  let frames = 0;
  const wait = () => {
    if (context.outputLatency > 0 && ++frames > 3) document.title = "Ready";
    else requestAnimationFrame(wait);
  };
  requestAnimationFrame(wait);
}
function ended() { if (endedAt < 0) endedAt = context.currentTime; }
function step() {
  if (settled) return;
  if (endedAt >= 0 && context.currentTime >= endedAt + 1) { settle("Done"); return; }
  if (clickedAt !== 0 && performance.now() - clickedAt > 15000)
    { fail("the sound did not end (context " + context.state + ")"); return; }
  spin.style.left = (++turn % 2) + "px";
  requestAnimationFrame(step);
}
requestAnimationFrame(step);
document.addEventListener("click", () => {
  if (play === null || clickedAt !== 0) return;
  clickedAt = performance.now();
  context.resume().then(play, fail);
});
)js" + script +
                   "prepare();\n</script>";
        }

        // The first frame with a sample above the level, or the frame count.
        uint64_t FirstFrameAbove(const Signal& signal, double level)
        {
            for (uint64_t i = 0; i < signal.size(); ++i)
                if (std::fabs(signal[i]) > level)
                    return i / CaptureChannels;
            return signal.size() / CaptureChannels;
        }

        bool IsSilentFrame(const float* frame, double level)
        {
            for (uint32_t k = 0; k < CaptureChannels; ++k)
                if (!(std::fabs(frame[k]) <= level))
                    return false;
            return true;
        }

        // The expected sound laid over the capture from a frame on, with the silence the output
        // inserted taken out.
        struct Overlay
        {
            bool complete = false;
            // Signal and error energy per channel.
            double signal[CaptureChannels] = {};
            double error[CaptureChannels] = {};
            // The capture's frame after the sound's last one.
            uint64_t end = 0;
            uint64_t gaps = 0;
            uint64_t inserted = 0;
        };

        Overlay Lay(const Signal& capture, const Signal& expected, uint64_t start)
        {
            const uint64_t captureFrames = capture.size() / CaptureChannels;
            const uint64_t frames = expected.size() / CaptureChannels;
            Overlay overlay;
            uint64_t i = 0;
            uint64_t j = start;
            // The capture's frames before this one need no new look for inserted silence.
            uint64_t looked = start;
            while (i < frames)
            {
                if (j >= captureFrames)
                    return overlay;
                if (j >= looked && IsSilentFrame(capture.data() + j * CaptureChannels, 0.0))
                {
                    uint64_t run = 1;
                    while (j + run < captureFrames && IsSilentFrame(capture.data() + (j + run) * CaptureChannels, 0.0))
                        ++run;
                    uint64_t quiet = 0;
                    while (quiet < run && i + quiet < frames &&
                           IsSilentFrame(expected.data() + (i + quiet) * CaptureChannels, NearSilence))
                        ++quiet;
                    looked = j + run;
                    // Not before the first frame: the silence before the sound is no gap; nor one
                    // that lasts to the capture's end, as the output goes on after a gap it inserts.
                    if (i > 0 && j + run < captureFrames && run >= MinimumGapFrames && run > quiet)
                    {
                        overlay.gaps += 1;
                        overlay.inserted += run - quiet;
                        j += run - quiet;
                        continue;
                    }
                }
                for (uint32_t k = 0; k < CaptureChannels; ++k)
                {
                    const double wanted = expected[i * CaptureChannels + k];
                    const double got = capture[j * CaptureChannels + k];
                    overlay.signal[k] += wanted * wanted;
                    overlay.error[k] += (got - wanted) * (got - wanted);
                }
                ++i;
                ++j;
            }
            overlay.complete = true;
            overlay.end = j;
            return overlay;
        }

        // Where the expected sound lies in the capture, and how well it matches there.
        ::testing::AssertionResult MatchesCapture(const Signal& capture, const Signal& expected,
                                                  double minimumSnr = MinimumSnrDecibels)
        {
            const uint64_t captureFrames = capture.size() / CaptureChannels;
            const uint64_t frames = expected.size() / CaptureChannels;
            if (frames == 0)
                return ::testing::AssertionFailure() << "the reference is empty";
            if (captureFrames == 0)
                return ::testing::AssertionFailure() << "nothing reached the capture device";
            double peak = 0;
            for (const float sample : expected)
                peak = std::fmax(peak, std::fabs(sample));
            const uint64_t expectedOnset = FirstFrameAbove(expected, peak * OnsetFraction);
            const uint64_t capturedOnset = FirstFrameAbove(capture, peak * OnsetFraction);
            if (capturedOnset >= captureFrames)
                return ::testing::AssertionFailure()
                       << "the capture of " << captureFrames << " frames is silent (peak " << peak << " expected)";

            // The start where the sound matches best, near the onsets' difference or near the
            // difference of the first frames that sound at all: silence the output inserted
            // between the sound's first frames and its onset moves the captured onset by the
            // gap, and only the second finds the start then.
            const double step = 1.0 / 32768.0;
            const int64_t coarse = int64_t(capturedOnset) - int64_t(expectedOnset);
            const int64_t early = int64_t(FirstFrameAbove(capture, step / 2)) - int64_t(FirstFrameAbove(expected, step / 2));
            int64_t lag = -1;
            Overlay best;
            double bestError = INFINITY;
            for (const int64_t centre : {early, coarse})
                for (int64_t candidate = centre - RefineFrames; candidate <= centre + RefineFrames; ++candidate)
                {
                    if (candidate < 0)
                        continue;
                    const Overlay overlay = Lay(capture, expected, uint64_t(candidate));
                    const double error = overlay.error[0] + overlay.error[1];
                    if (overlay.complete && error < bestError)
                    {
                        bestError = error;
                        best = overlay;
                        lag = candidate;
                    }
                }
            if (lag < 0)
                return ::testing::AssertionFailure() << "the capture of " << captureFrames
                                                     << " frames ends before the sound found at frame " << coarse
                                                     << " does (" << frames << " frames)";

            // Every channel's ratio goes into the message, so that a failure shows which ones fell.
            std::string ratios;
            bool failed = false;
            for (uint32_t k = 0; k < CaptureChannels; ++k)
            {
                const double snr = best.error[k] == 0 ? INFINITY : 10 * std::log10(best.signal[k] / best.error[k]);
                failed = failed || !(snr >= minimumSnr);
                ratios += (k == 0 ? "" : ", ") + std::to_string(snr);
            }
            if (failed)
                return ::testing::AssertionFailure()
                       << "the sound found at frame " << lag << " of the capture has " << ratios
                       << " dB of signal to error in its channels (at least " << minimumSnr << " wanted; "
                       << best.inserted << " frames of inserted silence in " << best.gaps << " runs taken out)";
            for (uint64_t i = 0; i < uint64_t(lag) * CaptureChannels; ++i)
                if (std::fabs(capture[i]) >= step)
                    return ::testing::AssertionFailure() << "the capture sounds at frame " << i / CaptureChannels
                                                         << ", before the sound starts at frame " << lag;
            for (uint64_t i = (best.end + TailFrames) * CaptureChannels; i < capture.size(); ++i)
                if (std::fabs(capture[i]) >= step)
                    return ::testing::AssertionFailure()
                           << "the capture still sounds at frame " << i / CaptureChannels << ", after the sound of "
                           << frames << " frames from frame " << lag << " ended at frame " << best.end;
            return ::testing::AssertionSuccess();
        }
    }

    class SoundPageTest : public core::test::TemporaryFolderTest
    {
    protected:
        SoundPageTest() : TemporaryFolderTest("snd") {}

        void SetUp() override
        {
            TemporaryFolderTest::SetUp();
            wchar_t path[4096];
            const DWORD length = GetEnvironmentVariableW(L"ALSA_CONFIG_PATH", path, 4096);
            const std::wstring configuration(path, length < 4096 ? length : 0);
            const std::wstring ours = L"/tools/alsa-null.conf";
            if (configuration.size() < ours.size() ||
                configuration.compare(configuration.size() - ours.size(), ours.size(), ours) != 0)
                GTEST_SKIP() << "ALSA has a sound card here (tools/wine-run gives tools/alsa-null.conf and its "
                                "capture device only to machines without one)";
        }

        // Serves the page (at /page.html) and the sound (at /sound), runs the program on the page
        // in a folder of its own named after the run, whose capture device it plays on, clicks once
        // the page is ready, and returns what the device got.
        Signal PlayAndCapture(const std::string& page, const std::string& sound, const std::string& contentType,
                              const char* run)
        {
            const core::PathName folder = At(run);
            core::FileSystem::CreateDirectory(folder);
            {
                core::FileStream conf(folder.Join(core::PathName("veskarind-audio-capture.conf")),
                                      core::FileMode::Write | core::FileMode::CreateNew);
                const char text[] = "pcm.!default \"veskarind_capture\"\n";
                conf.WriteAll(text, sizeof text - 1);
            }
            std::atomic<bool> released{false};
            vyr::test::HttpTestServer server(
                [&](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
                    if (request.target == "/hold")
                    {
                        while (!released)
                            std::this_thread::sleep_for(std::chrono::milliseconds(5));
                        exchange.Respond(204, {}, "");
                    }
                    else if (request.target == "/page.html")
                        exchange.Respond(200, {{"Content-Type", "text/html; charset=utf-8"}}, page);
                    else if (request.target == "/sound")
                        exchange.Respond(200, {{"Content-Type", contentType}}, sound);
                    else
                        exchange.Respond(404, {}, "");
                });
            // The held fetch is let go however the run ends, before the server waits for its handlers.
            struct Release
            {
                std::atomic<bool>& flag;
                ~Release() { flag = true; }
            } release{released};
            const std::string address = server.Url("/page.html");
            RunningBrowser browser(WideText(address) + L" /SIZE 800x600 /SCREENSHOT \"" +
                                       std::wstring(folder.Join(core::PathName("shot.png")).ToWin32().Data()) + L"\"",
                                   folder.ToWin32().Data());
            EXPECT_TRUE(browser.started);
            HWND window = browser.started ? browser.FindWindow() : nullptr;
            EXPECT_NE(nullptr, window);
            if (window == nullptr)
                return {};
            EXPECT_TRUE(WaitForTitle(window, L"Ready - Veskarind")) << "the page never got ready (or the audio output never took its mixer)";
            // The page area starts 76 pixels down.
            ClickAt(window, 400, 76 + 100);
            std::wstring title;
            for (int i = 0; i < 1500; ++i)
            {
                wchar_t text[256] = {};
                GetWindowTextW(window, text, 256);
                title = text;
                if (title.rfind(L"Done", 0) == 0 || title.rfind(L"Failed", 0) == 0)
                    break;
                Sleep(20);
            }
            EXPECT_EQ(L"Done - Veskarind", title);
            released = true;
            EXPECT_EQ(0u, browser.WaitForExit());

            const std::vector<uint8_t> bytes = core::test::ReadDataFile(
                std::string(folder.Join(core::PathName("veskarind-audio-capture.raw")).ToNativeString().Data()));
            Signal samples(bytes.size() / 4 / CaptureChannels * CaptureChannels);
            if (!samples.empty())
                std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
            return samples;
        }
    };

    // Captures made by hand from a sound whose first frames are quiet (a tone rising over 400
    // frames, its onset about 20 frames in), quantised to the output's step: silence the output
    // inserted is taken out wherever it falls, even before the onset, and a sound before the
    // start is still found.
    TEST(SoundCaptureMatching, SilenceTheOutputInsertedIsTakenOutWhereverItFalls)
    {
        Signal expected(4000 * CaptureChannels);
        for (size_t f = 0; f < 4000; ++f)
            for (uint32_t k = 0; k < CaptureChannels; ++k)
                expected[f * CaptureChannels + k] =
                    float(0.5 * std::fmin(1.0, double(f + 1) / 400) * std::sin(0.05 * double(f) + 1.0 + k));
        struct Case
        {
            const char* name;
            uint64_t gapAt;      // frames of the sound before the inserted silence (0: none)
            uint64_t gapFrames;
            bool clickBefore;    // a stray sample before the sound
            bool matches;
        };
        const Case cases[] = {
            {"no gap", 0, 0, false, true},
            {"a period's gap after 8 frames, before the onset", 8, 480, false, true},
            {"a gap after the onset", 1000, 480, false, true},
            {"a click before the sound", 0, 0, true, false},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            Signal capture(1000 * CaptureChannels, 0.0f);
            if (c.clickBefore)
                capture[300 * CaptureChannels] = 0.01f;
            const size_t cut = c.gapFrames == 0 ? expected.size() : c.gapAt * CaptureChannels;
            capture.insert(capture.end(), expected.begin(), expected.begin() + cut);
            capture.insert(capture.end(), c.gapFrames * CaptureChannels, 0.0f);
            capture.insert(capture.end(), expected.begin() + cut, expected.end());
            capture.insert(capture.end(), 1000 * CaptureChannels, 0.0f);
            for (float& sample : capture)
                sample = float(std::nearbyint(double(sample) * 32768) / 32768);
            EXPECT_EQ(bool(MatchesCapture(capture, expected)), c.matches) << MatchesCapture(capture, expected).message();
        }
    }

    TEST_F(SoundPageTest, EveryCodecsSamplesReachTheDevice)
    {
        for (const SoundCase& c : SoundCases)
        {
            SCOPED_TRACE(c.name);
            const std::vector<uint8_t> file = core::test::ReadDataFile(FromCheckout(c.fixture));
            const std::vector<float> reference = ReadReference(c);
            ASSERT_FALSE(file.empty()) << c.fixture << " is missing";
            ASSERT_FALSE(reference.empty()) << c.reference << " is missing";
            const bool element = c.route == Route::Element;
            const Signal expected = element ? ThroughElement(reference, c) : ThroughDecodeAudioData(reference, c);
            const Signal capture =
                PlayAndCapture(SoundPage(element ? ElementScript : DecodeScript, element),
                               std::string(file.begin(), file.end()), c.contentType,
                               c.name);
            EXPECT_TRUE(MatchesCapture(capture, expected, c.minimumSnr));
        }
    }

    // An AudioContext graph of known samples: a two-channel buffer at the output's rate through a
    // gain of a half into the destination.
    TEST_F(SoundPageTest, AnAudioContextGraphsSamplesReachTheDevice)
    {
        const Signal capture = PlayAndCapture(SoundPage(GeneratedScript, false), "", "text/plain", "graph");
        EXPECT_TRUE(MatchesCapture(capture, GeneratedSignal()));
    }
    }
}
