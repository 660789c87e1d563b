# What `cmake --install` puts where, relative to the prefix (/usr/local by
# default, /usr in the Debian package):
#
#   bin/quorvi-tone                 the standalone instrument
#   bin/quorvi-tone-render          the offline renderer
#   lib/vst3/Quorvi-Tone.vst3       the VST3 bundle
#   lib/lv2/Quorvi-Tone.lv2         the LV2 bundle
#   share/applications, share/icons/hicolor, share/man/man1
#
# The plug-in folders are lib/, never the multiarch library folder, because
# that is where hosts look: VST3 hosts search <prefix>/lib/vst3 and LV2 hosts
# <prefix>/lib/lv2. For one user instead, the component "user-plugins"
# (left out of a plain install) copies both bundles into ~/.vst3 and ~/.lv2:
#
#   cmake --install build/release --component user-plugins

include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/Icon.cmake)

# The framework names the standalone after the product, "Quorvi-Tone"; on the
# command line it is the usual lower-case name. The window, the settings file
# and the JACK client keep the product's name, which the application sets.
set(QVT_LAUNCHER_NAME quorvi-tone)
set(QVT_VST3_INSTALL_DIR lib/vst3)
set(QVT_LV2_INSTALL_DIR lib/lv2)

# The framework's targets leave their products inside bundle folders of their
# own making, so the bundles are copied as folders.
set(qvtVst3Bundle "$<TARGET_FILE_DIR:QuorviTone_VST3>/../..")
set(qvtLv2Bundle "$<TARGET_FILE_DIR:QuorviTone_LV2>")

install(TARGETS quorvi-tone-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS "$<TARGET_FILE:QuorviTone_Standalone>"
    DESTINATION ${CMAKE_INSTALL_BINDIR}
    RENAME ${QVT_LAUNCHER_NAME})
install(DIRECTORY "${qvtVst3Bundle}/" DESTINATION "${QVT_VST3_INSTALL_DIR}/Quorvi-Tone.vst3" USE_SOURCE_PERMISSIONS)
install(DIRECTORY "${qvtLv2Bundle}/" DESTINATION "${QVT_LV2_INSTALL_DIR}/Quorvi-Tone.lv2" USE_SOURCE_PERMISSIONS)

# Files copied as files are not stripped by `cmake --install --strip` (nor by
# CPack's CPACK_STRIP_FILES), only targets are; the standalone and the
# plug-ins' shared objects are stripped when the install runs, in
# InstallSteps.cmake.
set(qvtInstallSteps "set(QVT_STRIP \"${CMAKE_STRIP}\")\ninclude(\"${CMAKE_CURRENT_LIST_DIR}/InstallSteps.cmake\")")
install(CODE "${qvtInstallSteps}
    qvt_strip_under_prefix(\"${CMAKE_INSTALL_BINDIR}/${QVT_LAUNCHER_NAME}\"
        \"${QVT_VST3_INSTALL_DIR}/Quorvi-Tone.vst3\" \"${QVT_LV2_INSTALL_DIR}/Quorvi-Tone.lv2\")")

# One user's plug-ins, where hosts look first: left out of a plain install
# and out of the package.
install(CODE "${qvtInstallSteps}
    qvt_install_bundle_for_user(\"${qvtVst3Bundle}\" .vst3/Quorvi-Tone.vst3)
    qvt_install_bundle_for_user(\"${qvtLv2Bundle}\" .lv2/Quorvi-Tone.lv2)"
    COMPONENT user-plugins EXCLUDE_FROM_ALL)

# The desktop's menu entry and its icon at the theme's sizes.
install(FILES "${PROJECT_SOURCE_DIR}/packaging/linux/quorvi-tone.desktop"
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size IN LISTS QVT_ICON_SIZES)
    install(FILES "${QVT_ICON_DIR}/${size}x${size}/apps/quorvi-tone.png"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES "${QVT_ICON_SVG}" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Manual pages are installed compressed, as man finds them and as Debian wants them.
find_program(QVT_GZIP gzip REQUIRED)
set(qvtManPages)
foreach(page quorvi-tone.1 quorvi-tone-render.1)
    set(compressed "${CMAKE_BINARY_DIR}/man/${page}.gz")
    add_custom_command(
        OUTPUT "${compressed}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/man"
        COMMAND ${CMAKE_COMMAND} -E copy "${PROJECT_SOURCE_DIR}/packaging/linux/${page}" "${CMAKE_BINARY_DIR}/man/${page}"
        # -n leaves the name and the time out, so the same page gives the same bytes.
        COMMAND "${QVT_GZIP}" -9nf "${CMAKE_BINARY_DIR}/man/${page}"
        DEPENDS "${PROJECT_SOURCE_DIR}/packaging/linux/${page}"
        VERBATIM)
    list(APPEND qvtManPages "${compressed}")
endforeach()
add_custom_target(QuorviToneManPages ALL DEPENDS ${qvtManPages})
install(FILES ${qvtManPages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

include(${CMAKE_CURRENT_LIST_DIR}/Package.cmake)
