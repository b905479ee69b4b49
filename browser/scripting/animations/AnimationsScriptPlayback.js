
// ---- the clock
const CLOCK_STEP = 0.1;
const MOST_EARLY_WAIT = 1;
let s_FrameTime = null;
let s_ForgettingFrameTime = false;
const s_Associated = [];
let s_NextSequence = 1;
let s_UpdateTimer = null;
let s_UpdateDue = Infinity;
let s_PendingEvents = [];
let s_EventsTimer = null;

function Now() { return ReflectApply(performanceNow, performanceObject, []); }
function SetTimer(step, delay) { return ReflectApply(setTimeoutFunction, globalObject, [step, delay]); }
function ClearTimer(handle) { ReflectApply(clearTimeoutFunction, globalObject, [handle]); }
// Tells the engine when the update is due, so that an animation frame near that time brings it.
function TellUpdateDue(due) {
  if (typeof nativeUpdateDue === 'function')
    ReflectApply(nativeUpdateDue, internals, [due]);
}

function ForgetFrameTimeLater() {
  if (s_ForgettingFrameTime)
    return;
  s_ForgettingFrameTime = true;
  SetTimer(() => { s_FrameTime = null; s_ForgettingFrameTime = false; }, 0);
}
function FrameTime() {
  if (s_FrameTime === null) {
    s_FrameTime = Now();
    ForgetFrameTimeLater();
  }
  return s_FrameTime;
}

// ---- timelines
function TimelineCurrentTime(timeline) {
  if (timeline === null)
    return null;
  const record = SlotsOf(TIMELINES, timeline);
  const document = record.document;
  if (document === null || document !== globalObject.document)
    return null;
  if (ReflectApply(documentDefaultView, document, []) === null)
    return null;
  return FrameTime() - record.origin_time;
}
function IsTimelineActive(timeline) { return TimelineCurrentTime(timeline) !== null; }
function NewTimelineObject(document, origin) {
  const timeline = ObjectCreate(DocumentTimeline.prototype);
  SetSlots(TIMELINES, timeline, { document: document, origin_time: origin });
  return timeline;
}
function DocumentTimelineOf(document) {
  const known = ReflectApply(weakMapGet, DOCUMENT_TIMELINES, [document]);
  if (known !== undefined)
    return known;
  const timeline = NewTimelineObject(document, 0);
  ReflectApply(weakMapSet, DOCUMENT_TIMELINES, [document, timeline]);
  return timeline;
}

class AnimationTimeline {
  constructor() { throw new TypeErrorCtor('Illegal constructor'); }
  get currentTime() {
    ThisSlots(TIMELINES, this, 'AnimationTimeline');
    return TimelineCurrentTime(this);
  }
  get duration() {
    ThisSlots(TIMELINES, this, 'AnimationTimeline');
    return null;
  }
}

class DocumentTimeline extends AnimationTimeline {
  constructor() {
    const options = ConvertDictionary(arguments[0], 'The options');
    const originValue = DictionaryMember(options, 'originTime');
    const origin = originValue === undefined ? 0 : ConvertDouble(originValue, 'originTime');
    const timeline = ObjectCreate(new.target.prototype);
    SetSlots(TIMELINES, timeline, { document: globalObject.document, origin_time: origin });
    return timeline;
  }
}

