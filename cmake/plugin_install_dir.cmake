# cmake/plugin_install_dir.cmake - where a host program's plugins install: the host's own plugin
# folder (pkg-config's pluginsdir of its package, with the install prefix swapped in), relative
# to the prefix so that cmake --install --prefix moves the plugins along. A non-empty override
# (a cache variable the user sets) picks another folder.
function(vorbel_plugin_install_dir out override package)
    set(dir ${override})
    if(NOT dir)
        execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE}
                                --define-variable=prefix=${CMAKE_INSTALL_PREFIX}
                                --variable=pluginsdir ${package}
                        OUTPUT_VARIABLE dir OUTPUT_STRIP_TRAILING_WHITESPACE)
        file(RELATIVE_PATH dir ${CMAKE_INSTALL_PREFIX} ${dir})
    endif()
    set(${out} ${dir} PARENT_SCOPE)
endfunction()
