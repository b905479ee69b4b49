
// ---- keyframe effects
const COMPOSITE_OPERATIONS = ['replace', 'add', 'accumulate'];
const KEYFRAME_COMPOSITES = ['replace', 'add', 'accumulate', 'auto'];
const ITERATION_COMPOSITES = ['replace', 'accumulate'];
const PSEUDO_ELEMENTS = ['before', 'after', 'marker', 'backdrop', 'first-line', 'first-letter', 'placeholder', 'selection',
                         'file-selector-button', 'target-text', 'spelling-error', 'grammar-error', 'details-content',
                         'view-transition', 'scroll-marker', 'scroll-marker-group', 'column', 'checkmark', 'picker-icon'];
const FUNCTIONAL_PSEUDO_ELEMENTS = ['view-transition-group', 'view-transition-image-pair', 'view-transition-old',
                                    'view-transition-new', 'highlight', 'part', 'slotted', 'picker'];
const NOT_ANIMATED = ['display', 'all', 'direction', 'unicode-bidi', 'will-change', 'contain', 'container', 'container-name',
                      'container-type', 'touch-action', 'writing-mode', 'text-orientation', 'text-combine-upright',
                      'animation', 'transition'];
let s_ScratchStyle = null;
// What a keyframe's member names and values come to depends on their text alone, and pages repeat
// the same few: the answers are kept, up to a bound (then all forgotten).
const TEXT_CACHE_LIMIT = 512;
let s_PropertyOfName = ObjectCreate(null);
let s_PropertyNames = 0;
let s_SerializedValues = ObjectCreate(null);
let s_SerializedCount = 0;

function NewEffectRecord(timing) {
  return { timing: timing, animation: null, target: null, pseudo_element: null, composite: 'replace',
           iteration_composite: 'replace', keyframes: [] };
}
function IsElement(value) { return ReflectApply(nativeIsElement, internals, [value]) === true; }
function Contains(list, value) {
  for (let i = 0; i < list.length; ++i)
    if (list[i] === value)
      return true;
  return false;
}
function StartsWith(text, prefix) { return Slice(text, 0, prefix.length) === prefix; }

function ConvertPseudoElement(value) {
  if (value === null || value === undefined)
    return null;
  const written = ConvertDOMString(value);
  const text = LowerCase(written);
  if (text === ':before' || text === ':after' || text === ':first-letter' || text === ':first-line')
    return ':' + text;
  if (StartsWith(text, '::')) {
    const name = Slice(text, 2);
    if (Contains(PSEUDO_ELEMENTS, name))
      return text;
    let open = -1;
    for (let i = 2; i < text.length && open < 0; ++i)
      if (CharCode(text, i) === 0x28)
        open = i;
    if (open > 0 && CharCode(text, text.length - 1) === 0x29 && Contains(FUNCTIONAL_PSEUDO_ELEMENTS, Slice(text, 2, open)))
      return '::' + Slice(text, 2, open) + '(' + Slice(written, open + 1);
  }
  throw NewDOMException("'" + written + "' is not a valid pseudo-element selector.", 'SyntaxError');
}

