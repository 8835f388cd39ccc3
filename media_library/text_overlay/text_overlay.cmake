# The text overlay: the SetText text parser and the FreeType renderer.
target_sources(krell_media PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/text_overlay.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text_overlay_render.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text_overlay_xml.cpp)
target_link_libraries(krell_media PRIVATE PkgConfig::FREETYPE)
