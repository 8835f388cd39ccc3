# The libavcodec Video-for-Windows driver, part of the media module, which installs it when it is loaded.
target_sources(krell_media PRIVATE ${CMAKE_CURRENT_LIST_DIR}/vfw_avcodec.cpp)