function IsNotAnimated(property) {
  if (Contains(NOT_ANIMATED, property))
    return true;
  return StartsWith(property, 'animation-') || StartsWith(property, 'transition-');
}
function IsCustomPropertyName(name) {
  return name.length > 2 && CharCode(name, 0) === 0x2d && CharCode(name, 1) === 0x2d;
}
function PropertyOfAttribute(name) {
  if (name === 'cssFloat')
    return 'float';
  if (name === 'cssOffset')
    return 'offset';
  if (name === 'float' || name === 'offset')
    return null;
  if (name.length >= 2 && CharCode(name, 0) === 0x2d && CharCode(name, 1) === 0x2d)
    return name;
  let property = '';
  for (let i = 0; i < name.length; ++i) {
    const code = CharCode(name, i);
    if (code === 0x2d)
      return null;
    if (code >= 0x41 && code <= 0x5a)
      property += '-' + LowerCase(Slice(name, i, i + 1));
    else
      property += Slice(name, i, i + 1);
  }
  return property;
}
function Supports(property, value) {
  if (cssSupports === undefined)
    return false;
  return ReflectApply(cssSupports, globalObject.CSS, [property, value]) === true;
}
// The animated property a keyframe member of that name stands for, or null when it stands for none.
function AnimatedPropertyOf(name) {
  if (name === 'offset' || name === 'easing' || name === 'composite')
    return null;
  if (IsCustomPropertyName(name))
    return name;
  const property = PropertyOfAttribute(name);
  if (property === null || IsNotAnimated(property) || !Supports(property, 'initial'))
    return null;
  return property;
}
function AnimationProperties(object) {
  const names = ObjectKeys(object);
  const pairs = [];
  for (let i = 0; i < names.length; ++i) {
    const name = names[i];
    let property = s_PropertyOfName[name];
    if (property === undefined) {
      property = AnimatedPropertyOf(name);
      if (s_PropertyNames >= TEXT_CACHE_LIMIT) {
        s_PropertyOfName = ObjectCreate(null);
        s_PropertyNames = 0;
      }
      s_PropertyOfName[name] = property;
      ++s_PropertyNames;
    }
    if (property !== null)
      pairs[pairs.length] = [name, property];
  }
  if (pairs.length > 1)
    SortArray(pairs, (a, b) => CompareCodeUnits(a[0], b[0]));
  return pairs;
}
function AttributeOfProperty(property) {
  if (property === 'float')
    return 'cssFloat';
  if (IsCustomPropertyName(property))
    return property;
  let name = '';
  for (let i = 0; i < property.length; ++i) {
    if (CharCode(property, i) === 0x2d && i + 1 < property.length) {
      name += ReflectApply(stringToUpperCase, Slice(property, i + 1, i + 2), []);
      ++i;
    } else {
      name += Slice(property, i, i + 1);
    }
  }
  return name;
}

function ScratchStyle() {
  if (s_ScratchStyle !== null)
    return s_ScratchStyle;
  const document = globalObject.document;
  if (document === undefined || document === null || htmlElementStyle === undefined)
    return null;
  const element = ReflectApply(documentCreateElement, document, ['div']);
  s_ScratchStyle = ReflectApply(htmlElementStyle, element, []);
  return s_ScratchStyle;
}
// The value as the style system writes it back, or null when the property does not take it.
function SerializedValue(property, value) {
  const key = property + ':' + value;
  let written = s_SerializedValues[key];
  if (written === undefined) {
    if (IsCustomPropertyName(property))
      return value;
    written = StyleSystemValue(property, value);
    // Without a document the answer is a guess: asked again once there is one.
    if (s_ScratchStyle === null)
      return written;
    if (s_SerializedCount >= TEXT_CACHE_LIMIT) {
      s_SerializedValues = ObjectCreate(null);
      s_SerializedCount = 0;
    }
    s_SerializedValues[key] = written;
    ++s_SerializedCount;
  }
  return written;
}
function StyleSystemValue(property, value) {
  const scratch = ScratchStyle();
  if (scratch === null || declarationLength === undefined || declarationSetCssText === undefined ||
      declarationSetProperty === undefined || declarationGetPropertyValue === undefined)
    return Supports(property, value) ? value : null;
  ReflectApply(declarationSetCssText, scratch, ['']);
  ReflectApply(declarationSetProperty, scratch, [property, value]);
  const length = ReflectApply(declarationLength, scratch, []);
  if (length === 0)
    return null;
  if (length > 1)
    return value;
  const written = ReflectApply(declarationGetPropertyValue, scratch, [property]);
  return written === '' ? value : written;
}

