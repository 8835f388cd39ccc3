# Sources of this part of the media library: frames, audio buffers and the transform filter.
target_sources(krell_media PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/sample_buffer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/picture_layout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/uncompressed_video_frame.cpp
    ${CMAKE_CURRENT_LIST_DIR}/compressed_video_frame.cpp
    ${CMAKE_CURRENT_LIST_DIR}/audio_data.cpp
    ${CMAKE_CURRENT_LIST_DIR}/video_transform_filter.cpp
)
