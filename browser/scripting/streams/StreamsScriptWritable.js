
// ======================================================================================
// Writable streams
// ======================================================================================

class WritableStream {
  constructor(underlyingSink = undefined, strategy = undefined) {
    if (underlyingSink !== undefined && !isObject(underlyingSink))
      throw typeError("Failed to construct 'WritableStream': the underlying sink is not an object.");
    const convertedStrategy = convertStrategy(strategy, 'The strategy');
    const sink = convertUnderlyingSink(underlyingSink);
    const stream = InitializeWritableStream(this);
    const sizeAlgorithm = ExtractSizeAlgorithm(convertedStrategy);
    const highWaterMark = ExtractHighWaterMark(convertedStrategy, 1);
    SetUpWritableStreamDefaultControllerFromUnderlyingSink(stream, underlyingSink, sink, highWaterMark, sizeAlgorithm);
  }
  get locked() {
    return IsWritableStreamLocked(brand(WRITABLE_STREAMS, this, 'WritableStream'));
  }
  abort(reason = undefined) {
    return promiseCall(() => {
      const stream = brand(WRITABLE_STREAMS, this, 'WritableStream');
      if (IsWritableStreamLocked(stream))
        return promiseRejectedWith(typeError('Cannot abort a stream that is locked to a writer.'));
      return WritableStreamAbort(stream, reason);
    });
  }
  close() {
    return promiseCall(() => {
      const stream = brand(WRITABLE_STREAMS, this, 'WritableStream');
      if (IsWritableStreamLocked(stream))
        return promiseRejectedWith(typeError('Cannot close a stream that is locked to a writer.'));
      if (WritableStreamCloseQueuedOrInFlight(stream))
        return promiseRejectedWith(typeError('The stream is closing already.'));
      return WritableStreamClose(stream);
    });
  }
  getWriter() {
    const stream = brand(WRITABLE_STREAMS, this, 'WritableStream');
    return stream.realm.acquireWriter(stream).object;
  }
}

function convertUnderlyingSink(sink) {
  const result = { abort: undefined, close: undefined, start: undefined, write: undefined };
  if (sink === undefined)
    return result;
  result.abort = convertCallback(sink.abort, 'The abort of the underlying sink');
  result.close = convertCallback(sink.close, 'The close of the underlying sink');
  result.start = convertCallback(sink.start, 'The start of the underlying sink');
  if (sink.type !== undefined)
    throw rangeError('Invalid type for an underlying sink.');
  result.write = convertCallback(sink.write, 'The write of the underlying sink');
  return result;
}
function InitializeWritableStream(object) {
  const stream = {
    object: object, state: 'writable', storedError: undefined, writer: undefined, controller: undefined,
    inFlightWriteRequest: undefined, closeRequest: undefined, inFlightCloseRequest: undefined, pendingAbortRequest: undefined,
    writeRequests: newQueue(), backpressure: false, realm: STREAMS_OF_REALM,
  };
  setRecord(WRITABLE_STREAMS, object, stream);
  return stream;
}
function CreateWritableStream(startAlgorithm, writeAlgorithm, closeAlgorithm, abortAlgorithm, highWaterMark = 1, sizeAlgorithm = () => 1, prototype = undefined) {
  const stream = InitializeWritableStream(ObjectCreate(prototype !== undefined ? prototype : WritableStream.prototype));
  const controller = newWritableController();
  SetUpWritableStreamDefaultController(stream, controller, startAlgorithm, writeAlgorithm, closeAlgorithm, abortAlgorithm, highWaterMark, sizeAlgorithm);
  return stream;
}
function IsWritableStreamLocked(stream) { return stream.writer !== undefined; }