function EmptyKeyframe() {
  return { offset: null, easing: 'linear', parsed_easing: LINEAR_EASING, composite: 'auto', values: [] };
}
function ConvertOffset(value) {
  if (typeof value !== 'string')
    return ConvertDouble(value, 'offset');
  let start = 0, end = value.length;
  while (start < end && CharCode(value, start) <= 0x20)
    ++start;
  while (end > start && CharCode(value, end - 1) <= 0x20)
    --end;
  let text = Slice(value, start, end);
  const lower = LowerCase(text);
  if (StartsWith(lower, 'calc(') && CharCode(lower, lower.length - 1) === 0x29)
    text = Slice(text, 5, text.length - 1);
  if (text === '')
    throw new TypeErrorCtor("The offset '" + value + "' is not a number.");
  return ConvertDouble(text, 'offset');
}
// An object's iterator method, read once, or undefined when it has none callable.
function IteratorMethodOf(value) {
  if ((typeof value !== 'object' && typeof value !== 'function') || value === null)
    return undefined;
  const method = value[symbolIterator];
  return typeof method === 'function' ? method : undefined;
}
// The object iterated through a method already read: for-of would read it again.
function IteratedBy(object, method) {
  return { [symbolIterator]() { return ReflectApply(method, object, []); } };
}
function ListOf(value, convert) {
  const list = [];
  const method = IteratorMethodOf(value);
  if (method !== undefined) {
    for (const item of IteratedBy(value, method))
      list[list.length] = convert(item);
  } else {
    list[0] = convert(value);
  }
  return list;
}
function ProcessKeyframeLike(item) {
  const keyframe = EmptyKeyframe();
  if (item === undefined || item === null)
    return keyframe;
  const composite = item.composite;
  if (composite !== undefined)
    keyframe.composite = ConvertEnum(composite, KEYFRAME_COMPOSITES, 'CompositeOperationOrAuto');
  const easing = item.easing;
  if (easing !== undefined)
    keyframe.easing = ConvertDOMString(easing);
  const offset = item.offset;
  if (offset !== undefined && offset !== null)
    keyframe.offset = ConvertOffset(offset);
  const pairs = AnimationProperties(item);
  for (let i = 0; i < pairs.length; ++i) {
    const value = item[pairs[i][0]];
    keyframe.values[keyframe.values.length] = { attribute: pairs[i][0], property: pairs[i][1],
                                                value: typeof value === 'string' ? value : ConvertDOMString(value) };
  }
  return keyframe;
}
function ProcessPropertyIndexed(object) {
  // The dictionary's members, each converted as it is read, before any property is read.
  const rawComposites = object.composite;
  const composites = rawComposites === undefined ? undefined :
    ListOf(rawComposites, (item) => ConvertEnum(item, KEYFRAME_COMPOSITES, 'CompositeOperationOrAuto'));
  const rawEasings = object.easing;
  const easings = rawEasings === undefined ? undefined : ListOf(rawEasings, ConvertDOMString);
  const rawOffsets = object.offset;
  const offsets = rawOffsets === undefined || rawOffsets === null ? undefined :
    ListOf(rawOffsets, (item) => item === undefined || item === null ? null : ConvertOffset(item));
  const pairs = AnimationProperties(object);
  const keyframes = [];
  const frameAt = (computed) => {
    for (let i = 0; i < keyframes.length; ++i)
      if (keyframes[i].computed === computed)
        return keyframes[i];
    const keyframe = EmptyKeyframe();
    keyframe.computed = computed;
    keyframes[keyframes.length] = keyframe;
    return keyframe;
  };
  for (let i = 0; i < pairs.length; ++i) {
    const raw = object[pairs[i][0]];
    const values = ListOf(raw, ConvertDOMString);
    for (let k = 0; k < values.length; ++k) {
      const computed = values.length === 1 ? 1 : k / (values.length - 1);
      const keyframe = frameAt(computed);
      keyframe.values[keyframe.values.length] = { attribute: pairs[i][0], property: pairs[i][1], value: values[k] };
    }
  }
  SortArray(keyframes, (a, b) => a.computed - b.computed);
  if (offsets !== undefined) {
    const list = offsets;
    for (let i = 0; i < list.length && i < keyframes.length; ++i)
      keyframes[i].offset = list[i];
  }
  if (easings !== undefined) {
    const list = easings;
    for (let i = 0; i < list.length; ++i)
      ParseEasingText(list[i]);
    if (list.length > 0)
      for (let i = 0; i < keyframes.length; ++i)
        keyframes[i].easing = list[i % list.length];
  }
  if (composites !== undefined) {
    const list = composites;
    if (list.length > 0)
      for (let i = 0; i < keyframes.length; ++i)
        keyframes[i].composite = list[i % list.length];
  }
  for (let i = 0; i < keyframes.length; ++i)
    delete keyframes[i].computed;
  return keyframes;
}
function ProcessKeyframes(object) {
  if (object === undefined || object === null)
    return [];
  if (typeof object !== 'object' && typeof object !== 'function')
    throw new TypeErrorCtor('The keyframes are not an object.');
  let keyframes;
  const iterator = object[symbolIterator];
  if (iterator !== undefined && iterator !== null) {
    if (typeof iterator !== 'function')
      throw new TypeErrorCtor('The keyframes are not iterable.');
    keyframes = [];
    for (const item of IteratedBy(object, iterator)) {
      if (item !== undefined && item !== null && typeof item !== 'object' && typeof item !== 'function')
        throw new TypeErrorCtor('A keyframe is not an object.');
      keyframes[keyframes.length] = ProcessKeyframeLike(item);
    }
  } else {
    keyframes = ProcessPropertyIndexed(object);
  }
  let previous = -Infinity;
  for (let i = 0; i < keyframes.length; ++i) {
    const offset = keyframes[i].offset;
    if (offset === null)
      continue;
    if (offset < previous)
      throw new TypeErrorCtor('Offsets are not loosely sorted.');
    previous = offset;
  }
  for (let i = 0; i < keyframes.length; ++i) {
    const keyframe = keyframes[i];
    if (keyframe.offset !== null && (keyframe.offset < 0 || keyframe.offset > 1))
      throw new TypeErrorCtor('Offsets must be null or between 0 and 1.');
    // A keyframe without an easing has the linear one already.
    if (keyframe.easing !== 'linear') {
      keyframe.parsed_easing = ParseEasingText(keyframe.easing);
      keyframe.easing = keyframe.parsed_easing.serialization;
    }
  }
  for (let i = 0; i < keyframes.length; ++i) {
    // The records are this call's own: rewritten and compacted in place.
    const values = keyframes[i].values;
    let kept = 0;
    for (let j = 0; j < values.length; ++j) {
      const value = values[j];
      const written = SerializedValue(value.property, value.value);
      if (written !== null) {
        value.value = written;
        values[kept++] = value;
      }
    }
    if (kept !== values.length)
      values.length = kept;
  }
  return keyframes;
}
function ComputedOffsets(keyframes) {
  const offsets = [];
  for (let i = 0; i < keyframes.length; ++i)
    offsets[i] = keyframes[i].offset;
  const count = offsets.length;
  if (count === 0)
    return offsets;
  if (count > 1 && offsets[0] === null)
    offsets[0] = 0;
  if (offsets[count - 1] === null)
    offsets[count - 1] = 1;
  let last = 0;
  for (let i = 1; i < count; ++i) {
    if (offsets[i] === null)
      continue;
    const gap = i - last;
    for (let k = last + 1; k < i; ++k)
      offsets[k] = offsets[last] + (offsets[i] - offsets[last]) * (k - last) / gap;
    last = i;
  }
  return offsets;
}
function KeyframeObjects(effect) {
  const offsets = ComputedOffsets(effect.keyframes);
  const result = [];
  for (let i = 0; i < effect.keyframes.length; ++i) {
    const keyframe = effect.keyframes[i];
    const object = { offset: keyframe.offset, computedOffset: offsets[i], easing: keyframe.easing, composite: keyframe.composite };
    for (let j = 0; j < keyframe.values.length; ++j)
      object[AttributeOfProperty(keyframe.values[j].property)] = keyframe.values[j].value;
    result[i] = object;
  }
  return result;
}

