/* tests/core/fake_probe.h - what the probe module's copies report, gathered in one library.
 *
 * The library is loaded once per process, whatever number of module copies use it, so it sees
 * the calls of all of them: how many ran at once at most, and whether a copy was entered while
 * a call into the same copy was still running.
 */
#ifndef VORBEL_TESTS_CORE_FAKE_PROBE_H
#define VORBEL_TESTS_CORE_FAKE_PROBE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Forgets what was seen; a render then waits up to wait_ms for a second one to run beside it. */
__attribute__((visibility("default"))) void fake_probe_reset(int wait_ms);

/* Forgets what was seen; a render then waits, without a time limit, until a second one runs
 * beside it or fake_probe_release is called. */
__attribute__((visibility("default"))) void fake_probe_hold(void);

/* Lets renders held by fake_probe_hold return. */
__attribute__((visibility("default"))) void fake_probe_release(void);

/* Returns the renders running now; it takes no lock, so watching it never delays a render. */
__attribute__((visibility("default"))) int fake_probe_running(void);

/* Counts a call into a copy that had a call running already. */
__attribute__((visibility("default"))) void fake_probe_note_overlap(void);

/* Runs one render: counts it as running and waits until two ran at once or wait_ms passed. */
__attribute__((visibility("default"))) void fake_probe_render(void);

/* Returns the most renders seen running at once since the reset. */
__attribute__((visibility("default"))) int fake_probe_most_at_once(void);

/* Returns the calls that met another call in the same copy since the reset. */
__attribute__((visibility("default"))) int fake_probe_overlaps(void);

/* Returns the renders since the reset. */
__attribute__((visibility("default"))) int fake_probe_renders(void);

#ifdef __cplusplus
}
#endif

#endif /* VORBEL_TESTS_CORE_FAKE_PROBE_H */
