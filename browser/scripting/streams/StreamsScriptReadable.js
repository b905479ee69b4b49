// The streams of every window and worker global: readable, writable and transform streams, the
// queuing strategies, the encoder, decoder and compression streams and the file writer. One strict
// function of the realm's global, the engine's natives and the records shared by the engine's realms;
// the engine calls it once per realm. Internal slots live in records that WeakMaps of the shared
// records object map each object to, so the objects of one realm pass the brand checks of another.
(function (global, internals, records) {
'use strict';

// ---- built-ins, taken before any page script can change them
const ObjectCreate = Object.create;
const ObjectDefineProperty = Object.defineProperty;
const ObjectGetOwnPropertyDescriptor = Object.getOwnPropertyDescriptor;
const ObjectGetOwnPropertyNames = Object.getOwnPropertyNames;
const ObjectGetPrototypeOf = Object.getPrototypeOf;
const ObjectSetPrototypeOf = Object.setPrototypeOf;
const ReflectApply = Reflect.apply;
const ReflectGet = Reflect.get;
const PromiseCtor = Promise;
const promiseThen = Promise.prototype.then;
const promiseRejectStatic = Promise.reject;
const WeakMapCtor = WeakMap;
const weakMapGet = WeakMap.prototype.get;
const weakMapSet = WeakMap.prototype.set;
const weakMapHas = WeakMap.prototype.has;
const TypeErrorCtor = TypeError;
const RangeErrorCtor = RangeError;
const ArrayBufferCtor = ArrayBuffer;
const arrayBufferIsView = ArrayBuffer.isView;
const arrayBufferSlice = ArrayBuffer.prototype.slice;
const arrayBufferTransfer = ArrayBuffer.prototype.transfer;
const arrayBufferByteLength = ObjectGetOwnPropertyDescriptor(ArrayBuffer.prototype, 'byteLength').get;
const arrayBufferDetached = ObjectGetOwnPropertyDescriptor(ArrayBuffer.prototype, 'detached').get;
const resizableDescriptor = ObjectGetOwnPropertyDescriptor(ArrayBuffer.prototype, 'resizable');
const arrayBufferResizable = resizableDescriptor !== undefined ? resizableDescriptor.get : undefined;
const SharedArrayBufferCtor = typeof global.SharedArrayBuffer === 'function' ? global.SharedArrayBuffer : undefined;
const TypedArrayPrototype = ObjectGetPrototypeOf(Uint8Array.prototype);
const typedArrayBuffer = ObjectGetOwnPropertyDescriptor(TypedArrayPrototype, 'buffer').get;
const typedArrayByteOffset = ObjectGetOwnPropertyDescriptor(TypedArrayPrototype, 'byteOffset').get;
const typedArrayByteLength = ObjectGetOwnPropertyDescriptor(TypedArrayPrototype, 'byteLength').get;
const typedArrayLength = ObjectGetOwnPropertyDescriptor(TypedArrayPrototype, 'length').get;
const typedArrayTag = ObjectGetOwnPropertyDescriptor(TypedArrayPrototype, Symbol.toStringTag).get;
const typedArraySet = TypedArrayPrototype.set;
const DataViewCtor = DataView;
const dataViewBuffer = ObjectGetOwnPropertyDescriptor(DataView.prototype, 'buffer').get;
const dataViewByteOffset = ObjectGetOwnPropertyDescriptor(DataView.prototype, 'byteOffset').get;
const dataViewByteLength = ObjectGetOwnPropertyDescriptor(DataView.prototype, 'byteLength').get;
const Uint8ArrayCtor = Uint8Array;
const symbolIterator = Symbol.iterator;
const symbolAsyncIterator = Symbol.asyncIterator;
const symbolToStringTag = Symbol.toStringTag;
const NumberIsNaN = Number.isNaN;
const NumberIsInteger = Number.isInteger;
const MathMin = Math.min;
const MathMax = Math.max;
const MathFloor = Math.floor;
const ArrayCtor = Array;
const StringCtor = String;
const AsyncIteratorPrototype = ObjectGetPrototypeOf(ObjectGetPrototypeOf(ObjectGetPrototypeOf((async function* () {})())));
const structuredCloneFunction = global.structuredClone;
const AbortControllerCtor = global.AbortController;
const abortControllerSignal = AbortControllerCtor !== undefined ? ObjectGetOwnPropertyDescriptor(AbortControllerCtor.prototype, 'signal').get : undefined;
const abortControllerAbort = AbortControllerCtor !== undefined ? AbortControllerCtor.prototype.abort : undefined;
const abortSignalAborted = global.AbortSignal !== undefined ? ObjectGetOwnPropertyDescriptor(global.AbortSignal.prototype, 'aborted').get : undefined;
const abortSignalReason = global.AbortSignal !== undefined ? ObjectGetOwnPropertyDescriptor(global.AbortSignal.prototype, 'reason').get : undefined;
const eventTargetAdd = global.EventTarget !== undefined ? global.EventTarget.prototype.addEventListener : undefined;
const eventTargetRemove = global.EventTarget !== undefined ? global.EventTarget.prototype.removeEventListener : undefined;
const DOMExceptionCtor = global.DOMException;
const TextEncoderCtor = global.TextEncoder;
const textEncoderEncode = TextEncoderCtor !== undefined ? TextEncoderCtor.prototype.encode : undefined;
const TextDecoderCtor = global.TextDecoder;
const textDecoderDecode = TextDecoderCtor !== undefined ? TextDecoderCtor.prototype.decode : undefined;
const textDecoderEncoding = TextDecoderCtor !== undefined ? ObjectGetOwnPropertyDescriptor(TextDecoderCtor.prototype, 'encoding').get : undefined;
const textDecoderFatal = TextDecoderCtor !== undefined ? ObjectGetOwnPropertyDescriptor(TextDecoderCtor.prototype, 'fatal').get : undefined;
const textDecoderIgnoreBOM = TextDecoderCtor !== undefined ? ObjectGetOwnPropertyDescriptor(TextDecoderCtor.prototype, 'ignoreBOM').get : undefined;
const nativeIsDataView = internals.isDataView;
const nativeIsArrayBuffer = internals.isArrayBuffer;
const nativeIsAbortSignal = internals.isAbortSignal;
const nativeMakeCodec = internals.makeCodec;
const nativeCodecWrite = internals.codecWrite;
const nativeCodecFinish = internals.codecFinish;
const nativeCodecFailed = internals.codecFailed;
const nativeIsBlob = internals.isBlob;
const nativeJoinBytes = internals.joinBytes;
const nativeWriteFile = internals.writeFile;
const nativeTruncateFile = internals.truncateFile;
const nativeCloseFile = internals.closeFile;

// ---- shared records
function sharedRecord(name, make) {
  const own = ObjectGetOwnPropertyDescriptor(records, name);
  if (own !== undefined)
    return own.value;
  const value = make();
  ObjectDefineProperty(records, name, { value: value, writable: false, enumerable: false, configurable: false });
  return value;
}
function sharedMap(name) { return sharedRecord(name, () => new WeakMapCtor()); }
const READABLE_STREAMS = sharedMap('READABLE_STREAMS');
const DEFAULT_READERS = sharedMap('DEFAULT_READERS');
const BYOB_READERS = sharedMap('BYOB_READERS');
const DEFAULT_CONTROLLERS = sharedMap('DEFAULT_CONTROLLERS');
const BYTE_CONTROLLERS = sharedMap('BYTE_CONTROLLERS');
const BYOB_REQUESTS = sharedMap('BYOB_REQUESTS');
const STREAM_ITERATORS = sharedMap('STREAM_ITERATORS');
const WRITABLE_STREAMS = sharedMap('WRITABLE_STREAMS');
const WRITERS = sharedMap('WRITERS');
const WRITABLE_CONTROLLERS = sharedMap('WRITABLE_CONTROLLERS');
const CLOSE_SENTINEL = sharedRecord('CLOSE_SENTINEL', () => ObjectCreate(null));
const TRANSFORM_STREAMS = sharedMap('TRANSFORM_STREAMS');
const TRANSFORM_CONTROLLERS = sharedMap('TRANSFORM_CONTROLLERS');
const STRATEGIES = sharedMap('STRATEGIES');
const ENCODER_STREAMS = sharedMap('ENCODER_STREAMS');
const DECODER_STREAMS = sharedMap('DECODER_STREAMS');
const CODEC_STREAMS = sharedMap('CODEC_STREAMS');
const FILE_COMMANDS = sharedMap('FILE_COMMANDS');

function recordOf(map, value) { return ReflectApply(weakMapGet, map, [value]); }
function hasRecord(map, value) { return ReflectApply(weakMapHas, map, [value]); }
function setRecord(map, object, record) { ReflectApply(weakMapSet, map, [object, record]); }
function brand(map, value, name) {
  const record = recordOf(map, value);
  if (record === undefined)
    throw new TypeErrorCtor('Illegal invocation: not a ' + name);
  return record;
}

// ---- small helpers
function isObject(value) { return (typeof value === 'object' && value !== null) || typeof value === 'function'; }
function noop() {}
function typeError(message) { return new TypeErrorCtor(message); }
function rangeError(message) { return new RangeErrorCtor(message); }
function newArray() { return new ArrayCtor(); }
// A read's result object, made by the realm whose streams code settles the read: the one current
// when the chunk or the close arrives, which need not be the realm of the read method.
function iterResult(value, done) { return { value: value, done: done }; }
function arrayAppend(array, value) {
  ObjectDefineProperty(array, array.length, { value: value, writable: true, enumerable: true, configurable: true });
}

// ---- promises, over the captured Promise
function newPromiseCapability() {
  let resolve, reject;
  const promise = new PromiseCtor((a, b) => { resolve = a; reject = b; });
  return { promise: promise, resolve: resolve, reject: reject };
}
function promiseResolvedWith(value) {
  const capability = newPromiseCapability();
  capability.resolve(value);
  return capability.promise;
}
function promiseRejectedWith(reason) { return ReflectApply(promiseRejectStatic, PromiseCtor, [reason]); }
function react(promise, onFulfilled, onRejected) { return ReflectApply(promiseThen, promise, [onFulfilled, onRejected]); }
function uponPromise(promise, onFulfilled, onRejected) { setHandled(react(promise, onFulfilled, onRejected)); }
function uponFulfilment(promise, onFulfilled) { uponPromise(promise, onFulfilled, undefined); }
function uponRejection(promise, onRejected) { uponPromise(promise, undefined, onRejected); }
function setHandled(promise) { react(promise, undefined, noop); }
function queueMicrotaskOf(steps) { react(promiseResolvedWith(undefined), steps, undefined); }
// A promise kept with its settling functions; settling it again does nothing.
function newSettlable() {
  const capability = newPromiseCapability();
  return { promise: capability.promise, resolveFunction: capability.resolve, rejectFunction: capability.reject, settled: false };
}
function settlableResolve(settlable, value) {
  if (settlable.settled)
    return;
  settlable.settled = true;
  settlable.resolveFunction(value);
}
function settlableReject(settlable, reason) {
  if (settlable.settled)
    return;
  settlable.settled = true;
  settlable.rejectFunction(reason);
}
function settlableRejected(reason) {
  const settlable = newSettlable();
  settlableReject(settlable, reason);
  return settlable;
}
function settlableResolved(value) {
  const settlable = newSettlable();
  settlableResolve(settlable, value);
  return settlable;
}
// Runs the steps, turning an exception into a rejected promise.
function promiseCall(steps) {
  try {
    return steps();
  } catch (error) {
    return promiseRejectedWith(error);
  }
}
function waitForAll(promises, success, failure) {
  let remaining = promises.length;
  if (remaining === 0) {
    queueMicrotaskOf(success);
    return;
  }
  let rejected = false;
  for (let i = 0; i < promises.length; i++)
    uponPromise(promises[i], () => {
      remaining--;
      if (remaining === 0 && !rejected)
        success();
    }, (reason) => {
      if (rejected)
        return;
      rejected = true;
      failure(reason);
    });
}

// ---- queues: constant-time shift, compacted as the head advances
function newQueue() { return { items: ObjectCreate(null), head: 0, size: 0 }; }
function queuePush(queue, value) {
  queue.items[queue.head + queue.size] = value;
  queue.size++;
}
function queueShift(queue) {
  const value = queue.items[queue.head];
  queue.items[queue.head] = undefined;
  queue.head++;
  queue.size--;
  if (queue.size === 0) {
    queue.items = ObjectCreate(null);
    queue.head = 0;
  } else if (queue.head > 1024 && queue.head > queue.size) {
    const items = ObjectCreate(null);
    for (let i = 0; i < queue.size; i++)
      items[i] = queue.items[queue.head + i];
    queue.items = items;
    queue.head = 0;
  }
  return value;
}
function queuePeek(queue) { return queue.items[queue.head]; }
function queueAt(queue, index) { return queue.items[queue.head + index]; }

// Value queues of controllers: {value, size} entries and their total.
function ResetQueue(container) {
  container.queue = newQueue();
  container.queueTotalSize = 0;
}
function DequeueValue(container) {
  const pair = queueShift(container.queue);
  container.queueTotalSize -= pair.size;
  if (container.queueTotalSize < 0)
    container.queueTotalSize = 0;
  return pair.value;
}
function IsNonNegativeNumber(value) { return typeof value === 'number' && !NumberIsNaN(value) && value >= 0; }
function EnqueueValueWithSize(container, value, size) {
  if (!IsNonNegativeNumber(size) || size === Infinity)
    throw rangeError('The size of a chunk must be a finite, non-negative number.');
  queuePush(container.queue, { value: value, size: size });
  container.queueTotalSize += size;
}
function PeekQueueValue(container) { return queuePeek(container.queue).value; }

// ---- buffers
function isArrayBufferView(value) { return ReflectApply(arrayBufferIsView, ArrayBufferCtor, [value]); }
function isDataView(value) { return nativeIsDataView(value); }
function isSharedArrayBuffer(value) {
  if (SharedArrayBufferCtor === undefined || !isObject(value))
    return false;
  try {
    ReflectApply(ObjectGetOwnPropertyDescriptor(SharedArrayBufferCtor.prototype, 'byteLength').get, value, []);
    return true;
  } catch (error) {
    return false;
  }
}
function viewBuffer(view) { return isDataView(view) ? ReflectApply(dataViewBuffer, view, []) : ReflectApply(typedArrayBuffer, view, []); }
function viewByteOffset(view) { return isDataView(view) ? ReflectApply(dataViewByteOffset, view, []) : ReflectApply(typedArrayByteOffset, view, []); }
function viewByteLength(view) { return isDataView(view) ? ReflectApply(dataViewByteLength, view, []) : ReflectApply(typedArrayByteLength, view, []); }
function viewTypeName(view) { return isDataView(view) ? undefined : ReflectApply(typedArrayTag, view, []); }
function bufferByteLength(buffer) { return ReflectApply(arrayBufferByteLength, buffer, []); }
function IsDetachedBuffer(buffer) { return ReflectApply(arrayBufferDetached, buffer, []); }
function CanTransferArrayBuffer(buffer) { return !IsDetachedBuffer(buffer); }
function TransferArrayBuffer(buffer) {
  if (IsDetachedBuffer(buffer))
    throw typeError('The buffer is detached.');
  return ReflectApply(arrayBufferTransfer, buffer, []);
}
function ArrayBufferSlice(buffer, begin, end) { return ReflectApply(arrayBufferSlice, buffer, [begin, end]); }
function CopyDataBlockBytes(destination, destinationOffset, source, sourceOffset, count) {
  const target = new Uint8ArrayCtor(destination, destinationOffset, count);
  ReflectApply(typedArraySet, target, [new Uint8ArrayCtor(source, sourceOffset, count)]);
}
function CloneAsUint8Array(view) {
  const buffer = ArrayBufferSlice(viewBuffer(view), viewByteOffset(view), viewByteOffset(view) + viewByteLength(view));
  return new Uint8ArrayCtor(buffer);
}
function elementSizeOf(typeName) {
  switch (typeName) {
  case undefined: case 'Int8Array': case 'Uint8Array': case 'Uint8ClampedArray': return 1;
  case 'Int16Array': case 'Uint16Array': case 'Float16Array': return 2;
  case 'Int32Array': case 'Uint32Array': case 'Float32Array': return 4;
  default: return 8;
  }
}

// ---- conversions, as Web IDL has them
function convertDictionary(value, context) {
  if (value === undefined || value === null)
    return undefined;
  if (!isObject(value))
    throw typeError(context + ' is not an object.');
  return value;
}
function convertCallback(value, context) {
  if (value === undefined)
    return undefined;
  if (typeof value !== 'function')
    throw typeError(context + ' is not a function.');
  return value;
}
function convertString(value) {
  if (typeof value === 'symbol')
    throw typeError('A symbol cannot be converted to a string.');
  return StringCtor(value);
}
function convertUnsignedLongLongEnforced(value, context) {
  let number = +value;
  if (NumberIsNaN(number) || number === Infinity || number === -Infinity)
    throw typeError(context + ' is not a finite number.');
  number = number < 0 ? -MathFloor(-number) : MathFloor(number);
  if (number < 0 || number > 9007199254740991)
    throw typeError(context + ' is outside the accepted range.');
  return number === 0 ? 0 : number;
}
function convertStrategy(value, context) {
  const dictionary = convertDictionary(value, context);
  const result = { highWaterMark: undefined, size: undefined };
  if (dictionary === undefined)
    return result;
  const highWaterMark = dictionary.highWaterMark;
  if (highWaterMark !== undefined)
    result.highWaterMark = +highWaterMark;
  result.size = convertCallback(dictionary.size, context + "'s size");
  return result;
}
function ExtractHighWaterMark(strategy, defaultHWM) {
  if (strategy.highWaterMark === undefined)
    return defaultHWM;
  const highWaterMark = strategy.highWaterMark;
  if (NumberIsNaN(highWaterMark) || highWaterMark < 0)
    throw rangeError('Invalid highWaterMark');
  return highWaterMark;
}
function ExtractSizeAlgorithm(strategy) {
  const size = strategy.size;
  if (size === undefined)
    return () => 1;
  return (chunk) => +ReflectApply(size, undefined, [chunk]);
}
// A page's callback whose result is taken as a promise.
function callbackPromise(callback, thisValue, args) {
  if (callback === undefined)
    return promiseResolvedWith(undefined);
  try {
    return promiseResolvedWith(ReflectApply(callback, thisValue, args));
  } catch (error) {
    return promiseRejectedWith(error);
  }
}
function convertPipeOptions(value) {
  const options = convertDictionary(value, 'The options');
  const result = { preventAbort: false, preventCancel: false, preventClose: false, signal: undefined };
  if (options === undefined)
    return result;
  result.preventAbort = !!options.preventAbort;
  result.preventCancel = !!options.preventCancel;
  result.preventClose = !!options.preventClose;
  const signal = options.signal;
  if (signal !== undefined) {
    if (!nativeIsAbortSignal(signal))
      throw typeError('The signal is not an AbortSignal.');
    result.signal = signal;
  }
  return result;
}

// ---- interface definition
function defineInterface(name, cls, enumerableStatics) {
  const prototype = cls.prototype;
  const keys = ObjectGetOwnPropertyNames(prototype);
  for (let i = 0; i < keys.length; i++) {
    const key = keys[i];
    if (key === 'constructor')
      continue;
    const descriptor = ObjectGetOwnPropertyDescriptor(prototype, key);
    descriptor.enumerable = true;
    ObjectDefineProperty(prototype, key, descriptor);
  }
  if (enumerableStatics !== undefined)
    for (let i = 0; i < enumerableStatics.length; i++) {
      const descriptor = ObjectGetOwnPropertyDescriptor(cls, enumerableStatics[i]);
      descriptor.enumerable = true;
      ObjectDefineProperty(cls, enumerableStatics[i], descriptor);
    }
  ObjectDefineProperty(prototype, symbolToStringTag, { value: name, writable: false, enumerable: false, configurable: true });
  ObjectDefineProperty(global, name, { value: cls, writable: true, enumerable: false, configurable: true });
}
function illegalConstructor() { throw typeError('Illegal constructor'); }

// ======================================================================================
// Readable streams
// ======================================================================================

// The stream makers of this realm. A stream keeps those of the realm it was made in, so that the
// reader or branches that another realm's method makes of it belong to the stream's own realm.
const STREAMS_OF_REALM = {
  acquireDefaultReader: (stream) => AcquireReadableStreamDefaultReader(stream),
  acquireBYOBReader: (stream) => AcquireReadableStreamBYOBReader(stream),
  tee: (stream, cloneForBranch2) => ReadableStreamTee(stream, cloneForBranch2),
  acquireWriter: (stream) => AcquireWritableStreamDefaultWriter(stream),
};

class ReadableStream {
  constructor(underlyingSource = undefined, strategy = undefined) {
    if (underlyingSource !== undefined && !isObject(underlyingSource))
      throw typeError("Failed to construct 'ReadableStream': the underlying source is not an object.");
    const convertedStrategy = convertStrategy(strategy, 'The strategy');
    const source = convertUnderlyingSource(underlyingSource);
    const stream = InitializeReadableStream(this);
    if (source.type === 'bytes') {
      if (convertedStrategy.size !== undefined)
        throw rangeError('The strategy for a byte stream cannot have a size function.');
      const highWaterMark = ExtractHighWaterMark(convertedStrategy, 0);
      SetUpReadableByteStreamControllerFromUnderlyingSource(stream, underlyingSource, source, highWaterMark);
    } else {
      const sizeAlgorithm = ExtractSizeAlgorithm(convertedStrategy);
      const highWaterMark = ExtractHighWaterMark(convertedStrategy, 1);
      SetUpReadableStreamDefaultControllerFromUnderlyingSource(stream, underlyingSource, source, highWaterMark, sizeAlgorithm);
    }
  }
  get locked() {
    return IsReadableStreamLocked(brand(READABLE_STREAMS, this, 'ReadableStream'));
  }
  cancel(reason = undefined) {
    return promiseCall(() => {
      const stream = brand(READABLE_STREAMS, this, 'ReadableStream');
      if (IsReadableStreamLocked(stream))
        return promiseRejectedWith(typeError('Cannot cancel a stream that is locked to a reader.'));
      return ReadableStreamCancel(stream, reason);
    });
  }
  getReader(options = undefined) {
    const stream = brand(READABLE_STREAMS, this, 'ReadableStream');
    const dictionary = convertDictionary(options, 'The options');
    let mode;
    if (dictionary !== undefined) {
      mode = dictionary.mode;
      if (mode !== undefined) {
        mode = convertString(mode);
        if (mode !== 'byob')
          throw typeError("The mode of a reader must be 'byob'.");
      }
    }
    if (mode === undefined)
      return stream.realm.acquireDefaultReader(stream).object;
    return stream.realm.acquireBYOBReader(stream).object;
  }
  pipeThrough(transform, options = undefined) {
    const stream = brand(READABLE_STREAMS, this, 'ReadableStream');
    if (!isObject(transform))
      throw typeError('The transform stream is not an object.');
    const readableValue = transform.readable;
    const readable = recordOf(READABLE_STREAMS, readableValue);
    if (readable === undefined)
      throw typeError('The readable side of the transform is not a ReadableStream.');
    const writableValue = transform.writable;
    const writable = recordOf(WRITABLE_STREAMS, writableValue);
    if (writable === undefined)
      throw typeError('The writable side of the transform is not a WritableStream.');
    const converted = convertPipeOptions(options);
    if (IsReadableStreamLocked(stream))
      throw typeError('Cannot pipe a stream that is locked to a reader.');
    if (IsWritableStreamLocked(writable))
      throw typeError('Cannot pipe to a stream that is locked to a writer.');
    const promise = ReadableStreamPipeTo(stream, writable, converted.preventClose, converted.preventAbort,
                                         converted.preventCancel, converted.signal);
    setHandled(promise);
    return readableValue;
  }
  pipeTo(destination, options = undefined) {
    return promiseCall(() => {
      const stream = brand(READABLE_STREAMS, this, 'ReadableStream');
      const writable = recordOf(WRITABLE_STREAMS, destination);
      if (writable === undefined)
        throw typeError('The destination is not a WritableStream.');
      const converted = convertPipeOptions(options);
      if (IsReadableStreamLocked(stream))
        throw typeError('Cannot pipe a stream that is locked to a reader.');
      if (IsWritableStreamLocked(writable))
        throw typeError('Cannot pipe to a stream that is locked to a writer.');
      return ReadableStreamPipeTo(stream, writable, converted.preventClose, converted.preventAbort,
                                  converted.preventCancel, converted.signal);
    });
  }
  tee() {
    const stream = brand(READABLE_STREAMS, this, 'ReadableStream');
    const branches = stream.realm.tee(stream, false);
    return [branches[0].object, branches[1].object];
  }
  values(options = undefined) {
    const stream = brand(READABLE_STREAMS, this, 'ReadableStream');
    const dictionary = convertDictionary(options, 'The options');
    const preventCancel = dictionary !== undefined ? !!dictionary.preventCancel : false;
    const reader = AcquireReadableStreamDefaultReader(stream);
    const iterator = ObjectCreate(ReadableStreamAsyncIteratorPrototype);
    setRecord(STREAM_ITERATORS, iterator, { reader: reader, preventCancel: preventCancel, ongoing: null, finished: false });
    return iterator;
  }
  static from(asyncIterable) {
    if (!isObject(asyncIterable))
      throw typeError("Failed to execute 'from' on 'ReadableStream': The provided value is not an object.");
    return ReadableStreamFromIterable(asyncIterable).object;
  }
}

function convertUnderlyingSource(source) {
  const result = { autoAllocateChunkSize: undefined, cancel: undefined, pull: undefined, start: undefined, type: undefined };
  if (source === undefined)
    return result;
  const autoAllocateChunkSize = source.autoAllocateChunkSize;
  if (autoAllocateChunkSize !== undefined)
    result.autoAllocateChunkSize = convertUnsignedLongLongEnforced(autoAllocateChunkSize, 'autoAllocateChunkSize');
  result.cancel = convertCallback(source.cancel, 'The cancel of the underlying source');
  result.pull = convertCallback(source.pull, 'The pull of the underlying source');
  result.start = convertCallback(source.start, 'The start of the underlying source');
  const type = source.type;
  if (type !== undefined) {
    result.type = convertString(type);
    if (result.type !== 'bytes')
      throw typeError("The type of an underlying source must be 'bytes'.");
  }
  return result;
}

function InitializeReadableStream(object) {
  const stream = {
    object: object, state: 'readable', reader: undefined, storedError: undefined, controller: undefined, disturbed: false,
    realm: STREAMS_OF_REALM,
  };
  setRecord(READABLE_STREAMS, object, stream);
  return stream;
}
function CreateReadableStream(startAlgorithm, pullAlgorithm, cancelAlgorithm, highWaterMark = 1, sizeAlgorithm = () => 1) {
  const stream = InitializeReadableStream(ObjectCreate(ReadableStream.prototype));
  const controller = newDefaultController();
  SetUpReadableStreamDefaultController(stream, controller, startAlgorithm, pullAlgorithm, cancelAlgorithm, highWaterMark, sizeAlgorithm);
  return stream;
}
function CreateReadableByteStream(startAlgorithm, pullAlgorithm, cancelAlgorithm, highWaterMark) {
  const stream = InitializeReadableStream(ObjectCreate(ReadableStream.prototype));
  const controller = newByteController();
  SetUpReadableByteStreamController(stream, controller, startAlgorithm, pullAlgorithm, cancelAlgorithm,
    highWaterMark === undefined ? 0 : highWaterMark, undefined);
  return stream;
}
function IsReadableStreamLocked(stream) { return stream.reader !== undefined; }

function ReadableStreamCancel(stream, reason) {
  stream.disturbed = true;
  if (stream.state === 'closed')
    return promiseResolvedWith(undefined);
  if (stream.state === 'errored')
    return promiseRejectedWith(stream.storedError);
  ReadableStreamClose(stream);
  const reader = stream.reader;
  if (reader !== undefined && reader.kind === 'byob') {
    const readIntoRequests = reader.readIntoRequests;
    reader.readIntoRequests = newQueue();
    while (readIntoRequests.size > 0)
      queueShift(readIntoRequests).closeSteps(undefined, iterResult);
  }
  const sourceCancelPromise = stream.controller.cancelSteps(reason);
  return react(sourceCancelPromise, () => undefined, undefined);
}
function ReadableStreamClose(stream) {
  stream.state = 'closed';
  const reader = stream.reader;
  if (reader === undefined)
    return;
  settlableResolve(reader.closedPromise, undefined);
  if (reader.kind === 'default') {
    const readRequests = reader.readRequests;
    reader.readRequests = newQueue();
    while (readRequests.size > 0)
      queueShift(readRequests).closeSteps(iterResult);
  }
}
function ReadableStreamError(stream, error) {
  stream.state = 'errored';
  stream.storedError = error;
  const reader = stream.reader;
  if (reader === undefined)
    return;
  settlableReject(reader.closedPromise, error);
  setHandled(reader.closedPromise.promise);
  if (reader.kind === 'default')
    ReadableStreamDefaultReaderErrorReadRequests(reader, error);
  else
    ReadableStreamBYOBReaderErrorReadIntoRequests(reader, error);
}
function ReadableStreamAddReadRequest(stream, readRequest) { queuePush(stream.reader.readRequests, readRequest); }
function ReadableStreamAddReadIntoRequest(stream, readIntoRequest) { queuePush(stream.reader.readIntoRequests, readIntoRequest); }
function ReadableStreamFulfillReadRequest(stream, chunk, done) {
  const readRequest = queueShift(stream.reader.readRequests);
  if (done)
    readRequest.closeSteps(iterResult);
  else
    readRequest.chunkSteps(chunk, iterResult);
}
function ReadableStreamFulfillReadIntoRequest(stream, chunk, done) {
  const readIntoRequest = queueShift(stream.reader.readIntoRequests);
  if (done)
    readIntoRequest.closeSteps(chunk, iterResult);
  else
    readIntoRequest.chunkSteps(chunk, iterResult);
}
function ReadableStreamGetNumReadRequests(stream) { return stream.reader.readRequests.size; }
function ReadableStreamGetNumReadIntoRequests(stream) { return stream.reader.readIntoRequests.size; }
function ReadableStreamHasDefaultReader(stream) { return stream.reader !== undefined && stream.reader.kind === 'default'; }
function ReadableStreamHasBYOBReader(stream) { return stream.reader !== undefined && stream.reader.kind === 'byob'; }

// ---- readers
class ReadableStreamDefaultReader {
  constructor(stream) {
    const record = recordOf(READABLE_STREAMS, stream);
    if (record === undefined)
      throw typeError("Failed to construct 'ReadableStreamDefaultReader': parameter 1 is not a ReadableStream.");
    SetUpReadableStreamDefaultReader(this, record);
  }
  get closed() {
    return promiseCall(() => brand(DEFAULT_READERS, this, 'ReadableStreamDefaultReader').closedPromise.promise);
  }
  cancel(reason = undefined) {
    return promiseCall(() => {
      const reader = brand(DEFAULT_READERS, this, 'ReadableStreamDefaultReader');
      if (reader.stream === undefined)
        return promiseRejectedWith(typeError('The reader has no stream.'));
      return ReadableStreamCancel(reader.stream, reason);
    });
  }
  read() {
    return promiseCall(() => {
      const reader = brand(DEFAULT_READERS, this, 'ReadableStreamDefaultReader');
      if (reader.stream === undefined)
        return promiseRejectedWith(typeError('The reader has no stream.'));
      const capability = newPromiseCapability();
      ReadableStreamDefaultReaderRead(reader, {
        chunkSteps: (chunk, makeResult) => capability.resolve(makeResult(chunk, false)),
        closeSteps: (makeResult) => capability.resolve(makeResult(undefined, true)),
        errorSteps: (error) => capability.reject(error),
      });
      return capability.promise;
    });
  }
  releaseLock() {
    const reader = brand(DEFAULT_READERS, this, 'ReadableStreamDefaultReader');
    if (reader.stream === undefined)
      return;
    ReadableStreamDefaultReaderRelease(reader);
  }
}

class ReadableStreamBYOBReader {
  constructor(stream) {
    const record = recordOf(READABLE_STREAMS, stream);
    if (record === undefined)
      throw typeError("Failed to construct 'ReadableStreamBYOBReader': parameter 1 is not a ReadableStream.");
    SetUpReadableStreamBYOBReader(this, record);
  }
  get closed() {
    return promiseCall(() => brand(BYOB_READERS, this, 'ReadableStreamBYOBReader').closedPromise.promise);
  }
  cancel(reason = undefined) {
    return promiseCall(() => {
      const reader = brand(BYOB_READERS, this, 'ReadableStreamBYOBReader');
      if (reader.stream === undefined)
        return promiseRejectedWith(typeError('The reader has no stream.'));
      return ReadableStreamCancel(reader.stream, reason);
    });
  }
  read(view, options = undefined) {
    return promiseCall(() => {
      const reader = brand(BYOB_READERS, this, 'ReadableStreamBYOBReader');
      if (!isArrayBufferView(view))
        throw typeError('The view is not an ArrayBufferView.');
      const dictionary = convertDictionary(options, 'The options');
      let min = 1;
      if (dictionary !== undefined && dictionary.min !== undefined)
        min = convertUnsignedLongLongEnforced(dictionary.min, 'min');
      if (viewByteLength(view) === 0)
        throw typeError('The view has no bytes.');
      const buffer = viewBuffer(view);
      if (isSharedArrayBuffer(buffer))
        throw typeError('The view is of a SharedArrayBuffer.');
      if (bufferByteLength(buffer) === 0)
        throw typeError("The view's buffer has no bytes.");
      if (IsDetachedBuffer(buffer))
        throw typeError("The view's buffer is detached.");
      if (min === 0)
        throw typeError('min cannot be 0.');
      if (!isDataView(view)) {
        if (min > ReflectApply(typedArrayLength, view, []))
          throw rangeError("min is more than the view's length.");
      } else if (min > viewByteLength(view)) {
        throw rangeError("min is more than the view's byte length.");
      }
      if (reader.stream === undefined)
        throw typeError('The reader has no stream.');
      const capability = newPromiseCapability();
      ReadableStreamBYOBReaderRead(reader, view, min, {
        chunkSteps: (chunk, makeResult) => capability.resolve(makeResult(chunk, false)),
        closeSteps: (chunk, makeResult) => capability.resolve(makeResult(chunk, true)),
        errorSteps: (error) => capability.reject(error),
      });
      return capability.promise;
    });
  }
  releaseLock() {
    const reader = brand(BYOB_READERS, this, 'ReadableStreamBYOBReader');
    if (reader.stream === undefined)
      return;
    ReadableStreamBYOBReaderRelease(reader);
  }
}

function AcquireReadableStreamDefaultReader(stream) {
  const object = ObjectCreate(ReadableStreamDefaultReader.prototype);
  return SetUpReadableStreamDefaultReader(object, stream);
}
function AcquireReadableStreamBYOBReader(stream) {
  const object = ObjectCreate(ReadableStreamBYOBReader.prototype);
  return SetUpReadableStreamBYOBReader(object, stream);
}
function SetUpReadableStreamDefaultReader(object, stream) {
  if (IsReadableStreamLocked(stream))
    throw typeError('The stream is locked to a reader already.');
  const reader = { object: object, kind: 'default', stream: undefined, closedPromise: undefined, readRequests: newQueue() };
  ReadableStreamReaderGenericInitialize(reader, stream);
  setRecord(DEFAULT_READERS, object, reader);
  return reader;
}
function SetUpReadableStreamBYOBReader(object, stream) {
  if (IsReadableStreamLocked(stream))
    throw typeError('The stream is locked to a reader already.');
  if (stream.controller.kind !== 'byte')
    throw typeError('A BYOB reader can only be had of a byte stream.');
  const reader = { object: object, kind: 'byob', stream: undefined, closedPromise: undefined, readIntoRequests: newQueue() };
  ReadableStreamReaderGenericInitialize(reader, stream);
  setRecord(BYOB_READERS, object, reader);
  return reader;
}
function ReadableStreamReaderGenericInitialize(reader, stream) {
  reader.stream = stream;
  stream.reader = reader;
  if (stream.state === 'readable') {
    reader.closedPromise = newSettlable();
  } else if (stream.state === 'closed') {
    reader.closedPromise = settlableResolved(undefined);
  } else {
    reader.closedPromise = settlableRejected(stream.storedError);
    setHandled(reader.closedPromise.promise);
  }
}
function ReadableStreamReaderGenericRelease(reader) {
  const stream = reader.stream;
  if (stream.state === 'readable')
    settlableReject(reader.closedPromise, typeError('The reader was released.'));
  else
    reader.closedPromise = settlableRejected(typeError('The reader was released.'));
  setHandled(reader.closedPromise.promise);
  stream.controller.releaseSteps();
  stream.reader = undefined;
  reader.stream = undefined;
}
function ReadableStreamDefaultReaderRelease(reader) {
  ReadableStreamReaderGenericRelease(reader);
  ReadableStreamDefaultReaderErrorReadRequests(reader, typeError('The reader was released.'));
}
function ReadableStreamBYOBReaderRelease(reader) {
  ReadableStreamReaderGenericRelease(reader);
  ReadableStreamBYOBReaderErrorReadIntoRequests(reader, typeError('The reader was released.'));
}
function ReadableStreamReaderRelease(reader) {
  if (reader.kind === 'default')
    ReadableStreamDefaultReaderRelease(reader);
  else
    ReadableStreamBYOBReaderRelease(reader);
}
function ReadableStreamDefaultReaderErrorReadRequests(reader, error) {
  const readRequests = reader.readRequests;
  reader.readRequests = newQueue();
  while (readRequests.size > 0)
    queueShift(readRequests).errorSteps(error);
}
function ReadableStreamBYOBReaderErrorReadIntoRequests(reader, error) {
  const readIntoRequests = reader.readIntoRequests;
  reader.readIntoRequests = newQueue();
  while (readIntoRequests.size > 0)
    queueShift(readIntoRequests).errorSteps(error);
}
function ReadableStreamDefaultReaderRead(reader, readRequest) {
  const stream = reader.stream;
  stream.disturbed = true;
  if (stream.state === 'closed')
    readRequest.closeSteps(iterResult);
  else if (stream.state === 'errored')
    readRequest.errorSteps(stream.storedError);
  else
    stream.controller.pullSteps(readRequest);
}
function ReadableStreamBYOBReaderRead(reader, view, min, readIntoRequest) {
  const stream = reader.stream;
  stream.disturbed = true;
  if (stream.state === 'errored')
    readIntoRequest.errorSteps(stream.storedError);
  else
    ReadableByteStreamControllerPullInto(stream.controller, view, min, readIntoRequest);
}

// ---- the default controller
class ReadableStreamDefaultController {
  constructor() { illegalConstructor(); }
  get desiredSize() {
    return ReadableStreamDefaultControllerGetDesiredSize(brand(DEFAULT_CONTROLLERS, this, 'ReadableStreamDefaultController'));
  }
  close() {
    const controller = brand(DEFAULT_CONTROLLERS, this, 'ReadableStreamDefaultController');
    if (!ReadableStreamDefaultControllerCanCloseOrEnqueue(controller))
      throw typeError('The stream cannot be closed.');
    ReadableStreamDefaultControllerClose(controller);
  }
  enqueue(chunk = undefined) {
    const controller = brand(DEFAULT_CONTROLLERS, this, 'ReadableStreamDefaultController');
    if (!ReadableStreamDefaultControllerCanCloseOrEnqueue(controller))
      throw typeError('A chunk cannot be enqueued to the stream.');
    ReadableStreamDefaultControllerEnqueue(controller, chunk);
  }
  error(e = undefined) {
    ReadableStreamDefaultControllerError(brand(DEFAULT_CONTROLLERS, this, 'ReadableStreamDefaultController'), e);
  }
}

function newDefaultController() {
  const object = ObjectCreate(ReadableStreamDefaultController.prototype);
  const controller = {
    object: object, kind: 'default', stream: undefined, queue: undefined, queueTotalSize: 0, started: false,
    closeRequested: false, pullAgain: false, pulling: false, strategySizeAlgorithm: undefined, strategyHWM: 0,
    pullAlgorithm: undefined, cancelAlgorithm: undefined,
  };
  controller.pullSteps = (readRequest) => ReadableStreamDefaultControllerPullSteps(controller, readRequest);
  controller.cancelSteps = (reason) => {
    ResetQueue(controller);
    const result = controller.cancelAlgorithm(reason);
    ReadableStreamDefaultControllerClearAlgorithms(controller);
    return result;
  };
  controller.releaseSteps = noop;
  setRecord(DEFAULT_CONTROLLERS, object, controller);
  return controller;
}
function SetUpReadableStreamDefaultController(stream, controller, startAlgorithm, pullAlgorithm, cancelAlgorithm, highWaterMark, sizeAlgorithm) {
  controller.stream = stream;
  ResetQueue(controller);
  controller.started = false;
  controller.closeRequested = false;
  controller.pullAgain = false;
  controller.pulling = false;
  controller.strategySizeAlgorithm = sizeAlgorithm;
  controller.strategyHWM = highWaterMark;
  controller.pullAlgorithm = pullAlgorithm;
  controller.cancelAlgorithm = cancelAlgorithm;
  stream.controller = controller;
  const startResult = startAlgorithm();
  const startPromise = promiseResolvedWith(startResult);
  uponPromise(startPromise, () => {
    controller.started = true;
    ReadableStreamDefaultControllerCallPullIfNeeded(controller);
  }, (reason) => {
    ReadableStreamDefaultControllerError(controller, reason);
  });
}
function SetUpReadableStreamDefaultControllerFromUnderlyingSource(stream, underlyingSource, source, highWaterMark, sizeAlgorithm) {
  const controller = newDefaultController();
  const start = source.start;
  const pull = source.pull;
  const cancel = source.cancel;
  const startAlgorithm = start !== undefined ? () => ReflectApply(start, underlyingSource, [controller.object]) : () => undefined;
  const pullAlgorithm = () => callbackPromise(pull, underlyingSource, [controller.object]);
  const cancelAlgorithm = (reason) => callbackPromise(cancel, underlyingSource, [reason]);
  SetUpReadableStreamDefaultController(stream, controller, startAlgorithm, pullAlgorithm, cancelAlgorithm, highWaterMark, sizeAlgorithm);
}
function ReadableStreamDefaultControllerCallPullIfNeeded(controller) {
  if (!ReadableStreamDefaultControllerShouldCallPull(controller))
    return;
  if (controller.pulling) {
    controller.pullAgain = true;
    return;
  }
  controller.pulling = true;
  const pullPromise = controller.pullAlgorithm();
  uponPromise(pullPromise, () => {
    controller.pulling = false;
    if (controller.pullAgain) {
      controller.pullAgain = false;
      ReadableStreamDefaultControllerCallPullIfNeeded(controller);
    }
  }, (error) => {
    ReadableStreamDefaultControllerError(controller, error);
  });
}
function ReadableStreamDefaultControllerShouldCallPull(controller) {
  const stream = controller.stream;
  if (!ReadableStreamDefaultControllerCanCloseOrEnqueue(controller))
    return false;
  if (!controller.started)
    return false;
  if (IsReadableStreamLocked(stream) && ReadableStreamHasDefaultReader(stream) && ReadableStreamGetNumReadRequests(stream) > 0)
    return true;
  const desiredSize = ReadableStreamDefaultControllerGetDesiredSize(controller);
  return desiredSize > 0;
}
function ReadableStreamDefaultControllerClearAlgorithms(controller) {
  controller.pullAlgorithm = undefined;
  controller.cancelAlgorithm = undefined;
  controller.strategySizeAlgorithm = undefined;
}
function ReadableStreamDefaultControllerClose(controller) {
  if (!ReadableStreamDefaultControllerCanCloseOrEnqueue(controller))
    return;
  const stream = controller.stream;
  controller.closeRequested = true;
  if (controller.queue.size === 0) {
    ReadableStreamDefaultControllerClearAlgorithms(controller);
    ReadableStreamClose(stream);
  }
}
function ReadableStreamDefaultControllerEnqueue(controller, chunk) {
  if (!ReadableStreamDefaultControllerCanCloseOrEnqueue(controller))
    return;
  const stream = controller.stream;
  if (IsReadableStreamLocked(stream) && ReadableStreamHasDefaultReader(stream) && ReadableStreamGetNumReadRequests(stream) > 0) {
    ReadableStreamFulfillReadRequest(stream, chunk, false);
  } else {
    let chunkSize;
    try {
      chunkSize = controller.strategySizeAlgorithm(chunk);
    } catch (error) {
      ReadableStreamDefaultControllerError(controller, error);
      throw error;
    }
    try {
      EnqueueValueWithSize(controller, chunk, chunkSize);
    } catch (error) {
      ReadableStreamDefaultControllerError(controller, error);
      throw error;
    }
  }
  ReadableStreamDefaultControllerCallPullIfNeeded(controller);
}
function ReadableStreamDefaultControllerError(controller, error) {
  const stream = controller.stream;
  if (stream.state !== 'readable')
    return;
  ResetQueue(controller);
  ReadableStreamDefaultControllerClearAlgorithms(controller);
  ReadableStreamError(stream, error);
}
function ReadableStreamDefaultControllerGetDesiredSize(controller) {
  const state = controller.stream.state;
  if (state === 'errored')
    return null;
  if (state === 'closed')
    return 0;
  return controller.strategyHWM - controller.queueTotalSize;
}
function ReadableStreamDefaultControllerHasBackpressure(controller) {
  return !ReadableStreamDefaultControllerShouldCallPull(controller);
}
function ReadableStreamDefaultControllerCanCloseOrEnqueue(controller) {
  return !controller.closeRequested && controller.stream.state === 'readable';
}
function ReadableStreamDefaultControllerPullSteps(controller, readRequest) {
  const stream = controller.stream;
  if (controller.queue.size > 0) {
    const chunk = DequeueValue(controller);
    if (controller.closeRequested && controller.queue.size === 0) {
      ReadableStreamDefaultControllerClearAlgorithms(controller);
      ReadableStreamClose(stream);
    } else {
      ReadableStreamDefaultControllerCallPullIfNeeded(controller);
    }
    readRequest.chunkSteps(chunk, iterResult);
  } else {
    ReadableStreamAddReadRequest(stream, readRequest);
    ReadableStreamDefaultControllerCallPullIfNeeded(controller);
  }
}

// ---- the byte controller
class ReadableByteStreamController {
  constructor() { illegalConstructor(); }
  get byobRequest() {
    const controller = brand(BYTE_CONTROLLERS, this, 'ReadableByteStreamController');
    const request = ReadableByteStreamControllerGetBYOBRequest(controller);
    return request === null ? null : request.object;
  }
  get desiredSize() {
    return ReadableByteStreamControllerGetDesiredSize(brand(BYTE_CONTROLLERS, this, 'ReadableByteStreamController'));
  }
  close() {
    const controller = brand(BYTE_CONTROLLERS, this, 'ReadableByteStreamController');
    if (controller.closeRequested)
      throw typeError('The stream is closing already.');
    if (controller.stream.state !== 'readable')
      throw typeError('The stream cannot be closed.');
    ReadableByteStreamControllerClose(controller);
  }
  enqueue(chunk) {
    const controller = brand(BYTE_CONTROLLERS, this, 'ReadableByteStreamController');
    if (!isArrayBufferView(chunk))
      throw typeError('The chunk is not an ArrayBufferView.');
    const buffer = viewBuffer(chunk);
    if (isSharedArrayBuffer(buffer))
      throw typeError('The chunk is of a SharedArrayBuffer.');
    if (viewByteLength(chunk) === 0)
      throw typeError('The chunk has no bytes.');
    if (bufferByteLength(buffer) === 0)
      throw typeError("The chunk's buffer has no bytes.");
    if (controller.closeRequested)
      throw typeError('The stream is closing.');
    if (controller.stream.state !== 'readable')
      throw typeError('A chunk cannot be enqueued to the stream.');
    ReadableByteStreamControllerEnqueue(controller, chunk);
  }
  error(e = undefined) {
    ReadableByteStreamControllerError(brand(BYTE_CONTROLLERS, this, 'ReadableByteStreamController'), e);
  }
}

class ReadableStreamBYOBRequest {
  constructor() { illegalConstructor(); }
  get view() {
    return brand(BYOB_REQUESTS, this, 'ReadableStreamBYOBRequest').view;
  }
  respond(bytesWritten) {
    const request = brand(BYOB_REQUESTS, this, 'ReadableStreamBYOBRequest');
    const written = convertUnsignedLongLongEnforced(bytesWritten, 'bytesWritten');
    if (request.controller === undefined)
      throw typeError('The request has been responded to already.');
    if (IsDetachedBuffer(viewBuffer(request.view)))
      throw typeError("The view's buffer is detached.");
    ReadableByteStreamControllerRespond(request.controller, written);
  }
  respondWithNewView(view) {
    const request = brand(BYOB_REQUESTS, this, 'ReadableStreamBYOBRequest');
    if (!isArrayBufferView(view))
      throw typeError('The view is not an ArrayBufferView.');
    if (isSharedArrayBuffer(viewBuffer(view)))
      throw typeError('The view is of a SharedArrayBuffer.');
    if (request.controller === undefined)
      throw typeError('The request has been responded to already.');
    if (IsDetachedBuffer(viewBuffer(view)))
      throw typeError("The view's buffer is detached.");
    ReadableByteStreamControllerRespondWithNewView(request.controller, view);
  }
}

function newByteController() {
  const object = ObjectCreate(ReadableByteStreamController.prototype);
  const controller = {
    object: object, kind: 'byte', stream: undefined, queue: undefined, queueTotalSize: 0, started: false,
    closeRequested: false, pullAgain: false, pulling: false, strategyHWM: 0, pullAlgorithm: undefined,
    cancelAlgorithm: undefined, autoAllocateChunkSize: undefined, pendingPullIntos: newQueue(), byobRequest: null,
  };
  controller.pullSteps = (readRequest) => ReadableByteStreamControllerPullSteps(controller, readRequest);
  controller.cancelSteps = (reason) => {
    ReadableByteStreamControllerClearPendingPullIntos(controller);
    ResetQueue(controller);
    const result = controller.cancelAlgorithm(reason);
    ReadableByteStreamControllerClearAlgorithms(controller);
    return result;
  };
  controller.releaseSteps = () => {
    if (controller.pendingPullIntos.size > 0) {
      const first = queuePeek(controller.pendingPullIntos);
      first.readerType = 'none';
      controller.pendingPullIntos = newQueue();
      queuePush(controller.pendingPullIntos, first);
    }
  };
  setRecord(BYTE_CONTROLLERS, object, controller);
  return controller;
}
function SetUpReadableByteStreamController(stream, controller, startAlgorithm, pullAlgorithm, cancelAlgorithm, highWaterMark, autoAllocateChunkSize) {
  controller.stream = stream;
  controller.pullAgain = false;
  controller.pulling = false;
  controller.byobRequest = null;
  ResetQueue(controller);
  controller.closeRequested = false;
  controller.started = false;
  controller.strategyHWM = highWaterMark;
  controller.pullAlgorithm = pullAlgorithm;
  controller.cancelAlgorithm = cancelAlgorithm;
  controller.autoAllocateChunkSize = autoAllocateChunkSize;
  controller.pendingPullIntos = newQueue();
  stream.controller = controller;
  const startResult = startAlgorithm();
  uponPromise(promiseResolvedWith(startResult), () => {
    controller.started = true;
    ReadableByteStreamControllerCallPullIfNeeded(controller);
  }, (reason) => {
    ReadableByteStreamControllerError(controller, reason);
  });
}
function SetUpReadableByteStreamControllerFromUnderlyingSource(stream, underlyingSource, source, highWaterMark) {
  const controller = newByteController();
  const start = source.start;
  const pull = source.pull;
  const cancel = source.cancel;
  const startAlgorithm = start !== undefined ? () => ReflectApply(start, underlyingSource, [controller.object]) : () => undefined;
  const pullAlgorithm = () => callbackPromise(pull, underlyingSource, [controller.object]);
  const cancelAlgorithm = (reason) => callbackPromise(cancel, underlyingSource, [reason]);
  const autoAllocateChunkSize = source.autoAllocateChunkSize;
  if (autoAllocateChunkSize === 0)
    throw typeError('autoAllocateChunkSize cannot be 0.');
  SetUpReadableByteStreamController(stream, controller, startAlgorithm, pullAlgorithm, cancelAlgorithm, highWaterMark, autoAllocateChunkSize);
}
function ReadableByteStreamControllerCallPullIfNeeded(controller) {
  if (!ReadableByteStreamControllerShouldCallPull(controller))
    return;
  if (controller.pulling) {
    controller.pullAgain = true;
    return;
  }
  controller.pulling = true;
  const pullPromise = controller.pullAlgorithm();
  uponPromise(pullPromise, () => {
    controller.pulling = false;
    if (controller.pullAgain) {
      controller.pullAgain = false;
      ReadableByteStreamControllerCallPullIfNeeded(controller);
    }
  }, (error) => {
    ReadableByteStreamControllerError(controller, error);
  });
}
function ReadableByteStreamControllerShouldCallPull(controller) {
  const stream = controller.stream;
  if (stream.state !== 'readable')
    return false;
  if (controller.closeRequested)
    return false;
  if (!controller.started)
    return false;
  if (ReadableStreamHasDefaultReader(stream) && ReadableStreamGetNumReadRequests(stream) > 0)
    return true;
  if (ReadableStreamHasBYOBReader(stream) && ReadableStreamGetNumReadIntoRequests(stream) > 0)
    return true;
  return ReadableByteStreamControllerGetDesiredSize(controller) > 0;
}
function ReadableByteStreamControllerClearAlgorithms(controller) {
  controller.pullAlgorithm = undefined;
  controller.cancelAlgorithm = undefined;
}
function ReadableByteStreamControllerClearPendingPullIntos(controller) {
  ReadableByteStreamControllerInvalidateBYOBRequest(controller);
  controller.pendingPullIntos = newQueue();
}
function ReadableByteStreamControllerClose(controller) {
  const stream = controller.stream;
  if (controller.closeRequested || stream.state !== 'readable')
    return;
  if (controller.queueTotalSize > 0) {
    controller.closeRequested = true;
    return;
  }
  if (controller.pendingPullIntos.size > 0) {
    const first = queuePeek(controller.pendingPullIntos);
    if (first.bytesFilled % first.elementSize !== 0) {
      const error = typeError('The stream closed with a partial element of a view filled.');
      ReadableByteStreamControllerError(controller, error);
      throw error;
    }
  }
  ReadableByteStreamControllerClearAlgorithms(controller);
  ReadableStreamClose(stream);
}
function ReadableByteStreamControllerCommitPullIntoDescriptor(stream, pullIntoDescriptor) {
  let done = false;
  if (stream.state === 'closed')
    done = true;
  const filledView = ReadableByteStreamControllerConvertPullIntoDescriptor(pullIntoDescriptor);
  if (pullIntoDescriptor.readerType === 'default')
    ReadableStreamFulfillReadRequest(stream, filledView, done);
  else
    ReadableStreamFulfillReadIntoRequest(stream, filledView, done);
}
function ReadableByteStreamControllerConvertPullIntoDescriptor(pullIntoDescriptor) {
  const bytesFilled = pullIntoDescriptor.bytesFilled;
  const elementSize = pullIntoDescriptor.elementSize;
  const buffer = TransferArrayBuffer(pullIntoDescriptor.buffer);
  return new pullIntoDescriptor.viewConstructor(buffer, pullIntoDescriptor.byteOffset, bytesFilled / elementSize);
}
function ReadableByteStreamControllerEnqueue(controller, chunk) {
  const stream = controller.stream;
  if (controller.closeRequested || stream.state !== 'readable')
    return;
  const buffer = viewBuffer(chunk);
  const byteOffset = viewByteOffset(chunk);
  const byteLength = viewByteLength(chunk);
  if (IsDetachedBuffer(buffer))
    throw typeError("The chunk's buffer is detached.");
  const transferredBuffer = TransferArrayBuffer(buffer);
  if (controller.pendingPullIntos.size > 0) {
    const first = queuePeek(controller.pendingPullIntos);
    if (IsDetachedBuffer(first.buffer))
      throw typeError("The pending view's buffer is detached.");
    ReadableByteStreamControllerInvalidateBYOBRequest(controller);
    first.buffer = TransferArrayBuffer(first.buffer);
    if (first.readerType === 'none')
      ReadableByteStreamControllerEnqueueDetachedPullIntoToQueue(controller, first);
  }
  if (ReadableStreamHasDefaultReader(stream)) {
    ReadableByteStreamControllerProcessReadRequestsUsingQueue(controller);
    if (ReadableStreamGetNumReadRequests(stream) === 0) {
      ReadableByteStreamControllerEnqueueChunkToQueue(controller, transferredBuffer, byteOffset, byteLength);
    } else {
      if (controller.pendingPullIntos.size > 0)
        ReadableByteStreamControllerShiftPendingPullInto(controller);
      const transferredView = new Uint8ArrayCtor(transferredBuffer, byteOffset, byteLength);
      ReadableStreamFulfillReadRequest(stream, transferredView, false);
    }
  } else if (ReadableStreamHasBYOBReader(stream)) {
    ReadableByteStreamControllerEnqueueChunkToQueue(controller, transferredBuffer, byteOffset, byteLength);
    const filledPullIntos = ReadableByteStreamControllerProcessPullIntoDescriptorsUsingQueue(controller);
    for (let i = 0; i < filledPullIntos.length; i++)
      ReadableByteStreamControllerCommitPullIntoDescriptor(stream, filledPullIntos[i]);
  } else {
    ReadableByteStreamControllerEnqueueChunkToQueue(controller, transferredBuffer, byteOffset, byteLength);
  }
  ReadableByteStreamControllerCallPullIfNeeded(controller);
}
function ReadableByteStreamControllerEnqueueChunkToQueue(controller, buffer, byteOffset, byteLength) {
  queuePush(controller.queue, { buffer: buffer, byteOffset: byteOffset, byteLength: byteLength });
  controller.queueTotalSize += byteLength;
}
function ReadableByteStreamControllerEnqueueClonedChunkToQueue(controller, buffer, byteOffset, byteLength) {
  let clone;
  try {
    clone = ArrayBufferSlice(buffer, byteOffset, byteOffset + byteLength);
  } catch (error) {
    ReadableByteStreamControllerError(controller, error);
    throw error;
  }
  ReadableByteStreamControllerEnqueueChunkToQueue(controller, clone, 0, byteLength);
}
function ReadableByteStreamControllerEnqueueDetachedPullIntoToQueue(controller, pullIntoDescriptor) {
  if (pullIntoDescriptor.bytesFilled > 0)
    ReadableByteStreamControllerEnqueueClonedChunkToQueue(controller, pullIntoDescriptor.buffer, pullIntoDescriptor.byteOffset,
                                                          pullIntoDescriptor.bytesFilled);
  ReadableByteStreamControllerShiftPendingPullInto(controller);
}
function ReadableByteStreamControllerError(controller, error) {
  const stream = controller.stream;
  if (stream.state !== 'readable')
    return;
  ReadableByteStreamControllerClearPendingPullIntos(controller);
  ResetQueue(controller);
  ReadableByteStreamControllerClearAlgorithms(controller);
  ReadableStreamError(stream, error);
}
function ReadableByteStreamControllerFillHeadPullIntoDescriptor(controller, size, pullIntoDescriptor) {
  pullIntoDescriptor.bytesFilled += size;
}
function ReadableByteStreamControllerFillPullIntoDescriptorFromQueue(controller, pullIntoDescriptor) {
  const maxBytesToCopy = MathMin(controller.queueTotalSize, pullIntoDescriptor.byteLength - pullIntoDescriptor.bytesFilled);
  const maxBytesFilled = pullIntoDescriptor.bytesFilled + maxBytesToCopy;
  let totalBytesToCopyRemaining = maxBytesToCopy;
  let ready = false;
  const remainderBytes = maxBytesFilled % pullIntoDescriptor.elementSize;
  const maxAlignedBytes = maxBytesFilled - remainderBytes;
  if (maxAlignedBytes >= pullIntoDescriptor.minimumFill) {
    totalBytesToCopyRemaining = maxAlignedBytes - pullIntoDescriptor.bytesFilled;
    ready = true;
  }
  const queue = controller.queue;
  while (totalBytesToCopyRemaining > 0) {
    const headOfQueue = queuePeek(queue);
    const bytesToCopy = MathMin(totalBytesToCopyRemaining, headOfQueue.byteLength);
    const destStart = pullIntoDescriptor.byteOffset + pullIntoDescriptor.bytesFilled;
    CopyDataBlockBytes(pullIntoDescriptor.buffer, destStart, headOfQueue.buffer, headOfQueue.byteOffset, bytesToCopy);
    if (headOfQueue.byteLength === bytesToCopy) {
      queueShift(queue);
    } else {
      headOfQueue.byteOffset += bytesToCopy;
      headOfQueue.byteLength -= bytesToCopy;
    }
    controller.queueTotalSize -= bytesToCopy;
    ReadableByteStreamControllerFillHeadPullIntoDescriptor(controller, bytesToCopy, pullIntoDescriptor);
    totalBytesToCopyRemaining -= bytesToCopy;
  }
  return ready;
}
function ReadableByteStreamControllerFillReadRequestFromQueue(controller, readRequest) {
  const entry = queueShift(controller.queue);
  controller.queueTotalSize -= entry.byteLength;
  ReadableByteStreamControllerHandleQueueDrain(controller);
  const view = new Uint8ArrayCtor(entry.buffer, entry.byteOffset, entry.byteLength);
  readRequest.chunkSteps(view, iterResult);
}
function ReadableByteStreamControllerGetBYOBRequest(controller) {
  if (controller.byobRequest === null && controller.pendingPullIntos.size > 0) {
    const first = queuePeek(controller.pendingPullIntos);
    const view = new Uint8ArrayCtor(first.buffer, first.byteOffset + first.bytesFilled, first.byteLength - first.bytesFilled);
    const object = ObjectCreate(ReadableStreamBYOBRequest.prototype);
    const request = { object: object, controller: controller, view: view };
    setRecord(BYOB_REQUESTS, object, request);
    controller.byobRequest = request;
  }
  return controller.byobRequest;
}
function ReadableByteStreamControllerGetDesiredSize(controller) {
  const state = controller.stream.state;
  if (state === 'errored')
    return null;
  if (state === 'closed')
    return 0;
  return controller.strategyHWM - controller.queueTotalSize;
}
function ReadableByteStreamControllerHandleQueueDrain(controller) {
  if (controller.queueTotalSize === 0 && controller.closeRequested) {
    ReadableByteStreamControllerClearAlgorithms(controller);
    ReadableStreamClose(controller.stream);
  } else {
    ReadableByteStreamControllerCallPullIfNeeded(controller);
  }
}
function ReadableByteStreamControllerInvalidateBYOBRequest(controller) {
  if (controller.byobRequest === null)
    return;
  controller.byobRequest.controller = undefined;
  controller.byobRequest.view = null;
  controller.byobRequest = null;
}
function ReadableByteStreamControllerProcessPullIntoDescriptorsUsingQueue(controller) {
  const filledPullIntos = newArray();
  while (controller.pendingPullIntos.size > 0) {
    if (controller.queueTotalSize === 0)
      break;
    const pullIntoDescriptor = queuePeek(controller.pendingPullIntos);
    if (ReadableByteStreamControllerFillPullIntoDescriptorFromQueue(controller, pullIntoDescriptor)) {
      ReadableByteStreamControllerShiftPendingPullInto(controller);
      arrayAppend(filledPullIntos, pullIntoDescriptor);
    }
  }
  return filledPullIntos;
}
function ReadableByteStreamControllerProcessReadRequestsUsingQueue(controller) {
  const reader = controller.stream.reader;
  while (reader.readRequests.size > 0) {
    if (controller.queueTotalSize === 0)
      return;
    const readRequest = queueShift(reader.readRequests);
    ReadableByteStreamControllerFillReadRequestFromQueue(controller, readRequest);
  }
}
function ReadableByteStreamControllerPullInto(controller, view, min, readIntoRequest) {
  const stream = controller.stream;
  let elementSize = 1;
  let ctor = DataViewCtor;
  const typeName = viewTypeName(view);
  if (typeName !== undefined) {
    elementSize = elementSizeOf(typeName);
    ctor = ReflectGet(global, typeName);
  }
  const minimumFill = min * elementSize;
  const byteOffset = viewByteOffset(view);
  const byteLength = viewByteLength(view);
  let buffer;
  try {
    buffer = TransferArrayBuffer(viewBuffer(view));
  } catch (error) {
    readIntoRequest.errorSteps(error);
    return;
  }
  const pullIntoDescriptor = {
    buffer: buffer, bufferByteLength: bufferByteLength(buffer), byteOffset: byteOffset, byteLength: byteLength, bytesFilled: 0,
    minimumFill: minimumFill, elementSize: elementSize, viewConstructor: ctor, readerType: 'byob',
  };
  if (controller.pendingPullIntos.size > 0) {
    queuePush(controller.pendingPullIntos, pullIntoDescriptor);
    ReadableStreamAddReadIntoRequest(stream, readIntoRequest);
    return;
  }
  if (stream.state === 'closed') {
    const emptyView = new ctor(pullIntoDescriptor.buffer, pullIntoDescriptor.byteOffset, 0);
    readIntoRequest.closeSteps(emptyView, iterResult);
    return;
  }
  if (controller.queueTotalSize > 0) {
    if (ReadableByteStreamControllerFillPullIntoDescriptorFromQueue(controller, pullIntoDescriptor)) {
      const filledView = ReadableByteStreamControllerConvertPullIntoDescriptor(pullIntoDescriptor);
      ReadableByteStreamControllerHandleQueueDrain(controller);
      readIntoRequest.chunkSteps(filledView, iterResult);
      return;
    }
    if (controller.closeRequested) {
      const error = typeError('The stream closed with too few bytes for the view.');
      ReadableByteStreamControllerError(controller, error);
      readIntoRequest.errorSteps(error);
      return;
    }
  }
  queuePush(controller.pendingPullIntos, pullIntoDescriptor);
  ReadableStreamAddReadIntoRequest(stream, readIntoRequest);
  ReadableByteStreamControllerCallPullIfNeeded(controller);
}
function ReadableByteStreamControllerRespond(controller, bytesWritten) {
  const first = queuePeek(controller.pendingPullIntos);
  const state = controller.stream.state;
  if (state === 'closed') {
    if (bytesWritten !== 0)
      throw typeError('A closed stream can only be responded to with 0 bytes.');
  } else {
    if (bytesWritten === 0)
      throw typeError('bytesWritten cannot be 0 for a readable stream.');
    if (first.bytesFilled + bytesWritten > first.byteLength)
      throw rangeError('bytesWritten is more than the view has room for.');
  }
  first.buffer = TransferArrayBuffer(first.buffer);
  ReadableByteStreamControllerRespondInternal(controller, bytesWritten);
}
function ReadableByteStreamControllerRespondInClosedState(controller, first) {
  if (first.readerType === 'none')
    ReadableByteStreamControllerShiftPendingPullInto(controller);
  const stream = controller.stream;
  if (ReadableStreamHasBYOBReader(stream)) {
    const filledPullIntos = newArray();
    while (filledPullIntos.length < ReadableStreamGetNumReadIntoRequests(stream))
      arrayAppend(filledPullIntos, ReadableByteStreamControllerShiftPendingPullInto(controller));
    for (let i = 0; i < filledPullIntos.length; i++)
      ReadableByteStreamControllerCommitPullIntoDescriptor(stream, filledPullIntos[i]);
  }
}
function ReadableByteStreamControllerRespondInReadableState(controller, bytesWritten, pullIntoDescriptor) {
  ReadableByteStreamControllerFillHeadPullIntoDescriptor(controller, bytesWritten, pullIntoDescriptor);
  if (pullIntoDescriptor.readerType === 'none') {
    ReadableByteStreamControllerEnqueueDetachedPullIntoToQueue(controller, pullIntoDescriptor);
    const filledPullIntos = ReadableByteStreamControllerProcessPullIntoDescriptorsUsingQueue(controller);
    for (let i = 0; i < filledPullIntos.length; i++)
      ReadableByteStreamControllerCommitPullIntoDescriptor(controller.stream, filledPullIntos[i]);
    return;
  }
  if (pullIntoDescriptor.bytesFilled < pullIntoDescriptor.minimumFill)
    return;
  ReadableByteStreamControllerShiftPendingPullInto(controller);
  const remainderSize = pullIntoDescriptor.bytesFilled % pullIntoDescriptor.elementSize;
  if (remainderSize > 0) {
    const end = pullIntoDescriptor.byteOffset + pullIntoDescriptor.bytesFilled;
    ReadableByteStreamControllerEnqueueClonedChunkToQueue(controller, pullIntoDescriptor.buffer, end - remainderSize, remainderSize);
  }
  pullIntoDescriptor.bytesFilled -= remainderSize;
  const filledPullIntos = ReadableByteStreamControllerProcessPullIntoDescriptorsUsingQueue(controller);
  ReadableByteStreamControllerCommitPullIntoDescriptor(controller.stream, pullIntoDescriptor);
  for (let i = 0; i < filledPullIntos.length; i++)
    ReadableByteStreamControllerCommitPullIntoDescriptor(controller.stream, filledPullIntos[i]);
}
function ReadableByteStreamControllerRespondInternal(controller, bytesWritten) {
  const first = queuePeek(controller.pendingPullIntos);
  ReadableByteStreamControllerInvalidateBYOBRequest(controller);
  if (controller.stream.state === 'closed')
    ReadableByteStreamControllerRespondInClosedState(controller, first);
  else
    ReadableByteStreamControllerRespondInReadableState(controller, bytesWritten, first);
  ReadableByteStreamControllerCallPullIfNeeded(controller);
}
function ReadableByteStreamControllerRespondWithNewView(controller, view) {
  const first = queuePeek(controller.pendingPullIntos);
  const state = controller.stream.state;
  const byteLength = viewByteLength(view);
  if (state === 'closed') {
    if (byteLength !== 0)
      throw typeError('A closed stream can only be responded to with an empty view.');
  } else if (byteLength === 0) {
    throw typeError('The view cannot be empty for a readable stream.');
  }
  if (first.byteOffset + first.bytesFilled !== viewByteOffset(view))
    throw rangeError("The view does not begin where the request's did.");
  if (first.bufferByteLength !== bufferByteLength(viewBuffer(view)))
    throw rangeError("The view's buffer is not as long as the request's.");
  if (first.bytesFilled + byteLength > first.byteLength)
    throw rangeError('The view is longer than the request has room for.');
  first.buffer = TransferArrayBuffer(viewBuffer(view));
  ReadableByteStreamControllerRespondInternal(controller, byteLength);
}
function ReadableByteStreamControllerShiftPendingPullInto(controller) {
  return queueShift(controller.pendingPullIntos);
}
function ReadableByteStreamControllerPullSteps(controller, readRequest) {
  const stream = controller.stream;
  if (controller.queueTotalSize > 0) {
    ReadableByteStreamControllerFillReadRequestFromQueue(controller, readRequest);
    return;
  }
  const autoAllocateChunkSize = controller.autoAllocateChunkSize;
  if (autoAllocateChunkSize !== undefined) {
    let buffer;
    try {
      buffer = new ArrayBufferCtor(autoAllocateChunkSize);
    } catch (error) {
      readRequest.errorSteps(error);
      return;
    }
    queuePush(controller.pendingPullIntos, {
      buffer: buffer, bufferByteLength: autoAllocateChunkSize, byteOffset: 0, byteLength: autoAllocateChunkSize, bytesFilled: 0,
      minimumFill: 1, elementSize: 1, viewConstructor: Uint8ArrayCtor, readerType: 'default',
    });
  }
  ReadableStreamAddReadRequest(stream, readRequest);
  ReadableByteStreamControllerCallPullIfNeeded(controller);
}

// ---- teeing
function ReadableStreamTee(stream, cloneForBranch2) {
  if (stream.controller.kind === 'byte')
    return ReadableByteStreamTee(stream);
  return ReadableStreamDefaultTee(stream, cloneForBranch2);
}
function ReadableStreamDefaultTee(stream, cloneForBranch2) {
  const reader = AcquireReadableStreamDefaultReader(stream);
  let reading = false;
  let readAgain = false;
  let canceled1 = false;
  let canceled2 = false;
  let reason1, reason2, branch1, branch2;
  const cancelPromise = newSettlable();
  function pullAlgorithm() {
    if (reading) {
      readAgain = true;
      return promiseResolvedWith(undefined);
    }
    reading = true;
    ReadableStreamDefaultReaderRead(reader, {
      chunkSteps: (chunk) => queueMicrotaskOf(() => {
        readAgain = false;
        const chunk1 = chunk;
        let chunk2 = chunk;
        if (!canceled2 && cloneForBranch2) {
          try {
            chunk2 = ReflectApply(structuredCloneFunction, global, [chunk]);
          } catch (error) {
            ReadableStreamDefaultControllerError(branch1.controller, error);
            ReadableStreamDefaultControllerError(branch2.controller, error);
            settlableResolve(cancelPromise, ReadableStreamCancel(stream, error));
            return;
          }
        }
        if (!canceled1)
          ReadableStreamDefaultControllerEnqueue(branch1.controller, chunk1);
        if (!canceled2)
          ReadableStreamDefaultControllerEnqueue(branch2.controller, chunk2);
        reading = false;
        if (readAgain)
          pullAlgorithm();
      }),
      closeSteps: () => {
        reading = false;
        if (!canceled1)
          ReadableStreamDefaultControllerClose(branch1.controller);
        if (!canceled2)
          ReadableStreamDefaultControllerClose(branch2.controller);
        if (!canceled1 || !canceled2)
          settlableResolve(cancelPromise, undefined);
      },
      errorSteps: () => { reading = false; },
    });
    return promiseResolvedWith(undefined);
  }
  function cancel1Algorithm(reason) {
    canceled1 = true;
    reason1 = reason;
    if (canceled2)
      settlableResolve(cancelPromise, ReadableStreamCancel(stream, [reason1, reason2]));
    return cancelPromise.promise;
  }
  function cancel2Algorithm(reason) {
    canceled2 = true;
    reason2 = reason;
    if (canceled1)
      settlableResolve(cancelPromise, ReadableStreamCancel(stream, [reason1, reason2]));
    return cancelPromise.promise;
  }
  const startAlgorithm = () => undefined;
  branch1 = CreateReadableStream(startAlgorithm, pullAlgorithm, cancel1Algorithm);
  branch2 = CreateReadableStream(startAlgorithm, pullAlgorithm, cancel2Algorithm);
  uponRejection(reader.closedPromise.promise, (reason) => {
    ReadableStreamDefaultControllerError(branch1.controller, reason);
    ReadableStreamDefaultControllerError(branch2.controller, reason);
    if (!canceled1 || !canceled2)
      settlableResolve(cancelPromise, undefined);
  });
  return [branch1, branch2];
}
function ReadableByteStreamTee(stream) {
  let reader = AcquireReadableStreamDefaultReader(stream);
  let reading = false;
  let readAgainForBranch1 = false;
  let readAgainForBranch2 = false;
  let canceled1 = false;
  let canceled2 = false;
  let reason1, reason2, branch1, branch2;
  const cancelPromise = newSettlable();
  function forwardReaderError(thisReader) {
    uponRejection(thisReader.closedPromise.promise, (reason) => {
      if (thisReader !== reader)
        return;
      ReadableByteStreamControllerError(branch1.controller, reason);
      ReadableByteStreamControllerError(branch2.controller, reason);
      if (!canceled1 || !canceled2)
        settlableResolve(cancelPromise, undefined);
    });
  }
  function pullWithDefaultReader() {
    if (reader.kind === 'byob') {
      ReadableStreamBYOBReaderRelease(reader);
      reader = AcquireReadableStreamDefaultReader(stream);
      forwardReaderError(reader);
    }
    ReadableStreamDefaultReaderRead(reader, {
      chunkSteps: (chunk) => queueMicrotaskOf(() => {
        readAgainForBranch1 = false;
        readAgainForBranch2 = false;
        const chunk1 = chunk;
        let chunk2 = chunk;
        if (!canceled1 && !canceled2) {
          try {
            chunk2 = CloneAsUint8Array(chunk);
          } catch (error) {
            ReadableByteStreamControllerError(branch1.controller, error);
            ReadableByteStreamControllerError(branch2.controller, error);
            settlableResolve(cancelPromise, ReadableStreamCancel(stream, error));
            return;
          }
        }
        if (!canceled1)
          ReadableByteStreamControllerEnqueue(branch1.controller, chunk1);
        if (!canceled2)
          ReadableByteStreamControllerEnqueue(branch2.controller, chunk2);
        reading = false;
        if (readAgainForBranch1)
          pull1Algorithm();
        else if (readAgainForBranch2)
          pull2Algorithm();
      }),
      closeSteps: () => {
        reading = false;
        if (!canceled1)
          ReadableByteStreamControllerClose(branch1.controller);
        if (!canceled2)
          ReadableByteStreamControllerClose(branch2.controller);
        if (branch1.controller.pendingPullIntos.size > 0)
          ReadableByteStreamControllerRespond(branch1.controller, 0);
        if (branch2.controller.pendingPullIntos.size > 0)
          ReadableByteStreamControllerRespond(branch2.controller, 0);
        if (!canceled1 || !canceled2)
          settlableResolve(cancelPromise, undefined);
      },
      errorSteps: () => { reading = false; },
    });
  }
  function pullWithBYOBReader(view, forBranch2) {
    if (reader.kind === 'default') {
      ReadableStreamDefaultReaderRelease(reader);
      reader = AcquireReadableStreamBYOBReader(stream);
      forwardReaderError(reader);
    }
    const byobBranch = forBranch2 ? branch2 : branch1;
    const otherBranch = forBranch2 ? branch1 : branch2;
    ReadableStreamBYOBReaderRead(reader, view, 1, {
      chunkSteps: (chunk) => queueMicrotaskOf(() => {
        readAgainForBranch1 = false;
        readAgainForBranch2 = false;
        const byobCanceled = forBranch2 ? canceled2 : canceled1;
        const otherCanceled = forBranch2 ? canceled1 : canceled2;
        if (!otherCanceled) {
          let clonedChunk;
          try {
            clonedChunk = CloneAsUint8Array(chunk);
          } catch (error) {
            ReadableByteStreamControllerError(byobBranch.controller, error);
            ReadableByteStreamControllerError(otherBranch.controller, error);
            settlableResolve(cancelPromise, ReadableStreamCancel(stream, error));
            return;
          }
          if (!byobCanceled)
            ReadableByteStreamControllerRespondWithNewView(byobBranch.controller, chunk);
          ReadableByteStreamControllerEnqueue(otherBranch.controller, clonedChunk);
        } else if (!byobCanceled) {
          ReadableByteStreamControllerRespondWithNewView(byobBranch.controller, chunk);
        }
        reading = false;
        if (readAgainForBranch1)
          pull1Algorithm();
        else if (readAgainForBranch2)
          pull2Algorithm();
      }),
      closeSteps: (chunk) => {
        reading = false;
        const byobCanceled = forBranch2 ? canceled2 : canceled1;
        const otherCanceled = forBranch2 ? canceled1 : canceled2;
        if (!byobCanceled)
          ReadableByteStreamControllerClose(byobBranch.controller);
        if (!otherCanceled)
          ReadableByteStreamControllerClose(otherBranch.controller);
        if (chunk !== undefined) {
          if (!byobCanceled)
            ReadableByteStreamControllerRespondWithNewView(byobBranch.controller, chunk);
          if (!otherCanceled && otherBranch.controller.pendingPullIntos.size > 0)
            ReadableByteStreamControllerRespond(otherBranch.controller, 0);
        }
        if (!byobCanceled || !otherCanceled)
          settlableResolve(cancelPromise, undefined);
      },
      errorSteps: () => { reading = false; },
    });
  }
  function pull1Algorithm() {
    if (reading) {
      readAgainForBranch1 = true;
      return promiseResolvedWith(undefined);
    }
    reading = true;
    const byobRequest = ReadableByteStreamControllerGetBYOBRequest(branch1.controller);
    if (byobRequest === null)
      pullWithDefaultReader();
    else
      pullWithBYOBReader(byobRequest.view, false);
    return promiseResolvedWith(undefined);
  }
  function pull2Algorithm() {
    if (reading) {
      readAgainForBranch2 = true;
      return promiseResolvedWith(undefined);
    }
    reading = true;
    const byobRequest = ReadableByteStreamControllerGetBYOBRequest(branch2.controller);
    if (byobRequest === null)
      pullWithDefaultReader();
    else
      pullWithBYOBReader(byobRequest.view, true);
    return promiseResolvedWith(undefined);
  }
  function cancel1Algorithm(reason) {
    canceled1 = true;
    reason1 = reason;
    if (canceled2)
      settlableResolve(cancelPromise, ReadableStreamCancel(stream, [reason1, reason2]));
    return cancelPromise.promise;
  }
  function cancel2Algorithm(reason) {
    canceled2 = true;
    reason2 = reason;
    if (canceled1)
      settlableResolve(cancelPromise, ReadableStreamCancel(stream, [reason1, reason2]));
    return cancelPromise.promise;
  }
  const startAlgorithm = () => undefined;
  branch1 = CreateReadableByteStream(startAlgorithm, pull1Algorithm, cancel1Algorithm);
  branch2 = CreateReadableByteStream(startAlgorithm, pull2Algorithm, cancel2Algorithm);
  forwardReaderError(reader);
  return [branch1, branch2];
}

// ---- piping
function ReadableStreamPipeTo(source, dest, preventClose, preventAbort, preventCancel, signal) {
  const reader = AcquireReadableStreamDefaultReader(source);
  const writer = AcquireWritableStreamDefaultWriter(dest);
  source.disturbed = true;
  let shuttingDown = false;
  let currentWrite = promiseResolvedWith(undefined);
  const promise = newPromiseCapability();
  let abortListener;

  function finalize(isError, error) {
    WritableStreamDefaultWriterRelease(writer);
    ReadableStreamDefaultReaderRelease(reader);
    if (signal !== undefined && abortListener !== undefined)
      ReflectApply(eventTargetRemove, signal, ['abort', abortListener]);
    if (isError)
      promise.reject(error);
    else
      promise.resolve(undefined);
  }
  function waitForWritesToFinish(then) {
    const oldCurrentWrite = currentWrite;
    uponPromise(oldCurrentWrite, () => {
      if (oldCurrentWrite !== currentWrite)
        waitForWritesToFinish(then);
      else
        then();
    }, () => {
      if (oldCurrentWrite !== currentWrite)
        waitForWritesToFinish(then);
      else
        then();
    });
  }
  function destinationNeedsWait() {
    return dest.state === 'writable' && !WritableStreamCloseQueuedOrInFlight(dest);
  }
  function shutdownWithAnAction(action, originalIsError, originalError) {
    if (shuttingDown)
      return;
    shuttingDown = true;
    const run = () => {
      const p = promiseCall(action);
      uponPromise(p, () => finalize(originalIsError, originalError), (newError) => finalize(true, newError));
    };
    if (destinationNeedsWait())
      waitForWritesToFinish(run);
    else
      run();
  }
  function shutdown(isError, error) {
    if (shuttingDown)
      return;
    shuttingDown = true;
    if (destinationNeedsWait())
      waitForWritesToFinish(() => finalize(isError, error));
    else
      finalize(isError, error);
  }

  if (signal !== undefined) {
    const abortAlgorithm = () => {
      const error = ReflectApply(abortSignalReason, signal, []);
      const actions = newArray();
      if (!preventAbort)
        arrayAppend(actions, () => dest.state === 'writable' ? WritableStreamAbort(dest, error) : promiseResolvedWith(undefined));
      if (!preventCancel)
        arrayAppend(actions, () => source.state === 'readable' ? ReadableStreamCancel(source, error) : promiseResolvedWith(undefined));
      shutdownWithAnAction(() => {
        const capability = newPromiseCapability();
        const promises = newArray();
        for (let i = 0; i < actions.length; i++)
          arrayAppend(promises, promiseCall(actions[i]));
        waitForAll(promises, () => capability.resolve(undefined), (reason) => capability.reject(reason));
        return capability.promise;
      }, true, error);
    };
    if (ReflectApply(abortSignalAborted, signal, [])) {
      abortAlgorithm();
      return promise.promise;
    }
    abortListener = abortAlgorithm;
    ReflectApply(eventTargetAdd, signal, ['abort', abortListener]);
  }

  // Errors must be propagated forward.
  function onSourceErrored(storedError) {
    if (!preventAbort)
      shutdownWithAnAction(() => WritableStreamAbort(dest, storedError), true, storedError);
    else
      shutdown(true, storedError);
  }
  // Errors must be propagated backward.
  function onDestErrored(storedError) {
    if (!preventCancel)
      shutdownWithAnAction(() => ReadableStreamCancel(source, storedError), true, storedError);
    else
      shutdown(true, storedError);
  }
  // Closing must be propagated forward.
  function onSourceClosed() {
    if (!preventClose)
      shutdownWithAnAction(() => WritableStreamDefaultWriterCloseWithErrorPropagation(writer), false, undefined);
    else
      shutdown(false, undefined);
  }

  if (source.state === 'errored')
    onSourceErrored(source.storedError);
  else
    uponRejection(reader.closedPromise.promise, onSourceErrored);
  if (dest.state === 'errored')
    onDestErrored(dest.storedError);
  else
    uponRejection(writer.closedPromise.promise, onDestErrored);
  if (source.state === 'closed')
    onSourceClosed();
  else
    uponFulfilment(reader.closedPromise.promise, onSourceClosed);
  if (WritableStreamCloseQueuedOrInFlight(dest) || dest.state === 'closed') {
    const destClosed = typeError('The destination stream closed before everything could be piped to it.');
    if (!preventCancel)
      shutdownWithAnAction(() => ReadableStreamCancel(source, destClosed), true, destClosed);
    else
      shutdown(true, destClosed);
  }

  function pipeStep() {
    if (shuttingDown)
      return promiseResolvedWith(true);
    return react(writer.readyPromise.promise, () => {
      const capability = newPromiseCapability();
      ReadableStreamDefaultReaderRead(reader, {
        chunkSteps: (chunk) => queueMicrotaskOf(() => {
          currentWrite = WritableStreamDefaultWriterWrite(writer, chunk);
          uponPromise(currentWrite, undefined, noop);
          capability.resolve(false);
        }),
        closeSteps: () => capability.resolve(true),
        errorSteps: (error) => capability.reject(error),
      });
      return capability.promise;
    }, undefined);
  }
  function pipeLoop() {
    uponPromise(pipeStep(), (done) => {
      if (!done)
        pipeLoop();
    }, noop);
  }
  pipeLoop();
  return promise.promise;
}

// ---- ReadableStream.from
function ReadableStreamFromIterable(asyncIterable) {
  const iteratorRecord = GetAsyncIteratorOf(asyncIterable);
  let stream;
  const startAlgorithm = () => undefined;
  const pullAlgorithm = () => {
    let nextResult;
    try {
      nextResult = ReflectApply(iteratorRecord.next, iteratorRecord.iterator, []);
    } catch (error) {
      return promiseRejectedWith(error);
    }
    const nextPromise = promiseResolvedWith(nextResult);
    return react(nextPromise, (iterResult) => {
      if (!isObject(iterResult))
        throw typeError("The iterator's result is not an object.");
      if (iterResult.done) {
        ReadableStreamDefaultControllerClose(stream.controller);
      } else {
        ReadableStreamDefaultControllerEnqueue(stream.controller, iterResult.value);
      }
      return undefined;
    }, undefined);
  };
  const cancelAlgorithm = (reason) => {
    const iterator = iteratorRecord.iterator;
    let returnMethod;
    try {
      returnMethod = iterator.return;
    } catch (error) {
      return promiseRejectedWith(error);
    }
    if (returnMethod === undefined || returnMethod === null)
      return promiseResolvedWith(undefined);
    let returnResult;
    try {
      returnResult = ReflectApply(returnMethod, iterator, [reason]);
    } catch (error) {
      return promiseRejectedWith(error);
    }
    return react(promiseResolvedWith(returnResult), (result) => {
      if (!isObject(result))
        throw typeError("The iterator's return result is not an object.");
      return undefined;
    }, undefined);
  };
  stream = CreateReadableStream(startAlgorithm, pullAlgorithm, cancelAlgorithm, 0);
  return stream;
}
function GetAsyncIteratorOf(value) {
  const asyncMethod = value[symbolAsyncIterator];
  if (asyncMethod !== undefined && asyncMethod !== null) {
    if (typeof asyncMethod !== 'function')
      throw typeError('The iterator method is not a function.');
    const iterator = ReflectApply(asyncMethod, value, []);
    if (!isObject(iterator))
      throw typeError('The async iterator is not an object.');
    return { iterator: iterator, next: iterator.next };
  }
  const syncMethod = value[symbolIterator];
  if (syncMethod === undefined || syncMethod === null)
    throw typeError('The value is not iterable.');
  if (typeof syncMethod !== 'function')
    throw typeError('The value is not iterable.');
  const syncIterator = ReflectApply(syncMethod, value, []);
  if (!isObject(syncIterator))
    throw typeError('The iterator is not an object.');
  const syncNext = syncIterator.next;
  const continuation = (result, closeOnRejection) => {
    if (!isObject(result))
      throw typeError("The iterator's result is not an object.");
    const done = !!result.done;
    const valuePromise = promiseResolvedWith(result.value);
    return react(valuePromise, (settled) => ({ value: settled, done: done }), (reason) => {
      if (!done && closeOnRejection) {
        try {
          const returnMethod = syncIterator.return;
          if (returnMethod !== undefined && returnMethod !== null)
            ReflectApply(returnMethod, syncIterator, []);
        } catch (error) {
          // The rejection wins over a failure to close.
        }
      }
      throw reason;
    });
  };
  const asyncIterator = {
    next() {
      return promiseCall(() => continuation(ReflectApply(syncNext, syncIterator, []), true));
    },
    return(value) {
      return promiseCall(() => {
        const returnMethod = syncIterator.return;
        if (returnMethod === undefined || returnMethod === null)
          return promiseResolvedWith({ value: value, done: true });
        return continuation(ReflectApply(returnMethod, syncIterator, [value]), false);
      });
    },
  };
  return { iterator: asyncIterator, next: asyncIterator.next };
}

// ---- async iteration
const ReadableStreamAsyncIteratorPrototype = ObjectCreate(AsyncIteratorPrototype);
const ITERATION_END = ObjectCreate(null);
function iteratorNextSteps(iterator) {
  if (iterator.finished)
    return promiseResolvedWith({ value: undefined, done: true });
  const reader = iterator.reader;
  let nextPromise;
  if (reader.stream === undefined) {
    nextPromise = promiseRejectedWith(typeError('The reader has no stream.'));
  } else {
    const capability = newPromiseCapability();
    ReadableStreamDefaultReaderRead(reader, {
      chunkSteps: (chunk) => capability.resolve(chunk),
      closeSteps: () => {
        ReadableStreamDefaultReaderRelease(reader);
        capability.resolve(ITERATION_END);
      },
      errorSteps: (error) => {
        ReadableStreamDefaultReaderRelease(reader);
        capability.reject(error);
      },
    });
    nextPromise = capability.promise;
  }
  return react(nextPromise, (next) => {
    iterator.ongoing = null;
    if (next === ITERATION_END) {
      iterator.finished = true;
      return { value: undefined, done: true };
    }
    return { value: next, done: false };
  }, (reason) => {
    iterator.ongoing = null;
    iterator.finished = true;
    throw reason;
  });
}
function iteratorReturnSteps(iterator, value) {
  if (iterator.finished)
    return promiseResolvedWith({ value: value, done: true });
  iterator.finished = true;
  const reader = iterator.reader;
  if (reader.stream === undefined)
    return promiseResolvedWith(undefined);
  if (!iterator.preventCancel) {
    const result = ReadableStreamCancel(reader.stream, value);
    ReadableStreamDefaultReaderRelease(reader);
    return result;
  }
  ReadableStreamDefaultReaderRelease(reader);
  return promiseResolvedWith(undefined);
}
function chainAfterOngoing(iterator, steps) {
  const promise = iterator.ongoing !== null ? react(iterator.ongoing, steps, steps) : steps();
  iterator.ongoing = promise;
  return promise;
}
const asyncIteratorMethods = {
  next() {
    return promiseCall(() => {
      const iterator = recordOf(STREAM_ITERATORS, this);
      if (iterator === undefined)
        throw typeError('Illegal invocation: not a ReadableStream async iterator');
      return chainAfterOngoing(iterator, () => iteratorNextSteps(iterator));
    });
  },
  return(value) {
    return promiseCall(() => {
      const iterator = recordOf(STREAM_ITERATORS, this);
      if (iterator === undefined)
        throw typeError('Illegal invocation: not a ReadableStream async iterator');
      const ongoing = chainAfterOngoing(iterator, () => iteratorReturnSteps(iterator, value));
      return react(ongoing, () => ({ value: value, done: true }), undefined);
    });
  },
};
ObjectDefineProperty(ReadableStreamAsyncIteratorPrototype, 'next',
                     { value: asyncIteratorMethods.next, writable: true, enumerable: true, configurable: true });
ObjectDefineProperty(ReadableStreamAsyncIteratorPrototype, 'return',
                     { value: asyncIteratorMethods.return, writable: true, enumerable: true, configurable: true });
ObjectDefineProperty(ReadableStreamAsyncIteratorPrototype, symbolToStringTag,
                     { value: 'ReadableStream AsyncIterator', writable: false, enumerable: false, configurable: true });

defineInterface('ReadableStream', ReadableStream, ['from']);
ObjectDefineProperty(ReadableStream.prototype, symbolAsyncIterator,
                     { value: ReadableStream.prototype.values, writable: true, enumerable: false, configurable: true });
defineInterface('ReadableStreamDefaultReader', ReadableStreamDefaultReader);
defineInterface('ReadableStreamBYOBReader', ReadableStreamBYOBReader);
defineInterface('ReadableStreamDefaultController', ReadableStreamDefaultController);
defineInterface('ReadableByteStreamController', ReadableByteStreamController);
defineInterface('ReadableStreamBYOBRequest', ReadableStreamBYOBRequest);
