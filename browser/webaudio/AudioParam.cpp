/*
 * Turns a time-sorted list of scheduled events into the parameter's value for each frame of a
 * quantum. SetValue, SetValueCurve and CancelAndHold change the list under the graph's lock, while
 * ComputeValues reads and prunes it without taking that lock itself. The methods share one index
 * convention: Upper finds the first event later than a time, so the event before that index has
 * taken effect and the one at it is still to come. ValueAt evaluates a single time in that segment
 * and FillSegment a run of frames, and the two must stay in agreement. Start values are cached in
 * the events, so an insertion has to invalidate those that follow it.
 */
#include "browser/webaudio/AudioParam.h"

#include "browser/webaudio/AudioGraph.h"

#include <cmath>

#include <emmintrin.h>

namespace browser::webaudio
{
    // Both intrinsicValue, which applies before the first event, and currentValue begin at the
    // default. A rate of 1 makes ComputeValues evaluate the events once per quantum instead of
    // once per frame.
    AudioParam::AudioParam(AudioNode* node, float defaultValue_, float minValue_, float maxValue_, uint8_t rate) noexcept
        : owner(node), defaultValue(defaultValue_), minValue(minValue_), maxValue(maxValue_), automationRate(rate),
          intrinsicValue(defaultValue_), currentValue(defaultValue_)
    {
    }

    // Time in seconds follows from the graph's frame count, so it moves only when framePosition
    // does: 24000 frames at a rate of 48000 give 0.5. Without a graph it is 0.
    double AudioParam::Now() const
    {
        const AudioGraph* graph = owner->graph.Get();
        return graph != nullptr ? static_cast<double>(graph->framePosition) / graph->sampleRate : 0.0;
    }

