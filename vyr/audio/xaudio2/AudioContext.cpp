#include "vyr/audio/xaudio2/AudioContext.h"

#include "vyr/audio/AudioException.h"

#include "core/Array.h"
#include "core/Exception.h"
#include "core/Format.h"
#include "core/HashMap.h"
#include "core/Lock.h"
#include "core/Log.h"
#include "core/Platform.h"
#include "core/SystemError.h"
#include "core/Thread.h"
#include "core/Windows.h"

#include <mmdeviceapi.h>
#include <xaudio2.h>

#include <cstring>

namespace vyr::audio::xaudio2
{
    namespace
    {
        // The version the engine is asked for when the library can be told one.
        constexpr DWORD XAudio2Version = 0x0A000010;

        constexpr uint32_t MinSampleRate = 1000;
        constexpr uint32_t MaxSampleRate = 200000;
        constexpr uint32_t MaxChannels = 64;

        using CreateWithVersionInfoFunction = HRESULT(WINAPI*)(IXAudio2**, UINT32, XAUDIO2_PROCESSOR, DWORD);
        using CreateFunction = HRESULT(WINAPI*)(IXAudio2**, UINT32, XAUDIO2_PROCESSOR);
        using AvSetMmThreadCharacteristicsFunction = HANDLE(WINAPI*)(LPCWSTR, LPDWORD);

        // The library and its entry points, looked up once per process and
        // kept (never freed) for every later context.
        struct XAudio2Library
        {
            HMODULE module = nullptr;
            DWORD loadError = 0;
            CreateWithVersionInfoFunction createWithVersionInfo = nullptr;
            CreateFunction create = nullptr;
        };

        const XAudio2Library& GetXAudio2Library() noexcept
        {
            static const XAudio2Library library = []() noexcept {
                XAudio2Library result;
                result.module = LoadLibraryExW(L"xaudio2_9.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
                if (result.module == nullptr)
                {
                    result.loadError = GetLastError();
                    return result;
                }
                result.createWithVersionInfo = reinterpret_cast<CreateWithVersionInfoFunction>(
                    reinterpret_cast<void*>(GetProcAddress(result.module, "XAudio2CreateWithVersionInfo")));
                if (result.createWithVersionInfo == nullptr)
                    result.create = reinterpret_cast<CreateFunction>(
                        reinterpret_cast<void*>(GetProcAddress(result.module, "XAudio2Create")));
                return result;
            }();
            return library;
        }

        // avrt is taken by name as well: the multimedia class scheduler is
        // only a request, and the library is not among those linked.
        AvSetMmThreadCharacteristicsFunction GetAvSetMmThreadCharacteristics() noexcept
        {
            static const AvSetMmThreadCharacteristicsFunction function = []() noexcept {
                HMODULE module = LoadLibraryExW(L"avrt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
                if (module == nullptr)
                    return AvSetMmThreadCharacteristicsFunction(nullptr);
                return reinterpret_cast<AvSetMmThreadCharacteristicsFunction>(
                    reinterpret_cast<void*>(GetProcAddress(module, "AvSetMmThreadCharacteristicsW")));
            }();
            return function;
        }

        // Logs the failure of a set-up step with its detail and raises the
        // step's exception, whose message is the head alone.
        [[noreturn]] void FailStep(core::StringView head, core::StringView detail)
        {
            CORE_LOG_ERROR(core::FormatToString("{0}: {1}", head, detail));
            throw AudioException(head);
        }

        // Holds the context's lock exclusively; may let go of it for a while.
        class LockHold
        {
        public:
            explicit LockHold(SRWLOCK* lock) noexcept : m_lock(lock) { AcquireSRWLockExclusive(m_lock); }
            LockHold(const LockHold&) = delete;
            LockHold& operator=(const LockHold&) = delete;
            ~LockHold()
            {
                if (m_held)
                    ReleaseSRWLockExclusive(m_lock);
            }
            void Release() noexcept
            {
                m_held = false;
                ReleaseSRWLockExclusive(m_lock);
            }
            void Acquire() noexcept
            {
                AcquireSRWLockExclusive(m_lock);
                m_held = true;
            }

        private:
            SRWLOCK* m_lock;
            bool m_held = true;
        };

        struct OutputBuffer
        {
            uint32_t index = 0;
            core::Array<int16_t> samples;
        };
    }

    namespace detail
    {
        void ConvertToInt16(const float* samples, int16_t* out, uint64_t count) noexcept
        {
            for (uint64_t i = 0; i < count; ++i)
            {
                float sample = samples[i];
                // Clamped first: a sum past full scale saturates instead of
                // wrapping to the opposite sign. NaN (no comparison holds) is silence.
                if (sample > 1.0f)
                    sample = 1.0f;
                else if (sample < -1.0f)
                    sample = -1.0f;
                else if (!(sample == sample))
                    sample = 0.0f;
                out[i] = static_cast<int16_t>(static_cast<int32_t>(32767.0 * static_cast<double>(sample)));
            }
        }

        SubmitStep NextSubmitStep(uint32_t filled, uint32_t queued) noexcept
        {
            if (filled == 0)
                return SubmitStep::WakeMixerAndWait;
            // Play starts, and resumes after the queue ran dry, only with a
            // few buffers in hand, so one late mix does not starve it at once.
            if (queued == 0 && filled < AudioContext::PrimingBuffers)
                return SubmitStep::WakeMixerAndWait;
            if (queued >= AudioContext::MaxQueuedBuffers)
                return SubmitStep::Wait;
            return SubmitStep::Submit;
        }

        bool HasDefaultAudioEndpoint(int32_t* result) noexcept
        {
            IMMDeviceEnumerator* enumerator = nullptr;
            HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER,
                                          __uuidof(IMMDeviceEnumerator), reinterpret_cast<void**>(&enumerator));
            if (FAILED(hr))
            {
                *result = hr;
                return false;
            }
            IMMDevice* device = nullptr;
            // The role XAudio2 opens its default device for.
            hr = enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device);
            enumerator->Release();
            *result = hr;
            if (FAILED(hr) || device == nullptr)
                return false;
            device->Release();
            return true;
        }
    }