function WritableStreamAbort(stream, reason) {
  if (stream.state === 'closed' || stream.state === 'errored')
    return promiseResolvedWith(undefined);
  ReflectApply(abortControllerAbort, stream.controller.abortController, [reason]);
  const state = stream.state;
  if (state === 'closed' || state === 'errored')
    return promiseResolvedWith(undefined);
  if (stream.pendingAbortRequest !== undefined)
    return stream.pendingAbortRequest.settlable.promise;
  let wasAlreadyErroring = false;
  if (state === 'erroring') {
    wasAlreadyErroring = true;
    reason = undefined;
  }
  const settlable = newSettlable();
  stream.pendingAbortRequest = { settlable: settlable, reason: reason, wasAlreadyErroring: wasAlreadyErroring };
  if (!wasAlreadyErroring)
    WritableStreamStartErroring(stream, reason);
  return settlable.promise;
}
function WritableStreamClose(stream) {
  const state = stream.state;
  if (state === 'closed' || state === 'errored')
    return promiseRejectedWith(typeError('The stream is closed or errored.'));
  const settlable = newSettlable();
  stream.closeRequest = settlable;
  const writer = stream.writer;
  if (writer !== undefined && stream.backpressure && state === 'writable')
    settlableResolve(writer.readyPromise, undefined);
  WritableStreamDefaultControllerClose(stream.controller);
  return settlable.promise;
}
function WritableStreamAddWriteRequest(stream) {
  const settlable = newSettlable();
  queuePush(stream.writeRequests, settlable);
  return settlable.promise;
}
function WritableStreamDealWithRejection(stream, error) {
  if (stream.state === 'writable') {
    WritableStreamStartErroring(stream, error);
    return;
  }
  WritableStreamFinishErroring(stream);
}
function WritableStreamStartErroring(stream, reason) {
  const controller = stream.controller;
  stream.state = 'erroring';
  stream.storedError = reason;
  const writer = stream.writer;
  if (writer !== undefined)
    WritableStreamDefaultWriterEnsureReadyPromiseRejected(writer, reason);
  if (!WritableStreamHasOperationMarkedInFlight(stream) && controller.started)
    WritableStreamFinishErroring(stream);
}
function WritableStreamFinishErroring(stream) {
  stream.state = 'errored';
  stream.controller.errorSteps();
  const storedError = stream.storedError;
  const writeRequests = stream.writeRequests;
  stream.writeRequests = newQueue();
  while (writeRequests.size > 0)
    settlableReject(queueShift(writeRequests), storedError);
  if (stream.pendingAbortRequest === undefined) {
    WritableStreamRejectCloseAndClosedPromiseIfNeeded(stream);
    return;
  }
  const abortRequest = stream.pendingAbortRequest;
  stream.pendingAbortRequest = undefined;
  if (abortRequest.wasAlreadyErroring) {
    settlableReject(abortRequest.settlable, storedError);
    WritableStreamRejectCloseAndClosedPromiseIfNeeded(stream);
    return;
  }
  const promise = stream.controller.abortSteps(abortRequest.reason);
  uponPromise(promise, () => {
    settlableResolve(abortRequest.settlable, undefined);
    WritableStreamRejectCloseAndClosedPromiseIfNeeded(stream);
  }, (reason) => {
    settlableReject(abortRequest.settlable, reason);
    WritableStreamRejectCloseAndClosedPromiseIfNeeded(stream);
  });
}
function WritableStreamFinishInFlightWrite(stream) {
  settlableResolve(stream.inFlightWriteRequest, undefined);
  stream.inFlightWriteRequest = undefined;
}
function WritableStreamFinishInFlightWriteWithError(stream, error) {
  settlableReject(stream.inFlightWriteRequest, error);
  stream.inFlightWriteRequest = undefined;
  WritableStreamDealWithRejection(stream, error);
}
function WritableStreamFinishInFlightClose(stream) {
  settlableResolve(stream.inFlightCloseRequest, undefined);
  stream.inFlightCloseRequest = undefined;
  if (stream.state === 'erroring') {
    stream.storedError = undefined;
    if (stream.pendingAbortRequest !== undefined) {
      settlableResolve(stream.pendingAbortRequest.settlable, undefined);
      stream.pendingAbortRequest = undefined;
    }
  }
  stream.state = 'closed';
  const writer = stream.writer;
  if (writer !== undefined)
    settlableResolve(writer.closedPromise, undefined);
}
function WritableStreamFinishInFlightCloseWithError(stream, error) {
  settlableReject(stream.inFlightCloseRequest, error);
  stream.inFlightCloseRequest = undefined;
  if (stream.pendingAbortRequest !== undefined) {
    settlableReject(stream.pendingAbortRequest.settlable, error);
    stream.pendingAbortRequest = undefined;
  }
  WritableStreamDealWithRejection(stream, error);
}
function WritableStreamCloseQueuedOrInFlight(stream) {
  return stream.closeRequest !== undefined || stream.inFlightCloseRequest !== undefined;
}
function WritableStreamHasOperationMarkedInFlight(stream) {
  return stream.inFlightWriteRequest !== undefined || stream.inFlightCloseRequest !== undefined;
}
function WritableStreamMarkCloseRequestInFlight(stream) {
  stream.inFlightCloseRequest = stream.closeRequest;
  stream.closeRequest = undefined;
}
function WritableStreamMarkFirstWriteRequestInFlight(stream) {
  stream.inFlightWriteRequest = queueShift(stream.writeRequests);
}
function WritableStreamRejectCloseAndClosedPromiseIfNeeded(stream) {
  if (stream.closeRequest !== undefined) {
    settlableReject(stream.closeRequest, stream.storedError);
    stream.closeRequest = undefined;
  }
  const writer = stream.writer;
  if (writer !== undefined) {
    settlableReject(writer.closedPromise, stream.storedError);
    setHandled(writer.closedPromise.promise);
  }
}
function WritableStreamUpdateBackpressure(stream, backpressure) {
  const writer = stream.writer;
  if (writer !== undefined && backpressure !== stream.backpressure) {
    if (backpressure)
      writer.readyPromise = newSettlable();
    else
      settlableResolve(writer.readyPromise, undefined);
  }
  stream.backpressure = backpressure;
}

