// web/keys.js - the page's keys: one table gives each key its action and its line in the list
// that ? shows, so the list names every key the page answers to and nothing else.
// wireKeys() takes the page's actions by name and listens on the document.

// key: KeyboardEvent.key; label: how the list writes it; action: the name wireKeys is given.
const KEYS = [
  { key: ' ', label: 'space', action: 'togglePause', what: 'pause or play' },
  { key: 'f', label: 'f', action: 'toggleFullscreen', what: 'fullscreen on or off' },
  { key: 's', label: 's', action: 'savePicture', what: 'save the picture as a PNG file' },
  { key: 'r', label: 'r', action: 'toggleRecording', what: 'start or stop recording a clip with its sound (WebM)' },
  { key: '?', label: '?', action: 'toggleKeyList', what: 'show or hide this list' },
  { key: 'Escape', label: 'Esc', action: 'hideKeyList', what: 'close this list' },
];

// Fills the list element (a <dl>) with one entry per key.
export function listKeys(list) {
  list.replaceChildren();
  for (const { label, what } of KEYS) {
    const term = document.createElement('dt');
    const kbd = document.createElement('kbd');
    kbd.textContent = label;
    term.append(kbd);
    const description = document.createElement('dd');
    description.textContent = what;
    list.append(term, description);
  }
}

// Calls actions[name] for each key of the table; keys with a modifier and keys typed into a
// list box are left to the browser. A held key acts once: its repeats would start and stop a
// recording, or pause and play, many times a second.
export function wireKeys(actions) {
  document.addEventListener('keydown', (event) => {
    if (event.target instanceof HTMLSelectElement || event.ctrlKey || event.metaKey || event.altKey) return;
    const entry = KEYS.find((k) => k.key === event.key);
    if (!entry) return;
    // Space would also scroll or press the focused button.
    event.preventDefault();
    if (!event.repeat) actions[entry.action]();
  });
}