    class AudioContext::Impl final : public IXAudio2VoiceCallback
    {
    public:
        Impl(const CreateParams& params, OutputDevice device)
            : channels(params.channels), sampleRate(params.sampleRate), bitsPerSample(params.bitsPerSample),
              device(device)
        {
            const uint64_t samplesPerBuffer = uint64_t(FramesPerBuffer) * channels;
            for (uint32_t i = 0; i < BufferCount; ++i)
            {
                buffers[i].index = i;
                buffers[i].samples.Resize(samplesPerBuffer);
            }
            InitializeSRWLock(&lock);
            InitializeConditionVariable(&mixerCondition);
            InitializeConditionVariable(&submitterCondition);
            InitializeConditionVariable(&stateCondition);
            mix.Resize(samplesPerBuffer);
        }

        Impl(const Impl&) = delete;
        Impl& operator=(const Impl&) = delete;

        ~Impl() = default;

        void StartThreads()
        {
            xaudio2Thread = core::MakePtr<core::Thread>([this]() { XAudio2ThreadMain(); });
            xaudio2Thread->SetName("Audio XAudio2 Thread");
            mixerThread = core::MakePtr<core::Thread>([this]() { MixerThreadMain(); });
            mixerThread->SetName("Audio Mixer Thread");
        }

        // Stops both threads, waits for them and closes the device. Safe to
        // call with either thread not started.
        void Shutdown() noexcept
        {
            {
                core::SRWLockGuard guard(&lock);
                __atomic_fetch_or(&stop, uint8_t(1), __ATOMIC_SEQ_CST);
                WakeConditionVariable(&mixerCondition);
                WakeAllConditionVariable(&submitterCondition);
                WakeAllConditionVariable(&stateCondition);
            }
            mixerThread.Reset();
            xaudio2Thread.Reset();
            // The voice goes before the buffers it may still be reading: this
            // waits for the engine to leave its callbacks and stop playing.
            if (sourceVoice != nullptr)
            {
                sourceVoice->DestroyVoice();
                sourceVoice = nullptr;
            }
            if (engine != nullptr)
            {
                engine->Release();
                engine = nullptr;
            }
        }