// ---- the associated list and the update
function Associate(animation) {
  if (animation.associated)
    return;
  animation.associated = true;
  let at = s_Associated.length;
  while (at > 0 && s_Associated[at - 1].sequence > animation.sequence)
    --at;
  for (let i = s_Associated.length; i > at; --i)
    s_Associated[i] = s_Associated[i - 1];
  s_Associated[at] = animation;
}
function Track(animation) {
  if (PlayState(animation) !== 'idle')
    Associate(animation);
}
function Dissociate(animation) {
  if (!animation.associated)
    return;
  animation.associated = false;
  let kept = 0;
  for (let i = 0; i < s_Associated.length; ++i)
    if (s_Associated[i] !== animation)
      s_Associated[kept++] = s_Associated[i];
  s_Associated.length = kept;
}
function IsRelevant(animation) {
  const effectObject = animation.effect;
  if (effectObject === null || animation.replace_state === 'removed')
    return false;
  const effect = SlotsOf(EFFECTS, effectObject);
  const phase = Phase(effect);
  if (phase === 'active' && PlayState(animation) !== 'finished')
    return true;
  if (animation.playback_rate > 0 && phase === 'before')
    return true;
  if (animation.playback_rate < 0 && phase === 'after')
    return true;
  return ActiveTime(effect) !== null;
}
function LetGoOfIrrelevant() {
  let kept = 0;
  for (let i = 0; i < s_Associated.length; ++i) {
    const animation = s_Associated[i];
    let go = false;
    if (animation.pending_task === null) {
      const state = PlayState(animation);
      go = state === 'idle' || animation.replace_state === 'removed' || (state === 'finished' && !IsRelevant(animation));
    }
    if (go)
      animation.associated = false;
    else
      s_Associated[kept++] = animation;
  }
  s_Associated.length = kept;
}
function IsReplaceable(animation) {
  if (animation.effect === null || animation.timeline === null || PlayState(animation) !== 'finished')
    return false;
  const effect = SlotsOf(EFFECTS, animation.effect);
  return effect.target !== null && ActiveTime(effect) !== null;
}
function ScheduleUpdate(changed) {
  // An update already due now comes before anything this could find: nothing is earlier than now,
  // and that update lets go of the irrelevant animations and schedules again. Without this, n
  // animations started in one task cost n^2 steps.
  if (s_UpdateTimer !== null && s_UpdateDue <= Now())
    return;
  LetGoOfIrrelevant();
  let due = Infinity;
  const now = Now();
  let replaceable = 0;
  for (let i = 0; i < s_Associated.length; ++i) {
    const animation = s_Associated[i];
    if (changed && animation.replace_state === 'active' && IsReplaceable(animation))
      ++replaceable;
    if (!IsTimelineActive(animation.timeline))
      continue;
    if (animation.pending_task !== null)
      due = now;
    if (animation.start_time === null || animation.hold_time !== null || animation.playback_rate === 0)
      continue;
    const current = CurrentTime(animation);
    const end = EffectEnd(animation);
    let left = Infinity;
    if (animation.playback_rate > 0 && end !== Infinity)
      left = (end - current) / animation.playback_rate;
    else if (animation.playback_rate < 0)
      left = current / -animation.playback_rate;
    if (left !== Infinity && left === left)
      due = MathMin(due, now + MathMax(left, 0) + CLOCK_STEP);
  }
  if (replaceable >= 2)
    due = now;
  if (due === Infinity)
    return;
  if (s_UpdateTimer !== null && due >= s_UpdateDue)
    return;
  if (s_UpdateTimer !== null)
    ClearTimer(s_UpdateTimer);
  s_UpdateDue = due;
  s_UpdateTimer = SetTimer(UpdateAnimations, MathMax(due - now, 0));
  TellUpdateDue(due);
}
function UpdateAnimations() {
  const now = Now();
  if (s_UpdateDue > now && s_UpdateDue - now <= MOST_EARLY_WAIT) {
    s_UpdateTimer = SetTimer(UpdateAnimations, s_UpdateDue - now);
    return;
  }
  s_UpdateTimer = null;
  s_UpdateDue = Infinity;
  TellUpdateDue(Infinity);
  const list = [];
  for (let i = 0; i < s_Associated.length; ++i)
    list[i] = s_Associated[i];
  for (let i = 0; i < list.length; ++i) {
    const animation = list[i];
    const readyTime = TimelineCurrentTime(animation.timeline);
    if (readyTime === null)
      continue;
    if (animation.pending_task === 'play')
      RunPendingPlayTask(animation, readyTime);
    else if (animation.pending_task === 'pause')
      RunPendingPauseTask(animation, readyTime);
    else
      UpdateFinishedState(animation, false, false);
  }
  RemoveReplacedAnimations();
  ScheduleUpdate(false);
}
// A shorthand stands for its longhands, so that an effect on "margin" covers one on "margin-left".
let s_LonghandsOfName = ObjectCreate(null);
let s_LonghandNames = 0;
function LonghandsOf(property) {
  let longhands = s_LonghandsOfName[property];
  if (longhands === undefined) {
    longhands = nativeLonghandsOf(property);
    if (s_LonghandNames >= TEXT_CACHE_LIMIT) {
      s_LonghandsOfName = ObjectCreate(null);
      s_LonghandNames = 0;
    }
    s_LonghandsOfName[property] = longhands;
    ++s_LonghandNames;
  }
  return longhands;
}
// A flow-relative longhand (margin-inline-start) covers the physical one its target's direction
// makes it: which names are flow-relative is asked once per name.
let s_FlowRelative = ObjectCreate(null);
let s_FlowRelativeNames = 0;
function IsFlowRelative(longhand) {
  let relative = s_FlowRelative[longhand];
  if (relative === undefined) {
    relative = nativePhysicalLonghand(longhand, null) !== longhand;
    if (s_FlowRelativeNames >= TEXT_CACHE_LIMIT) {
      s_FlowRelative = ObjectCreate(null);
      s_FlowRelativeNames = 0;
    }
    s_FlowRelative[longhand] = relative;
    ++s_FlowRelativeNames;
  }
  return relative;
}
// The physical longhands the effect animates.
function EffectProperties(effect) {
  const seen = ObjectCreate(null);
  const properties = [];
  for (let i = 0; i < effect.keyframes.length; ++i) {
    const values = effect.keyframes[i].values;
    for (let j = 0; j < values.length; ++j) {
      const longhands = LonghandsOf(values[j].property);
      for (let k = 0; k < longhands.length; ++k) {
        let longhand = longhands[k];
        if (IsFlowRelative(longhand))
          longhand = nativePhysicalLonghand(longhand, effect.target);
        if (seen[longhand] !== true) {
          seen[longhand] = true;
          properties[properties.length] = longhand;
        }
      }
    }
  }
  return properties;
}
// What an effect animates, and on what, decides which filling animations it replaces: a change
// of either looks for replaced ones at the next update, as a change of timing does.
function EffectSubjectChanged(effect) {
  if (effect.animation !== null) {
    Track(effect.animation);
    ScheduleUpdate(true);
  }
}
// Walks the list from its end, keeping per target and pseudo-element the properties that later
// replaceable animations animate, so that each animation's properties are found once.
function RemoveReplacedAnimations() {
  // Per target, an object of covered-property sets keyed by pseudo-element.
  const byTarget = new WeakMapCtor();
  const removed = [];
  for (let i = s_Associated.length - 1; i >= 0; --i) {
    const animation = s_Associated[i];
    if (!IsReplaceable(animation))
      continue;
    const effect = SlotsOf(EFFECTS, animation.effect);
    let sets = SlotsOf(byTarget, effect.target);
    if (sets === undefined) {
      sets = ObjectCreate(null);
      SetSlots(byTarget, effect.target, sets);
    }
    const pseudo = effect.pseudo_element === null ? '' : effect.pseudo_element;
    let covered = sets[pseudo];
    if (covered === undefined) {
      covered = ObjectCreate(null);
      sets[pseudo] = covered;
    }
    const properties = EffectProperties(effect);
    if (animation.replace_state === 'active' && properties.length > 0) {
      let all = true;
      for (let p = 0; p < properties.length && all; ++p)
        all = covered[properties[p]] === true;
      if (all)
        removed[removed.length] = animation;
    }
    for (let p = 0; p < properties.length; ++p)
      covered[properties[p]] = true;
  }
  // In list order, so that their events keep the order the animations were made in.
  for (let i = removed.length - 1; i >= 0; --i) {
    removed[i].replace_state = 'removed';
    QueuePlaybackEvent(removed[i], 'remove', CurrentTime(removed[i]), undefined);
  }
}
function RelevantAnimations(picks) {
  const result = [];
  for (let i = 0; i < s_Associated.length; ++i) {
    const animation = s_Associated[i];
    if (animation.effect === null || !IsRelevant(animation))
      continue;
    const effect = SlotsOf(EFFECTS, animation.effect);
    if (effect.target !== null && picks(effect))
      result[result.length] = animation.object;
  }
  return result;
}

