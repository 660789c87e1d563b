# The Debian package: everything `cmake --install` puts under /usr, built by
# `cpack -G DEB` in the release tree (scripts/package.sh).

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvi-tone)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Quorvi Software")
set(CPACK_PACKAGE_CONTACT "Quorvi Software <packages@quorvi.software>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "auto-accompaniment keyboard instrument (standalone, VST3, LV2)")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/package")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quorvi.software")
# CPack puts the summary first and indents the rest as Debian wants it; an
# empty line becomes the lone dot that separates paragraphs.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quorvi-Tone is an instrument in the manner of a home keyboard with automatic
accompaniment. Chords held below the split point lead drums, bass and chord
comping in sixteen rhythms; a melody above it plays a solo voice with
harmony and echo, and a chord looper repeats the chord changes. Every sound
is synthesised: there are no sample files.

This package holds the standalone application (quorvi-tone), the VST3 and
LV2 plug-ins, and quorvi-tone-render, which plays a chord chart or a MIDI
file through the instrument into a WAV file.")

# The linked libraries are found by dpkg-shlibdeps. The window system's
# libraries are not linked: the framework opens them when it first draws a
# window, so they are named here. libX11 and libXext it cannot do without; the
# cursor, screen and rendering extensions it uses when they are there. The
# panel's text needs a font the framework finds through the fonts.conf that
# fontconfig-config installs (and whose dependency brings a font). JACK, too,
# is opened only when chosen as the audio system.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, fontconfig-config")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libxcursor1, libxinerama1, libxrandr2, libxrender1")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libjack-jackd2-0 | libjack0")

# xz packs the three stripped binaries about a third smaller than gzip; the
# threads keep that quick.
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_THREADS 0)

include(CPack)
