/* module/vorbel.h - the host boundary of the vorbel visualisation module.
 *
 * A host loads the module file (vorbel.svp), looks up its one export, QueryModule, and
 * drives the module only through the four entry points of the record it returns:
 *   Initialize()    once before the first frame; a later call restores the start layout
 *   Render()        once per video frame: draws into the host's 32-bit frame buffer
 *   OpenSettings()  reads the three switches from the host's profile (INI) file
 *   SaveSettings()  writes back missing switches and the module's version
 * Every entry point returns 1 (Initialize returns nothing). Calls must come one at a time:
 * the module keeps all its state in process-wide static storage and takes no locks.
 *
 * Pixels are 32-bit words 0x00RRGGBB (bytes blue, green, red, 0 in memory on little-endian
 * machines); pixel (column c, row r) is video[c + r * pitch], pitch counted in pixels.
 * The module never clears the buffer: what the host left there stays around the spots.
 *
 * This header is C-compatible so that hosts in any language can mirror it.
 */
#ifndef VORBEL_H
#define VORBEL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The audio of one frame: 512 waveform samples and 256 spectrum bins per channel. */
typedef struct VisData {
    uint32_t host_word;       /* the host's own; the module never reads it */
    int8_t waveform[2][512];  /* signed 8-bit samples, channel 0 and channel 1 */
    uint8_t spectrum[2][256]; /* spectrum magnitudes 0..255, channel 0 and channel 1 */
} VisData;

/* The name the module reports in its record, by which hosts tell it from other modules. */
#define VORBEL_MODULE_NAME ":: vorbel + lusko ::"

/* The record version the module reports; a host refuses a record of any other version. */
#define VORBEL_MODULE_VERSION 0u

/* The record's flags: bits 0..2 set, the module reads both the waveform and the spectrum. */
#define VORBEL_MODULE_FLAGS 7u

/* The module record; QueryModule returns the address of the module's one constant copy. */
typedef struct ModuleInfo {
    uint32_t version; /* VORBEL_MODULE_VERSION */
    const char *name; /* VORBEL_MODULE_NAME */
    uint32_t flags;   /* VORBEL_MODULE_FLAGS */
    void (*Initialize)(void);
    int (*Render)(uint32_t *video, int width, int height, int pitch, VisData *data);
    int (*SaveSettings)(char *fileName);
    int (*OpenSettings)(char *fileName);
} ModuleInfo;

/* The name a host looks up in the module file. */
typedef const ModuleInfo *(*QueryModuleFunction)(void);

#if defined(_WIN32)
#define VORBEL_EXPORT __declspec(dllexport)
#else
#define VORBEL_EXPORT __attribute__((visibility("default")))
#endif

/* Returns the module record; every call returns the same address. */
VORBEL_EXPORT const ModuleInfo *QueryModule(void);

#ifdef __cplusplus
}
#endif

/* Hosts rely on this exact layout: no padding anywhere in the audio record. */
#ifdef __cplusplus
static_assert(sizeof(VisData) == 1540, "VisData is 1540 bytes");
static_assert(offsetof(VisData, host_word) == 0, "host_word at 0");
static_assert(offsetof(VisData, waveform) == 4, "waveform[0] at 4");
static_assert(offsetof(VisData, waveform) + 512 == 516, "waveform[1] at 516");
static_assert(offsetof(VisData, spectrum) == 1028, "spectrum[0] at 1028");
static_assert(offsetof(VisData, spectrum) + 256 == 1284, "spectrum[1] at 1284");
#if UINTPTR_MAX == 0xFFFFFFFFu
/* On 32-bit targets every field of the module record is one 32-bit word. */
static_assert(sizeof(ModuleInfo) == 28, "ModuleInfo is seven 32-bit words");
static_assert(offsetof(ModuleInfo, name) == 4 && offsetof(ModuleInfo, flags) == 8 &&
                  offsetof(ModuleInfo, Initialize) == 12 && offsetof(ModuleInfo, Render) == 16 &&
                  offsetof(ModuleInfo, SaveSettings) == 20 &&
                  offsetof(ModuleInfo, OpenSettings) == 24,
              "ModuleInfo fields at 0, 4, 8, 12, 16, 20, 24");
#endif
#endif

#endif /* VORBEL_H */