// ---- the writer
class WritableStreamDefaultWriter {
  constructor(stream) {
    const record = recordOf(WRITABLE_STREAMS, stream);
    if (record === undefined)
      throw typeError("Failed to construct 'WritableStreamDefaultWriter': parameter 1 is not a WritableStream.");
    SetUpWritableStreamDefaultWriter(this, record);
  }
  get closed() {
    return promiseCall(() => brand(WRITERS, this, 'WritableStreamDefaultWriter').closedPromise.promise);
  }
  get desiredSize() {
    const writer = brand(WRITERS, this, 'WritableStreamDefaultWriter');
    if (writer.stream === undefined)
      throw typeError('The writer has no stream.');
    return WritableStreamDefaultWriterGetDesiredSize(writer);
  }
  get ready() {
    return promiseCall(() => brand(WRITERS, this, 'WritableStreamDefaultWriter').readyPromise.promise);
  }
  abort(reason = undefined) {
    return promiseCall(() => {
      const writer = brand(WRITERS, this, 'WritableStreamDefaultWriter');
      if (writer.stream === undefined)
        return promiseRejectedWith(typeError('The writer has no stream.'));
      return WritableStreamAbort(writer.stream, reason);
    });
  }
  close() {
    return promiseCall(() => {
      const writer = brand(WRITERS, this, 'WritableStreamDefaultWriter');
      const stream = writer.stream;
      if (stream === undefined)
        return promiseRejectedWith(typeError('The writer has no stream.'));
      if (WritableStreamCloseQueuedOrInFlight(stream))
        return promiseRejectedWith(typeError('The stream is closing already.'));
      return WritableStreamClose(stream);
    });
  }
  releaseLock() {
    const writer = brand(WRITERS, this, 'WritableStreamDefaultWriter');
    if (writer.stream === undefined)
      return;
    WritableStreamDefaultWriterRelease(writer);
  }
  write(chunk = undefined) {
    return promiseCall(() => {
      const writer = brand(WRITERS, this, 'WritableStreamDefaultWriter');
      if (writer.stream === undefined)
        return promiseRejectedWith(typeError('The writer has no stream.'));
      return WritableStreamDefaultWriterWrite(writer, chunk);
    });
  }
}

function AcquireWritableStreamDefaultWriter(stream) {
  return SetUpWritableStreamDefaultWriter(ObjectCreate(WritableStreamDefaultWriter.prototype), stream);
}
function SetUpWritableStreamDefaultWriter(object, stream) {
  if (IsWritableStreamLocked(stream))
    throw typeError('The stream is locked to a writer already.');
  const writer = { object: object, stream: stream, readyPromise: undefined, closedPromise: undefined };
  stream.writer = writer;
  const state = stream.state;
  if (state === 'writable') {
    if (!WritableStreamCloseQueuedOrInFlight(stream) && stream.backpressure)
      writer.readyPromise = newSettlable();
    else
      writer.readyPromise = settlableResolved(undefined);
    writer.closedPromise = newSettlable();
  } else if (state === 'erroring') {
    writer.readyPromise = settlableRejected(stream.storedError);
    setHandled(writer.readyPromise.promise);
    writer.closedPromise = newSettlable();
  } else if (state === 'closed') {
    writer.readyPromise = settlableResolved(undefined);
    writer.closedPromise = settlableResolved(undefined);
  } else {
    const storedError = stream.storedError;
    writer.readyPromise = settlableRejected(storedError);
    setHandled(writer.readyPromise.promise);
    writer.closedPromise = settlableRejected(storedError);
    setHandled(writer.closedPromise.promise);
  }
  setRecord(WRITERS, object, writer);
  return writer;
}
function WritableStreamDefaultWriterCloseWithErrorPropagation(writer) {
  const stream = writer.stream;
  const state = stream.state;
  if (WritableStreamCloseQueuedOrInFlight(stream) || state === 'closed')
    return promiseResolvedWith(undefined);
  if (state === 'errored')
    return promiseRejectedWith(stream.storedError);
  return WritableStreamClose(stream);
}
function WritableStreamDefaultWriterEnsureClosedPromiseRejected(writer, error) {
  if (!writer.closedPromise.settled)
    settlableReject(writer.closedPromise, error);
  else
    writer.closedPromise = settlableRejected(error);
  setHandled(writer.closedPromise.promise);
}
function WritableStreamDefaultWriterEnsureReadyPromiseRejected(writer, error) {
  if (!writer.readyPromise.settled)
    settlableReject(writer.readyPromise, error);
  else
    writer.readyPromise = settlableRejected(error);
  setHandled(writer.readyPromise.promise);
}
function WritableStreamDefaultWriterGetDesiredSize(writer) {
  const stream = writer.stream;
  const state = stream.state;
  if (state === 'errored' || state === 'erroring')
    return null;
  if (state === 'closed')
    return 0;
  return WritableStreamDefaultControllerGetDesiredSize(stream.controller);
}
function WritableStreamDefaultWriterRelease(writer) {
  const stream = writer.stream;
  const releasedError = typeError('The writer was released.');
  WritableStreamDefaultWriterEnsureReadyPromiseRejected(writer, releasedError);
  WritableStreamDefaultWriterEnsureClosedPromiseRejected(writer, releasedError);
  stream.writer = undefined;
  writer.stream = undefined;
}
function WritableStreamDefaultWriterWrite(writer, chunk) {
  const stream = writer.stream;
  const controller = stream.controller;
  const chunkSize = WritableStreamDefaultControllerGetChunkSize(controller, chunk);
  if (stream !== writer.stream)
    return promiseRejectedWith(typeError('The writer was released.'));
  const state = stream.state;
  if (state === 'errored')
    return promiseRejectedWith(stream.storedError);
  if (WritableStreamCloseQueuedOrInFlight(stream) || state === 'closed')
    return promiseRejectedWith(typeError('The stream is closing or closed.'));
  if (state === 'erroring')
    return promiseRejectedWith(stream.storedError);
  const promise = WritableStreamAddWriteRequest(stream);
  WritableStreamDefaultControllerWrite(controller, chunk, chunkSize);
  return promise;
}

