// web/capture.js - keeping what the page shows: the current picture as a PNG file and a clip
// of the canvas with its sound as a WebM file, each handed to the browser as a download.
// The clip is a MediaRecorder over the canvas's own stream (a track that gets a frame each
// time the page draws one) and the audio track of a MediaStreamAudioDestinationNode fed by
// the same node the analysers read, so the clip carries exactly what was shown and heard.

const CLIP_FPS = 60; // the page draws at most 60 frames a second
// The first of these the browser's MediaRecorder takes; VP8 with Opus plays almost anywhere.
const CLIP_TYPES = ['video/webm;codecs=vp8,opus', 'video/webm;codecs=vp9,opus', 'video/webm'];
// A download's object URL lives this long, so the browser has read it before it goes.
const DOWNLOAD_URL_LIFETIME_MS = 60000;

// Returns a name such as vorbel-20261225-101530.png, from the local time.
function fileName(extension, date = new Date()) {
  const two = (n) => String(n).padStart(2, '0');
  const day = `${date.getFullYear()}${two(date.getMonth() + 1)}${two(date.getDate())}`;
  const time = `${two(date.getHours())}${two(date.getMinutes())}${two(date.getSeconds())}`;
  return `vorbel-${day}-${time}.${extension}`;
}

// Hands a blob to the browser as a download of the given name.
export function download(blob, name) {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), DOWNLOAD_URL_LIFETIME_MS);
}

// Saves the canvas as it is now as a PNG file; resolves once the download is handed over.
export function savePicture(canvas) {
  return new Promise((resolve, reject) => {
    canvas.toBlob((blob) => {
      if (!blob) {
        reject(new Error('the picture could not be encoded'));
        return;
      }
      download(blob, fileName('png'));
      resolve(blob);
    }, 'image/png');
  });
}

// Returns the clip type this browser records, or '' when it records none.
function clipType() {
  if (typeof MediaRecorder === 'undefined' || !HTMLCanvasElement.prototype.captureStream) return '';
  return CLIP_TYPES.find((type) => MediaRecorder.isTypeSupported(type)) ?? '';
}

// Records the canvas and a sound node into one clip, downloaded when recording stops.
export class ClipRecorder {
  constructor(canvas) {
    this.canvas = canvas;
    this.type = clipType();
    this.recorder = null;
    this.onchange = () => {};
  }

  get supported() {
    return this.type !== '';
  }

  get recording() {
    return this.recorder !== null;
  }

  // Starts a clip of the canvas with the sound that reaches node (an AudioNode).
  start(node) {
    if (this.recording || !this.supported) return;
    const sound = new MediaStreamAudioDestinationNode(node.context, { channelCount: 2 });
    node.connect(sound);
    const stream = new MediaStream([
      ...this.canvas.captureStream(CLIP_FPS).getVideoTracks(),
      ...sound.stream.getAudioTracks(),
    ]);
    const recorder = new MediaRecorder(stream, { mimeType: this.type });
    const chunks = [];
    recorder.addEventListener('dataavailable', (event) => chunks.push(event.data));
    recorder.addEventListener('stop', () => {
      node.disconnect(sound);
      stream.getTracks().forEach((track) => track.stop());
      download(new Blob(chunks, { type: this.type.split(';')[0] }), fileName('webm'));
    });
    recorder.start();
    this.recorder = recorder;
    this.onchange();
  }

  // Ends the clip; the browser then downloads it.
  stop() {
    if (!this.recording) return;
    this.recorder.stop();
    this.recorder = null;
    this.onchange();
  }
}
