# Steps run by `cmake --install` (and so by CPack) itself, not when the tree
# is configured: paths under the prefix and the user's home folder are only
# known then. Install.cmake sets QVT_STRIP and includes this file.

# Strips the given files, and every shared object in the given folders, named
# relative to the prefix, when the install is asked to strip.
function(qvt_strip_under_prefix)
    if(NOT CMAKE_INSTALL_DO_STRIP)
        return()
    endif()
    set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
    set(files)
    foreach(path IN LISTS ARGN)
        if(IS_DIRECTORY "${root}/${path}")
            file(GLOB_RECURSE objects "${root}/${path}/*.so")
            list(APPEND files ${objects})
        else()
            list(APPEND files "${root}/${path}")
        endif()
    endforeach()
    qvt_strip(${files})
endfunction()

function(qvt_strip)
    foreach(file IN LISTS ARGN)
        execute_process(COMMAND "${QVT_STRIP}" --strip-unneeded "${file}" RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "cannot strip ${file}")
        endif()
    endforeach()
endfunction()

# Copies a built bundle to a folder under the home folder of whoever runs the
# install, so that one build tree serves every user.
function(qvt_install_bundle_for_user bundle folder)
    get_filename_component(bundle "${bundle}" REALPATH)
    set(target "$ENV{HOME}/${folder}")
    message(STATUS "Installing: ${target}")
    # A bundle left by an older version could keep files this one no longer has.
    file(REMOVE_RECURSE "${target}")
    file(COPY "${bundle}/" DESTINATION "${target}" USE_SOURCE_PERMISSIONS)
    if(CMAKE_INSTALL_DO_STRIP)
        file(GLOB_RECURSE objects "${target}/*.so")
        qvt_strip(${objects})
    endif()
endfunction()