// ---- the writable controller
class WritableStreamDefaultController {
  constructor() { illegalConstructor(); }
  get signal() {
    const controller = brand(WRITABLE_CONTROLLERS, this, 'WritableStreamDefaultController');
    return ReflectApply(abortControllerSignal, controller.abortController, []);
  }
  error(e = undefined) {
    const controller = brand(WRITABLE_CONTROLLERS, this, 'WritableStreamDefaultController');
    if (controller.stream.state !== 'writable')
      return;
    WritableStreamDefaultControllerError(controller, e);
  }
}

function newWritableController() {
  const object = ObjectCreate(WritableStreamDefaultController.prototype);
  const controller = {
    object: object, stream: undefined, queue: undefined, queueTotalSize: 0, abortController: undefined, started: false,
    strategySizeAlgorithm: undefined, strategyHWM: 0, writeAlgorithm: undefined, closeAlgorithm: undefined, abortAlgorithm: undefined,
  };
  controller.abortSteps = (reason) => {
    const result = controller.abortAlgorithm(reason);
    WritableStreamDefaultControllerClearAlgorithms(controller);
    return result;
  };
  controller.errorSteps = () => ResetQueue(controller);
  setRecord(WRITABLE_CONTROLLERS, object, controller);
  return controller;
}
function SetUpWritableStreamDefaultController(stream, controller, startAlgorithm, writeAlgorithm, closeAlgorithm, abortAlgorithm, highWaterMark, sizeAlgorithm) {
  controller.stream = stream;
  stream.controller = controller;
  ResetQueue(controller);
  controller.abortController = new AbortControllerCtor();
  controller.started = false;
  controller.strategySizeAlgorithm = sizeAlgorithm;
  controller.strategyHWM = highWaterMark;
  controller.writeAlgorithm = writeAlgorithm;
  controller.closeAlgorithm = closeAlgorithm;
  controller.abortAlgorithm = abortAlgorithm;
  const backpressure = WritableStreamDefaultControllerGetBackpressure(controller);
  WritableStreamUpdateBackpressure(stream, backpressure);
  const startResult = startAlgorithm();
  const startPromise = promiseResolvedWith(startResult);
  uponPromise(startPromise, () => {
    controller.started = true;
    WritableStreamDefaultControllerAdvanceQueueIfNeeded(controller);
  }, (reason) => {
    controller.started = true;
    WritableStreamDealWithRejection(stream, reason);
  });
}
function SetUpWritableStreamDefaultControllerFromUnderlyingSink(stream, underlyingSink, sink, highWaterMark, sizeAlgorithm) {
  const controller = newWritableController();
  const start = sink.start;
  const write = sink.write;
  const close = sink.close;
  const abort = sink.abort;
  const startAlgorithm = start !== undefined ? () => ReflectApply(start, underlyingSink, [controller.object]) : () => undefined;
  const writeAlgorithm = (chunk) => callbackPromise(write, underlyingSink, [chunk, controller.object]);
  const closeAlgorithm = () => callbackPromise(close, underlyingSink, []);
  const abortAlgorithm = (reason) => callbackPromise(abort, underlyingSink, [reason]);
  SetUpWritableStreamDefaultController(stream, controller, startAlgorithm, writeAlgorithm, closeAlgorithm, abortAlgorithm, highWaterMark, sizeAlgorithm);
}
function WritableStreamDefaultControllerAdvanceQueueIfNeeded(controller) {
  const stream = controller.stream;
  if (!controller.started)
    return;
  if (stream.inFlightWriteRequest !== undefined)
    return;
  const state = stream.state;
  if (state === 'erroring') {
    WritableStreamFinishErroring(stream);
    return;
  }
  if (controller.queue.size === 0)
    return;
  const value = PeekQueueValue(controller);
  if (value === CLOSE_SENTINEL)
    WritableStreamDefaultControllerProcessClose(controller);
  else
    WritableStreamDefaultControllerProcessWrite(controller, value);
}
function WritableStreamDefaultControllerClearAlgorithms(controller) {
  controller.writeAlgorithm = undefined;
  controller.closeAlgorithm = undefined;
  controller.abortAlgorithm = undefined;
  controller.strategySizeAlgorithm = undefined;
}
function WritableStreamDefaultControllerClose(controller) {
  EnqueueValueWithSize(controller, CLOSE_SENTINEL, 0);
  WritableStreamDefaultControllerAdvanceQueueIfNeeded(controller);
}
function WritableStreamDefaultControllerError(controller, error) {
  const stream = controller.stream;
  WritableStreamDefaultControllerClearAlgorithms(controller);
  WritableStreamStartErroring(stream, error);
}
function WritableStreamDefaultControllerErrorIfNeeded(controller, error) {
  if (controller.stream.state === 'writable')
    WritableStreamDefaultControllerError(controller, error);
}
function WritableStreamDefaultControllerGetBackpressure(controller) {
  return WritableStreamDefaultControllerGetDesiredSize(controller) <= 0;
}
function WritableStreamDefaultControllerGetChunkSize(controller, chunk) {
  if (controller.strategySizeAlgorithm === undefined)
    return 1;
  try {
    return controller.strategySizeAlgorithm(chunk);
  } catch (error) {
    WritableStreamDefaultControllerErrorIfNeeded(controller, error);
    return 1;
  }
}
function WritableStreamDefaultControllerGetDesiredSize(controller) {
  return controller.strategyHWM - controller.queueTotalSize;
}
function WritableStreamDefaultControllerProcessClose(controller) {
  const stream = controller.stream;
  WritableStreamMarkCloseRequestInFlight(stream);
  DequeueValue(controller);
  const sinkClosePromise = controller.closeAlgorithm();
  WritableStreamDefaultControllerClearAlgorithms(controller);
  uponPromise(sinkClosePromise, () => {
    WritableStreamFinishInFlightClose(stream);
  }, (reason) => {
    WritableStreamFinishInFlightCloseWithError(stream, reason);
  });
}
function WritableStreamDefaultControllerProcessWrite(controller, chunk) {
  const stream = controller.stream;
  WritableStreamMarkFirstWriteRequestInFlight(stream);
  const sinkWritePromise = controller.writeAlgorithm(chunk);
  uponPromise(sinkWritePromise, () => {
    WritableStreamFinishInFlightWrite(stream);
    const state = stream.state;
    DequeueValue(controller);
    if (!WritableStreamCloseQueuedOrInFlight(stream) && state === 'writable') {
      const backpressure = WritableStreamDefaultControllerGetBackpressure(controller);
      WritableStreamUpdateBackpressure(stream, backpressure);
    }
    WritableStreamDefaultControllerAdvanceQueueIfNeeded(controller);
  }, (reason) => {
    if (stream.state === 'writable')
      WritableStreamDefaultControllerClearAlgorithms(controller);
    WritableStreamFinishInFlightWriteWithError(stream, reason);
  });
}
function WritableStreamDefaultControllerWrite(controller, chunk, chunkSize) {
  try {
    EnqueueValueWithSize(controller, chunk, chunkSize);
  } catch (error) {
    WritableStreamDefaultControllerErrorIfNeeded(controller, error);
    return;
  }
  const stream = controller.stream;
  if (!WritableStreamCloseQueuedOrInFlight(stream) && stream.state === 'writable') {
    const backpressure = WritableStreamDefaultControllerGetBackpressure(controller);
    WritableStreamUpdateBackpressure(stream, backpressure);
  }
  WritableStreamDefaultControllerAdvanceQueueIfNeeded(controller);
}

