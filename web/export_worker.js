// web/export_worker.js - makes the video file of a song, off the page's thread: a Worker with
// its own copy of the module's WebAssembly (its own animation, untouched by what the page
// shows), an OffscreenCanvas, WebCodecs encoders and the muxer, writing straight into the file
// the page chose (web/export_target.js). It keeps going in a background tab, where the page's
// animation frames stop.
// Frame n is drawn from the 512 samples before sample floor((n + 1) * rate / fps), stamped
// n / fps, as the element's frame clock does; its time word is that stamp in milliseconds.
// A background picture is scaled to cover the frame by the canvas and added to every frame by
// the core's blend in the WebAssembly; the title is drawn by the canvas over the result.
// Messages in: start (the song's channels at 44.1 kHz, transferred, and the looks), cancel.
// Messages out: progress, done, cancelled, failed (one sentence). Done carries where the loop's
// time went, in milliseconds: drawing (the module and the blend in the WebAssembly), handing
// frames over (the title drawn, VideoFrame and encode) and waiting for the encoder or the file.
import { ANALYSIS_FRAMES, Engine } from './engine.js';
import { EXPORT_FOLDER, encoderConfigs, frameCountOf, KINDS } from './export_formats.js';
import { openTarget } from './export_target.js';
import {
  EncodedAudioPacketSource,
  EncodedPacket,
  EncodedVideoPacketSource,
  Mp4OutputFormat,
  Output,
  StreamTarget,
  WebMOutputFormat,
} from './vendor/mediabunny.mjs';

const PROFILE_FOLDER = '/vorbel';
const PROFILE = `${PROFILE_FOLDER}/vorbel.ini`;
// Frames the video encoder may hold before the loop waits: enough to keep its threads busy,
// few enough that memory stays at a handful of frames whatever the song's length.
const MAX_ENCODE_QUEUE = 4;
// Packets handed to the muxer and not yet written before the loop waits for the file.
const MAX_PENDING_PACKETS = 16;
const AUDIO_CHUNK_FRAMES = 4096; // sample pairs per AudioData
const PROGRESS_EVERY_FRAMES = 10;
const TITLE_HEIGHT = 1 / 18; // of the frame's height
const TITLE_MARGIN = 1 / 20;

let cancelled = false;

// Resolves after the worker's queued messages (a cancel) have had their turn: a message to
// itself, which, unlike a timer, waits for no clamp.
const yieldChannel = new MessageChannel();
function yieldToMessages() {
  return new Promise((resolve) => {
    yieldChannel.port1.onmessage = resolve;
    yieldChannel.port2.postMessage(0);
  });
}

// Loads the module's own copy and its switches from the page's profile text.
async function loadEngine(variant, profileText) {
  const engine = await Engine.load(variant);
  const fs = engine.fs;
  if (!fs.analyzePath(PROFILE_FOLDER).exists) fs.mkdir(PROFILE_FOLDER);
  if (profileText) fs.writeFile(PROFILE, profileText);
  engine.openSettings(PROFILE);
  return engine;
}

// Scales the picture (an ImageBitmap) to cover the frame, centred, and sets it as the
// engine's background, dimmed by dim percent.
function setBackground(engine, context, picture, dim) {
  const { width, height } = context.canvas;
  const scale = Math.max(width / picture.width, height / picture.height);
  const drawn = { width: picture.width * scale, height: picture.height * scale };
  context.drawImage(picture, (width - drawn.width) / 2, (height - drawn.height) / 2, drawn.width, drawn.height);
  engine.setPicture(context.getImageData(0, 0, width, height).data, width, height, dim);
  picture.close();
}

// Draws the title at the frame's lower left, white with a shadow that keeps it readable over
// bright spots.
function drawTitle(context, title) {
  const { height } = context.canvas;
  const size = Math.max(8, Math.round(height * TITLE_HEIGHT));
  context.save();
  context.font = `600 ${size}px sans-serif`;
  context.fillStyle = '#fff';
  context.shadowColor = '#000';
  context.shadowBlur = size / 4;
  context.textBaseline = 'bottom';
  context.fillText(title, Math.round(height * TITLE_MARGIN), Math.round(height * (1 - TITLE_MARGIN)));
  context.restore();
}