// The engine calls this before the callbacks of each animation frame, with the frame's time.
function FrameHook(time) {
  s_FrameTime = +time;
  ForgetFrameTimeLater();
  if (s_UpdateTimer !== null && s_UpdateDue <= Now()) {
    ClearTimer(s_UpdateTimer);
    s_UpdateTimer = null;
    s_UpdateDue = -Infinity;
    UpdateAnimations();
  }
  // Events still waiting for their timer (queued by this update, or by one whose timer ran in the
  // same turn as this frame) are sent before the frame's callbacks, so that a script awaiting
  // frames sees them whichever task ran first.
  if (s_EventsTimer !== null) {
    ClearTimer(s_EventsTimer);
    SendEvents();
  }
}
ObjectDefineProperty(internals, 'frame', { value: FrameHook, writable: true, enumerable: true, configurable: true });

// ---- events
function DueTime(time) {
  if (!NumberIsFinite(time))
    return time;
  return MathRound(time * 1e6) / 1e6;
}
function QueuePlaybackEvent(animation, type, currentTime, due) {
  const timelineTime = TimelineCurrentTime(animation.timeline);
  const scheduled = due !== undefined ? due : timelineTime !== null ? timelineTime : -Infinity;
  s_PendingEvents[s_PendingEvents.length] = { animation: animation, type: type, current_time: currentTime,
                                              timeline_time: timelineTime, scheduled: DueTime(scheduled) };
  if (s_EventsTimer === null)
    s_EventsTimer = SetTimer(SendEvents, 0);
}
function SendEvents() {
  s_EventsTimer = null;
  const events = s_PendingEvents;
  s_PendingEvents = [];
  SortArray(events, (a, b) => {
    if (a.scheduled !== b.scheduled)
      return a.scheduled < b.scheduled ? -1 : 1;
    return a.animation.sequence - b.animation.sequence;
  });
  for (let i = 0; i < events.length; ++i) {
    const pending = events[i];
    const event = new AnimationPlaybackEvent(pending.type, { currentTime: pending.current_time, timelineTime: pending.timeline_time });
    ReflectApply(eventTargetDispatchEvent, pending.animation.object, [event]);
  }
}

