# Sources of this part of the media library: the video codec object (libavcodec decoding, libtheora encoding,
# libswscale conversion to I420).
target_sources(krell_media PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/video_codec.cpp
    ${CMAKE_CURRENT_LIST_DIR}/video_codec_ids.cpp
    ${CMAKE_CURRENT_LIST_DIR}/video_decoder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/picture_converter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/theora_encoder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/theora_headers.cpp
)
target_link_libraries(krell_media PRIVATE PkgConfig::LIBAV PkgConfig::THEORA)
