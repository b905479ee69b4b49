// Web Animations of every window: animations and their play states, the timing model with its
// easing functions, keyframe effects, document timelines, the update timer and the animation
// events. One strict function of the window's global and the engine's natives, run once per window
// realm. Records live in weak maps that only this function reaches; every built-in it calls is
// taken at start-up and called through Reflect.apply, so later changes by the page change nothing.
// Keyframes are never applied to their targets; commitStyles is the one write to style.
(function (global, internals) {
'use strict';

// ---- built-ins, taken before any page script can change them
const ObjectDefineProperty = Object.defineProperty;
const ObjectGetOwnPropertyDescriptor = Object.getOwnPropertyDescriptor;
const ObjectGetOwnPropertyNames = Object.getOwnPropertyNames;
const ObjectKeys = Object.keys;
const ObjectCreate = Object.create;
const ReflectApply = Reflect.apply;
const PromiseCtor = Promise;
const promiseThen = Promise.prototype.then;
const promiseResolve = Promise.resolve;
const WeakMapCtor = WeakMap;
const weakMapGet = WeakMap.prototype.get;
const weakMapSet = WeakMap.prototype.set;
const weakMapHas = WeakMap.prototype.has;
const TypeErrorCtor = TypeError;
const symbolIterator = Symbol.iterator;
const symbolToStringTag = Symbol.toStringTag;
const MathMin = Math.min;
const MathMax = Math.max;
const MathFloor = Math.floor;
const MathAbs = Math.abs;
const MathRound = Math.round;
const StringCtor = String;
const NumberIsFinite = Number.isFinite;
const NumberParseFloat = Number.parseFloat;
const stringToLowerCase = String.prototype.toLowerCase;
const stringToUpperCase = String.prototype.toUpperCase;
const stringCharCodeAt = String.prototype.charCodeAt;
const stringSlice = String.prototype.slice;
const arraySort = Array.prototype.sort;

function required(value, name) {
  if (value === undefined)
    throw new TypeErrorCtor('The animation library needs ' + name + '.');
  return value;
}
function getterOf(prototype, name) {
  if (prototype === undefined || prototype === null)
    return undefined;
  const descriptor = ObjectGetOwnPropertyDescriptor(prototype, name);
  return descriptor !== undefined ? descriptor.get : undefined;
}
function setterOf(prototype, name) {
  if (prototype === undefined || prototype === null)
    return undefined;
  const descriptor = ObjectGetOwnPropertyDescriptor(prototype, name);
  return descriptor !== undefined ? descriptor.set : undefined;
}

const DOMExceptionCtor = required(global.DOMException, 'DOMException');
const EventCtor = required(global.Event, 'Event');
const eventPreventDefault = required(EventCtor.prototype.preventDefault, 'Event.prototype.preventDefault');
const EventTargetCtor = required(global.EventTarget, 'EventTarget');
const eventTargetAddEventListener = required(EventTargetCtor.prototype.addEventListener, 'addEventListener');
const eventTargetDispatchEvent = required(EventTargetCtor.prototype.dispatchEvent, 'dispatchEvent');
const NodeCtor = required(global.Node, 'Node');
const nodeIsConnected = required(getterOf(NodeCtor.prototype, 'isConnected'), 'Node.prototype.isConnected');
const nodeNodeType = required(getterOf(NodeCtor.prototype, 'nodeType'), 'Node.prototype.nodeType');
const nodeOwnerDocument = required(getterOf(NodeCtor.prototype, 'ownerDocument'), 'Node.prototype.ownerDocument');
const nodeParentNode = required(getterOf(NodeCtor.prototype, 'parentNode'), 'Node.prototype.parentNode');
const nodeGetRootNode = required(NodeCtor.prototype.getRootNode, 'Node.prototype.getRootNode');
const nodeContains = required(NodeCtor.prototype.contains, 'Node.prototype.contains');
const ElementCtor = required(global.Element, 'Element');
const elementLocalName = required(getterOf(ElementCtor.prototype, 'localName'), 'Element.prototype.localName');
const DocumentCtor = required(global.Document, 'Document');
const documentDefaultView = required(getterOf(DocumentCtor.prototype, 'defaultView'), 'Document.prototype.defaultView');
const documentCreateElement = required(DocumentCtor.prototype.createElement, 'Document.prototype.createElement');
const ShadowRootCtor = global.ShadowRoot;
const shadowRootHost = ShadowRootCtor !== undefined ? getterOf(ShadowRootCtor.prototype, 'host') : undefined;
const getComputedStyleFunction = required(global.getComputedStyle, 'getComputedStyle');
const performanceObject = required(global.performance, 'performance');
const performanceNow = required(performanceObject.now, 'performance.now');
const setTimeoutFunction = required(global.setTimeout, 'setTimeout');
const clearTimeoutFunction = required(global.clearTimeout, 'clearTimeout');
const htmlElementStyle = global.HTMLElement !== undefined ? getterOf(global.HTMLElement.prototype, 'style') : undefined;
const svgElementStyle = global.SVGElement !== undefined ? getterOf(global.SVGElement.prototype, 'style') : undefined;
const StyleDeclarationPrototype = global.CSSStyleDeclaration !== undefined ? global.CSSStyleDeclaration.prototype : undefined;
const declarationSetProperty = StyleDeclarationPrototype !== undefined ? StyleDeclarationPrototype.setProperty : undefined;
const declarationGetPropertyValue = StyleDeclarationPrototype !== undefined ? StyleDeclarationPrototype.getPropertyValue : undefined;
const declarationLength = getterOf(StyleDeclarationPrototype, 'length');
const declarationSetCssText = setterOf(StyleDeclarationPrototype, 'cssText');
const cssSupports = global.CSS !== undefined && global.CSS !== null ? global.CSS.supports : undefined;
const nativeParseEasing = required(internals.parseEasing, 'parseEasing');
const nativeIsElement = required(internals.isElement, 'isElement');
const nativeIsDocument = required(internals.isDocument, 'isDocument');
const nativeIsShadowRoot = required(internals.isShadowRoot, 'isShadowRoot');
const nativeUpdateDue = internals.updateDue;
const nativeAnimateOf = required(internals.animateOf, 'animateOf');
const nativeLonghandsOf = required(internals.longhandsOf, 'longhandsOf');
const nativePhysicalLonghand = required(internals.physicalLonghand, 'physicalLonghand');
const globalObject = global;

// ---- private state
const TIMELINES = new WeakMapCtor();
const EFFECTS = new WeakMapCtor();
const ANIMATIONS = new WeakMapCtor();
const PLAYBACK_EVENTS = new WeakMapCtor();
const DOCUMENT_TIMELINES = new WeakMapCtor();

function HasSlots(map, value) {
  return (typeof value === 'object' || typeof value === 'function') && value !== null && ReflectApply(weakMapHas, map, [value]);
}
function SlotsOf(map, value) { return ReflectApply(weakMapGet, map, [value]); }
function SetSlots(map, object, record) { ReflectApply(weakMapSet, map, [object, record]); }
function ThisSlots(map, value, name) {
  if (!HasSlots(map, value))
    throw new TypeErrorCtor('Illegal invocation: not a ' + name);
  return SlotsOf(map, value);
}

// ---- Web IDL conversions
function ConvertDOMString(value) {
  if (typeof value === 'symbol')
    throw new TypeErrorCtor('A symbol cannot be converted to a string.');
  return StringCtor(value);
}
function ConvertDouble(value, name) {
  const number = +value;
  if (!NumberIsFinite(number))
    throw new TypeErrorCtor(name + ' is not a finite number.');
  return number;
}
function ConvertUnrestrictedDouble(value) { return +value; }
function ConvertNullableDouble(value, name) {
  if (value === null || value === undefined)
    return null;
  return ConvertDouble(value, name);
}
function ConvertEnum(value, allowed, typeName) {
  const text = ConvertDOMString(value);
  for (let i = 0; i < allowed.length; ++i)
    if (allowed[i] === text)
      return text;
  throw new TypeErrorCtor("The provided value '" + text + "' is not a valid enum value of type " + typeName + '.');
}
function ConvertDictionary(value, name) {
  if (value === undefined || value === null || typeof value === 'object' || typeof value === 'function')
    return value;
  throw new TypeErrorCtor(name + ' is not an object.');
}
function DictionaryMember(dictionary, name) {
  if (dictionary === undefined || dictionary === null)
    return undefined;
  return dictionary[name];
}
function NewDOMException(message, name) { return new DOMExceptionCtor(message, name); }
function AbortError() { return NewDOMException('The animation was aborted.', 'AbortError'); }
function InvalidStateError(message) { return NewDOMException(message, 'InvalidStateError'); }

// ---- promise records
function NewPromise() {
  const record = { promise: undefined, resolve: undefined, reject: undefined, settled: false };
  record.promise = new PromiseCtor((resolve, reject) => { record.resolve = resolve; record.reject = reject; });
  return record;
}
// A null record stands for a promise not made yet (see the animation's promises): nothing to settle.
function ResolvePromise(record, value) {
  if (record === null || record.settled)
    return;
  record.settled = true;
  ReflectApply(record.resolve, undefined, [value]);
}
function RejectPromiseHandled(record, reason) {
  if (record === null || record.settled)
    return;
  record.settled = true;
  ReflectApply(record.reject, undefined, [reason]);
  ReflectApply(promiseThen, record.promise, [undefined, () => {}]);
}
function NewResolvedPromise(value) {
  const record = NewPromise();
  ResolvePromise(record, value);
  return record;
}
// Runs the function in a microtask of its own.
function QueueMicrotaskStep(step) {
  ReflectApply(promiseThen, ReflectApply(promiseResolve, PromiseCtor, [undefined]), [step]);
}

// ---- text helpers
function LowerCase(text) { return ReflectApply(stringToLowerCase, text, []); }
function CharCode(text, index) { return ReflectApply(stringCharCodeAt, text, [index]); }
function Slice(text, start, end) { return ReflectApply(stringSlice, text, [start, end]); }
function SortArray(array, compare) { return ReflectApply(arraySort, array, [compare]); }
function CompareCodeUnits(a, b) { return a < b ? -1 : a > b ? 1 : 0; }

// ---- interfaces
function DefineInterface(name, cls) {
  const prototype = cls.prototype;
  const names = ObjectGetOwnPropertyNames(prototype);
  for (let i = 0; i < names.length; ++i) {
    if (names[i] === 'constructor')
      continue;
    const descriptor = ObjectGetOwnPropertyDescriptor(prototype, names[i]);
    descriptor.enumerable = true;
    ObjectDefineProperty(prototype, names[i], descriptor);
  }
  ObjectDefineProperty(prototype, symbolToStringTag, { value: name, writable: false, enumerable: false, configurable: true });
  ObjectDefineProperty(globalObject, name, { value: cls, writable: true, enumerable: false, configurable: true });
}
function DefineMember(prototype, name, descriptor) {
  descriptor.enumerable = true;
  descriptor.configurable = true;
  if ('value' in descriptor)
    descriptor.writable = true;
  ObjectDefineProperty(prototype, name, descriptor);
}

// ---- easing functions
const KEYWORD_BEZIERS = { 'ease': [0.25, 0.1, 0.25, 1], 'ease-in': [0.42, 0, 1, 1], 'ease-out': [0, 0, 0.58, 1], 'ease-in-out': [0.42, 0, 0.58, 1] };
const FILL_MODES = ['none', 'forwards', 'backwards', 'both', 'auto'];
const DIRECTIONS = ['normal', 'reverse', 'alternate', 'alternate-reverse'];

function EasingRecord(kind, serialization) {
  return { kind: kind, serialization: serialization, steps: 0, position: 'jump-end', bezier: null, stops: null };
}
// Easing records are never changed once made, so one per text serves every user.
let s_EasingOfText = ObjectCreate(null);
let s_EasingTexts = 0;
function ParseEasingText(text) {
  let record = s_EasingOfText[text];
  if (record !== undefined)
    return record;
  record = EasingOfText(text);
  if (s_EasingTexts >= 512) {
    s_EasingOfText = ObjectCreate(null);
    s_EasingTexts = 0;
  }
  s_EasingOfText[text] = record;
  ++s_EasingTexts;
  return record;
}
function EasingOfText(text) {
  const parsed = ReflectApply(nativeParseEasing, internals, [text]);
  if (parsed === null || parsed === undefined)
    throw new TypeErrorCtor("'" + text + "' is not a valid value for easing.");
  const kind = parsed[0];
  if (kind === 'linear')
    return EasingRecord('linear', 'linear');
  if (kind === 'ease' || kind === 'ease-in' || kind === 'ease-out' || kind === 'ease-in-out') {
    const record = EasingRecord('cubic-bezier', kind);
    record.bezier = KEYWORD_BEZIERS[kind];
    return record;
  }
  if (kind === 'cubic-bezier') {
    const record = EasingRecord('cubic-bezier', 'cubic-bezier(' + StringCtor(parsed[1]) + ', ' + StringCtor(parsed[2]) + ', ' +
                                StringCtor(parsed[3]) + ', ' + StringCtor(parsed[4]) + ')');
    record.bezier = [parsed[1], parsed[2], parsed[3], parsed[4]];
    return record;
  }
  if (kind === 'steps') {
    const written = parsed[2];
    const serialization = written === 'end' || written === 'jump-end' ? 'steps(' + StringCtor(parsed[1]) + ')'
                                                                      : 'steps(' + StringCtor(parsed[1]) + ', ' + written + ')';
    const record = EasingRecord('steps', serialization);
    record.steps = parsed[1];
    record.position = written === 'start' ? 'jump-start' : written === 'end' ? 'jump-end' : written;
    return record;
  }
  // linear(): the points come with every input filled in.
  const points = parsed[1];
  const stops = [];
  let text_ = 'linear(';
  for (let i = 0; i < points.length; ++i) {
    const output = points[i][0];
    const input = points[i][1];
    stops[i] = [output, input];
    text_ += (i === 0 ? '' : ', ') + StringCtor(output) + ' ' + StringCtor(input * 100) + '%';
  }
  const record = EasingRecord('linear-function', text_ + ')');
  record.stops = stops;
  return record;
}

function CubicBezierAt(bezier, x) {
  const x1 = bezier[0], y1 = bezier[1], x2 = bezier[2], y2 = bezier[3];
  if (x < 0) {
    let slope = 0;
    if (x1 > 0)
      slope = y1 / x1;
    else if (y1 === 0 && x2 > 0)
      slope = y2 / x2;
    return slope * x;
  }
  if (x > 1) {
    let slope = 0;
    if (x2 < 1)
      slope = (y2 - 1) / (x2 - 1);
    else if (y2 === 1 && x1 < 1)
      slope = (y1 - 1) / (x1 - 1);
    return 1 + slope * (x - 1);
  }
  const cx = 3 * x1, bx = 3 * (x2 - x1) - cx, ax = 1 - cx - bx;
  const cy = 3 * y1, by = 3 * (y2 - y1) - cy, ay = 1 - cy - by;
  const curveX = (t) => ((ax * t + bx) * t + cx) * t;
  const curveY = (t) => ((ay * t + by) * t + cy) * t;
  const slopeX = (t) => (3 * ax * t + 2 * bx) * t + cx;
  let t = x;
  for (let round = 0; round < 8; ++round) {
    const error = curveX(t) - x;
    if (MathAbs(error) < 1e-9)
      return curveY(t);
    const derivative = slopeX(t);
    if (MathAbs(derivative) < 1e-9)
      break;
    t -= error / derivative;
  }
  let low = 0, high = 1;
  t = x;
  while (low < high) {
    const value = curveX(t);
    if (MathAbs(value - x) < 1e-9)
      break;
    if (value < x)
      low = t;
    else
      high = t;
    const next = (low + high) / 2;
    if (next === t)
      break;
    t = next;
  }
  return curveY(t);
}

function EaseProgress(easing, x, before) {
  const kind = easing.kind;
  if (kind === 'linear')
    return x;
  if (kind === 'cubic-bezier')
    return CubicBezierAt(easing.bezier, x);
  if (kind === 'steps') {
    const n = easing.steps;
    const position = easing.position;
    let step = MathFloor(x * n);
    if (position === 'jump-start' || position === 'jump-both')
      step += 1;
    if (before && MathFloor(x * n) === x * n)
      step -= 1;
    if (x >= 0 && step < 0)
      step = 0;
    let jumps = n;
    if (position === 'jump-none')
      jumps = n - 1;
    else if (position === 'jump-both')
      jumps = n + 1;
    if (x <= 1 && step > jumps)
      step = jumps;
    return step / jumps;
  }
  const stops = easing.stops;
  const line = (a, b) => {
    if (a[1] === b[1])
      return b[0];
    return a[0] + (b[0] - a[0]) * (x - a[1]) / (b[1] - a[1]);
  };
  if (x <= stops[0][1]) {
    if (stops[0][1] === stops[1][1])
      return stops[0][0];
    return line(stops[0], stops[1]);
  }
  let i = 1;
  while (i < stops.length - 1 && stops[i][1] < x)
    ++i;
  return line(stops[i - 1], stops[i]);
}

const LINEAR_EASING = ParseEasingText('linear');

// ---- timing
function NewTiming() {
  return { delay: 0, end_delay: 0, fill: 'auto', iteration_start: 0, iterations: 1, duration: 'auto', direction: 'normal', easing: LINEAR_EASING };
}
function CopyTiming(timing) {
  return { delay: timing.delay, end_delay: timing.end_delay, fill: timing.fill, iteration_start: timing.iteration_start,
           iterations: timing.iterations, duration: timing.duration, direction: timing.direction, easing: timing.easing };
}
function ConvertDuration(value) {
  if (typeof value === 'number') {
    if (value !== value || value < 0)
      throw new TypeErrorCtor('The duration must be a number of no less than zero.');
    return value;
  }
  const text = ConvertDOMString(value);
  if (text !== 'auto')
    throw new TypeErrorCtor("The duration '" + text + "' is neither a number nor 'auto'.");
  return 'auto';
}
// The dictionary's members in their order, converted, written to changes as they come (a fresh
// timing may take them itself: a throw discards it).
function ReadTimingChanges(dictionary, changes) {
  const given = dictionary !== undefined && dictionary !== null;
  const delay = given ? dictionary.delay : undefined;
  if (delay !== undefined)
    changes.delay = ConvertDouble(delay, 'delay');
  const direction = given ? dictionary.direction : undefined;
  if (direction !== undefined)
    changes.direction = ConvertEnum(direction, DIRECTIONS, 'PlaybackDirection');
  const duration = given ? dictionary.duration : undefined;
  if (duration !== undefined)
    changes.duration = ConvertDuration(duration);
  const easing = given ? dictionary.easing : undefined;
  if (easing !== undefined)
    changes.easing = ParseEasingText(ConvertDOMString(easing));
  const endDelay = given ? dictionary.endDelay : undefined;
  if (endDelay !== undefined)
    changes.end_delay = ConvertDouble(endDelay, 'endDelay');
  const fill = given ? dictionary.fill : undefined;
  if (fill !== undefined)
    changes.fill = ConvertEnum(fill, FILL_MODES, 'FillMode');
  const iterationStart = given ? dictionary.iterationStart : undefined;
  if (iterationStart !== undefined) {
    const start = ConvertDouble(iterationStart, 'iterationStart');
    if (start < 0)
      throw new TypeErrorCtor('The iteration start must be no less than zero.');
    changes.iteration_start = start;
  }
  const iterations = given ? dictionary.iterations : undefined;
  if (iterations !== undefined) {
    const count = ConvertUnrestrictedDouble(iterations);
    if (count !== count || count < 0)
      throw new TypeErrorCtor('The iterations must be a number of no less than zero.');
    changes.iterations = count;
  }
  return changes;
}
function ApplyTimingChanges(timing, changes) {
  const names = ObjectKeys(changes);
  for (let i = 0; i < names.length; ++i)
    timing[names[i]] = changes[names[i]];
}
function TimingFromOptions(options) {
  const timing = NewTiming();
  if (options === undefined || options === null)
    return timing;
  if (typeof options !== 'object' && typeof options !== 'function') {
    const duration = ConvertUnrestrictedDouble(options);
    if (duration !== duration || duration < 0)
      throw new TypeErrorCtor('The duration must be a number of no less than zero.');
    timing.duration = duration;
    return timing;
  }
  ReadTimingChanges(options, timing);
  return timing;
}

function IterationDuration(timing) { return timing.duration === 'auto' ? 0 : timing.duration; }
function ActiveDuration(timing) {
  const duration = IterationDuration(timing);
  if (duration === 0 || timing.iterations === 0)
    return 0;
  return duration * timing.iterations;
}
function EndTime(timing) { return MathMax(0, timing.delay + ActiveDuration(timing) + timing.end_delay); }
function FillMode(timing) { return timing.fill === 'auto' ? 'none' : timing.fill; }
function LocalTime(effect) {
  if (effect.animation === null)
    return null;
  return CurrentTime(effect.animation);
}
function GoingBackwards(effect) {
  return effect.animation !== null && EffectivePlaybackRate(effect.animation) < 0;
}
function Phase(effect) {
  const local = LocalTime(effect);
  if (local === null)
    return 'idle';
  const timing = effect.timing;
  const end = EndTime(timing);
  const active = ActiveDuration(timing);
  const beforeActive = MathMax(MathMin(timing.delay, end), 0);
  const activeAfter = MathMax(MathMin(timing.delay + active, end), 0);
  const backwards = GoingBackwards(effect);
  if (local < beforeActive || (backwards && local === beforeActive))
    return 'before';
  if (local > activeAfter || (!backwards && local === activeAfter))
    return 'after';
  return 'active';
}
function ActiveTime(effect) {
  const phase = Phase(effect);
  const timing = effect.timing;
  const local = LocalTime(effect);
  const fill = FillMode(timing);
  if (phase === 'before')
    return fill === 'backwards' || fill === 'both' ? MathMax(local - timing.delay, 0) : null;
  if (phase === 'active')
    return local - timing.delay;
  if (phase === 'after') {
    if (fill !== 'forwards' && fill !== 'both')
      return null;
    return MathMax(MathMin(local - timing.delay, ActiveDuration(timing)), 0);
  }
  return null;
}
function ComputeProgress(effect) {
  const phase = Phase(effect);
  const activeTime = ActiveTime(effect);
  const result = { phase: phase, active_time: activeTime, overall: null, simple: null, current_iteration: null, directed: null, transformed: null };
  if (activeTime === null)
    return result;
  const timing = effect.timing;
  const duration = IterationDuration(timing);
  let overall;
  if (duration === 0)
    overall = phase === 'before' ? timing.iteration_start : timing.iteration_start + timing.iterations;
  else
    overall = activeTime / duration + timing.iteration_start;
  let simple = overall === Infinity ? timing.iteration_start % 1 : overall % 1;
  if (simple === 0 && (phase === 'active' || phase === 'after') && activeTime === ActiveDuration(timing) && timing.iterations !== 0)
    simple = 1;
  let iteration;
  if (phase === 'after' && timing.iterations === Infinity)
    iteration = Infinity;
  else if (simple === 1)
    iteration = MathFloor(overall) - 1;
  else
    iteration = MathFloor(overall);
  let forwards = true;
  const direction = timing.direction;
  if (direction === 'reverse')
    forwards = false;
  else if (direction === 'alternate' || direction === 'alternate-reverse') {
    if (iteration !== Infinity) {
      const count = direction === 'alternate' ? iteration : iteration + 1;
      forwards = count % 2 === 0;
    }
  }
  const directed = forwards ? simple : 1 - simple;
  const before = (phase === 'before' && forwards) || (phase === 'after' && !forwards);
  result.overall = overall;
  result.simple = simple;
  result.current_iteration = iteration;
  result.directed = directed;
  result.transformed = EaseProgress(timing.easing, directed, before);
  return result;
}
function TimingDictionary(timing) {
  return { delay: timing.delay, direction: timing.direction, duration: timing.duration, easing: timing.easing.serialization,
           endDelay: timing.end_delay, fill: timing.fill, iterationStart: timing.iteration_start, iterations: timing.iterations };
}

// ---- AnimationEffect
class AnimationEffect {
  constructor() { throw new TypeErrorCtor('Illegal constructor'); }
  getTiming() {
    return TimingDictionary(ThisSlots(EFFECTS, this, 'AnimationEffect').timing);
  }
  getComputedTiming() {
    const effect = ThisSlots(EFFECTS, this, 'AnimationEffect');
    const timing = effect.timing;
    const progress = ComputeProgress(effect);
    return { delay: timing.delay, direction: timing.direction, duration: IterationDuration(timing), easing: timing.easing.serialization,
             endDelay: timing.end_delay, fill: FillMode(timing), iterationStart: timing.iteration_start, iterations: timing.iterations,
             startTime: 0, endTime: EndTime(timing), activeDuration: ActiveDuration(timing), localTime: LocalTime(effect),
             progress: progress.transformed, currentIteration: progress.active_time === null ? null : progress.current_iteration };
  }
  updateTiming() {
    const timing = arguments[0];
    const effect = ThisSlots(EFFECTS, this, 'AnimationEffect');
    ConvertDictionary(timing, 'The timing');
    ApplyTimingChanges(effect.timing, ReadTimingChanges(timing, ObjectCreate(null)));
    if (effect.animation !== null) {
      Track(effect.animation);
      UpdateFinishedState(effect.animation, false, false);
      ScheduleUpdate(true);
    }
  }
}
