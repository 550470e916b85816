// web/song_tags.js - what a song's tags say for the export's picture and title: artist, title
// and the cover art, read by the muxer's library (mediabunny) from the file's own metadata
// (ID3 in MP3, Vorbis comments and picture blocks in FLAC and Ogg, MP4 ilst, Matroska tags,
// WAVE INFO), without decoding its sound. The cover is the front cover where the tags say
// which picture is which, else the first picture.
import { ALL_FORMATS, BlobSource, Input } from './vendor/mediabunny.mjs';

const NO_TAGS = { artist: '', title: '', cover: null };

// Returns { artist, title, cover (a Blob, or null) } of a file; a file without tags, or one the
// library cannot read, gives empty tags: the callers fall back.
export async function readSongTags(file) {
  const input = new Input({ source: new BlobSource(file), formats: ALL_FORMATS });
  try {
    const tags = await input.getMetadataTags();
    const images = tags.images ?? [];
    const cover = images.find((image) => image.kind === 'coverFront') ?? images[0];
    return {
      artist: tags.artist?.trim() ?? '',
      title: tags.title?.trim() ?? '',
      cover: cover ? new Blob([cover.data], { type: cover.mimeType }) : null,
    };
  } catch {
    return NO_TAGS;
  } finally {
    input.dispose();
  }
}

// Returns the title the command's --title auto writes: "Artist – Title" from the tags, the
// title alone without an artist, else the file's name without its extension.
export function autoTitle(tags, fileName) {
  if (tags.title) return tags.artist ? `${tags.artist} \u2013 ${tags.title}` : tags.title;
  const dot = fileName.lastIndexOf('.');
  return dot > 0 ? fileName.slice(0, dot) : fileName;
}
