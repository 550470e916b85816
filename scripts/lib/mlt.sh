# scripts/lib/mlt.sh - runs melt with a vorbel filter of our own beside the system's MLT modules:
#   mlt_use_filter MODULES DATA FOLDER
#                   makes FOLDER a module folder and a data folder that link every system module
#                   and data folder but vorbel's, and the vorbel filter of MODULES
#                   (libmltvorbel.so, vorbel.svp) and DATA (vorbel/), and exports MLT_REPOSITORY
#                   and MLT_DATA to them
#   mlt_use_build BUILD FOLDER   the same with the build's filter (BUILD/mlt/modules, BUILD/mlt/data)
# MLT reads modules from one folder only: MLT_REPOSITORY alone would hide the system's modules
# (avformat to read and write clips, xml for projects). Sourced after scripts/lib/common.sh.

mlt_use_filter() {
    local modules=$1 data=$2 folder=$3 entry
    [[ -f "$modules/libmltvorbel.so" && -f "$modules/vorbel.svp" ]] ||
        die "no MLT filter with its vorbel.svp in $modules"
    [[ -f "$data/vorbel/filter_vorbel.yml" ]] || die "no filter_vorbel.yml in $data/vorbel"
    mkdir -p "$folder/modules" "$folder/data"
    for entry in "$(pkg-config --variable=moduledir mlt-framework-7)"/*; do
        [[ "$(basename "$entry")" == libmltvorbel.so || "$(basename "$entry")" == vorbel.svp ]] ||
            ln -sf "$entry" "$folder/modules/"
    done
    for entry in "$(pkg-config --variable=mltdatadir mlt-framework-7)"/*; do
        [[ "$(basename "$entry")" == vorbel ]] || ln -sf "$entry" "$folder/data/"
    done
    ln -sf "$modules/libmltvorbel.so" "$modules/vorbel.svp" "$folder/modules/"
    ln -sfn "$data/vorbel" "$folder/data/vorbel"
    export MLT_REPOSITORY=$folder/modules MLT_DATA=$folder/data
}

mlt_use_build() {
    [[ -f "$1/mlt/modules/libmltvorbel.so" ]] || die "$1 has no MLT filter (libmlt-dev?)"
    mlt_use_filter "$1/mlt/modules" "$1/mlt/data" "$2"
}
