# The audio decoder and the Vorbis audio encoder.
target_sources(krell_media PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/audio_decoder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/audio_decoder_libav.cpp
    ${CMAKE_CURRENT_LIST_DIR}/audio_decoder_speex.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pcm_converter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/audio_decoder_vorbis.cpp
    ${CMAKE_CURRENT_LIST_DIR}/audio_codec.cpp
    ${CMAKE_CURRENT_LIST_DIR}/audio_codec_vorbis.cpp)
target_link_libraries(krell_media PRIVATE PkgConfig::LIBAV PkgConfig::VORBIS PkgConfig::OGG PkgConfig::SPEEX)