function SplitDimension(value) {
  const number = NumberParseFloat(value);
  if (number !== number)
    return null;
  let end = 0;
  while (end < value.length) {
    const code = CharCode(value, end);
    if ((code >= 0x30 && code <= 0x39) || code === 0x2b || code === 0x2d || code === 0x2e) {
      ++end;
      continue;
    }
    if ((code === 0x65 || code === 0x45) && end + 1 < value.length) {
      const next = CharCode(value, end + 1);
      if (next >= 0x30 && next <= 0x39) {
        ++end;
        continue;
      }
    }
    break;
  }
  const unit = Slice(value, end);
  for (let i = 0; i < unit.length; ++i) {
    const code = CharCode(unit, i);
    if (!((code >= 0x41 && code <= 0x5a) || (code >= 0x61 && code <= 0x7a) || code === 0x25))
      return null;
  }
  return [number, unit];
}
function Interpolate(from, to, p) {
  const a = SplitDimension(from);
  const b = SplitDimension(to);
  if (a !== null && b !== null && a[1] === b[1])
    return StringCtor(a[0] + (b[0] - a[0]) * p) + a[1];
  return p < 0.5 ? from : to;
}
function ComputedValueOf(effect, property) {
  const style = ReflectApply(getComputedStyleFunction, globalObject, [effect.target]);
  return ReflectApply(declarationGetPropertyValue, style, [property]);
}
function EffectValue(effect, property, progress) {
  const offsets = ComputedOffsets(effect.keyframes);
  let frames = [];
  for (let i = 0; i < effect.keyframes.length; ++i) {
    const values = effect.keyframes[i].values;
    for (let j = 0; j < values.length; ++j)
      if (values[j].property === property)
        frames[frames.length] = { offset: offsets[i], value: values[j].value, easing: effect.keyframes[i].parsed_easing };
  }
  if (frames.length === 0)
    return null;
  if (frames[0].offset !== 0 || frames[frames.length - 1].offset !== 1) {
    const computed = ComputedValueOf(effect, property);
    if (frames[0].offset !== 0) {
      for (let i = frames.length; i > 0; --i)
        frames[i] = frames[i - 1];
      frames[0] = { offset: 0, value: computed, easing: LINEAR_EASING };
    }
    if (frames[frames.length - 1].offset !== 1)
      frames[frames.length] = { offset: 1, value: computed, easing: LINEAR_EASING };
  }
  let a, b;
  if (progress >= 1) {
    a = frames[frames.length - 2]; b = frames[frames.length - 1];
  } else if (progress <= 0) {
    a = frames[0]; b = frames[1];
  } else {
    let i = 0;
    while (i + 2 < frames.length && frames[i + 1].offset <= progress)
      ++i;
    a = frames[i]; b = frames[i + 1];
  }
  if (a.offset === b.offset)
    return progress < a.offset ? a.value : b.value;
  const local = EaseProgress(a.easing, (progress - a.offset) / (b.offset - a.offset), false);
  return Interpolate(a.value, b.value, local);
}
function IsBeingRendered(target) {
  if (ReflectApply(nodeIsConnected, target, []) !== true)
    return false;
  let node = target;
  for (let hops = 0; node !== null && node !== undefined && hops < 100000; ++hops) {
    if (IsElement(node)) {
      const style = ReflectApply(getComputedStyleFunction, globalObject, [node]);
      if (ReflectApply(declarationGetPropertyValue, style, ['display']) === 'none')
        return false;
    }
    if (ReflectApply(nativeIsShadowRoot, internals, [node]) === true && shadowRootHost !== undefined)
      node = ReflectApply(shadowRootHost, node, []);
    else
      node = ReflectApply(nodeParentNode, node, []);
  }
  return true;
}
function CommitStyles(animation) {
  if (animation.effect === null)
    return;
  const effect = SlotsOf(EFFECTS, animation.effect);
  if (effect.target === null)
    return;
  let style = null;
  const getters = [htmlElementStyle, svgElementStyle];
  for (let i = 0; i < getters.length; ++i) {
    const getter = getters[i];
    if (getter === undefined || style !== null)
      continue;
    try {
      const result = ReflectApply(getter, effect.target, []);
      if (typeof result === 'object' && result !== null)
        style = result;
    } catch (error) {
      // Not this kind of element: the other getter may take it.
    }
  }
  if (effect.pseudo_element !== null || style === null)
    throw NewDOMException('The styles of the target cannot be committed: it has no style attribute.', 'NoModificationAllowedError');
  if (!IsBeingRendered(effect.target))
    throw InvalidStateError('The target is not being rendered.');
  const progress = ComputeProgress(effect).transformed;
  if (progress === null)
    return;
  const properties = EffectProperties(effect);
  for (let i = 0; i < properties.length; ++i) {
    const value = EffectValue(effect, properties[i], progress);
    if (value !== null)
      ReflectApply(declarationSetProperty, style, [properties[i], value]);
  }
}