// ======================================================================================
// Transform streams
// ======================================================================================

class TransformStream {
  constructor(transformer = undefined, writableStrategy = undefined, readableStrategy = undefined) {
    if (transformer !== undefined && !isObject(transformer))
      throw typeError("Failed to construct 'TransformStream': the transformer is not an object.");
    const writableConverted = convertStrategy(writableStrategy, 'The writable strategy');
    const readableConverted = convertStrategy(readableStrategy, 'The readable strategy');
    const converted = convertTransformer(transformer);
    const readableHighWaterMark = ExtractHighWaterMark(readableConverted, 0);
    const readableSizeAlgorithm = ExtractSizeAlgorithm(readableConverted);
    const writableHighWaterMark = ExtractHighWaterMark(writableConverted, 1);
    const writableSizeAlgorithm = ExtractSizeAlgorithm(writableConverted);
    const startPromise = newSettlable();
    const stream = InitializeTransformStream(this, startPromise, writableHighWaterMark, writableSizeAlgorithm,
                                             readableHighWaterMark, readableSizeAlgorithm);
    SetUpTransformStreamDefaultControllerFromTransformer(stream, transformer, converted);
    if (converted.start !== undefined)
      settlableResolve(startPromise, ReflectApply(converted.start, transformer, [stream.controller.object]));
    else
      settlableResolve(startPromise, undefined);
  }
  get readable() {
    return brand(TRANSFORM_STREAMS, this, 'TransformStream').readable.object;
  }
  get writable() {
    return brand(TRANSFORM_STREAMS, this, 'TransformStream').writable.object;
  }
}