        bool Stopping() const noexcept { return __atomic_load_n(&stop, __ATOMIC_SEQ_CST) != 0; }

        void SetState(OutputState newState) noexcept
        {
            state = newState;
            WakeAllConditionVariable(&stateCondition);
        }

        // --- XAudio2 thread

        void XAudio2ThreadMain() noexcept
        {
            try
            {
                core::String reason;
                bool open = false;
                try
                {
                    open = OpenOutput(&reason);
                }
                catch (const core::Exception&)
                {
                    // The failing step has logged what went wrong.
                    reason = "the output could not be set up";
                }
                if (open)
                {
                    SubmitLoop();
                    return;
                }
                CORE_LOG_WARNING(core::FormatToString(
                    "XAudio2: no audio output ({0}); the sources are pulled on the system clock and not heard",
                    reason));
                RunSilentClock();
            }
            catch (...)
            {
                // Only a failure to log can land here; the thread ends and the
                // destructor still joins it.
            }
        }

        // Opens the device; false (with the reason) when there is none to
        // open. A failing step logs an error and raises AudioException.
        bool OpenOutput(core::String* reason)
        {
            // The multimedia class scheduler keeps the submitting thread on
            // time under load.
            DWORD taskIndex = 0;
            const AvSetMmThreadCharacteristicsFunction avSet = GetAvSetMmThreadCharacteristics();
            if (avSet == nullptr)
                FailStep("XAudio2: AvSetMmThreadCharacteristics failed", "avrt.dll or its entry point is missing");
            if (avSet(L"Audio", &taskIndex) == nullptr)
                FailStep("XAudio2: AvSetMmThreadCharacteristics failed", core::ErrorNames::Win32(GetLastError()));

            HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            if (FAILED(hr))
                FailStep("XAudio2: CoInitializeEx failed", core::ErrorNames::HResultText(hr).View());

            // Without a default endpoint there is nothing to play on, and
            // Wine's XAudio2 crashes in CreateMasteringVoice: ask first.
            if (device == OutputDevice::None)
            {
                *reason = "no output device was asked for";
                return false;
            }
            int32_t endpointResult = 0;
            if (!detail::HasDefaultAudioEndpoint(&endpointResult))
            {
                *reason = core::FormatToString("no default audio endpoint: {0}",
                                               core::ErrorNames::HResultText(endpointResult));
                return false;
            }

            const XAudio2Library& library = GetXAudio2Library();
            if (library.module == nullptr)
                FailStep("XAudio2: XAudio2Create failed",
                         core::FormatToString("xaudio2_9.dll could not be loaded: {0}",
                                              core::ErrorNames::Win32(library.loadError))
                             .View());
            if (library.createWithVersionInfo != nullptr)
                hr = library.createWithVersionInfo(&engine, 0, XAUDIO2_DEFAULT_PROCESSOR, XAudio2Version);
            else if (library.create != nullptr)
                hr = library.create(&engine, 0, XAUDIO2_DEFAULT_PROCESSOR);
            else
                FailStep("XAudio2: XAudio2Create failed", "xaudio2_9.dll has no XAudio2Create");
            if (FAILED(hr) || engine == nullptr)
            {
                engine = nullptr;
                FailStep("XAudio2: XAudio2Create failed", core::ErrorNames::HResultText(hr).View());
            }

            IXAudio2MasteringVoice* masteringVoice = nullptr;
            hr = engine->CreateMasteringVoice(&masteringVoice, channels, sampleRate, 0, nullptr, nullptr,
                                              AudioCategory_GameEffects);
            if (FAILED(hr))
            {
                CORE_LOG_ERROR(core::FormatToString("XAudio2: CreateMasteringVoice failed: {0}",
                                                    core::ErrorNames::HResult(hr)));
                throw AudioException("XAudio2: CreateMasteringVoice failed");
            }

            WAVEFORMATEX format;
            std::memset(&format, 0, sizeof(format));
            format.wFormatTag = WAVE_FORMAT_PCM;
            format.nChannels = static_cast<WORD>(channels);
            format.nSamplesPerSec = sampleRate;
            format.wBitsPerSample = static_cast<WORD>(bitsPerSample);
            format.nBlockAlign = static_cast<WORD>(channels * bitsPerSample / 8);
            format.nAvgBytesPerSec = sampleRate * channels * bitsPerSample / 8;
            hr = engine->CreateSourceVoice(&sourceVoice, &format, XAUDIO2_VOICE_NOPITCH | XAUDIO2_VOICE_NOSRC, 2.0f,
                                           this, nullptr, nullptr);
            if (FAILED(hr))
            {
                sourceVoice = nullptr;
                CORE_LOG_ERROR(core::FormatToString("XAudio2: CreateSourceVoice failed: {0}",
                                                    core::ErrorNames::HResult(hr)));
                throw AudioException("XAudio2: CreateSourceVoice failed");
            }

            hr = sourceVoice->Start(0, XAUDIO2_COMMIT_NOW);
            if (FAILED(hr))
                FailStep("XAudio2: source voice start failed", core::ErrorNames::HResult(hr));
            sourceVoice->FlushSourceBuffers();

            // Whatever the mixer made before the voice existed is dropped.
            core::SRWLockGuard guard(&lock);
            for (OutputBuffer& buffer : buffers)
                std::memset(buffer.samples.Data(), 0, buffer.samples.Count() * sizeof(int16_t));
            fillIndex = 0;
            submitIndex = 0;
            filledCount = 0;
            queuedCount = 0;
            WakeConditionVariable(&mixerCondition);
            SetState(OutputState::Playing);
            return true;
        }

