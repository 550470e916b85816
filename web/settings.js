// web/settings.js - the module's three switches, kept in the browser between visits.
// The profile file's text lives in localStorage. Before the module reads it, it is written to
// emscripten's in-memory file system; the module's own code loads it (svis3_OpenSettings) and
// saves it back (svis3_SaveSettings), and the text it leaves there goes back to localStorage.
// A toggle edits one key of that file through the module's profile-file code and reloads it,
// so the switches in force are always what the module reads from the file. Their names are the
// module's own (names), never spelt out here.

const FOLDER = '/vorbel';
const PROFILE = `${FOLDER}/vorbel.ini`;
const STORAGE_KEY = 'vorbel.profile';

// Returns the stored profile text, or null when there is none or storage is off.
function readStored() {
  try {
    return localStorage.getItem(STORAGE_KEY);
  } catch {
    return null;
  }
}

function writeStored(text) {
  try {
    localStorage.setItem(STORAGE_KEY, text);
  } catch {
    // Storage off (private mode, a policy): the switches last until the page is left.
  }
}

export class Settings {
  constructor(engine) {
    this.engine = engine;
    this.names = engine.switchNames();
    const fs = engine.fs;
    if (!fs.analyzePath(FOLDER).exists) fs.mkdir(FOLDER);
    const stored = readStored();
    if (stored !== null) fs.writeFile(PROFILE, stored);
    this.reload();
  }

  // Lets the module read the file, write back what it found missing, and keeps the result.
  reload() {
    this.engine.openSettings(PROFILE);
    this.engine.saveSettings(PROFILE);
    writeStored(this.text());
  }

  // Returns the profile file's text as the module left it.
  text() {
    return this.engine.fs.readFile(PROFILE, { encoding: 'utf8' });
  }

  // Returns the name a page address gives a switch: DynamicSize is dynamic-size.
  static addressName(key) {
    return key.replace(/([a-z])([A-Z])/g, '$1-$2').toLowerCase();
  }

  // Returns whether a switch is on, as the module reads the file.
  isOn(key) {
    return this.engine.readSwitch(PROFILE, key);
  }

  // Sets one switch in the file and lets the module load it.
  set(key, on) {
    this.engine.writeSwitch(PROFILE, key, on);
    this.reload();
  }
}