function ConvertTarget(value, message) {
  if (value !== null && !IsElement(value))
    throw new TypeErrorCtor(message);
  return value;
}
// The target is checked unless the caller knows it for an element.
function MakeKeyframeEffect(effect, target, keyframes, options, targetIsElement) {
  if (!targetIsElement)
    ConvertTarget(target, "Failed to construct 'KeyframeEffect': The target is not an Element.");
  const record = NewEffectRecord(TimingFromOptions(options));
  if (typeof options === 'object' && options !== null) {
    const composite = options.composite;
    if (composite !== undefined)
      record.composite = ConvertEnum(composite, COMPOSITE_OPERATIONS, 'CompositeOperation');
    const iterationComposite = options.iterationComposite;
    if (iterationComposite !== undefined)
      record.iteration_composite = ConvertEnum(iterationComposite, ITERATION_COMPOSITES, 'IterationCompositeOperation');
    const pseudoElement = options.pseudoElement;
    if (pseudoElement !== undefined && pseudoElement !== null)
      record.pseudo_element = ConvertPseudoElement(pseudoElement);
  }
  record.target = target;
  record.keyframes = ProcessKeyframes(keyframes);
  SetSlots(EFFECTS, effect, record);
  return effect;
}

class KeyframeEffect extends AnimationEffect {
  constructor(target, keyframes) {
    const effect = ObjectCreate(new.target.prototype);
    const options = arguments[2];
    if (arguments.length === 1 && HasSlots(EFFECTS, target)) {
      const source = SlotsOf(EFFECTS, target);
      const record = NewEffectRecord(CopyTiming(source.timing));
      record.target = source.target;
      record.pseudo_element = source.pseudo_element;
      record.composite = source.composite;
      record.iteration_composite = source.iteration_composite;
      record.keyframes = source.keyframes;
      SetSlots(EFFECTS, effect, record);
      return effect;
    }
    return MakeKeyframeEffect(effect, target, keyframes, options);
  }
  get target() { return ThisSlots(EFFECTS, this, 'KeyframeEffect').target; }
  set target(value) {
    const effect = ThisSlots(EFFECTS, this, 'KeyframeEffect');
    effect.target = ConvertTarget(value, "Failed to set the 'target' property on 'KeyframeEffect': The value is not an Element.");
    EffectSubjectChanged(effect);
  }
  get pseudoElement() { return ThisSlots(EFFECTS, this, 'KeyframeEffect').pseudo_element; }
  set pseudoElement(value) {
    const effect = ThisSlots(EFFECTS, this, 'KeyframeEffect');
    effect.pseudo_element = ConvertPseudoElement(value);
    EffectSubjectChanged(effect);
  }
  get composite() { return ThisSlots(EFFECTS, this, 'KeyframeEffect').composite; }
  set composite(value) {
    const effect = ThisSlots(EFFECTS, this, 'KeyframeEffect');
    const text = ConvertDOMString(value);
    if (Contains(COMPOSITE_OPERATIONS, text))
      effect.composite = text;
  }
  get iterationComposite() { return ThisSlots(EFFECTS, this, 'KeyframeEffect').iteration_composite; }
  set iterationComposite(value) {
    const effect = ThisSlots(EFFECTS, this, 'KeyframeEffect');
    const text = ConvertDOMString(value);
    if (Contains(ITERATION_COMPOSITES, text))
      effect.iteration_composite = text;
  }
  getKeyframes() { return KeyframeObjects(ThisSlots(EFFECTS, this, 'KeyframeEffect')); }
  setKeyframes(keyframes) {
    const effect = ThisSlots(EFFECTS, this, 'KeyframeEffect');
    effect.keyframes = ProcessKeyframes(keyframes);
    EffectSubjectChanged(effect);
  }
}

