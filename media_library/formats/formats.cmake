# Sources of this part of the media library: the video, Theora and audio format objects.
target_sources(krell_media PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/video_format.cpp
    ${CMAKE_CURRENT_LIST_DIR}/theora_video_format.cpp
    ${CMAKE_CURRENT_LIST_DIR}/audio_format.cpp
)
