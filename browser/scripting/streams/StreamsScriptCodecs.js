
// ======================================================================================
// Encoder, decoder, compression and file streams
// ======================================================================================

function isBufferSource(value) {
  return isArrayBufferView(value) || nativeIsArrayBuffer(value) || isSharedArrayBuffer(value);
}

class TextEncoderStream {
  constructor() {
    const encoder = new TextEncoderCtor();
    let pending = '';
    const transform = CreateTransformStream((chunk) => promiseCall(() => {
      let input = pending + convertString(chunk);
      pending = '';
      if (input.length > 0) {
        const last = input.charCodeAt(input.length - 1);
        if (last >= 0xD800 && last <= 0xDBFF) {
          pending = input[input.length - 1];
          input = input.slice(0, input.length - 1);
        }
      }
      if (input.length > 0)
        TransformStreamDefaultControllerEnqueue(transform.controller, ReflectApply(textEncoderEncode, encoder, [input]));
      return promiseResolvedWith(undefined);
    }), () => promiseCall(() => {
      if (pending.length > 0)
        TransformStreamDefaultControllerEnqueue(transform.controller, new Uint8ArrayCtor([0xEF, 0xBF, 0xBD]));
      return promiseResolvedWith(undefined);
    }), () => promiseResolvedWith(undefined));
    setRecord(ENCODER_STREAMS, this, { transform: transform });
  }
  get encoding() {
    brand(ENCODER_STREAMS, this, 'TextEncoderStream');
    return 'utf-8';
  }
  get readable() { return brand(ENCODER_STREAMS, this, 'TextEncoderStream').transform.readable.object; }
  get writable() { return brand(ENCODER_STREAMS, this, 'TextEncoderStream').transform.writable.object; }
}

function newTextDecoderTransform(decoder) {
  const transform = CreateTransformStream((chunk) => promiseCall(() => {
    if (!isBufferSource(chunk))
      throw typeError('The chunk is not an ArrayBuffer or an ArrayBufferView.');
    const text = ReflectApply(textDecoderDecode, decoder, [chunk, { stream: true }]);
    if (text.length > 0)
      TransformStreamDefaultControllerEnqueue(transform.controller, text);
    return promiseResolvedWith(undefined);
  }), () => promiseCall(() => {
    const text = ReflectApply(textDecoderDecode, decoder, []);
    if (text.length > 0)
      TransformStreamDefaultControllerEnqueue(transform.controller, text);
    return promiseResolvedWith(undefined);
  }), () => promiseResolvedWith(undefined));
  return transform;
}

class TextDecoderStream {
  constructor(label = 'utf-8', options = undefined) {
    const decoder = new TextDecoderCtor(label, options);
    setRecord(DECODER_STREAMS, this, { decoder: decoder, transform: newTextDecoderTransform(decoder) });
  }
  get encoding() { return ReflectApply(textDecoderEncoding, brand(DECODER_STREAMS, this, 'TextDecoderStream').decoder, []); }
  get fatal() { return ReflectApply(textDecoderFatal, brand(DECODER_STREAMS, this, 'TextDecoderStream').decoder, []); }
  get ignoreBOM() { return ReflectApply(textDecoderIgnoreBOM, brand(DECODER_STREAMS, this, 'TextDecoderStream').decoder, []); }
  get readable() { return brand(DECODER_STREAMS, this, 'TextDecoderStream').transform.readable.object; }
  get writable() { return brand(DECODER_STREAMS, this, 'TextDecoderStream').transform.writable.object; }
}