// Creates the muxer over the file with a video and an audio track.
async function startMuxer(job, target) {
  const format = job.kind === 'mp4' ? new Mp4OutputFormat({ fastStart: false }) : new WebMOutputFormat();
  const output = new Output({ format, target: new StreamTarget(target.stream) });
  const video = new EncodedVideoPacketSource(KINDS[job.kind].muxerCodec);
  const audio = new EncodedAudioPacketSource('opus');
  output.addVideoTrack(video, { frameRate: job.fps });
  output.addAudioTrack(audio);
  await output.start();
  return { output, video, audio };
}

// The encoders, the muxer and what is in flight between them.
class Pipeline {
  constructor(muxer) {
    this.muxer = muxer;
    this.pending = 0;
    this.written = Promise.resolve();
    this.error = null;
    this.videoEncoder = null;
    this.audioEncoder = null;
  }

  // Hands an encoded chunk to one of the muxer's tracks, in the order the encoder gave it.
  pass(track, chunk, meta) {
    this.pending++;
    const packet = EncodedPacket.fromEncodedChunk(chunk);
    this.written = this.written
      .then(() => track.add(packet, meta))
      .catch((error) => (this.error ??= error))
      .finally(() => this.pending--);
  }

  fail(error) {
    this.error ??= error;
  }

  async configure(configs) {
    const fail = (error) => this.fail(error);
    this.videoEncoder = new VideoEncoder({
      output: (chunk, meta) => this.pass(this.muxer.video, chunk, meta), error: fail,
    });
    this.audioEncoder = new AudioEncoder({
      output: (chunk, meta) => this.pass(this.muxer.audio, chunk, meta), error: fail,
    });
    const support = await VideoEncoder.isConfigSupported(configs.video);
    if (!support.supported) throw new Error(`this browser cannot encode ${configs.video.codec} at this size`);
    this.videoEncoder.configure(configs.video);
    this.audioEncoder.configure(configs.audio);
  }

  // Waits while the video encoder or the file lags behind.
  async waitForRoom() {
    while (this.videoEncoder.encodeQueueSize > MAX_ENCODE_QUEUE) {
      await new Promise((resolve) => this.videoEncoder.addEventListener('dequeue', resolve, { once: true }));
    }
    if (this.pending > MAX_PENDING_PACKETS) await this.written;
    if (this.error) throw this.error;
  }

  // Closes both encoders whatever state they are in; returns their states after.
  close() {
    for (const encoder of [this.videoEncoder, this.audioEncoder]) {
      if (encoder && encoder.state !== 'closed') encoder.close();
    }
    return { video: this.videoEncoder?.state ?? 'closed', audio: this.audioEncoder?.state ?? 'closed' };
  }
}

// Feeds the audio encoder the song's samples up to pair index `end`.
function encodeAudioUpTo(job, state, encoder, end) {
  const { left, right, rate } = job;
  const stop = Math.min(end, left.length);
  while (state.audioAt < stop) {
    const count = Math.min(AUDIO_CHUNK_FRAMES, left.length - state.audioAt);
    const planes = new Float32Array(count * 2);
    planes.set(left.subarray(state.audioAt, state.audioAt + count), 0);
    planes.set(right.subarray(state.audioAt, state.audioAt + count), count);
    const data = new AudioData({
      format: 'f32-planar', sampleRate: rate, numberOfFrames: count, numberOfChannels: 2,
      timestamp: Math.round((state.audioAt * 1e6) / rate), data: planes,
    });
    encoder.encode(data);
    data.close();
    state.audioAt += count;
  }
}

// Copies the 512 samples of each channel that end at pair index `end` (silence outside the song).
function fillWindow(job, end, windowLeft, windowRight) {
  for (let i = 0; i < ANALYSIS_FRAMES; i++) {
    const at = end - ANALYSIS_FRAMES + i;
    const inside = at >= 0 && at < job.left.length;
    windowLeft[i] = inside ? job.left[at] : 0;
    windowRight[i] = inside ? job.right[at] : 0;
  }
}

