// web/audio_input.js - where the page's sound comes from, and its newest samples per channel.
// One AudioContext carries every source: files and the demo tune through an <audio> element
// (so play, pause and seeking are the element's own), the microphone and a shared tab or
// screen as media streams. Every source goes through a stereo node (a mono source reaches
// both channels alike), a ChannelSplitterNode and one AnalyserNode per channel (fftSize 512),
// whose float time-domain data are the samples the module's analysis is computed from.
import { ANALYSIS_FRAMES } from './engine.js';

// Errors a caller shows as they are: a sentence for the person at the page.
export class InputError extends Error {}

// Returns a WAV file (16-bit stereo PCM) holding interleaved samples.
function makeWav(pcm, rate) {
  const header = new DataView(new ArrayBuffer(44));
  const text = (at, s) => [...s].forEach((ch, i) => header.setUint8(at + i, ch.charCodeAt(0)));
  const dataBytes = pcm.length * 2;
  text(0, 'RIFF');
  header.setUint32(4, 36 + dataBytes, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  header.setUint32(16, 16, true); // format chunk size
  header.setUint16(20, 1, true); // PCM
  header.setUint16(22, 2, true); // channels
  header.setUint32(24, rate, true);
  header.setUint32(28, rate * 4, true); // bytes per second
  header.setUint16(32, 4, true); // bytes per frame
  header.setUint16(34, 16, true); // bits per sample
  text(36, 'data');
  header.setUint32(40, dataBytes, true);
  return new Blob([header, pcm], { type: 'audio/wav' });
}

export class AudioInput {
  constructor() {
    this.context = null;
    this.element = new Audio();
    this.element.preload = 'auto';
    this.elementSource = null;
    this.stream = null;
    this.streamSource = null;
    this.demo = null; // { pcm, rate, url } once synthesised
    this.direct = null; // the demo's samples, read by time while the context may not run
    this.kind = 'none'; // 'none', 'file', 'demo', 'microphone', 'capture'
    this.fileName = ''; // the name of the file last opened
    this.file = null; // that file, which the export reads again
  }

  // Builds the context and the analysis graph on first use.
  ensureContext() {
    if (this.context) return;
    this.context = new AudioContext();
    this.stereo = new GainNode(this.context, {
      channelCount: 2,
      channelCountMode: 'explicit',
      channelInterpretation: 'speakers',
    });
    const splitter = new ChannelSplitterNode(this.context, { numberOfOutputs: 2 });
    this.analysers = [0, 1].map((channel) => {
      const analyser = new AnalyserNode(this.context, { fftSize: ANALYSIS_FRAMES });
      splitter.connect(analyser, channel);
      return analyser;
    });
    this.stereo.connect(splitter);
    this.elementSource = new MediaElementAudioSourceNode(this.context, { mediaElement: this.element });
  }

  // Stops whatever plays now.
  stop() {
    this.element.pause();
    this.direct = null;
    if (this.elementSource) this.elementSource.disconnect();
    if (this.streamSource) this.streamSource.disconnect();
    if (this.stream) this.stream.getTracks().forEach((track) => track.stop());
    this.stream = this.streamSource = null;
    this.kind = 'none';
  }

  // Plays a URL through the element, heard and analysed.
  async playElement(url, kind) {
    this.ensureContext();
    this.stop();
    this.kind = kind;
    this.elementSource.connect(this.stereo);
    this.elementSource.connect(this.context.destination);
    this.element.muted = false;
    this.element.src = url;
    this.context.resume();
    await this.element.play();
  }

  async playFile(file) {
    if (this.fileUrl) URL.revokeObjectURL(this.fileUrl);
    this.fileName = file.name;
    this.file = file;
    this.fileUrl = URL.createObjectURL(file);
    try {
      await this.playElement(this.fileUrl, 'file');
    } catch (error) {
      if (error.name === 'NotAllowedError') throw error;
      throw new InputError(`The browser cannot play "${file.name}".`);
    }
  }

  // Plays the demo tune, synthesised once by the engine. Where the browser lets no page
  // start sound by itself, the demo plays muted and is analysed from its own samples until
  // unmute() is called from a click or a key.
  async playDemo(engine) {
    if (!this.demo) {
      const { rate, pcm } = engine.synthesizeDemo();
      this.demo = { rate, pcm, url: URL.createObjectURL(makeWav(pcm, rate)) };
    }
    try {
      await this.playElement(this.demo.url, 'demo');
    } catch (error) {
      if (error.name !== 'NotAllowedError') throw error;
      this.element.muted = true;
      await this.element.play();
      this.direct = this.demo;
    }
  }

  // Whether the sound waits for a click to be heard.
  get waitsForGesture() {
    return this.direct !== null;
  }

  // Turns the sound on after the browser's first user gesture.
  unmute() {
    if (!this.context) return;
    this.context.resume();
    if (this.direct) {
      this.element.muted = false;
      this.direct = null;
    }
  }

  // Analyses a media stream without playing it back (no echo of the microphone, no second
  // copy of a tab that plays on its own).
  useStream(stream, kind) {
    this.ensureContext();
    this.stop();
    this.kind = kind;
    this.stream = stream;
    this.streamSource = new MediaStreamAudioSourceNode(this.context, { mediaStream: stream });
    this.streamSource.connect(this.stereo);
    this.context.resume();
    return stream.getAudioTracks()[0].label;
  }

  async useMicrophone() {
    if (!navigator.mediaDevices?.getUserMedia) {
      throw new InputError('This browser gives no page a microphone (it needs https or localhost).');
    }
    let stream;
    try {
      // Raw sound: echo cancelling and noise gates would flatten the music.
      stream = await navigator.mediaDevices.getUserMedia({
        audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false },
      });
    } catch (error) {
      if (error.name === 'NotAllowedError') {
        throw new InputError(
          'The microphone was refused. Allow it for this page in the browser\'s site settings, then try again.');
      }
      if (error.name === 'NotFoundError') throw new InputError('No microphone was found.');
      throw new InputError(`The microphone cannot be used: ${error.message}`);
    }
    return this.useStream(stream, 'microphone');
  }

  async useCapture() {
    if (!navigator.mediaDevices?.getDisplayMedia) {
      throw new InputError('This browser cannot share the sound of a tab or screen.');
    }
    let stream;
    try {
      stream = await navigator.mediaDevices.getDisplayMedia({ video: true, audio: true });
    } catch (error) {
      if (error.name === 'NotAllowedError') {
        throw new InputError('Sharing was refused or cancelled, so there is no sound to show.');
      }
      throw new InputError(`Sharing failed: ${error.message}`);
    }
    if (stream.getAudioTracks().length === 0) {
      stream.getTracks().forEach((track) => track.stop());
      throw new InputError(
        'The share has no sound. Share a tab and tick "Share tab audio" (or share the whole screen with its audio).');
    }
    return this.useStream(stream, 'capture');
  }

  // Fills left and right (Float32Array of 512) with the newest samples of each channel.
  read(left, right) {
    if (this.direct) {
      this.readDirect(left, right);
      return;
    }
    if (!this.context || this.kind === 'none') {
      left.fill(0);
      right.fill(0);
      return;
    }
    this.analysers[0].getFloatTimeDomainData(left);
    this.analysers[1].getFloatTimeDomainData(right);
  }

  // Reads the demo's samples that end at the element's playing position.
  readDirect(left, right) {
    const { pcm, rate } = this.direct;
    const end = Math.floor(this.element.currentTime * rate);
    for (let i = 0; i < ANALYSIS_FRAMES; i++) {
      const frame = end - ANALYSIS_FRAMES + i;
      const inside = frame >= 0 && frame * 2 + 1 < pcm.length;
      left[i] = inside ? pcm[frame * 2] / 32768 : 0;
      right[i] = inside ? pcm[frame * 2 + 1] / 32768 : 0;
    }
  }
}