function convertTransformer(transformer) {
  const result = { cancel: undefined, flush: undefined, start: undefined, transform: undefined };
  if (transformer === undefined)
    return result;
  result.cancel = convertCallback(transformer.cancel, 'The cancel of the transformer');
  result.flush = convertCallback(transformer.flush, 'The flush of the transformer');
  const readableType = transformer.readableType;
  result.start = convertCallback(transformer.start, 'The start of the transformer');
  result.transform = convertCallback(transformer.transform, 'The transform of the transformer');
  const writableType = transformer.writableType;
  if (readableType !== undefined)
    throw rangeError('Invalid readableType for a transformer.');
  if (writableType !== undefined)
    throw rangeError('Invalid writableType for a transformer.');
  return result;
}
function InitializeTransformStream(object, startPromise, writableHighWaterMark, writableSizeAlgorithm, readableHighWaterMark, readableSizeAlgorithm) {
  const stream = { object: object, readable: undefined, writable: undefined, backpressure: undefined, backpressureChangePromise: undefined, controller: undefined };
  setRecord(TRANSFORM_STREAMS, object, stream);
  const startAlgorithm = () => startPromise.promise;
  const writeAlgorithm = (chunk) => TransformStreamDefaultSinkWriteAlgorithm(stream, chunk);
  const abortAlgorithm = (reason) => TransformStreamDefaultSinkAbortAlgorithm(stream, reason);
  const closeAlgorithm = () => TransformStreamDefaultSinkCloseAlgorithm(stream);
  stream.writable = CreateWritableStream(startAlgorithm, writeAlgorithm, closeAlgorithm, abortAlgorithm, writableHighWaterMark, writableSizeAlgorithm);
  const pullAlgorithm = () => TransformStreamDefaultSourcePullAlgorithm(stream);
  const cancelAlgorithm = (reason) => TransformStreamDefaultSourceCancelAlgorithm(stream, reason);
  stream.readable = CreateReadableStream(startAlgorithm, pullAlgorithm, cancelAlgorithm, readableHighWaterMark, readableSizeAlgorithm);
  stream.backpressure = undefined;
  stream.backpressureChangePromise = undefined;
  TransformStreamSetBackpressure(stream, true);
  stream.controller = undefined;
  return stream;
}
// A TransformStream of the script's own, with the default strategies.
function CreateTransformStream(transformAlgorithm, flushAlgorithm, cancelAlgorithm) {
  const object = ObjectCreate(TransformStream.prototype);
  const startPromise = newSettlable();
  const stream = InitializeTransformStream(object, startPromise, 1, () => 1, 0, () => 1);
  const controller = newTransformController();
  SetUpTransformStreamDefaultController(stream, controller, transformAlgorithm, flushAlgorithm, cancelAlgorithm);
  settlableResolve(startPromise, undefined);
  return stream;
}
function TransformStreamError(stream, error) {
  ReadableStreamDefaultControllerError(stream.readable.controller, error);
  TransformStreamErrorWritableAndUnblockWrite(stream, error);
}
function TransformStreamErrorWritableAndUnblockWrite(stream, error) {
  TransformStreamDefaultControllerClearAlgorithms(stream.controller);
  WritableStreamDefaultControllerErrorIfNeeded(stream.writable.controller, error);
  TransformStreamUnblockWrite(stream);
}
function TransformStreamUnblockWrite(stream) {
  if (stream.backpressure)
    TransformStreamSetBackpressure(stream, false);
}
function TransformStreamSetBackpressure(stream, backpressure) {
  if (stream.backpressureChangePromise !== undefined)
    settlableResolve(stream.backpressureChangePromise, undefined);
  stream.backpressureChangePromise = newSettlable();
  stream.backpressure = backpressure;
}