// Draws frame n into the canvas and hands it to the video encoder.
function encodeFrame(job, state, n) {
  const end = Math.floor(((n + 1) * job.rate) / job.fps);
  fillWindow(job, end, state.windowLeft, state.windowRight);
  const stamp = Math.round((n * 1e6) / job.fps);
  const drawing = performance.now();
  state.engine.analyse(state.windowLeft, state.windowRight, Math.floor((n * 1000) / job.fps));
  const pixels = state.engine.render(job.width, job.height, job.trails);
  const handing = performance.now();
  state.spent.draw += handing - drawing;
  const timing = { timestamp: stamp, duration: Math.round(((n + 1) * 1e6) / job.fps) - stamp };
  let frame;
  if (job.title) {
    state.context.putImageData(new ImageData(pixels, job.width, job.height), 0, 0);
    drawTitle(state.context, job.title);
    frame = new VideoFrame(state.canvas, timing);
  } else {
    // Without text to draw the module's bytes go to the encoder as they are, one copy fewer.
    frame = new VideoFrame(pixels, { format: 'RGBX', codedWidth: job.width, codedHeight: job.height, ...timing });
  }
  state.pipeline.videoEncoder.encode(frame, { keyFrame: n % state.keyframeInterval === 0 });
  frame.close();
  state.spent.frame += performance.now() - handing;
}

// Runs the frame loop; returns the frames made (fewer than asked when cancelled).
async function runFrames(job, state, frames) {
  const started = performance.now();
  for (let n = 0; n < frames; n++) {
    await yieldToMessages();
    if (cancelled) return n;
    const waiting = performance.now();
    await state.pipeline.waitForRoom();
    state.spent.wait += performance.now() - waiting;
    encodeAudioUpTo(job, state, state.pipeline.audioEncoder, Math.floor(((n + 1) * job.rate) / job.fps));
    encodeFrame(job, state, n);
    if (n % PROGRESS_EVERY_FRAMES === 0) {
      postMessage({ type: 'progress', frame: n, frames, elapsed: (performance.now() - started) / 1000 });
    }
  }
  return frames;
}

// Makes the whole file; posts done, cancelled or failed.
async function runExport(job) {
  const started = performance.now();
  const configs = encoderConfigs(job);
  if (configs.error) throw new Error(configs.error);
  const engine = await loadEngine(job.variant, job.profileText);
  const target = await openTarget(job.destination,
    { folder: EXPORT_FOLDER, fileName: job.fileName, type: KINDS[job.kind].type });
  const muxer = await startMuxer(job, target);
  const pipeline = new Pipeline(muxer);
  const canvas = new OffscreenCanvas(job.width, job.height);
  const state = {
    engine, pipeline, canvas, context: canvas.getContext('2d', { alpha: false }), audioAt: 0,
    keyframeInterval: configs.keyframeInterval, spent: { draw: 0, frame: 0, wait: 0 },
    windowLeft: new Float32Array(ANALYSIS_FRAMES), windowRight: new Float32Array(ANALYSIS_FRAMES),
  };
  if (job.picture) setBackground(engine, state.context, job.picture, job.dim ?? 0);
  const frames = frameCountOf(job.left.length, job.rate, job.fps);
  try {
    await pipeline.configure(configs);
    const made = await runFrames(job, state, frames);
    if (cancelled) {
      await muxer.output.cancel();
      const encoders = pipeline.close();
      await target.discard();
      postMessage({ type: 'cancelled', frame: made, encoders });
      return;
    }
    encodeAudioUpTo(job, state, pipeline.audioEncoder, job.left.length);
    await pipeline.videoEncoder.flush();
    await pipeline.audioEncoder.flush();
    await pipeline.written;
    if (pipeline.error) throw pipeline.error;
    await muxer.output.finalize();
    const { bytes, blob } = await target.finish();
    pipeline.close();
    postMessage({
      type: 'done', fileName: job.fileName, frames, bytes, blob, kept: target.kind,
      seconds: frames / job.fps, elapsed: (performance.now() - started) / 1000, spent: state.spent,
    });
  } catch (error) {
    pipeline.close();
    await muxer.output.cancel().catch(() => {});
    await target.discard();
    throw error;
  }
}

onmessage = ({ data }) => {
  if (data.type === 'cancel') {
    cancelled = true;
    return;
  }
  if (data.type !== 'start') return;
  runExport(data).catch((error) => postMessage({ type: 'failed', message: error.message ?? String(error) }));
};
