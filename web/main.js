// web/main.js - the player page: wires the sources, the controls and the frame loop.
// Each displayed frame reads the newest 512 samples of both channels, has the module's
// analysis and drawing run in WebAssembly, and puts the picture on the full-window canvas.
// ?demo in the address starts the demo tune at once (web/export_panel.js reads ?export);
// window.vorbel exposes the page's parts to the browser tests.
import { ANALYSIS_FRAMES, Engine } from './engine.js';
import { AudioInput, InputError } from './audio_input.js';
import { ClipRecorder, savePicture } from './capture.js';
import { ExportPanel } from './export_panel.js';
import { listKeys, wireKeys } from './keys.js';
import { Settings } from './settings.js';

const FRAME_INTERVAL_MS = 1000 / 60; // the module animates one step per frame: 60 a second
const FRAME_SLACK_MS = 2;
const TRAILS = 192; // kept of each channel per frame with trails on, in 256ths
const IDLE_MS = 3000; // the controls hide after this long without the pointer moving
const PREFERENCES_KEY = 'vorbel.page';

const $ = (id) => document.getElementById(id);
const canvas = $('view');
const context2d = canvas.getContext('2d', { alpha: false });
const input = new AudioInput();
const clips = new ClipRecorder(canvas);
const left = new Float32Array(ANALYSIS_FRAMES);
const right = new Float32Array(ANALYSIS_FRAMES);
const state = { engine: null, settings: null, input, clips, frames: 0, paused: false, title: '' };
window.vorbel = state;

// The page's own choices (trails, detail), beside the module's switches.
function loadPreferences() {
  try {
    return JSON.parse(localStorage.getItem(PREFERENCES_KEY)) ?? {};
  } catch {
    return {};
  }
}
// detail: the select's value, a pixel count as text ('Infinity' for no cap).
const preferences = { trails: false, detail: '2073600', ...loadPreferences() };

function savePreferences() {
  try {
    localStorage.setItem(PREFERENCES_KEY, JSON.stringify(preferences));
  } catch {
    // Storage off: the choices last until the page is left.
  }
}

// Shows a sentence above the picture; a note (not an error) when asked.
function showMessage(text, { note = false } = {}) {
  const box = $('message');
  box.textContent = text;
  box.classList.toggle('note', note);
  box.hidden = !text;
}

// Returns the frame size: the window in device pixels, scaled down to the detail cap.
function frameSize() {
  const ratio = window.devicePixelRatio || 1;
  let width = Math.max(1, Math.round(window.innerWidth * ratio));
  let height = Math.max(1, Math.round(window.innerHeight * ratio));
  const cap = Number(preferences.detail);
  if (width * height > cap) {
    const scale = Math.sqrt(cap / (width * height));
    width = Math.max(1, Math.floor(width * scale));
    height = Math.max(1, Math.floor(height * scale));
  }
  return { width, height };
}

function drawFrame() {
  const { width, height } = frameSize();
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
  input.read(left, right);
  const engine = state.engine;
  engine.analyse(left, right, Math.round(input.element.currentTime * 1000));
  const pixels = engine.render(width, height, preferences.trails ? TRAILS : 0);
  context2d.putImageData(new ImageData(pixels, width, height), 0, 0);
  state.frames++;
}

// Runs at the display's rate and draws at most 60 frames a second.
function startFrameLoop() {
  let due = performance.now();
  const tick = (now) => {
    requestAnimationFrame(tick);
    // A little slack: the display's frame times jitter around the 60 Hz grid.
    if (now + FRAME_SLACK_MS < due) return;
    due = Math.max(due + FRAME_INTERVAL_MS, now - FRAME_INTERVAL_MS);
    if (!isStill()) drawFrame();
  };
  requestAnimationFrame(tick);
}

// Whether the picture stands still: paused live sound, or a file or the demo not playing
// (paused or ended), as a player's picture stops with its sound.
function isStill() {
  const element = input.kind === 'file' || input.kind === 'demo';
  return state.paused || (element && input.element.paused);
}