// ---- entry points
function ThisElement(value) {
  if (!IsElement(value))
    throw new TypeErrorCtor('Illegal invocation');
  return value;
}
function Animate(keyframes, options) {
  const element = ThisElement(this);
  // Another window's element is animated by that window's library, so the animation and its
  // effect belong to the element's window.
  const ownAnimate = ReflectApply(nativeAnimateOf, internals, [element]);
  if (ownAnimate !== undefined)
    return ReflectApply(ownAnimate, element, [keyframes, options]);
  const effect = MakeKeyframeEffect(ObjectCreate(KeyframeEffect.prototype), element, keyframes, options, true);
  let timeline = DocumentTimelineOf(ReflectApply(nodeOwnerDocument, element, []));
  let id;
  if (typeof options === 'object' && options !== null) {
    const idValue = options.id;
    if (idValue !== undefined)
      id = ConvertDOMString(idValue);
    const timelineValue = options.timeline;
    if (timelineValue !== undefined && timelineValue !== null && !HasSlots(TIMELINES, timelineValue))
      throw new TypeErrorCtor('The timeline is not an AnimationTimeline.');
    if (timelineValue !== undefined)
      timeline = timelineValue;
  }
  const animation = new Animation(effect, timeline);
  const record = SlotsOf(ANIMATIONS, animation);
  if (id !== undefined)
    record.id = id;
  PlayAnimation(record, true);
  return animation;
}
function ElementGetAnimations() {
  const element = ThisElement(this);
  const options = ConvertDictionary(arguments[0], 'The options');
  const pseudoValue = DictionaryMember(options, 'pseudoElement');
  const pseudo = pseudoValue !== undefined ? ConvertPseudoElement(pseudoValue) : undefined;
  const subtree = !!DictionaryMember(options, 'subtree');
  return RelevantAnimations((effect) => {
    if (pseudo !== undefined && pseudo !== null)
      return effect.target === element && effect.pseudo_element === pseudo;
    if (effect.target === element)
      return subtree || effect.pseudo_element === null;
    return subtree && ReflectApply(nodeContains, element, [effect.target]) === true;
  });
}
function DocumentOrShadowRootGetAnimations() {
  const root = this;
  if (ReflectApply(nativeIsDocument, internals, [root]) !== true && ReflectApply(nativeIsShadowRoot, internals, [root]) !== true)
    throw new TypeErrorCtor('Illegal invocation');
  return RelevantAnimations((effect) => ReflectApply(nodeGetRootNode, effect.target, []) === root);
}
function DocumentGetTimeline() {
  if (ReflectApply(nativeIsDocument, internals, [this]) !== true)
    throw new TypeErrorCtor('Illegal invocation');
  return DocumentTimelineOf(this);
}
function NamedFunction(name, length, body) {
  ObjectDefineProperty(body, 'name', { value: name, writable: false, enumerable: false, configurable: true });
  ObjectDefineProperty(body, 'length', { value: length, writable: false, enumerable: false, configurable: true });
  return body;
}