class AnimationPlaybackEvent extends EventCtor {
  constructor(type) {
    if (arguments.length < 1)
      throw new TypeErrorCtor("Failed to construct 'AnimationPlaybackEvent': 1 argument required, but only 0 present.");
    const init = ConvertDictionary(arguments[1], "The event's dictionary");
    super(type, init);
    const currentTime = ConvertNullableDouble(DictionaryMember(init, 'currentTime'), 'currentTime');
    const timelineTime = ConvertNullableDouble(DictionaryMember(init, 'timelineTime'), 'timelineTime');
    SetSlots(PLAYBACK_EVENTS, this, { current_time: currentTime, timeline_time: timelineTime });
  }
  get currentTime() { return ThisSlots(PLAYBACK_EVENTS, this, 'AnimationPlaybackEvent').current_time; }
  get timelineTime() { return ThisSlots(PLAYBACK_EVENTS, this, 'AnimationPlaybackEvent').timeline_time; }
}

function SetEventHandler(animation, type, value) {
  if (animation.handlers === null) {
    animation.handlers = { finish: null, cancel: null, remove: null };
    animation.handler_listening = { finish: false, cancel: false, remove: false };
  }
  animation.handlers[type] = typeof value === 'object' || typeof value === 'function' ? value : null;
  if (animation.handlers[type] === null || animation.handler_listening[type])
    return;
  animation.handler_listening[type] = true;
  ReflectApply(eventTargetAddEventListener, animation.object, [type, function (event) {
    const handler = animation.handlers[type];
    if (typeof handler !== 'function')
      return;
    const result = ReflectApply(handler, animation.object, [event]);
    if (result === false)
      ReflectApply(eventPreventDefault, event, []);
  }]);
}

// ---- animations
function EffectivePlaybackRate(animation) {
  return animation.pending_playback_rate !== null ? animation.pending_playback_rate : animation.playback_rate;
}
function ApplyPendingPlaybackRate(animation) {
  if (animation.pending_playback_rate === null)
    return;
  animation.playback_rate = animation.pending_playback_rate;
  animation.pending_playback_rate = null;
}
function EffectEnd(animation) {
  if (animation.effect === null)
    return 0;
  return EndTime(SlotsOf(EFFECTS, animation.effect).timing);
}
function CurrentTime(animation) {
  if (animation.hold_time !== null)
    return animation.hold_time;
  // Without a start time the timeline's time is not needed.
  if (animation.start_time === null)
    return null;
  const timelineTime = TimelineCurrentTime(animation.timeline);
  if (timelineTime === null)
    return null;
  return (timelineTime - animation.start_time) * animation.playback_rate;
}
function PlayState(animation) {
  const current = CurrentTime(animation);
  if (current === null && animation.start_time === null && animation.pending_task === null)
    return 'idle';
  if (animation.pending_task === 'pause' || (animation.start_time === null && animation.pending_task !== 'play'))
    return 'paused';
  if (current !== null) {
    const rate = EffectivePlaybackRate(animation);
    if ((rate > 0 && current >= EffectEnd(animation)) || (rate < 0 && current <= 0))
      return 'finished';
  }
  return 'running';
}
function ClearPendingTaskResolvingReady(animation) {
  animation.pending_task = null;
  ResolvePromise(animation.ready, animation.object);
}

