// web/wasm/web_tags.cpp - the names the page's export writes where a song has no tags: the
// demo tune's title, the core's, so the page's "auto" title of the demo is the command's.
#include "core/demo_tune.h"

#include <emscripten/emscripten.h>

extern "C" {

// Returns the demo tune's title.
EMSCRIPTEN_KEEPALIVE const char *vorbel_web_demo_title()
{
    return vorbel_core::DEMO_TITLE;
}

} // extern "C"
