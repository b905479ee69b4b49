#pragma once

// browser::webaudio::AudioParam: one automatable parameter of a node. It keeps a time-ordered list
// of automation events, turns it into the 128 values of a quantum for the node's Process, adds
// the audio other nodes connect to it and clamps the result to its range. The script side inserts
// and cancels events; rendering evaluates and prunes the list; both under the owning graph's lock
// (InsertEvent and EraseEvents expect it held, SetValue, SetValueCurve and CancelAndHold take it).
// Times are seconds on the context's clock. Insertions report their refusals by result code.

#include "browser/webaudio/AudioBus.h"

#include "core/Array.h"
#include "core/Pointer.h"

#include <cstdint>

namespace browser::webaudio
{
    class AudioNode;

    struct AudioParamCurve : core::detail::AtomicRefCountBase<AudioParamCurve>
    {
        core::Array<float> values;
    };

    class AudioParam
    {
    public:
        enum EventType : uint8_t
        {
            SetValueEvent = 0,
            LinearRampEvent = 1,
            ExponentialRampEvent = 2,
            SetTargetEvent = 3,
            SetValueCurveEvent = 4,
        };

        enum Result : uint8_t
        {
            Done = 0,
            BadTime = 1,
            OverlapsCurve = 2,
            CurveTooShort = 3,
        };

        struct Event
        {
            uint8_t type = SetValueEvent;
            // A ramp's end time; a curve's start.
            double time = 0;
            float value = 0;
            double timeConstant = 0;
            double duration = 0;
            core::RCPtr<AudioParamCurve> curve;
            bool startValueKnown = false;
            float startValue = 0;
        };

        struct Connection
        {
            core::RCPtr<AudioNode> source;
            uint32_t output = 0;
        };

        AudioParam(AudioNode* owner, float defaultValue, float minValue, float maxValue, uint8_t automationRate) noexcept;

        // The values of the quantum starting at the frame; true when all 128 are equal.
        bool ComputeValues(uint64_t framePosition, float* values);
        // The value at time t, with i = the number of events at or before t.
        float ValueAt(double t, uint64_t i);
        float CurveValueAt(const Event& event, double t) const;
        // The graph's lock is held by the caller.
        uint8_t InsertEvent(uint8_t type, float value, double time, double timeConstant);
        uint8_t SetValue(float value);
        uint8_t SetValueCurve(core::RCPtr<AudioParamCurve> curve, double startTime, double duration);
        // True when the time was rejected.
        bool CancelAndHold(double time);
        void EraseEvents(uint64_t first, uint64_t count);
        uint8_t AutomationRate() const noexcept { return automationRate; }
        // Events whose time is at or before t.
        uint64_t Upper(double t) const noexcept;

        AudioNode* owner;
        float defaultValue;
        float minValue;
        float maxValue;
        // 0 a-rate, 1 k-rate.
        uint8_t automationRate;
        float intrinsicValue;
        float currentValue;
        core::Array<Event> events;
        core::Array<Connection> connections;
        AudioBus inputBus;

    private:
        float StartValueOf(uint64_t index);
        // values[from..to) for frames whose times all have i events at or before them.
        void FillSegment(const double* times, uint32_t from, uint32_t to, uint64_t i, float* values);
        void FillCurve(const Event& event, const double* times, uint32_t from, uint32_t to, float* values) const;
        bool CurveCovers(double time) const noexcept;
        void InsertAt(Event event);
        double Now() const;
    };
}