        void SubmitLoop()
        {
            LockHold guard(&lock);
            bool submitFailed = false;
            while (!Stopping())
            {
                switch (detail::NextSubmitStep(filledCount, queuedCount))
                {
                case detail::SubmitStep::WakeMixerAndWait:
                    WakeConditionVariable(&mixerCondition);
                    SleepConditionVariableSRW(&submitterCondition, &lock, INFINITE, 0);
                    break;
                case detail::SubmitStep::Wait:
                    SleepConditionVariableSRW(&submitterCondition, &lock, INFINITE, 0);
                    break;
                case detail::SubmitStep::Submit:
                {
                    // The buffer counts as queued before the voice has it, so
                    // that its end can never be reported to a count that does
                    // not hold it yet, and the mixer leaves it alone.
                    OutputBuffer& buffer = buffers[submitIndex];
                    submitIndex = (submitIndex + 1) % BufferCount;
                    --filledCount;
                    ++queuedCount;
                    // The voice is called without the lock: the engine holds
                    // its own lock while it reports a buffer's end, and that
                    // report takes ours.
                    guard.Release();
                    XAUDIO2_BUFFER submission;
                    std::memset(&submission, 0, sizeof(submission));
                    submission.AudioBytes = static_cast<UINT32>(buffer.samples.Count() * sizeof(int16_t));
                    submission.pAudioData = reinterpret_cast<const BYTE*>(buffer.samples.Data());
                    submission.pContext = &buffer;
                    const HRESULT hr = sourceVoice->SubmitSourceBuffer(&submission, nullptr);
                    guard.Acquire();
                    if (SUCCEEDED(hr))
                    {
                        ++statistics.submitted;
                        if (queuedCount > statistics.maxQueued)
                            statistics.maxQueued = queuedCount;
                        submitFailed = false;
                    }
                    else
                    {
                        // The voice will never report this buffer's end: it is
                        // dropped. One line per run of failures.
                        --queuedCount;
                        ++statistics.discarded;
                        if (!submitFailed)
                            CORE_LOG_ERROR(core::FormatToString("XAudio2: SubmitSourceBuffer failed: {0}",
                                                                core::ErrorNames::HResult(hr)));
                        submitFailed = true;
                    }
                    WakeConditionVariable(&mixerCondition);
                    break;
                }
                }
            }
        }