function formatTime(seconds) {
  if (!Number.isFinite(seconds)) return '';
  const s = Math.floor(seconds);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

// Brings the bar up to date with what plays.
function updateBar() {
  const element = input.element;
  const seekable = input.kind === 'file' || input.kind === 'demo';
  const playing = seekable ? !element.paused : input.kind !== 'none' && !state.paused;
  $('play').disabled = input.kind === 'none';
  $('play').textContent = playing ? 'Pause' : 'Play';
  $('title').textContent = state.title || 'Nothing playing';
  $('seek').disabled = !seekable || !Number.isFinite(element.duration);
  $('seek').max = Number.isFinite(element.duration) ? element.duration : 1;
  if (!seekable) $('seek').value = 0;
  else if (!state.seeking) $('seek').value = element.currentTime;
  $('time').textContent = seekable
    ? `${formatTime(element.currentTime)} / ${formatTime(element.duration)}`
    : input.kind === 'none' ? '' : 'live';
  updateCaptureButtons();
}

// Saving and recording need something playing; a clip in progress can always be stopped.
function updateCaptureButtons() {
  $('save').disabled = input.kind === 'none';
  $('record').disabled = !clips.recording && (input.kind === 'none' || !clips.supported);
  $('record').textContent = clips.recording ? 'Stop recording' : 'Record';
  $('record').classList.toggle('recording', clips.recording);
  if (!clips.supported) $('record').title = 'This browser cannot record the page';
}

function saveCurrentPicture() {
  if (input.kind === 'none') return;
  savePicture(canvas).catch((error) => showMessage(`The picture could not be saved: ${error.message}`));
}

function toggleRecording() {
  if (clips.recording) clips.stop();
  else if (input.kind !== 'none') clips.start(input.stereo);
}

function toggleKeyList() {
  $('keys').hidden = !$('keys').hidden;
}

function hideKeyList() {
  $('keys').hidden = true;
}

// Starts a source; shows its title or says plainly why it did not start.
async function start(title, begin) {
  showMessage('');
  try {
    const label = await begin();
    state.title = label ? `${title}: ${label}` : title;
    state.paused = false;
    $('start').hidden = true;
    watchStreamEnd();
    if (input.waitsForGesture) showMessage('Muted: click anywhere or press a key to hear it.', { note: true });
  } catch (error) {
    if (error.name === 'NotAllowedError') {
      // The source is loaded and waits for Play.
      state.title = title;
      showMessage('The browser did not let the page start the sound: press Play.');
    } else {
      showMessage(error instanceof InputError ? error.message : `Could not start: ${error.message}`);
      // A file the browser cannot play leaves nothing playing, and the bar says so; a refused
      // microphone or share leaves what played before as it was.
      if (input.kind === 'file' || input.kind === 'demo') stopAfterFailure();
    }
  }
  updateBar();
}

// Leaves the page with nothing playing and the sources offered again.
function stopAfterFailure() {
  input.stop();
  state.title = '';
  $('start').hidden = false;
}

// A live source can end on its own (the share stopped from the browser's bar, the
// microphone unplugged): say so and offer the sources again.
function watchStreamEnd() {
  const track = input.stream?.getAudioTracks()[0];
  if (!track) return;
  track.addEventListener('ended', () => {
    if (input.stream?.getAudioTracks()[0] !== track) return;
    input.stop();
    state.title = '';
    showMessage('The live sound ended.', { note: true });
    $('start').hidden = false;
    updateBar();
  });
}

function playFile(file) {
  start(file.name, () => input.playFile(file));
}

function playDemo() {
  start('Demo tune (built in)', () => input.playDemo(state.engine));
}

function togglePause() {
  if (input.kind === 'file' || input.kind === 'demo') {
    if (input.element.paused) input.element.play().catch((error) => showMessage(error.message));
    else input.element.pause();
  } else if (input.kind !== 'none') {
    // Live sound cannot wait: the picture stands still instead.
    state.paused = !state.paused;
  }
  updateBar();
}

function toggleFullscreen() {
  if (document.fullscreenElement) document.exitFullscreen();
  else document.documentElement.requestFullscreen().catch((error) => showMessage(error.message));
}

// Names the bar's switch toggles, in order, by the module's list of switches.
function nameSwitches() {
  const boxes = document.querySelectorAll('[data-switch]');
  state.settings.names.forEach((name, i) => {
    if (!boxes[i]) return;
    boxes[i].dataset.switch = name;
    boxes[i].after(` ${name}`);
  });
}

// Sets the bar's toggles from the module's switches and the page's choices.
function showSwitches() {
  for (const box of document.querySelectorAll('[data-switch]')) {
    box.checked = state.settings.isOn(box.dataset.switch);
  }
  $('trails').checked = preferences.trails;
  $('detail').value = String(preferences.detail);
  // A stored value the list no longer offers falls back to the default.
  if ($('detail').value === '') {
    preferences.detail = '2073600';
    $('detail').value = preferences.detail;
  }
}

function wireControls() {
  $('source-demo').addEventListener('click', playDemo);
  $('source-file').addEventListener('click', () => $('file').click());
  $('file').addEventListener('change', () => {
    const file = $('file').files[0];
    // Cleared, so that choosing the same file again starts it again.
    $('file').value = '';
    if (file) playFile(file);
  });
  $('source-microphone').addEventListener('click', () => start('Microphone', () => input.useMicrophone()));
  $('source-capture').addEventListener('click', () => start('Shared sound', () => input.useCapture()));
  $('sources').addEventListener('click', () => ($('start').hidden = !$('start').hidden));
  $('play').addEventListener('click', togglePause);
  $('fullscreen').addEventListener('click', toggleFullscreen);
  $('save').addEventListener('click', saveCurrentPicture);
  $('record').addEventListener('click', toggleRecording);
  $('help').addEventListener('click', toggleKeyList);
  clips.onchange = updateCaptureButtons;
  $('seek').addEventListener('input', () => {
    state.seeking = true;
    input.element.currentTime = Number($('seek').value);
  });
  $('seek').addEventListener('change', () => (state.seeking = false));
  for (const box of document.querySelectorAll('[data-switch]')) {
    box.addEventListener('change', () => {
      state.settings.set(box.dataset.switch, box.checked);
      showSwitches();
    });
  }
  $('trails').addEventListener('change', () => {
    preferences.trails = $('trails').checked;
    savePreferences();
  });
  $('detail').addEventListener('change', () => {
    preferences.detail = $('detail').value;
    savePreferences();
  });
  for (const event of ['play', 'pause', 'timeupdate', 'durationchange', 'ended']) {
    input.element.addEventListener(event, updateBar);
  }
  // A file can also fail after it started (a broken stream further in).
  input.element.addEventListener('error', () => {
    if (input.kind !== 'file') return;
    showMessage(`The browser cannot play "${input.fileName}".`);
    stopAfterFailure();
    updateBar();
  });
}

function wireKeysAndDrops() {
  listKeys($('key-list'));
  wireKeys({ togglePause, toggleFullscreen, savePicture: saveCurrentPicture, toggleRecording, toggleKeyList, hideKeyList });
  // A clicked button or toggle gives the focus back, so that space pauses instead of
  // pressing it again.
  document.addEventListener('click', (event) => {
    if (event.target instanceof HTMLButtonElement || event.target instanceof HTMLInputElement) {
      if (event.target.type !== 'range' && event.target.type !== 'file') event.target.blur();
    }
  });
  // The first gesture lets a demo that started muted be heard.
  const unmute = () => {
    if (input.waitsForGesture) showMessage('');
    input.unmute();
  };
  document.addEventListener('pointerdown', unmute);
  document.addEventListener('keydown', unmute);
  wireDrops();
}

// A file dragged over the page shows the drop zone above everything, whatever plays; the
// zone goes when the drag leaves the window, ends or drops. A dropped song plays; a dropped
// picture becomes the export's background.
function wireDrops() {
  const carriesFiles = (event) => event.dataTransfer?.types.includes('Files');
  // Moving from one element to another fires dragenter on the new one before dragleave on
  // the old, so the drag is inside the window while more elements were entered than left.
  let depth = 0;
  const show = (on) => document.body.classList.toggle('dragging', on);
  document.addEventListener('dragenter', (event) => {
    if (!carriesFiles(event)) return;
    depth++;
    show(true);
  });
  document.addEventListener('dragover', (event) => {
    if (!carriesFiles(event)) return;
    // Without this the browser opens the file itself instead of dropping it here.
    event.preventDefault();
    show(true);
  });
  document.addEventListener('dragleave', (event) => {
    if (!carriesFiles(event)) return;
    depth = Math.max(0, depth - 1);
    if (depth === 0) show(false);
  });
  for (const type of ['drop', 'dragend']) {
    document.addEventListener(type, (event) => {
      event.preventDefault();
      depth = 0;
      show(false);
      const file = type === 'drop' ? event.dataTransfer?.files[0] : null;
      if (file?.type.startsWith('image/')) state.exporter?.usePicture(file);
      else if (file) playFile(file);
    });
  }
}

// Hides the controls while the pointer rests.
function wireIdleHiding() {
  let timer = 0;
  const wake = () => {
    document.body.classList.remove('idle');
    clearTimeout(timer);
    timer = setTimeout(() => input.kind !== 'none' && document.body.classList.add('idle'), IDLE_MS);
  };
  document.addEventListener('pointermove', wake);
  document.addEventListener('keydown', wake);
  wake();
}

async function main() {
  try {
    state.engine = await Engine.load();
  } catch (error) {
    showMessage(`The visualisation could not be loaded: ${error.message}`);
    return;
  }
  state.settings = new Settings(state.engine);
  document.title = `vorbel - ${state.engine.moduleName}`;
  nameSwitches();
  showSwitches();
  wireControls();
  wireKeysAndDrops();
  wireIdleHiding();
  updateBar();
  startFrameLoop();
  state.exporter = new ExportPanel({
    engine: state.engine, settings: state.settings, input,
    trails: () => (preferences.trails ? TRAILS : 0),
  });
  if (new URLSearchParams(location.search).has('demo')) playDemo();
  state.ready = true;
  state.exporter.startFromAddress();
}

main();