class TransformStreamDefaultController {
  constructor() { illegalConstructor(); }
  get desiredSize() {
    const controller = brand(TRANSFORM_CONTROLLERS, this, 'TransformStreamDefaultController');
    return ReadableStreamDefaultControllerGetDesiredSize(controller.stream.readable.controller);
  }
  enqueue(chunk = undefined) {
    TransformStreamDefaultControllerEnqueue(brand(TRANSFORM_CONTROLLERS, this, 'TransformStreamDefaultController'), chunk);
  }
  error(reason = undefined) {
    TransformStreamDefaultControllerError(brand(TRANSFORM_CONTROLLERS, this, 'TransformStreamDefaultController'), reason);
  }
  terminate() {
    TransformStreamDefaultControllerTerminate(brand(TRANSFORM_CONTROLLERS, this, 'TransformStreamDefaultController'));
  }
}

function newTransformController() {
  const object = ObjectCreate(TransformStreamDefaultController.prototype);
  const controller = { object: object, stream: undefined, finishPromise: undefined, transformAlgorithm: undefined, flushAlgorithm: undefined, cancelAlgorithm: undefined };
  setRecord(TRANSFORM_CONTROLLERS, object, controller);
  return controller;
}
function SetUpTransformStreamDefaultController(stream, controller, transformAlgorithm, flushAlgorithm, cancelAlgorithm) {
  controller.stream = stream;
  stream.controller = controller;
  controller.transformAlgorithm = transformAlgorithm;
  controller.flushAlgorithm = flushAlgorithm;
  controller.cancelAlgorithm = cancelAlgorithm;
}
function SetUpTransformStreamDefaultControllerFromTransformer(stream, transformer, converted) {
  const controller = newTransformController();
  let transformAlgorithm = (chunk) => {
    try {
      TransformStreamDefaultControllerEnqueue(controller, chunk);
      return promiseResolvedWith(undefined);
    } catch (error) {
      return promiseRejectedWith(error);
    }
  };
  if (converted.transform !== undefined)
    transformAlgorithm = (chunk) => callbackPromise(converted.transform, transformer, [chunk, controller.object]);
  const flushAlgorithm = () => callbackPromise(converted.flush, transformer, [controller.object]);
  const cancelAlgorithm = (reason) => callbackPromise(converted.cancel, transformer, [reason]);
  SetUpTransformStreamDefaultController(stream, controller, transformAlgorithm, flushAlgorithm, cancelAlgorithm);
}
function TransformStreamDefaultControllerClearAlgorithms(controller) {
  controller.transformAlgorithm = undefined;
  controller.flushAlgorithm = undefined;
  controller.cancelAlgorithm = undefined;
}
function TransformStreamDefaultControllerEnqueue(controller, chunk) {
  const stream = controller.stream;
  const readableController = stream.readable.controller;
  if (!ReadableStreamDefaultControllerCanCloseOrEnqueue(readableController))
    throw typeError('The readable side cannot take a chunk.');
  try {
    ReadableStreamDefaultControllerEnqueue(readableController, chunk);
  } catch (error) {
    TransformStreamErrorWritableAndUnblockWrite(stream, error);
    throw stream.readable.storedError;
  }
  const backpressure = ReadableStreamDefaultControllerHasBackpressure(readableController);
  if (backpressure !== stream.backpressure)
    TransformStreamSetBackpressure(stream, true);
}
function TransformStreamDefaultControllerError(controller, error) {
  TransformStreamError(controller.stream, error);
}
function TransformStreamDefaultControllerPerformTransform(controller, chunk) {
  const transformPromise = controller.transformAlgorithm(chunk);
  return react(transformPromise, undefined, (reason) => {
    TransformStreamError(controller.stream, reason);
    throw reason;
  });
}
function TransformStreamDefaultControllerTerminate(controller) {
  const stream = controller.stream;
  ReadableStreamDefaultControllerClose(stream.readable.controller);
  TransformStreamErrorWritableAndUnblockWrite(stream, typeError('The transform stream was terminated.'));
}
function TransformStreamDefaultSinkWriteAlgorithm(stream, chunk) {
  const controller = stream.controller;
  if (stream.backpressure) {
    const backpressureChangePromise = stream.backpressureChangePromise.promise;
    return react(backpressureChangePromise, () => {
      const writable = stream.writable;
      if (writable.state === 'erroring')
        throw writable.storedError;
      return TransformStreamDefaultControllerPerformTransform(controller, chunk);
    }, undefined);
  }
  return TransformStreamDefaultControllerPerformTransform(controller, chunk);
}
function TransformStreamDefaultSinkAbortAlgorithm(stream, reason) {
  const controller = stream.controller;
  if (controller.finishPromise !== undefined)
    return controller.finishPromise.promise;
  const readable = stream.readable;
  controller.finishPromise = newSettlable();
  const cancelPromise = controller.cancelAlgorithm(reason);
  TransformStreamDefaultControllerClearAlgorithms(controller);
  uponPromise(cancelPromise, () => {
    if (readable.state === 'errored') {
      settlableReject(controller.finishPromise, readable.storedError);
    } else {
      ReadableStreamDefaultControllerError(readable.controller, reason);
      settlableResolve(controller.finishPromise, undefined);
    }
  }, (r) => {
    ReadableStreamDefaultControllerError(readable.controller, r);
    settlableReject(controller.finishPromise, r);
  });
  return controller.finishPromise.promise;
}
function TransformStreamDefaultSinkCloseAlgorithm(stream) {
  const controller = stream.controller;
  if (controller.finishPromise !== undefined)
    return controller.finishPromise.promise;
  const readable = stream.readable;
  controller.finishPromise = newSettlable();
  const flushPromise = controller.flushAlgorithm();
  TransformStreamDefaultControllerClearAlgorithms(controller);
  uponPromise(flushPromise, () => {
    if (readable.state === 'errored') {
      settlableReject(controller.finishPromise, readable.storedError);
    } else {
      ReadableStreamDefaultControllerClose(readable.controller);
      settlableResolve(controller.finishPromise, undefined);
    }
  }, (r) => {
    ReadableStreamDefaultControllerError(readable.controller, r);
    settlableReject(controller.finishPromise, r);
  });
  return controller.finishPromise.promise;
}
function TransformStreamDefaultSourceCancelAlgorithm(stream, reason) {
  const controller = stream.controller;
  if (controller.finishPromise !== undefined)
    return controller.finishPromise.promise;
  const writable = stream.writable;
  controller.finishPromise = newSettlable();
  const cancelPromise = controller.cancelAlgorithm(reason);
  TransformStreamDefaultControllerClearAlgorithms(controller);
  uponPromise(cancelPromise, () => {
    if (writable.state === 'errored') {
      settlableReject(controller.finishPromise, writable.storedError);
    } else {
      WritableStreamDefaultControllerErrorIfNeeded(writable.controller, reason);
      TransformStreamUnblockWrite(stream);
      settlableResolve(controller.finishPromise, undefined);
    }
  }, (r) => {
    WritableStreamDefaultControllerErrorIfNeeded(writable.controller, r);
    TransformStreamUnblockWrite(stream);
    settlableReject(controller.finishPromise, r);
  });
  return controller.finishPromise.promise;
}
function TransformStreamDefaultSourcePullAlgorithm(stream) {
  TransformStreamSetBackpressure(stream, false);
  return stream.backpressureChangePromise.promise;
}