        // Without a device the mixed buffers are taken one per buffer's
        // duration of the system clock and thrown away, so the sources are
        // pulled at the rate a device would pull them.
        void RunSilentClock()
        {
            const uint64_t frequency = core::Clock::Frequency;
            // Counter ticks at which buffer n (from 1) is due, counted from start.
            auto dueAfter = [&](uint64_t n) {
                return static_cast<uint64_t>((static_cast<unsigned __int128>(n) * FramesPerBuffer * frequency) /
                                             sampleRate);
            };
            const uint64_t ringTicks = dueAfter(BufferCount);
            core::SRWLockGuard guard(&lock);
            SetState(OutputState::Silent);
            uint64_t start = core::Clock::Now();
            uint64_t taken = 0;
            while (!Stopping())
            {
                const uint64_t now = core::Clock::Now();
                const uint64_t deadline = start + dueAfter(taken + 1);
                if (now < deadline)
                {
                    const uint64_t waitMilliseconds = ((deadline - now) * 1000 + frequency - 1) / frequency;
                    SleepConditionVariableSRW(&submitterCondition, &lock,
                                              static_cast<DWORD>(waitMilliseconds < 1 ? 1 : waitMilliseconds), 0);
                    continue;
                }
                if (filledCount > 0)
                {
                    submitIndex = (submitIndex + 1) % BufferCount;
                    --filledCount;
                    ++statistics.discarded;
                    WakeConditionVariable(&mixerCondition);
                }
                ++taken;
                // After a stall longer than the ring (a suspended process, a
                // source that blocked) the clock starts afresh instead of
                // racing to catch up.
                if (now - deadline > ringTicks)
                {
                    start = now;
                    taken = 0;
                }
            }
        }

        // --- mixer thread

        void MixerThreadMain() noexcept
        {
            try
            {
                MixLoop();
            }
            catch (const core::Exception& exception)
            {
                try
                {
                    CORE_LOG_ERROR(core::FormatToString("Audio mixer stopped: {0}", exception.Text()));
                }
                catch (...)
                {
                }
            }
            catch (...)
            {
                try
                {
                    CORE_LOG_ERROR("Audio mixer stopped: a source raised an unknown exception");
                }
                catch (...)
                {
                }
            }
        }

        void MixLoop()
        {
            core::SRWLockGuard guard(&lock);
            while (!Stopping())
            {
                if (filledCount + queuedCount >= BufferCount)
                {
                    SleepConditionVariableSRW(&mixerCondition, &lock, INFINITE, 0);
                    continue;
                }
                std::memset(mix.Data(), 0, mix.Count() * sizeof(float));
                for (const auto& node : sources)
                    reinterpret_cast<ISource*>(static_cast<uintptr_t>(node.key))
                        ->Pull(mix.Data(), FramesPerBuffer, channels);
                detail::ConvertToInt16(mix.Data(), buffers[fillIndex].samples.Data(), mix.Count());
                ++filledCount;
                ++statistics.mixed;
                fillIndex = (fillIndex + 1) % BufferCount;
                WakeConditionVariable(&submitterCondition);
            }
        }

        // --- the voice's callbacks, on the engine's own thread

        void STDMETHODCALLTYPE OnVoiceProcessingPassStart(UINT32) noexcept override {}
        void STDMETHODCALLTYPE OnVoiceProcessingPassEnd() noexcept override {}
        void STDMETHODCALLTYPE OnStreamEnd() noexcept override {}
        void STDMETHODCALLTYPE OnBufferStart(void*) noexcept override {}
        void STDMETHODCALLTYPE OnLoopEnd(void*) noexcept override {}

        void STDMETHODCALLTYPE OnBufferEnd(void*) noexcept override
        {
            core::SRWLockGuard guard(&lock);
            if (queuedCount == 0)
                return;
            --queuedCount;
            ++statistics.played;
            // The queue also drains when the context is being destroyed; that
            // is no underrun.
            if (queuedCount == 0 && !Stopping())
            {
                ++statistics.underruns;
                try
                {
                    CORE_LOG_WARNING("XAudio2: audio underrun");
                }
                catch (...)
                {
                }
            }
            WakeConditionVariable(&mixerCondition);
            WakeConditionVariable(&submitterCondition);
        }

