# vorbel_header_set(<target> <header>...): an INTERFACE library whose include directory, in the
# build tree, holds links to exactly the given headers (paths from the source root) inside their
# own folder names. A target that reaches the project's headers only through such sets can
# include no other header of the project: a wrong-way include fails to compile. The links are
# made at configure time and point at the sources, so an edited header needs no new configure.
function(vorbel_header_set target)
    set(root ${CMAKE_BINARY_DIR}/header_sets/${target})
    file(REMOVE_RECURSE ${root})
    foreach(header IN LISTS ARGN)
        get_filename_component(folder ${header} DIRECTORY)
        file(MAKE_DIRECTORY ${root}/${folder})
        file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${header} ${root}/${header} SYMBOLIC)
    endforeach()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${root})
endfunction()

# vorbel_headers_of(<variable> <folder>): the headers of one source folder, paths from the
# source root; a header added later makes the build configure again.
function(vorbel_headers_of variable folder)
    file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}
         ${CMAKE_SOURCE_DIR}/${folder}/*.h)
    set(${variable} ${headers} PARENT_SCOPE)
endfunction()