// ======================================================================================
// Queuing strategies
// ======================================================================================

const byteLengthSize = { size(chunk) { return chunk.byteLength; } }.size;
const countSize = { size() { return 1; } }.size;
function convertStrategyInit(init, className) {
  if (!isObject(init))
    throw typeError("Failed to construct '" + className + "': the init is not an object.");
  const highWaterMark = init.highWaterMark;
  if (highWaterMark === undefined)
    throw typeError("Failed to construct '" + className + "': highWaterMark is required.");
  return +highWaterMark;
}
function strategyOf(value, kind, className) {
  const record = recordOf(STRATEGIES, value);
  if (record === undefined || record.kind !== kind)
    throw typeError('Illegal invocation: not a ' + className);
  return record;
}
class ByteLengthQueuingStrategy {
  constructor(init) {
    const highWaterMark = convertStrategyInit(init, 'ByteLengthQueuingStrategy');
    setRecord(STRATEGIES, this, { kind: 'byte', highWaterMark: highWaterMark });
  }
  get highWaterMark() { return strategyOf(this, 'byte', 'ByteLengthQueuingStrategy').highWaterMark; }
  get size() {
    strategyOf(this, 'byte', 'ByteLengthQueuingStrategy');
    return byteLengthSize;
  }
}
class CountQueuingStrategy {
  constructor(init) {
    const highWaterMark = convertStrategyInit(init, 'CountQueuingStrategy');
    setRecord(STRATEGIES, this, { kind: 'count', highWaterMark: highWaterMark });
  }
  get highWaterMark() { return strategyOf(this, 'count', 'CountQueuingStrategy').highWaterMark; }
  get size() {
    strategyOf(this, 'count', 'CountQueuingStrategy');
    return countSize;
  }
}

defineInterface('WritableStream', WritableStream);
defineInterface('WritableStreamDefaultWriter', WritableStreamDefaultWriter);
defineInterface('WritableStreamDefaultController', WritableStreamDefaultController);
defineInterface('TransformStream', TransformStream);
defineInterface('TransformStreamDefaultController', TransformStreamDefaultController);
defineInterface('ByteLengthQueuingStrategy', ByteLengthQueuingStrategy);
defineInterface('CountQueuingStrategy', CountQueuingStrategy);