function SetCurrentTimeSilently(animation, seekTime) {
  if (seekTime === null) {
    if (CurrentTime(animation) !== null)
      throw new TypeErrorCtor('The current time cannot be made unresolved.');
    return;
  }
  const timelineTime = TimelineCurrentTime(animation.timeline);
  if (animation.hold_time !== null || animation.start_time === null || timelineTime === null || animation.playback_rate === 0)
    animation.hold_time = seekTime;
  else
    animation.start_time = timelineTime - seekTime / animation.playback_rate;
  if (timelineTime === null)
    animation.start_time = null;
  animation.previous_current_time = null;
}
function SetCurrentTime(animation, seekTime) {
  SetCurrentTimeSilently(animation, seekTime);
  if (animation.pending_task === 'pause') {
    animation.hold_time = seekTime;
    ApplyPendingPlaybackRate(animation);
    animation.start_time = null;
    ClearPendingTaskResolvingReady(animation);
  }
  Associate(animation);
  UpdateFinishedState(animation, true, false);
  ScheduleUpdate(true);
}
function SetStartTime(animation, newStartTime) {
  const timelineTime = TimelineCurrentTime(animation.timeline);
  if (timelineTime === null && newStartTime !== null)
    animation.hold_time = null;
  const previousCurrentTime = CurrentTime(animation);
  ApplyPendingPlaybackRate(animation);
  animation.start_time = newStartTime;
  if (newStartTime !== null) {
    if (animation.playback_rate !== 0)
      animation.hold_time = null;
  } else {
    animation.hold_time = previousCurrentTime;
  }
  if (animation.pending_task !== null)
    ClearPendingTaskResolvingReady(animation);
  Associate(animation);
  UpdateFinishedState(animation, true, false);
  ScheduleUpdate(true);
}
function ResetPendingTasks(animation) {
  if (animation.pending_task === null)
    return;
  animation.pending_task = null;
  ApplyPendingPlaybackRate(animation);
  // An unmade promise has nobody to tell: no error is made for it.
  if (animation.ready !== null)
    RejectPromiseHandled(animation.ready, AbortError());
  animation.ready = null;
}
function PlayAnimation(animation, autoRewind) {
  const abortedPause = animation.pending_task === 'pause';
  let seekTime = null;
  const rate = EffectivePlaybackRate(animation);
  const end = EffectEnd(animation);
  const current = CurrentTime(animation);
  if (rate > 0 && autoRewind && (current === null || current < 0 || current >= end)) {
    seekTime = 0;
  } else if (rate < 0 && autoRewind && (current === null || current <= 0 || current > end)) {
    if (end === Infinity)
      throw InvalidStateError('An animation of infinite end cannot be played backwards from its end.');
    seekTime = end;
  } else if (rate === 0 && current === null) {
    seekTime = 0;
  }
  if (seekTime !== null) {
    animation.start_time = null;
    animation.hold_time = seekTime;
  }
  if (animation.hold_time !== null)
    animation.start_time = null;
  let keptReady = false;
  if (animation.pending_task !== null) {
    animation.pending_task = null;
    keptReady = true;
  }
  if (animation.hold_time === null && seekTime === null && !abortedPause && animation.pending_playback_rate === null)
    return;
  if (!keptReady)
    animation.ready = null;
  animation.pending_task = 'play';
  Associate(animation);
  UpdateFinishedState(animation, false, false);
  ScheduleUpdate(true);
}
function RunPendingPlayTask(animation, readyTime) {
  animation.pending_task = null;
  if (animation.hold_time !== null) {
    ApplyPendingPlaybackRate(animation);
    if (animation.playback_rate === 0) {
      animation.start_time = readyTime;
    } else {
      animation.start_time = readyTime - animation.hold_time / animation.playback_rate;
      animation.hold_time = null;
    }
  } else if (animation.start_time !== null && animation.pending_playback_rate !== null) {
    const timeToMatch = (readyTime - animation.start_time) * animation.playback_rate;
    ApplyPendingPlaybackRate(animation);
    if (animation.playback_rate === 0) {
      animation.hold_time = timeToMatch;
      animation.start_time = readyTime;
    } else {
      animation.start_time = readyTime - timeToMatch / animation.playback_rate;
    }
  }
  ResolvePromise(animation.ready, animation.object);
  UpdateFinishedState(animation, false, false);
}
function PauseAnimation(animation) {
  if (animation.pending_task === 'pause' || PlayState(animation) === 'paused')
    return;
  let seekTime = null;
  if (CurrentTime(animation) === null) {
    if (animation.playback_rate >= 0) {
      seekTime = 0;
    } else {
      const end = EffectEnd(animation);
      if (end === Infinity)
        throw InvalidStateError('An animation of infinite end cannot be paused at its end.');
      seekTime = end;
    }
  }
  if (seekTime !== null)
    animation.hold_time = seekTime;
  if (animation.pending_task === 'play')
    animation.pending_task = null;
  else
    animation.ready = null;
  animation.pending_task = 'pause';
  Associate(animation);
  UpdateFinishedState(animation, false, false);
  ScheduleUpdate(true);
}
function RunPendingPauseTask(animation, readyTime) {
  animation.pending_task = null;
  if (animation.start_time !== null && animation.hold_time === null)
    animation.hold_time = (readyTime - animation.start_time) * animation.playback_rate;
  ApplyPendingPlaybackRate(animation);
  animation.start_time = null;
  ResolvePromise(animation.ready, animation.object);
  UpdateFinishedState(animation, false, false);
}
function UpdateFinishedState(animation, didSeek, synchronouslyNotify) {
  // Every use of the timeline's time below has a start time.
  const timelineTime = animation.start_time !== null ? TimelineCurrentTime(animation.timeline) : null;
  let unconstrained = null;
  if (didSeek)
    unconstrained = CurrentTime(animation);
  else if (timelineTime !== null && animation.start_time !== null)
    unconstrained = (timelineTime - animation.start_time) * animation.playback_rate;
  if (unconstrained !== null && animation.start_time !== null && animation.pending_task === null) {
    const end = EffectEnd(animation);
    const rate = animation.playback_rate;
    if (rate > 0 && unconstrained >= end) {
      if (didSeek)
        animation.hold_time = unconstrained;
      else if (animation.previous_current_time === null)
        animation.hold_time = end;
      else
        animation.hold_time = MathMax(animation.previous_current_time, end);
    } else if (rate < 0 && unconstrained <= 0) {
      if (didSeek)
        animation.hold_time = unconstrained;
      else if (animation.previous_current_time === null)
        animation.hold_time = 0;
      else
        animation.hold_time = MathMin(animation.previous_current_time, 0);
    } else if (rate !== 0 && timelineTime !== null) {
      if (didSeek && animation.hold_time !== null)
        animation.start_time = timelineTime - animation.hold_time / rate;
      animation.hold_time = null;
    }
  }
  animation.previous_current_time = CurrentTime(animation);
  const finished = PlayState(animation) === 'finished';
  if (finished && !FinishedSettled(animation)) {
    if (synchronouslyNotify) {
      animation.finish_notification_queued = false;
      FinishNotification(animation);
    } else if (!animation.finish_notification_queued) {
      animation.finish_notification_queued = true;
      QueueMicrotaskStep(() => {
        if (!animation.finish_notification_queued)
          return;
        animation.finish_notification_queued = false;
        FinishNotification(animation);
      });
    }
  }
  if (!finished && FinishedSettled(animation))
    animation.finished = null;
}
function FinishNotification(animation) {
  if (PlayState(animation) !== 'finished' || FinishedSettled(animation))
    return;
  ResolvePromise(FinishedRecord(animation), animation.object);
  let due;
  if (animation.start_time !== null && animation.playback_rate !== 0)
    due = animation.start_time + (animation.playback_rate > 0 ? EffectEnd(animation) : 0) / animation.playback_rate;
  QueuePlaybackEvent(animation, 'finish', CurrentTime(animation), due);
}
function CancelAnimation(animation) {
  if (PlayState(animation) !== 'idle') {
    ResetPendingTasks(animation);
    if (animation.finished !== null)
      RejectPromiseHandled(animation.finished, AbortError());
    animation.finished = null;
    animation.finish_notification_queued = false;
    QueuePlaybackEvent(animation, 'cancel', null, undefined);
  }
  animation.hold_time = null;
  animation.start_time = null;
  Dissociate(animation);
}
function FinishAnimation(animation) {
  const rate = EffectivePlaybackRate(animation);
  const end = EffectEnd(animation);
  if (rate === 0 || (rate > 0 && end === Infinity))
    throw InvalidStateError('The animation cannot be finished: its playback rate is zero or its end infinite.');
  ApplyPendingPlaybackRate(animation);
  const limit = animation.playback_rate > 0 ? end : 0;
  SetCurrentTimeSilently(animation, limit);
  const timelineTime = TimelineCurrentTime(animation.timeline);
  if (animation.start_time === null && timelineTime !== null)
    animation.start_time = timelineTime - limit / animation.playback_rate;
  if (animation.pending_task === 'pause' && animation.start_time !== null) {
    animation.hold_time = null;
    ClearPendingTaskResolvingReady(animation);
  } else if (animation.pending_task === 'play' && animation.start_time !== null) {
    ClearPendingTaskResolvingReady(animation);
  }
  Associate(animation);
  UpdateFinishedState(animation, true, true);
  ScheduleUpdate(true);
}
function ReverseAnimation(animation) {
  if (animation.timeline === null || TimelineCurrentTime(animation.timeline) === null)
    throw InvalidStateError('An animation of no active timeline cannot be reversed.');
  const remembered = animation.pending_playback_rate;
  const rate = EffectivePlaybackRate(animation);
  animation.pending_playback_rate = rate === 0 ? 0 : -rate;
  try {
    PlayAnimation(animation, true);
  } catch (error) {
    animation.pending_playback_rate = remembered;
    throw error;
  }
}
function UpdatePlaybackRate(animation, rate) {
  const previousState = PlayState(animation);
  animation.pending_playback_rate = rate;
  if (animation.pending_task !== null)
    return;
  if (previousState === 'idle' || previousState === 'paused' || CurrentTime(animation) === null) {
    ApplyPendingPlaybackRate(animation);
  } else if (previousState === 'finished') {
    const timelineTime = TimelineCurrentTime(animation.timeline);
    let unconstrained = null;
    if (timelineTime !== null && animation.start_time !== null)
      unconstrained = (timelineTime - animation.start_time) * animation.playback_rate;
    if (rate === 0)
      animation.start_time = timelineTime;
    else if (unconstrained !== null)
      animation.start_time = timelineTime - unconstrained / rate;
    ApplyPendingPlaybackRate(animation);
    UpdateFinishedState(animation, false, false);
    ScheduleUpdate(true);
  } else {
    PlayAnimation(animation, false);
  }
}
function SetEffect(animation, newEffect) {
  if (newEffect === animation.effect)
    return;
  AttachEffect(animation, newEffect);
  Track(animation);
  UpdateFinishedState(animation, false, false);
  ScheduleUpdate(true);
}
// The links between an animation and its new effect alone; the effect leaves an animation it had.
function AttachEffect(animation, newEffect) {
  if (animation.effect !== null)
    SlotsOf(EFFECTS, animation.effect).animation = null;
  if (newEffect !== null) {
    const record = SlotsOf(EFFECTS, newEffect);
    if (record.animation !== null && record.animation !== animation)
      SetEffect(record.animation, null);
    record.animation = animation;
  }
  animation.effect = newEffect;
}
function SetTimeline(animation, newTimeline) {
  if (newTimeline === animation.timeline)
    return;
  const previousState = PlayState(animation);
  const previousTime = CurrentTime(animation);
  animation.timeline = newTimeline;
  if (animation.start_time !== null)
    animation.hold_time = null;
  if ((previousState === 'finished' || previousState === 'running') && animation.start_time === null && previousTime !== null)
    animation.hold_time = previousTime;
  Track(animation);
  UpdateFinishedState(animation, false, false);
  ScheduleUpdate(true);
}
// An animation's promises are made when first needed. A null ready promise stands for one resolved
// with the animation when no task is pending, else for a pending one; a null finished promise for
// a pending one. Whoever replaced one unseen needs to settle nothing.
function FinishedRecord(animation) {
  if (animation.finished === null)
    animation.finished = NewPromise();
  return animation.finished;
}
function FinishedSettled(animation) { return animation.finished !== null && animation.finished.settled; }
function HandlerOf(animation, type) { return animation.handlers === null ? null : animation.handlers[type]; }
function NewAnimationRecord(object, timeline) {
  return { object: object, id: '', effect: null, timeline: timeline, start_time: null, hold_time: null, playback_rate: 1,
           pending_playback_rate: null, pending_task: null, ready: null, finished: null,
           previous_current_time: null, finish_notification_queued: false, replace_state: 'active', associated: false,
           sequence: s_NextSequence++, handlers: null,
           handler_listening: null };
}

