# Sources of this part of the media library: the class table, the module entry points, frames, audio buffers,
# format objects and the transform filter.
target_sources(krell_media PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/class_table.cpp
    ${CMAKE_CURRENT_LIST_DIR}/module.cpp
    ${CMAKE_CURRENT_LIST_DIR}/in_process_registration.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sample_buffer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/picture_layout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/uncompressed_video_frame.cpp
    ${CMAKE_CURRENT_LIST_DIR}/compressed_video_frame.cpp
    ${CMAKE_CURRENT_LIST_DIR}/audio_data.cpp
    ${CMAKE_CURRENT_LIST_DIR}/video_format.cpp
    ${CMAKE_CURRENT_LIST_DIR}/theora_video_format.cpp
    ${CMAKE_CURRENT_LIST_DIR}/audio_format.cpp
    ${CMAKE_CURRENT_LIST_DIR}/video_transform_filter.cpp
)