// The codec hands out its output in bounded pieces and keeps the rest of its input; a piece waits
// for the readable side to want more, so a small compressed input never becomes one huge array.
function codecStreamTransform(codec) {
  let transform;
  const failedText = 'The compressed data is not valid, or goes on past its end.';
  function drain(first) {
    for (;;) {
      const output = first !== undefined ? nativeCodecWrite(codec, first) : nativeCodecWrite(codec, undefined);
      first = undefined;
      if (output.length !== 0)
        TransformStreamDefaultControllerEnqueue(transform.controller, output);
      if (nativeCodecFailed(codec))
        throw typeError(failedText);
      if (!internals.codecPending(codec))
        return promiseResolvedWith(undefined);
      if (ReadableStreamDefaultControllerGetDesiredSize(transform.readable.controller) <= 0)
        return react(transform.backpressureChangePromise.promise, () => {
          if (transform.readable.state !== 'readable')
            return undefined;
          return drain(undefined);
        }, undefined);
    }
  }
  transform = CreateTransformStream((chunk) => promiseCall(() => {
    if (!nativeIsArrayBuffer(chunk) && !(isArrayBufferView(chunk) && nativeIsArrayBuffer(viewBuffer(chunk))))
      throw typeError('The chunk is not an ArrayBuffer or an ArrayBufferView.');
    return drain(chunk);
  }), () => promiseCall(() => {
    const output = nativeCodecFinish(codec);
    if (output.length !== 0)
      TransformStreamDefaultControllerEnqueue(transform.controller, output);
    if (nativeCodecFailed(codec))
      throw typeError('The compressed data ended before its end.');
    return promiseResolvedWith(undefined);
  }), () => promiseResolvedWith(undefined));
  return transform;
}
function constructCodecStream(object, name, args, decompress) {
  if (args.length === 0)
    throw typeError("Failed to construct '" + name + "': 1 argument required, but only 0 present.");
  const format = StringCtor(args[0]);
  if (format !== 'deflate' && format !== 'deflate-raw' && format !== 'gzip')
    throw typeError("Failed to construct '" + name + "': Unsupported compression format: '" + format + "'");
  const codec = nativeMakeCodec(format, decompress);
  setRecord(CODEC_STREAMS, object, { codec: codec, transform: codecStreamTransform(codec) });
}
class CompressionStream {
  constructor(...args) { constructCodecStream(this, 'CompressionStream', args, false); }
  get readable() { return brand(CODEC_STREAMS, this, 'CompressionStream').transform.readable.object; }
  get writable() { return brand(CODEC_STREAMS, this, 'CompressionStream').transform.writable.object; }
}
class DecompressionStream {
  constructor(...args) { constructCodecStream(this, 'DecompressionStream', args, true); }
  get readable() { return brand(CODEC_STREAMS, this, 'DecompressionStream').transform.readable.object; }
  get writable() { return brand(CODEC_STREAMS, this, 'DecompressionStream').transform.writable.object; }
}