class Animation extends EventTargetCtor {
  constructor() {
    super();
    const effect = arguments[0] === undefined ? null : arguments[0];
    const timeline = arguments[1];
    if (effect !== null && !HasSlots(EFFECTS, effect))
      throw new TypeErrorCtor("Failed to construct 'Animation': The effect is not an AnimationEffect.");
    if (timeline !== undefined && timeline !== null && !HasSlots(TIMELINES, timeline))
      throw new TypeErrorCtor("Failed to construct 'Animation': The timeline is not an AnimationTimeline.");
    const chosen = timeline === undefined ? DocumentTimelineOf(globalObject.document) : timeline;
    const record = NewAnimationRecord(this, chosen);
    SetSlots(ANIMATIONS, this, record);
    // A new animation is idle: its effect changes neither its state nor the update.
    if (effect !== null)
      AttachEffect(record, effect);
  }
  get id() { return ThisSlots(ANIMATIONS, this, 'Animation').id; }
  set id(value) { const animation = ThisSlots(ANIMATIONS, this, 'Animation'); animation.id = ConvertDOMString(value); }
  get effect() { return ThisSlots(ANIMATIONS, this, 'Animation').effect; }
  set effect(value) {
    const animation = ThisSlots(ANIMATIONS, this, 'Animation');
    if (value !== null && !HasSlots(EFFECTS, value))
      throw new TypeErrorCtor("Failed to set the 'effect' property on 'Animation': The value is not an AnimationEffect.");
    SetEffect(animation, value);
  }
  get timeline() { return ThisSlots(ANIMATIONS, this, 'Animation').timeline; }
  set timeline(value) {
    const animation = ThisSlots(ANIMATIONS, this, 'Animation');
    if (value !== null && !HasSlots(TIMELINES, value))
      throw new TypeErrorCtor("Failed to set the 'timeline' property on 'Animation': The value is not an AnimationTimeline.");
    SetTimeline(animation, value);
  }
  get startTime() { return ThisSlots(ANIMATIONS, this, 'Animation').start_time; }
  set startTime(value) {
    const animation = ThisSlots(ANIMATIONS, this, 'Animation');
    SetStartTime(animation, ConvertNullableDouble(value, 'startTime'));
  }
  get currentTime() { return CurrentTime(ThisSlots(ANIMATIONS, this, 'Animation')); }
  set currentTime(value) {
    const animation = ThisSlots(ANIMATIONS, this, 'Animation');
    SetCurrentTime(animation, ConvertNullableDouble(value, 'currentTime'));
  }
  get playbackRate() { return ThisSlots(ANIMATIONS, this, 'Animation').playback_rate; }
  set playbackRate(value) {
    const animation = ThisSlots(ANIMATIONS, this, 'Animation');
    const rate = ConvertDouble(value, 'playbackRate');
    animation.pending_playback_rate = null;
    const previous = CurrentTime(animation);
    animation.playback_rate = rate;
    if (previous !== null)
      SetCurrentTime(animation, previous);
  }
  get playState() { return PlayState(ThisSlots(ANIMATIONS, this, 'Animation')); }
  get overallProgress() {
    const animation = ThisSlots(ANIMATIONS, this, 'Animation');
    const current = CurrentTime(animation);
    if (animation.effect === null || current === null)
      return null;
    const end = EffectEnd(animation);
    if (end === 0)
      return current < 0 ? 0 : 1;
    if (end === Infinity)
      return 0;
    return MathMin(MathMax(current / end, 0), 1);
  }
  get replaceState() { return ThisSlots(ANIMATIONS, this, 'Animation').replace_state; }
  get pending() { return ThisSlots(ANIMATIONS, this, 'Animation').pending_task !== null; }
  get ready() {
    const animation = ThisSlots(ANIMATIONS, this, 'Animation');
    if (animation.ready === null)
      animation.ready = animation.pending_task === null ? NewResolvedPromise(animation.object) : NewPromise();
    return animation.ready.promise;
  }
  get finished() { return FinishedRecord(ThisSlots(ANIMATIONS, this, 'Animation')).promise; }
  get onfinish() { return HandlerOf(ThisSlots(ANIMATIONS, this, 'Animation'), 'finish'); }
  set onfinish(value) { SetEventHandler(ThisSlots(ANIMATIONS, this, 'Animation'), 'finish', value); }
  get oncancel() { return HandlerOf(ThisSlots(ANIMATIONS, this, 'Animation'), 'cancel'); }
  set oncancel(value) { SetEventHandler(ThisSlots(ANIMATIONS, this, 'Animation'), 'cancel', value); }
  get onremove() { return HandlerOf(ThisSlots(ANIMATIONS, this, 'Animation'), 'remove'); }
  set onremove(value) { SetEventHandler(ThisSlots(ANIMATIONS, this, 'Animation'), 'remove', value); }
  cancel() { CancelAnimation(ThisSlots(ANIMATIONS, this, 'Animation')); }
  finish() { FinishAnimation(ThisSlots(ANIMATIONS, this, 'Animation')); }
  play() { PlayAnimation(ThisSlots(ANIMATIONS, this, 'Animation'), true); }
  pause() { PauseAnimation(ThisSlots(ANIMATIONS, this, 'Animation')); }
  updatePlaybackRate(playbackRate) {
    const animation = ThisSlots(ANIMATIONS, this, 'Animation');
    UpdatePlaybackRate(animation, ConvertDouble(playbackRate, 'playbackRate'));
  }
  reverse() { ReverseAnimation(ThisSlots(ANIMATIONS, this, 'Animation')); }
  persist() {
    const animation = ThisSlots(ANIMATIONS, this, 'Animation');
    animation.replace_state = 'persisted';
    Track(animation);
  }
  commitStyles() { CommitStyles(ThisSlots(ANIMATIONS, this, 'Animation')); }
}
