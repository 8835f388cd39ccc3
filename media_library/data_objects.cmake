# Sources of this part of the media library: the class table, the module entry points, frames, audio buffers,
# format objects and the transform filter.
target_sources(krell_media PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/class_table.cpp
)