// ---- the writable file stream
function convertFileOffset(value) {
  let number = +value;
  if (NumberIsNaN(number) || number === Infinity || number === -Infinity)
    return 0;
  number = number < 0 ? -MathFloor(-number) : MathFloor(number);
  const modulus = 18446744073709551616;
  number = number - MathFloor(number / modulus) * modulus;
  return number;
}
function fileData(value) {
  if (nativeIsBlob(value) || nativeIsArrayBuffer(value))
    return value;
  if (isArrayBufferView(value)) {
    if (!nativeIsArrayBuffer(viewBuffer(value)))
      throw typeError('The provided ArrayBufferView value must not be shared.');
    return value;
  }
  return convertString(value);
}
function fileWriteParams(chunk) {
  const command = recordOf(FILE_COMMANDS, chunk);
  if (command !== undefined)
    return command;
  if (!isObject(chunk) && chunk !== undefined && chunk !== null)
    return { type: 'write', data: convertString(chunk), position: undefined, size: undefined };
  if (isObject(chunk) && (nativeIsBlob(chunk) || nativeIsArrayBuffer(chunk) || isArrayBufferView(chunk)))
    return { type: 'write', data: fileData(chunk), position: undefined, size: undefined };
  const params = { type: undefined, data: undefined, position: undefined, size: undefined };
  if (isObject(chunk)) {
    const data = chunk.data;
    if (data !== undefined)
      params.data = data === null ? null : fileData(data);
    const position = chunk.position;
    if (position !== undefined)
      params.position = position === null ? null : convertFileOffset(position);
    const size = chunk.size;
    if (size !== undefined)
      params.size = size === null ? null : convertFileOffset(size);
    const type = chunk.type;
    if (type !== undefined)
      params.type = convertString(type);
  }
  if (params.type === undefined)
    throw typeError("Failed to read the 'type' property from 'WriteParams': Required member is undefined.");
  if (params.type !== 'write' && params.type !== 'seek' && params.type !== 'truncate')
    throw typeError("Failed to read the 'type' property from 'WriteParams': The provided value '" + params.type +
                    "' is not a valid enum value of type WriteCommandType.");
  return params;
}
function fileSyntaxError(text) {
  return new DOMExceptionCtor("Failed to execute 'write' on 'FileSystemWritableFileStream': Invalid params passed. " + text, 'SyntaxError');
}
function fileSinkWrite(stream, chunk) {
  try {
    const params = fileWriteParams(chunk);
    if (params.type === 'write') {
      if (params.data === undefined)
        throw fileSyntaxError('write requires a data argument.');
      if (params.data === null)
        throw typeError("Failed to execute 'write' on 'FileSystemWritableFileStream': Invalid params passed. write requires a non-null data.");
      const position = params.position === undefined || params.position === null ? stream.seekOffset : params.position;
      const written = nativeWriteFile(stream.file, position, params.data);
      stream.seekOffset = position + written;
    } else if (params.type === 'seek') {
      if (params.position === undefined || params.position === null)
        throw fileSyntaxError('seek requires a position argument.');
      stream.seekOffset = params.position;
    } else {
      if (params.size === undefined || params.size === null)
        throw fileSyntaxError('truncate requires a size argument.');
      nativeTruncateFile(stream.file, params.size);
      if (stream.seekOffset > params.size)
        stream.seekOffset = params.size;
    }
    return promiseResolvedWith(undefined);
  } catch (error) {
    try {
      nativeCloseFile(stream.file, false);
    } catch (closeError) {
      // The write's own error is the one to report.
    }
    return promiseRejectedWith(error);
  }
}
function fileStreamCommand(self, operation, args, make) {
  return promiseCall(() => {
    if (args.length === 0)
      throw typeError("Failed to execute '" + operation + "' on 'FileSystemWritableFileStream': 1 argument required, but only 0 present.");
    const chunk = make(args[0]);
    const stream = recordOf(WRITABLE_STREAMS, self);
    if (stream === undefined || stream.file === undefined)
      throw typeError('Illegal invocation: not a FileSystemWritableFileStream');
    const writer = AcquireWritableStreamDefaultWriter(stream);
    const result = WritableStreamDefaultWriterWrite(writer, chunk);
    WritableStreamDefaultWriterRelease(writer);
    return result;
  });
}
function fileCommand(type, position, size) {
  const command = ObjectCreate(null);
  setRecord(FILE_COMMANDS, command, { type: type, data: undefined, position: position, size: size });
  return command;
}
class FileSystemWritableFileStream extends WritableStream {
  constructor() { illegalConstructor(); super(); }
  write(...args) { return fileStreamCommand(this, 'write', args, (data) => data); }
  seek(...args) { return fileStreamCommand(this, 'seek', args, (position) => fileCommand('seek', convertFileOffset(position), undefined)); }
  truncate(...args) { return fileStreamCommand(this, 'truncate', args, (size) => fileCommand('truncate', undefined, convertFileOffset(size))); }
}
ObjectDefineProperty(FileSystemWritableFileStream.prototype.write, 'length', { value: 1 });
ObjectDefineProperty(FileSystemWritableFileStream.prototype.seek, 'length', { value: 1 });
ObjectDefineProperty(FileSystemWritableFileStream.prototype.truncate, 'length', { value: 1 });
ObjectDefineProperty(CompressionStream, 'length', { value: 1 });
ObjectDefineProperty(DecompressionStream, 'length', { value: 1 });

defineInterface('TextEncoderStream', TextEncoderStream);
defineInterface('TextDecoderStream', TextDecoderStream);
defineInterface('CompressionStream', CompressionStream);
defineInterface('DecompressionStream', DecompressionStream);
defineInterface('FileSystemWritableFileStream', FileSystemWritableFileStream);

// ======================================================================================
// Functions for the engine
// ======================================================================================