DefineInterface('AnimationTimeline', AnimationTimeline);
DefineInterface('DocumentTimeline', DocumentTimeline);
DefineInterface('AnimationEffect', AnimationEffect);
DefineInterface('KeyframeEffect', KeyframeEffect);
DefineInterface('Animation', Animation);
DefineInterface('AnimationPlaybackEvent', AnimationPlaybackEvent);
DefineMember(ElementCtor.prototype, 'animate', { value: NamedFunction('animate', 1, Animate) });
ObjectDefineProperty(internals, 'animate', { value: Animate, writable: true, enumerable: true, configurable: true });
DefineMember(ElementCtor.prototype, 'getAnimations', { value: NamedFunction('getAnimations', 0, function () {
  return ReflectApply(ElementGetAnimations, this, [arguments[0]]);
}) });
DefineMember(DocumentCtor.prototype, 'getAnimations', { value: NamedFunction('getAnimations', 0, function () {
  return ReflectApply(DocumentOrShadowRootGetAnimations, this, []);
}) });
DefineMember(DocumentCtor.prototype, 'timeline', { get: NamedFunction('get timeline', 0, function () {
  return ReflectApply(DocumentGetTimeline, this, []);
}) });
if (ShadowRootCtor !== undefined)
  DefineMember(ShadowRootCtor.prototype, 'getAnimations', { value: NamedFunction('getAnimations', 0, function () {
    return ReflectApply(DocumentOrShadowRootGetAnimations, this, []);
  }) });
})