    // Binary search that needs events sorted by time. Because equal times count as passed, events
    // at 1, 2, 2 and 5 give index 3 for t = 2, and the last of several simultaneous events is the
    // one in effect.
    uint64_t AudioParam::Upper(double t) const noexcept
    {
        uint64_t low = 0;
        uint64_t high = events.Count();
        while (low < high)
        {
            const uint64_t middle = low + (high - low) / 2;
            if (events[middle].time <= t)
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    }

    // Interpolates linearly between the two nearest curve points; from the end of the curve
    // onwards the last point holds. Three points starting at time 1 with duration 2 give k = 0.5
    // at t = 1.5, halfway between the first two points.
    float AudioParam::CurveValueAt(const Event& event, double t) const
    {
        const core::Array<float>& curve = event.curve->values;
        const uint64_t n = curve.Count();
        if (t < event.time + event.duration)
        {
            double k = (t - event.time) * static_cast<double>(n - 1) / event.duration;
            // A negative double must not reach the unsigned conversion below, where its result
            // would be undefined.
            if (k < 0)
                k = 0;
            const uint64_t m = static_cast<uint64_t>(k);
            // If rounding brings k up to the last point there is no next point to read, so control
            // falls through to the last value.
            if (m + 1 < n)
                return static_cast<float>(curve[m] + (curve[m + 1] - curve[m]) * (k - static_cast<double>(m)));
        }
        return curve[n - 1];
    }

    // Gives the value the timeline has reached when this event's time comes, before the event
    // itself takes over. Targets decay from it, and ComputeValues uses it to replace pruned
    // history. The result is cached until InsertAt clears it.
    float AudioParam::StartValueOf(uint64_t index)
    {
        if (!events[index].startValueKnown)
        {
            // Earlier start values first, so that a long run of targets never recurses deeply.
            uint64_t k = index;
            while (k > 0 && !events[k - 1].startValueKnown)
                --k;
            for (; k <= index; ++k)
            {
                // Passing k rather than Upper of the time selects the segment that ends at event
                // k. Going forwards means that a target just before k already has its start value
                // cached, so the nested call returns at once.
                const float value = ValueAt(events[k].time, k);
                events[k].startValue = value;
                events[k].startValueKnown = true;
            }
        }
        return events[index].startValue;
    }

    // The covered range includes the start and excludes the end: a curve at time 1 with duration 2
    // covers 1 and 2.9 but not 3.
    bool AudioParam::CurveCovers(double time) const noexcept
    {
        // No event lies strictly inside a curve, so a curve covering the time starts at the time of
        // the last event at or before it.
        const uint64_t u = Upper(time);
        if (u == 0)
            return false;
        const double at = events[u - 1].time;
        // Several events can share the last time, so the walk goes back over all of them rather
        // than testing just the final one.
        for (uint64_t k = u; k-- > 0 && events[k].time == at;)
            if (events[k].type == SetValueCurveEvent && events[k].time <= time && time < events[k].time + events[k].duration)
                return true;
        return false;
    }

    // Evaluates time t in the segment between events i - 1 and i. Index 0 means that nothing has
    // started yet. The index is passed separately because StartValueOf needs the value at an
    // event's own time as seen from the segment before it.
    float AudioParam::ValueAt(double t, uint64_t i)
    {
        if (i == 0)
            return intrinsicValue;
        // A ramp shapes the time before its own event, so the upcoming event is examined before
        // the one already in effect.
        if (i < events.Count() &&
            (events[i].type == LinearRampEvent || events[i].type == ExponentialRampEvent))
        {
            const Event& previous = events[i - 1];
            double t0 = previous.time;
            float v0 = previous.value;
            if (previous.type == SetValueCurveEvent)
            {
                t0 = previous.time + previous.duration;
                if (t < t0)
                    return CurveValueAt(previous, t);
                v0 = previous.curve->values[previous.curve->values.Count() - 1];
            }
            else if (previous.type == SetTargetEvent)
                v0 = StartValueOf(i - 1);
            const Event& ramp = events[i];
            const double t1 = ramp.time;
            const float v1 = ramp.value;
            // A ramp with no length has no slope, and this return also keeps the division below
            // from dividing by zero.
            if (t1 <= t0)
                return v0;
            const double x = (t - t0) / (t1 - t0);
            if (ramp.type == LinearRampEvent)
                return static_cast<float>(v0 + (static_cast<double>(v1) - v0) * x);
            // No exponential path leaves zero or crosses it, so the start value is held until the
            // ramp's time, when the ramp's own value takes over.
            if (v0 == 0 || (v0 > 0) != (v1 > 0))
                return v0;
            // Equal steps in time multiply by equal factors: from 1 to 16, the halfway point x =
            // 0.5 gives 4.
            return static_cast<float>(v0 * std::pow(static_cast<double>(v1) / v0, x));
        }
        // With no ramp ahead, the last event that took effect decides the value. A target with a
        // zero time constant skips the decay and is simply its target value.
        const Event& previous = events[i - 1];
        if (previous.type == SetTargetEvent && previous.timeConstant != 0)
        {
            const double start = StartValueOf(i - 1);
            const double target = events[i - 1].value;
            return static_cast<float>(target + (start - target) *
                                                   std::exp(-(t - events[i - 1].time) / events[i - 1].timeConstant));
        }
        if (previous.type == SetValueCurveEvent)
            return CurveValueAt(previous, t);
        return previous.value;
    }

    // The caller must make sure that no event time falls inside the run, since the single index i
    // is used for all of its frames.
    void AudioParam::FillSegment(const double* times, uint32_t from, uint32_t to, uint64_t i, float* values)
    {
        // The same segment ValueAt(times[j], i) evaluates, for every j in [from, to). Linear ramps and
        // curves keep its exact arithmetic; exponential ramps and targets step by a constant factor
        // per frame from a value computed exactly at the run's start, so rounding cannot build up
        // beyond one run (at most one quantum).
        if (i == 0)
        {
            for (uint32_t j = from; j < to; ++j)
                values[j] = intrinsicValue;
            return;
        }
        const double rate = owner->graph->sampleRate;
        if (i < events.Count() && (events[i].type == LinearRampEvent || events[i].type == ExponentialRampEvent))
        {
            const Event& previous = events[i - 1];
            if (previous.type == SetValueCurveEvent)
            {
                // The ramp starts where the curve ends, possibly inside the run.
                for (uint32_t j = from; j < to; ++j)
                    values[j] = ValueAt(times[j], i);
                return;
            }
            const double t0 = previous.time;
            const float v0 = previous.type == SetTargetEvent ? StartValueOf(i - 1) : previous.value;
            const Event& ramp = events[i];
            const double t1 = ramp.time;
            const float v1 = ramp.value;
            // These are the cases in which ValueAt holds the start value, tested once here for the
            // whole run.
            if (t1 <= t0 || (ramp.type == ExponentialRampEvent && (v0 == 0 || (v0 > 0) != (v1 > 0))))
            {
                for (uint32_t j = from; j < to; ++j)
                    values[j] = v0;
                return;
            }
            if (ramp.type == LinearRampEvent)
            {
                const double span = static_cast<double>(v1) - v0;
                // Two frames at a time in double lanes: the same operations in the same order.
                uint32_t j = from;
                const __m128d start = _mm_set1_pd(t0);
                const __m128d length = _mm_set1_pd(t1 - t0);
                const __m128d first = _mm_set1_pd(static_cast<double>(v0));
                const __m128d rise = _mm_set1_pd(span);
                for (; j + 2 <= to; j += 2)
                {
                    const __m128d x = _mm_div_pd(_mm_sub_pd(_mm_loadu_pd(times + j), start), length);
                    _mm_storel_pi(reinterpret_cast<__m64*>(values + j),
                                  _mm_cvtpd_ps(_mm_add_pd(first, _mm_mul_pd(rise, x))));
                }
                for (; j < to; ++j)
                    values[j] = static_cast<float>(v0 + span * ((times[j] - t0) / (t1 - t0)));
                return;
            }
            const double ratio = static_cast<double>(v1) / v0;
            double value = v0 * std::pow(ratio, (times[from] - t0) / (t1 - t0));
            // One frame's share of the whole ratio: a ramp from 1 to 4 lasting two frames
            // multiplies by 2 per frame, giving 1, 2 and then 4.
            const double step = std::pow(ratio, 1.0 / (rate * (t1 - t0)));
            for (uint32_t j = from; j < to; ++j)
            {
                values[j] = static_cast<float>(value);
                value *= step;
            }
            return;
        }
        const Event& previous = events[i - 1];
        if (previous.type == SetTargetEvent && previous.timeConstant != 0)
        {
            const double start = StartValueOf(i - 1);
            const double target = events[i - 1].value;
            const double timeConstant = events[i - 1].timeConstant;
            double decay = std::exp(-(times[from] - events[i - 1].time) / timeConstant);
            // The distance to the target shrinks by this factor each frame. When the time constant
            // spans 100 frames it is exp(-0.01), about 0.99.
            const double step = std::exp(-1.0 / (rate * timeConstant));
            for (uint32_t j = from; j < to; ++j)
            {
                values[j] = static_cast<float>(target + (start - target) * decay);
                decay *= step;
            }
            return;
        }
        if (previous.type == SetValueCurveEvent)
        {
            FillCurve(previous, times, from, to, values);
            return;
        }
        for (uint32_t j = from; j < to; ++j)
            values[j] = previous.value;
    }

    void AudioParam::FillCurve(const Event& event, const double* times, uint32_t from, uint32_t to, float* values) const
    {
        // CurveValueAt at each frame, with the curve position of two frames found at once in double
        // lanes (the same operations in the same order) and the rest per frame.
        const core::Array<float>& curve = event.curve->values;
        const uint64_t n = curve.Count();
        const double end = event.time + event.duration;
        const float last = curve[n - 1];
        const __m128d start = _mm_set1_pd(event.time);
        const __m128d steps = _mm_set1_pd(static_cast<double>(n - 1));
        const __m128d duration = _mm_set1_pd(event.duration);
        double positions[2];
        for (uint32_t j = from; j < to; j += 2)
        {
            // An odd run leaves one frame at the end, which takes the scalar path so that neither
            // times nor values is accessed past the run.
            const uint32_t count = to - j < 2 ? to - j : 2;
            if (count == 2)
                _mm_storeu_pd(positions, _mm_div_pd(_mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(times + j), start), steps),
                                                    duration));
            else
                positions[0] = (times[j] - event.time) * static_cast<double>(n - 1) / event.duration;
            for (uint32_t lane = 0; lane < count; ++lane)
            {
                float value = last;
                if (times[j + lane] < end)
                {
                    const double k = positions[lane] < 0 ? 0 : positions[lane];
                    const uint64_t m = static_cast<uint64_t>(k);
                    if (m + 1 < n)
                        value = static_cast<float>(curve[m] + (curve[m + 1] - curve[m]) * (k - static_cast<double>(m)));
                }
                values[j + lane] = value;
            }
        }
    }

    // Fills values with one quantum and returns true only if all of them are equal. False is
    // merely cautious: a parameter of rate 1 with connected input also returns false, although
    // each frame gets the same sum.
    bool AudioParam::ComputeValues(uint64_t framePosition, float* values)
    {
        const double rate = owner->graph->sampleRate;
        const double t = static_cast<double>(framePosition) / rate;

        bool constant;
        if (!connections.IsEmpty())
            constant = false;
        else if (events.IsEmpty() || automationRate == 1)
            constant = true;
        else
        {
            // An event due before the next quantum's first frame breaks constancy, and so does an
            // upcoming ramp however far off, because it is already moving the value. An event
            // exactly at that next frame does not matter yet.
            const uint64_t u = Upper(t);
            if (u < events.Count() &&
                (static_cast<double>(framePosition + QuantumFrames) / rate > events[u].time ||
                 events[u].type == LinearRampEvent || events[u].type == ExponentialRampEvent))
                constant = false;
            else if (u == 0)
                constant = true;
            else
            {
                const Event& previous = events[u - 1];
                if (previous.type == SetTargetEvent)
                    constant = previous.timeConstant == 0;
                else if (previous.type == SetValueCurveEvent)
                    constant = t >= previous.time + previous.duration;
                else
                    constant = true;
            }
        }

        if (!events.IsEmpty())
        {
            const uint64_t u = Upper(t);
            // Keeps the event in effect and drops those before it, so passed events do not pile
            // up. With events at 1, 2 and 5 and t = 3, only the one at 1 goes.
            if (u > 1)
            {
                // Must come before the erase, since it may read the events about to go. The kept
                // event becomes index 0, where ValueAt returns intrinsicValue, so its start value
                // still comes out the same if the cache is cleared later.
                intrinsicValue = StartValueOf(u - 1);
                EraseEvents(0, u - 1);
            }
        }

        // Pruning has shifted the indices, so the position is searched again.
        uint64_t u = Upper(t);
        const float first = ValueAt(t, u);
        // Stored before connected input is added and before clamping, so it reflects the events
        // alone.
        currentValue = first;
        if (constant || automationRate == 1)
            for (uint32_t j = 0; j < QuantumFrames; ++j)
                values[j] = first;
        else
        {
            const double* times = owner->graph->QuantumTimes(framePosition);
            values[0] = first;
            // Runs of frames between event times take their segment's closed form.
            for (uint32_t j = 1; j < QuantumFrames;)
            {
                // Steps past every event that has arrived by this frame, including several that
                // fall between two frames.
                while (u < events.Count() && events[u].time <= times[j])
                    ++u;
                // The run grows until the next event's time is reached. That frame opens a new run
                // with a higher index.
                uint32_t end = j + 1;
                if (u < events.Count())
                    while (end < QuantumFrames && !(events[u].time <= times[end]))
                        ++end;
                else
                    end = QuantumFrames;
                FillSegment(times, j, end, u, values);
                j = end;
            }
        }

        bool addedInput = false;
        if (!connections.IsEmpty() && !inputBus.silent && inputBus.channelCount != 0)
        {
            const float* in = inputBus.Channel(0);
            // A parameter of rate 1 takes only the input's first sample for the whole quantum.
            for (uint32_t j = 0; j < QuantumFrames; ++j)
                values[j] += automationRate == 1 ? in[0] : in[j];
            addedInput = true;
        }
        // Four frames at a time: NaN (unordered with itself) becomes the default, then
        // max(minimum, v) and min(maximum, v) give v < minimum ? minimum : v and
        // v > maximum ? maximum : v exactly, signed zeros included (each returns v when equal).
        const __m128 fallback = _mm_set1_ps(defaultValue);
        const __m128 lowest = _mm_set1_ps(minValue);
        const __m128 highest = _mm_set1_ps(maxValue);
        // QuantumFrames has to be a multiple of four, or the last load and store would pass the
        // end of values.
        for (uint32_t j = 0; j < QuantumFrames; j += 4)
        {
            __m128 v = _mm_loadu_ps(values + j);
            const __m128 ordered = _mm_cmpord_ps(v, v);
            v = _mm_or_ps(_mm_and_ps(ordered, v), _mm_andnot_ps(ordered, fallback));
            v = _mm_min_ps(highest, _mm_max_ps(lowest, v));
            _mm_storeu_ps(values + j, v);
        }
        return constant || (automationRate == 1 && !addedInput);
    }

    // A new event goes after those with the same time, which keeps the order of the calls. Start
    // values depend on earlier events, so the caches from the new event onwards are cleared while
    // those before it stay valid.
    void AudioParam::InsertAt(Event event)
    {
        const uint64_t at = Upper(event.time);
        events.Insert(at, std::move(event));
        for (uint64_t i = at; i < events.Count(); ++i)
            events[i].startValueKnown = false;
    }

    // SetValue calls this with the graph's lock held, and SRW locks are not recursive, so it must
    // not take the lock itself. Times in the past are moved up to now.
    uint8_t AudioParam::InsertEvent(uint8_t type, float value, double time, double timeConstant)
    {
        const double now = Now();
        if (time < now)
            time = now;
        if (CurveCovers(time))
            return OverlapsCurve;
        if (type == LinearRampEvent || type == ExponentialRampEvent)
        {
            const uint64_t i = Upper(time);
            // A ramp needs a starting point. With nothing before it, one is made from the current
            // value at the present time, so the ramp starts now instead of jumping at its end.
            if (i == 0)
            {
                Event start;
                start.time = now;
                start.value = currentValue;
                InsertAt(std::move(start));
            }
            else if (events[i - 1].type == SetTargetEvent)
            {
                // The target has not begun to decay, so it is replaced by a fixed value at the
                // same time and the ramp starts from there. The start value and time are read
                // first because the erase removes the event holding them.
                if (now <= events[i - 1].time)
                {
                    const float held = StartValueOf(i - 1);
                    const double heldTime = events[i - 1].time;
                    EraseEvents(i - 1, 1);
                    Event set;
                    set.time = heldTime;
                    set.value = held;
                    InsertAt(std::move(set));
                }
                else
                {
                    // The target is already decaying, so its value at this moment is pinned and
                    // the ramp takes over from now.
                    Event set;
                    set.time = now;
                    set.value = ValueAt(now, Upper(now));
                    InsertAt(std::move(set));
                }
            }
        }
        Event event;
        event.type = type;
        event.time = time;
        event.value = value;
        event.timeConstant = timeConstant;
        InsertAt(std::move(event));
        return Done;
    }

    uint8_t AudioParam::SetValue(float value)
    {
        // One guard spans both the value and the event, so another holder of the lock cannot see
        // the first without the second.
        core::SRWLockGuard guard(owner->graph->lock);
        currentValue = value;
        return InsertEvent(SetValueEvent, value, Now(), 0);
    }

    // Rejects bad arguments before taking the lock. A start in the past moves to now with the
    // duration unchanged: start 1 and duration 2 at time 3 run from 3 to 5.
    uint8_t AudioParam::SetValueCurve(core::RCPtr<AudioParamCurve> curve, double startTime, double duration)
    {
        if (!curve || curve->values.Count() < 2)
            return CurveTooShort;
        // Written as negated comparisons so that NaN is rejected too.
        if (!(startTime >= 0) || !(duration > 0))
            return BadTime;
        core::SRWLockGuard guard(owner->graph->lock);
        const double now = Now();
        if (startTime < now)
            startTime = now;
        if (CurveCovers(startTime))
            return OverlapsCurve;
        const uint64_t after = Upper(startTime);
        // The check above finds a curve already running at the start; this one finds the first
        // event after the start that falls before the end. An event exactly at the end is
        // accepted.
        if (after < events.Count() && events[after].time < startTime + duration)
            return OverlapsCurve;
        // Read now because curve is moved into the event below.
        const float last = curve->values[curve->values.Count() - 1];
        Event event;
        event.type = SetValueCurveEvent;
        event.time = startTime;
        event.duration = duration;
        event.curve = std::move(curve);
        InsertAt(std::move(event));
        // A fixed value at the curve's end gives later ramps an ordinary event to start from, even
        // after the curve itself has been pruned.
        Event hold;
        hold.time = startTime + duration;
        hold.value = last;
        InsertAt(std::move(hold));
        return Done;
    }

    // Returns true when the time is negative or NaN, and false once the cancellation is done.
    // Events exactly at the given time are kept.
    bool AudioParam::CancelAndHold(double time)
    {
        if (!(time >= 0))
            return true;
        core::SRWLockGuard guard(owner->graph->lock);
        const double now = Now();
        if (time < now)
            time = now;
        const uint64_t u = Upper(time);
        // Taken before anything is erased, because the value may depend on a ramp that is about to
        // be cut.
        const float v = ValueAt(time, u);
        if (u < events.Count() && u > 0 &&
            (events[u].type == LinearRampEvent || events[u].type == ExponentialRampEvent))
        {
            // The ramp is shortened to end here on its own path. A linear ramp from 0 at time 0 to
            // 1 at time 10, cancelled at 4, becomes a ramp to 0.4 at time 4.
            events[u].time = time;
            events[u].value = v;
            events[u].startValueKnown = false;
            EraseEvents(u + 1, events.Count() - (u + 1));
            return false;
        }
        EraseEvents(u, events.Count() - u);
        // A target or curve would go on changing after this time, so a fixed value is added to
        // stop it. Other events already hold their value.
        if (u > 0 && (events[u - 1].type == SetTargetEvent || events[u - 1].type == SetValueCurveEvent))
        {
            Event hold;
            hold.time = time;
            hold.value = v;
            InsertAt(std::move(hold));
        }
        if (events.IsEmpty())
            intrinsicValue = v;
        return false;
    }

    // Out-of-range requests are trimmed, so callers may pass an index just past the end. Cached
    // start values move along with their events, which pruning relies on.
    void AudioParam::EraseEvents(uint64_t first, uint64_t count)
    {
        if (first >= events.Count())
            return;
        // Comparing with the remaining count avoids computing first + count, which could wrap
        // around for a large count.
        if (count > events.Count() - first)
            count = events.Count() - first;
        for (uint64_t i = first + count; i < events.Count(); ++i)
            events[i - count] = std::move(events[i]);
        events.Resize(events.Count() - count);
    }
}