// A network body holds at most this much unread before its source is asked to pause.
const BODY_QUEUE_LIMIT = 4 * 1024 * 1024;
// With a resume function the stream applies back-pressure: enqueue answers true while the unread
// bytes are at the limit or were and no read has yet brought them below it (the caller then holds
// its source), and once a read brings them below it, resume is called.
internals.makeBodyStream = function (cancel, resume) {
  const bounded = typeof resume === 'function';
  let paused = false;
  const pull = () => {
    if (paused) {
      paused = false;
      resume();
    }
    return promiseResolvedWith(undefined);
  };
  const stream = CreateReadableByteStream(() => undefined, pull, (reason) => {
    paused = false;
    if (typeof cancel === 'function')
      cancel(reason);
    return promiseResolvedWith(undefined);
  }, bounded ? BODY_QUEUE_LIMIT : 0);
  const controller = stream.controller;
  return {
    stream: stream.object,
    enqueue(bytes) {
      if (stream.state !== 'readable' || controller.closeRequested)
        return false;
      if (!isArrayBufferView(bytes) || viewByteLength(bytes) === 0)
        return false;
      ReadableByteStreamControllerEnqueue(controller, bytes);
      if (!bounded)
        return false;
      if (paused)
        return true;
      if (controller.queueTotalSize < BODY_QUEUE_LIMIT)
        return false;
      paused = true;
      return true;
    },
    close() {
      if (stream.state !== 'readable' || controller.closeRequested)
        return;
      ReadableByteStreamControllerClose(controller);
      if (controller.pendingPullIntos.size > 0 && stream.state === 'closed')
        ReadableByteStreamControllerRespond(controller, 0);
    },
    error(reason) {
      if (stream.state !== 'readable')
        return;
      ReadableByteStreamControllerError(controller, reason);
    },
  };
};
internals.isStream = function (value) { return hasRecord(READABLE_STREAMS, value); };
internals.isDisturbed = function (value) { return brand(READABLE_STREAMS, value, 'ReadableStream').disturbed; };
internals.isLocked = function (value) { return IsReadableStreamLocked(brand(READABLE_STREAMS, value, 'ReadableStream')); };
internals.readAll = function (value, success, failure, asChunks, limit) {
  let reader;
  try {
    reader = AcquireReadableStreamDefaultReader(brand(READABLE_STREAMS, value, 'ReadableStream'));
  } catch (error) {
    failure(error);
    return;
  }
  const chunks = newArray();
  let total = 0;
  function next() {
    ReadableStreamDefaultReaderRead(reader, {
      chunkSteps: (chunk) => {
        if (!isArrayBufferView(chunk) || isDataView(chunk) || viewTypeName(chunk) !== 'Uint8Array') {
          failure(typeError("A body's chunk is not a Uint8Array."));
          return;
        }
        total += viewByteLength(chunk);
        if (limit !== undefined && total > limit) {
          // The chunks read go at once, and the source is told to stop sending.
          chunks.length = 0;
          const error = typeError(`The body is larger than ${limit / 1048576} MiB, the most a body read whole may hold.`);
          setHandled(ReadableStreamCancel(reader.stream, error));
          failure(error);
          return;
        }
        arrayAppend(chunks, chunk);
        queueMicrotaskOf(next);
      },
      closeSteps: () => (asChunks ? success(chunks, total) : success(nativeJoinBytes(chunks, total))),
      errorSteps: (error) => failure(error),
    });
  }
  next();
};
internals.markRead = function (value) {
  const reader = AcquireReadableStreamDefaultReader(brand(READABLE_STREAMS, value, 'ReadableStream'));
  ReadableStreamDefaultReaderRead(reader, { chunkSteps: noop, closeSteps: noop, errorSteps: noop });
};
function pipeIntoTransform(source, transform) {
  setHandled(ReadableStreamPipeTo(source, transform.writable, false, false, false, undefined));
  return transform.readable.object;
}
internals.proxy = function (value) {
  const source = brand(READABLE_STREAMS, value, 'ReadableStream');
  const transform = CreateTransformStream((chunk) => promiseCall(() => {
    TransformStreamDefaultControllerEnqueue(transform.controller, chunk);
    return promiseResolvedWith(undefined);
  }), () => promiseResolvedWith(undefined), () => promiseResolvedWith(undefined));
  return pipeIntoTransform(source, transform);
};
internals.textStream = function (value) {
  if (value === null) {
    const empty = CreateReadableStream(() => undefined, () => promiseResolvedWith(undefined), () => promiseResolvedWith(undefined));
    ReadableStreamDefaultControllerClose(empty.controller);
    return empty.object;
  }
  const source = brand(READABLE_STREAMS, value, 'ReadableStream');
  return pipeIntoTransform(source, newTextDecoderTransform(new TextDecoderCtor('utf-8')));
};
internals.tee = function (value) {
  const branches = ReadableStreamTee(brand(READABLE_STREAMS, value, 'ReadableStream'), true);
  return [branches[0].object, branches[1].object];
};
internals.makeWritableFileStream = function (file) {
  let record;
  const stream = CreateWritableStream(() => undefined, (chunk) => fileSinkWrite(record, chunk), () => promiseCall(() => {
    nativeCloseFile(file, true);
    return promiseResolvedWith(undefined);
  }), () => promiseCall(() => {
    nativeCloseFile(file, false);
    return promiseResolvedWith(undefined);
  }), 1, () => 1, FileSystemWritableFileStream.prototype);
  record = stream;
  record.file = file;
  record.seekOffset = 0;
  return stream.object;
};
})
