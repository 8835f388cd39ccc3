# The libavcodec Video-for-Windows driver (target_sources(krell_platform PRIVATE ...)).
target_sources(krell_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/vfw_avcodec.cpp)
target_link_libraries(krell_platform PRIVATE PkgConfig::LIBAV)
