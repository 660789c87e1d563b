# The instrument's icon. One drawing, packaging/icon/quorvi-tone.svg, is the
# scalable theme icon as it is, is embedded in the standalone for its window,
# and is drawn by a helper at each of the theme's fixed sizes.

set(QVT_ICON_SVG "${PROJECT_SOURCE_DIR}/packaging/icon/quorvi-tone.svg")
set(QVT_ICON_SIZES 16 32 48 64 128 256)
set(QVT_ICON_DIR "${CMAKE_BINARY_DIR}/icons/hicolor")

juce_add_binary_data(QuorviToneIconSvg
    HEADER_NAME QuorviToneIconSvg.h
    NAMESPACE QuorviToneIconSvg
    SOURCES "${QVT_ICON_SVG}")
set_target_properties(QuorviToneIconSvg PROPERTIES POSITION_INDEPENDENT_CODE ON)

target_sources(QuorviTone_Standalone PRIVATE "${PROJECT_SOURCE_DIR}/Source/processor/AppIcon.cpp")
target_link_libraries(QuorviTone_Standalone PRIVATE QuorviToneIconSvg)

add_executable(QuorviToneIconWriter
    "${PROJECT_SOURCE_DIR}/packaging/icon/WriteIcons.cpp"
    "${PROJECT_SOURCE_DIR}/Source/processor/AppIcon.cpp")
target_link_libraries(QuorviToneIconWriter PRIVATE QuorviToneShared QuorviToneIconSvg QuorviToneWarnings)

set(QVT_ICON_PNGS)
foreach(size IN LISTS QVT_ICON_SIZES)
    list(APPEND QVT_ICON_PNGS "${QVT_ICON_DIR}/${size}x${size}/apps/quorvi-tone.png")
endforeach()
add_custom_command(
    OUTPUT ${QVT_ICON_PNGS}
    COMMAND QuorviToneIconWriter "${QVT_ICON_DIR}" ${QVT_ICON_SIZES}
    DEPENDS QuorviToneIconWriter "${QVT_ICON_SVG}"
    COMMENT "Drawing the icon at ${QVT_ICON_SIZES} pixels"
    VERBATIM)
add_custom_target(QuorviToneIcons ALL DEPENDS ${QVT_ICON_PNGS})
