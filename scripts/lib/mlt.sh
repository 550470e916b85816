# scripts/lib/mlt.sh - runs melt with the build's MLT filter beside the system's MLT modules:
#   mlt_use_build BUILD FOLDER   makes FOLDER a module folder and a data folder that link every
#                                system module and data folder and the build's own
#                                (BUILD/mlt/modules, BUILD/mlt/data/vorbel), and exports
#                                MLT_REPOSITORY and MLT_DATA to them
# MLT reads modules from one folder only: MLT_REPOSITORY alone would hide the system's modules
# (avformat to read and write clips, xml for projects). Sourced after scripts/lib/common.sh.

mlt_use_build() {
    local build=$1 folder=$2 entry
    local modules data
    modules=$(pkg-config --variable=moduledir mlt-framework-7)
    data=$(pkg-config --variable=mltdatadir mlt-framework-7)
    [[ -f "$build/mlt/modules/libmltvorbel.so" ]] || die "$build has no MLT filter (libmlt-dev?)"
    mkdir -p "$folder/modules" "$folder/data"
    for entry in "$modules"/*; do
        [[ "$(basename "$entry")" == libmltvorbel.so || "$(basename "$entry")" == vorbel.svp ]] ||
            ln -sf "$entry" "$folder/modules/"
    done
    for entry in "$data"/*; do
        [[ "$(basename "$entry")" == vorbel ]] || ln -sf "$entry" "$folder/data/"
    done
    ln -sf "$build/mlt/modules/libmltvorbel.so" "$build/mlt/modules/vorbel.svp" "$folder/modules/"
    ln -sfn "$build/mlt/data/vorbel" "$folder/data/vorbel"
    export MLT_REPOSITORY=$folder/modules MLT_DATA=$folder/data
}