        void STDMETHODCALLTYPE OnVoiceError(void*, HRESULT error) noexcept override
        {
            try
            {
                CORE_LOG_ERROR(core::FormatToString("XAudio2: voice error {0}", static_cast<int32_t>(error)));
            }
            catch (...)
            {
            }
        }

        core::Ptr<core::Thread> xaudio2Thread;
        core::Ptr<core::Thread> mixerThread;
        uint8_t stop = 0;
        IXAudio2* engine = nullptr;
        IXAudio2SourceVoice* sourceVoice = nullptr;
        uint32_t channels;
        uint32_t sampleRate;
        uint32_t bitsPerSample;
        OutputBuffer buffers[BufferCount];
        uint32_t fillIndex = 0;
        uint32_t submitIndex = 0;
        uint32_t filledCount = 0;
        uint32_t queuedCount = 0;
        core::HashSet<uint64_t> sources;
        core::Array<float> mix;
        SRWLOCK lock;
        CONDITION_VARIABLE mixerCondition;
        CONDITION_VARIABLE submitterCondition;
        CONDITION_VARIABLE stateCondition;
        OutputState state = OutputState::Starting;
        OutputDevice device;
        Statistics statistics;
    };

    AudioContext::AudioContext(const CreateParams* params, OutputDevice device) : m_impl(nullptr)
    {
        if (params == nullptr)
            throw core::InvalidArgument("the audio output needs its parameters");
        // The buffers are 16-bit samples, and XAudio2's limits bound the rest.
        if (params->bitsPerSample != 16)
            throw core::InvalidArgument("the audio output writes 16-bit samples only");
        if (params->channels == 0 || params->channels > MaxChannels)
            throw core::InvalidArgument("the audio output takes 1 to 64 channels");
        if (params->sampleRate < MinSampleRate || params->sampleRate > MaxSampleRate)
            throw core::InvalidArgument("the audio output takes 1000 to 200000 frames per second");

        Impl* impl = new Impl(*params, device);
        try
        {
            impl->StartThreads();
        }
        catch (...)
        {
            impl->Shutdown();
            delete impl;
            throw;
        }
        m_impl = impl;
    }

    AudioContext::~AudioContext()
    {
        m_impl->Shutdown();
        delete m_impl;
    }

    void AudioContext::AddSource(ISource* source)
    {
        if (source == nullptr)
            throw core::InvalidArgument("a null audio source cannot be added");
        core::SRWLockGuard guard(&m_impl->lock);
        m_impl->sources.Insert(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(source)));
    }

    void AudioContext::RemoveSource(ISource* source)
    {
        core::SRWLockGuard guard(&m_impl->lock);
        m_impl->sources.Remove(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(source)));
    }

    uint32_t AudioContext::LatencyFrames() const { return BufferCount * FramesPerBuffer; }

    OutputState AudioContext::GetOutputState() const
    {
        core::SRWLockGuard guard(&m_impl->lock);
        return m_impl->state;
    }

    OutputState AudioContext::WaitForOutputState(uint32_t timeoutMilliseconds) const
    {
        const uint64_t deadline = GetTickCount64() + timeoutMilliseconds;
        core::SRWLockGuard guard(&m_impl->lock);
        while (m_impl->state == OutputState::Starting && !m_impl->Stopping())
        {
            const uint64_t now = GetTickCount64();
            if (now >= deadline)
                break;
            SleepConditionVariableSRW(&m_impl->stateCondition, &m_impl->lock, static_cast<DWORD>(deadline - now), 0);
        }
        return m_impl->state;
    }

    AudioContext::Statistics AudioContext::GetStatistics() const
    {
        core::SRWLockGuard guard(&m_impl->lock);
        return m_impl->statistics;
    }
}
